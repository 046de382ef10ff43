/*
 * Splits a command line into an existing program and its arguments, starts that program by its
 * host path and polls it to its end. ResolveProgram makes the split, and StartProgram builds the
 * new command line from the same result, so the name that was looked up and the program that
 * starts belong together. WaitProgram takes the process StartProgram filled in, so it belongs
 * after a start that returned 0.
 */
#include "installer/engine/script/program_start.h"

#include <vector>

#include "installer/common/debug_log.h"
#include "platform/base/win_error.h"
#include "platform/clock/clock.h"
#include "platform/machine/windows_path.h"
#include "platform/process/command_line.h"

namespace zr::installer::engine {
namespace {

// The colon counts too: "C:setup.exe" has no slash but still names a drive, so it is not bare.
bool IsBare(std::u16string_view name) { return name.find_first_of(u"\\/:") == std::u16string_view::npos; }

std::filesystem::path Existing(std::u16string_view name) {
  if (name.empty()) return {};
  if (!IsBare(name)) return FindProgram(name);
  // The order matters: a name present in both folders gives the one in the system folder.
  for (KnownFolder folder : {KnownFolder::kSystem, KnownFolder::kWindows}) {
    std::filesystem::path found = FindProgram(KnownFolderPath(folder) + u"\\" + std::u16string(name));
    if (!found.empty()) return found;
  }
  return {};
}

std::u16string TrimmedStart(std::u16string_view text) {
  size_t i = 0;
  while (i < text.size() && (text[i] == u' ' || text[i] == u'\t')) ++i;
  return std::u16string(text.substr(i));
}

}  // namespace

std::filesystem::path ResolveProgram(std::u16string_view command_line, std::u16string* program,
                                     std::u16string* arguments) {
  const std::u16string line = TrimmedStart(command_line);
  program->clear();
  arguments->clear();
  if (line.empty()) return {};
  if (line.front() == u'"') {
    const size_t close = line.find(u'"', 1);
    *program = line.substr(1, close == std::u16string::npos ? std::u16string::npos : close - 1);
    *arguments = close == std::u16string::npos ? u"" : TrimmedStart(std::u16string_view(line).substr(close + 1));
    return Existing(*program);
  }
  // Every blank may end the program's name; the longest name that exists wins.
  std::vector<size_t> ends;
  for (size_t i = 0; i < line.size(); ++i) {
    if (line[i] == u' ' || line[i] == u'\t') ends.push_back(i);
  }
  ends.push_back(line.size());
  // Longest first. For "C:\My App\run.exe /q" the ends are 5, 17 and 20: the whole line does not
  // exist, the prefix of 17 units does, and "/q" is left as the arguments.
  for (auto it = ends.rbegin(); it != ends.rend(); ++it) {
    const std::u16string candidate = line.substr(0, *it);
    std::filesystem::path found = Existing(candidate);
    if (found.empty()) continue;
    *program = candidate;
    *arguments = TrimmedStart(std::u16string_view(line).substr(*it));
    return found;
  }
  *program = line.substr(0, ends.front());
  *arguments = TrimmedStart(std::u16string_view(line).substr(ends.front()));
  // No prefix exists: the outputs still hold the first word and the rest, and only the empty path
  // tells the caller so.
  return {};
}

uint32_t StartProgram(std::u16string_view command_line, Process* process) {
  std::u16string program, arguments;
  const std::filesystem::path host = ResolveProgram(command_line, &program, &arguments);
  if (host.empty()) return ERROR_FILE_NOT_FOUND;
  ProcessOptions options;
  options.host_program = host;
  // The name comes back without quotes, so it is quoted again to keep a blank in it from ending
  // the program's name.
  options.command_line = QuoteCommandWord(program);
  if (!arguments.empty()) options.command_line += u" " + arguments;
  return Process::Start(options, process);
}

uint32_t WaitProgram(const Process& process) {
  // Starting from kStillActive makes the loop run at least once, so even a program that has
  // already ended costs one wait of 500 ms.
  uint32_t code = kStillActive;
  while (code == kStillActive) {
    zr::Sleep(500);
    code = process.ExitCode();
  }
  return code;
}

}  // namespace zr::installer::engine
