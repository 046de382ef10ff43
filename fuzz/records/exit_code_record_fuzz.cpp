// The wide exit code a child leaves for its parent: the record is read by whoever waits for a child
// of that id, so whatever another process of the user put there must be taken or refused cleanly.
// The first byte of the input is the child's 8-bit status; "$START" stands for a start time the
// parent knows.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <string>

#include "fuzz/driver/scratch_root.h"
#include "platform/process/exit_code.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const zr::fuzz::ScratchRoot scratch;
  if (size < 1)
    return 0;
  constexpr pid_t kChild = 4242;
  constexpr uint64_t kChildStart = 987654321;
  const uint32_t status = data[0];
  const std::string text = zr::fuzz::ReplaceAll(
      std::string(reinterpret_cast<const char*>(data + 1), size - 1), "$START", std::to_string(kChildStart));
  const std::filesystem::path folder = scratch.run() / ("zr-exit-" + std::to_string(geteuid()));
  std::filesystem::create_directories(folder);
  std::filesystem::permissions(folder, std::filesystem::perms::owner_all);
  {
    std::ofstream out(folder / std::to_string(kChild), std::ios::binary | std::ios::trunc);
    out << text;
  }
  for (const uint64_t start : {kChildStart, uint64_t{0}}) {
    const std::optional<uint32_t> code = zr::TakeWideExitCode(kChild, start, status);
    if (code && (*code & 0xFF) != status)
      std::abort();  // a code that does not match the status the child ended with
  }
  return 0;
}
