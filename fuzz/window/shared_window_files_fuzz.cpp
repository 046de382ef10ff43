// The files every process of a machine root shares about windows, as another process of the user
// may leave them: the table of registered message names and the foreground window's handle.
// A registered name gets a number of the registered range and keeps it whatever is registered
// after it; the foreground window is a live window or none.
//
// Input: a run (two-byte length) for the table, two runs of UTF-16 for the names to register, and
// the rest for the foreground file. "$WINDOW" in the foreground file stands for a live window's handle.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "fuzz/driver/fuzz_input.h"
#include "fuzz/driver/scratch_root.h"
#include "platform/window/window_manager.h"

namespace {

void Check(bool holds) {
  if (!holds)
    __builtin_trap();
}

void Put(const std::filesystem::path& file, const std::vector<uint8_t>& bytes) {
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const zr::fuzz::ScratchRoot scratch;  // removed when the process ends
  static const zr::WindowHandle window = [] {
    zr::WindowClassInfo info;
    info.name = u"SharedFilesFuzz";
    info.procedure = zr::DefWindowProc;
    zr::RegisterClass(info);
    zr::CreateWindowArgs args;
    args.class_name = info.name;
    args.title = u"Vordergrund \u00e9t\u00e9";
    return zr::CreateWindowEx(args);
  }();
  const std::filesystem::path folder = scratch.root() / "Windows" / "System32" / "config" / "zrwindows";
  std::filesystem::create_directories(folder);
  zr::fuzz::FuzzInput input(data, size);
  Put(folder / "registered-messages", input.Run(1 << 16));
  const std::u16string first = input.Text(300);
  const std::u16string second = input.Text(300);
  const std::vector<uint8_t> rest = input.Rest();
  std::string foreground(rest.begin(), rest.end());
  foreground = zr::fuzz::ReplaceAll(std::move(foreground), "$WINDOW", std::to_string(window));
  Put(folder / "foreground", std::vector<uint8_t>(foreground.begin(), foreground.end()));

  const uint32_t numbers[] = {zr::RegisterWindowMessage(first), zr::RegisterWindowMessage(second)};
  for (const uint32_t number : numbers)
    Check(number == 0 || (number >= 0xC000 && number <= 0xFFFF));
  if (numbers[0] != 0)
    Check(zr::RegisterWindowMessage(first) == numbers[0]);
  if (numbers[1] != 0)
    Check(zr::RegisterWindowMessage(second) == numbers[1]);
  const zr::WindowHandle found = zr::GetForegroundWindow();
  Check(found == 0 || zr::IsWindow(found));
  return 0;
}
