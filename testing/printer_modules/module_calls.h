// What the test add-on modules record: one line per call in "C:\PrinterModules\calls.txt" on the
// machine root, fields separated by tabs: the module's name, the entry's name, then each argument
// (texts as the module received their bytes, numbers in decimal; '%', tab and line feed escaped as
// in the recorder's runs file). "C:\PrinterModules\answer.txt", when present, holds the number the
// plug-in entry returns (1 otherwise).
#pragma once

#include <fcntl.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <string>

#include "platform/machine/windows_path.h"
#include "testing/recorder/recorder.h"

namespace zr::testing {

inline constexpr char16_t kModuleCalls[] = u"C:\\PrinterModules\\calls.txt";
inline constexpr char16_t kModuleAnswer[] = u"C:\\PrinterModules\\answer.txt";

inline void RecordModuleCall(const char* module, const char* entry,
                             std::initializer_list<std::string> arguments) noexcept try {
  const std::filesystem::path calls = MapWindowsPath(std::u16string_view(kModuleCalls));
  if (calls.empty()) return;
  std::error_code ec;
  std::filesystem::create_directories(calls.parent_path(), ec);
  std::string line = std::string(module) + "\t" + entry;
  for (const std::string& argument : arguments) line += "\t" + RecorderEscape(argument);
  line += "\n";
  const int fd = ::open(calls.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
  if (fd < 0) return;
  [[maybe_unused]] ssize_t written = ::write(fd, line.data(), line.size());
  ::close(fd);
} catch (...) {
}

}  // namespace zr::testing
