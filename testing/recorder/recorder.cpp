// recorder: plays a program outside the system. It appends how it was started to the runs file on
// the machine root (see recorder.h), waits ZR_RECORDER_DELAY_MS milliseconds, or until the test
// lets it go (ZR_RECORDER_HOLD), and exits with ZR_RECORDER_EXIT (0 when not set).
#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>

#include "platform/machine/windows_path.h"
#include "platform/process/command_line.h"
#include "platform/text/text.h"
#include "testing/recorder/recorder.h"
#include "testing/wait/wait.h"

namespace {

constexpr char kUsage[] =
    "usage: recorder [ARGUMENT...]\n"
    "  Stands in for a program outside the system: appends its name, current folder, start time\n"
    "  and arguments to C:\\Recorder\\runs.txt on the machine root (ZR_MACHINE_ROOT) and its exact\n"
    "  command line to C:\\Recorder\\lines.txt, waits\n"
    "  ZR_RECORDER_DELAY_MS milliseconds and exits with ZR_RECORDER_EXIT.\n"
    "  With ZR_RECORDER_HOLD (a Windows path on the machine root) it ends only once that file\n"
    "  exists (at most 120 s), and removes it as it goes, so that a test can tell it has ended.\n";

// Unset, empty and non-numeric values all give 0, which means no delay and exit status 0.
long EnvNumber(const char* name) {
  const char* value = std::getenv(name);
  return value && *value ? std::strtol(value, nullptr, 10) : 0;
}

// Appends `line` to the file at the Windows path on the machine root; false after a message.
bool Append(std::u16string_view windows_path, const std::string& line) {
  namespace fs = std::filesystem;
  const fs::path file = zr::MapWindowsPath(windows_path);
  if (file.empty()) {
    std::fputs("recorder: no machine root\n", stderr);
    return false;
  }
  // The error is not looked at: if the folder could not be made, the open below fails and reports
  // it.
  std::error_code ec;
  fs::create_directories(file.parent_path(), ec);
  // O_APPEND puts each write at the file's current end, so recorders running at the same time do
  // not overwrite each other's lines.
  const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
  // A short write counts as a failure too, so fd may be open or -1 in this branch.
  if (fd < 0 || ::write(fd, line.data(), line.size()) != static_cast<ssize_t>(line.size())) {
    std::fputs("recorder: cannot write its records\n", stderr);
    if (fd >= 0)
      ::close(fd);
    return false;
  }
  ::close(fd);
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  // Only a lone --help prints the usage; along with other arguments it is recorded like any of
  // them.
  if (argc == 2 && std::strcmp(argv[1], "--help") == 0) {
    std::fputs(kUsage, stdout);
    return 0;
  }
  namespace fs = std::filesystem;
  using zr::testing::RecorderEscape;
  std::error_code ec;
  // Taken before the records are written and before any waiting, so it is the time of the start.
  const auto start = std::chrono::duration_cast<std::chrono::milliseconds>(
      std::chrono::system_clock::now().time_since_epoch());
  // Names the file really running, where argv[0] is whatever the caller chose to pass.
  const fs::path self = fs::read_symlink("/proc/self/exe", ec);
  const fs::path folder = fs::current_path(ec);
  // ParseRecordedRuns relies on this order: three fixed fields, then the arguments. Escaping keeps
  // a tab inside an argument from splitting it: "a\tb" is written as a%09b.
  std::string line = RecorderEscape(self.filename().string()) + "\t" +
                     RecorderEscape(zr::Utf16ToUtf8(zr::ToWindowsPath(folder))) + "\t" +
                     std::to_string(start.count());
  for (int i = 1; i < argc; ++i) line += "\t" + RecorderEscape(argv[i]);
  line += "\n";
  std::string exact = zr::Utf16ToUtf8(zr::GetCommandLineW());
  // This line is not escaped, so a line feed becomes a space to keep one line per run.
  for (char& c : exact) {
    if (c == '\n')
      c = ' ';
  }
  // Both records are written before the waiting, so a test can see the start while the program
  // still runs. A failure exits with 2 at once, without the delay or the hold.
  if (!Append(zr::testing::kRecorderRuns, line) || !Append(zr::testing::kRecorderLines, exact + "\n"))
    return 2;
  std::this_thread::sleep_for(std::chrono::milliseconds(EnvNumber("ZR_RECORDER_DELAY_MS")));
  if (const char* hold = std::getenv("ZR_RECORDER_HOLD"); hold != nullptr && *hold != '\0') {
    const fs::path release = zr::MapWindowsPath(std::string_view(hold));
    zr::testing::WaitForFile(release, std::chrono::seconds(120));
    // Also reached when the wait ran out; ec keeps a file that is not there from throwing.
    fs::remove(release, ec);
  }
  // The system keeps only the low eight bits of the status, so 256 would be seen as 0.
  return static_cast<int>(EnvNumber("ZR_RECORDER_EXIT"));
}
