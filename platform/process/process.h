// Processes: starting a program from a Windows command line, waiting for it, its exit code, and
// the list of running processes.
//
// A command line is split into an argument vector by the Windows rules (SplitCommandLine) and the
// program starts from the descriptor it was opened and judged by (program_file.h), never through a
// shell and never by its path again. Program names are Windows
// paths on the machine root; a bare name is searched in the folder of the running program, the
// Windows current folder, C:\Windows\System32 and C:\Windows, with ".exe" added when it has no
// extension. A relative name with a folder starts at the Windows current folder, which lies inside
// the machine root, so it never reaches a program of the host; without a root it finds nothing.
// Our programs carry no ".exe" on Linux, so "C:\X\deployer32.exe" also finds "C:\X\deployer32".
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/base/export.h"

namespace zr {

inline constexpr uint32_t kStillActive = 259;  // the exit code of a process that still runs
inline constexpr uint32_t kWaitObject0 = 0;
inline constexpr uint32_t kWaitTimeout = 258;

// The words of a command line, as the Windows C runtime splits it: the program name ends at the
// first blank outside quotes and keeps its backslashes; in the other words 2n backslashes before
// a quote give n backslashes and toggle quoting, 2n+1 give n backslashes and a literal quote, and
// "" inside quotes is a literal quote.
ZR_VISIBLE std::vector<std::u16string> SplitCommandLine(std::u16string_view command_line);

// The host path of a program named as Windows names it (see above); empty when it is not there.
// With `machine_root`, a path with a drive is looked up on that machine root instead of this one.
ZR_VISIBLE std::filesystem::path FindProgram(std::u16string_view program,
                                             const std::filesystem::path& machine_root = {});

struct ProcessOptions {
  std::u16string application;          // the program; empty: the first word of the command line
  std::filesystem::path host_program;  // an absolute host path that stands in for `application`
  std::u16string command_line;         // what the program gets as its arguments (the first word too)
  // Words the program gets after those of the command line, each as it is, whatever it holds.
  std::vector<std::u16string> arguments;
  std::u16string current_folder;       // Windows path; empty: the caller's current folder
  // Variables set for the new process on top of the caller's environment.
  std::vector<std::pair<std::string, std::string>> environment;
  // A program of the system's, not of the suite's, that the run asks something of (sudo): the
  // variables above are its whole environment, none of the caller's (which a user may have chosen),
  // and its exit code is the one the system keeps, as it writes no wider one of the suite's.
  bool system_program = false;
  // A descriptor the program gets as its standard output and error, its standard input then
  // empty, so that its answer can be read back; -1: the caller's own three.
  int output = -1;
};

// A started process. Copies refer to the same process; dropping them does not end it.
class ZR_VISIBLE Process {
 public:
  Process();
  ~Process();
  Process(const Process&);
  Process& operator=(const Process&);

  // ERROR_FILE_NOT_FOUND when the program is not there, ERROR_ACCESS_DENIED when it may not be
  // run or is refused, ERROR_BAD_EXE_FORMAT when it is no program, ERROR_DIRECTORY for a missing
  // current folder. A refusal also names its reason in a debugger line and, when `refusal` is
  // given, there (empty for every other outcome).
  static uint32_t Start(const ProcessOptions& options, Process* out, std::string* refusal = nullptr);

  uint32_t id() const;
  // kWaitObject0 once the process has ended, kWaitTimeout after `milliseconds` of clock time.
  uint32_t Wait(uint32_t milliseconds) const;
  // kStillActive while it runs; then its exit status (128 + n when signal n ended it, or the
  // code given to Terminate).
  uint32_t ExitCode() const;
  // Ends the process with the given exit code.
  uint32_t Terminate(uint32_t exit_code) const;

  bool valid() const { return state_ != nullptr; }
  struct State;

 private:
  std::shared_ptr<State> state_;
};

struct ProcessEntry {
  uint32_t pid = 0;
  std::filesystem::path image;   // host path of the program file, empty when it cannot be read
  std::u16string windows_image;  // the same as a Windows path on the machine root
};

// The running processes (from /proc), in ascending id order.
ZR_VISIBLE std::vector<ProcessEntry> ListProcesses();
// The program file of a process; empty with ERROR_INVALID_PARAMETER when there is no such process,
// ERROR_ACCESS_DENIED when it may not be read.
ZR_VISIBLE std::filesystem::path ProcessImagePath(uint32_t pid);

}  // namespace zr
