// The resource tree appended to a program: found from the end of the file, indexed, and the
// package's entries read through the stub's resource reader.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "platform/resource/resource_bundle.h"

namespace {

// The program file each input is written to, removed when the process ends.
struct ProgramFile {
  std::string path = "/tmp/sfx-trailer-fuzz-XXXXXX";
  ProgramFile() {
    const int fd = ::mkstemp(path.data());
    if (fd >= 0)
      ::close(fd);
  }
  ~ProgramFile() { std::remove(path.c_str()); }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const ProgramFile program;
  const std::string& path = program.path;
  std::FILE* file = std::fopen(path.c_str(), "wb");
  if (file == nullptr)
    return 0;
  std::fputs("\x7f" "ELF stub bytes before the tree", file);
  std::fwrite(data, 1, size, file);
  std::fclose(file);
  auto bundle = zr::ResourceBundle::OpenProgram(path);
  if (bundle == nullptr)
    return 0;
  bundle->Size(zr::kRtRcData, u"PRJ_FILE");
  bundle->Read(zr::kRtRcData, u"PRJ_FILE");
  for (uint32_t id = 1; id <= 3; ++id) {
    size_t total = 0;
    bundle->Stream(zr::kRtRcData, id, [&](const uint8_t*, size_t n) {
      total += n;
      return total < (64u << 20);
    });
  }
  bundle->Read(482, 1);
  return 0;
}
