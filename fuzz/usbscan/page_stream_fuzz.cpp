// A page stream from the device into each of the three writers, cut into pieces where the input
// says: the first byte picks the writer, the second the piece size.
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "platform/machine/machine_root.h"
#include "usbscan/scan_page_file.h"

namespace {

// The machine root of this run, removed when the process ends.
struct RunRoot {
  std::filesystem::path path =
      std::filesystem::temp_directory_path() / ("zr_page_stream_fuzz." + std::to_string(::getpid()));
  ~RunRoot() {
    std::error_code ignored;
    std::filesystem::remove_all(path, ignored);
  }
};

bool SetUpRoot() {
  static const RunRoot root;
  zr::SetMachineRoot(root.path);
  return oramektwain::EnsurePageFolder("ZR_TWAIN");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool ready = SetUpRoot();
  if (!ready || size < 2)
    return 0;
  const int writer = data[0] % 3;
  const size_t piece = 1 + data[1] * 17u;
  oramektwain::CScanPageFile page;
  if (!page.Create(300, "ZR_TWAIN"))
    return 0;
  for (size_t at = 2; at < size && page.block_state() == oramektwain::kBlockData; at += piece) {
    const std::vector<uint8_t> bytes(data + at, data + std::min(size, at + piece));
    if (writer == 0)
      page.WriteRaw(bytes.data(), bytes.size());
    else if (writer == 1)
      page.WriteColor(bytes.data(), bytes.size());
    else
      page.WriteGray(bytes.data(), bytes.size());
  }
  page.Remove();
  return 0;
}
