#include "platform/process/program_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <string_view>
#include <vector>

#include "platform/base/win_error.h"
#include "platform/debug/debug_output.h"
#include "platform/file/regular_file.h"
#include "platform/file/trust_rule.h"

namespace zr {
namespace {

int Refuse(const std::filesystem::path& path, const std::string& why, uint32_t* error, std::string* refusal) {
  *refusal = path.string() + " is not started: " + why;
  DebugOutput(*refusal);
  *error = ERROR_ACCESS_DENIED;
  return -1;
}

// Where the folder held as `fd` lies now, as the kernel names it; empty when that cannot be told.
std::filesystem::path HeldPath(int fd) {
  const std::string name = "/proc/self/fd/" + std::to_string(fd);
  std::vector<char> target(PATH_MAX + 1);
  const ssize_t length = readlink(name.c_str(), target.data(), PATH_MAX);
  if (length <= 0 || target[0] != '/')
    return {};
  return std::string(target.data(), static_cast<size_t>(length));
}

int OpenJudged(const std::filesystem::path& path, uint32_t* error, std::string* refusal, int depth);

// The interpreter a script's "#!" line names, read from the open script `fd`; empty when the line
// names none. Spaces and tabs may come before it, and its first argument after it.
std::string InterpreterOf(int fd) {
  char line[256] = {};  // as much as the system reads of the line
  ssize_t got;
  do {
    got = pread(fd, line, sizeof line, 0);
  } while (got < 0 && errno == EINTR);
  if (got < 2)
    return {};
  const std::string_view text(line, static_cast<size_t>(got));
  const size_t start = text.find_first_not_of(" \t", 2);
  if (start == std::string_view::npos)
    return {};
  const size_t end = text.find_first_of(" \t\n", start);
  return std::string(text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start));
}

// A script starts its interpreter as the caller: the interpreter must pass the same rule as the
// script, reached by an absolute path whose folder is held and judged. One looked up by name (a
// relative one, or env's search of PATH) could be whatever another user put first on that search.
int JudgeInterpreter(const std::filesystem::path& path, int fd, uint32_t* error, std::string* refusal,
                     int depth) {
  constexpr int kMostInterpreters = 4;  // as the system's own start
  const std::filesystem::path interpreter = InterpreterOf(fd);
  std::string why;
  if (interpreter.empty() || !interpreter.is_absolute())
    why = "its interpreter \"" + interpreter.string() + "\" is no absolute path";
  else if (interpreter.filename() == "env")
    why = "its interpreter is looked up by name through " + interpreter.string();
  else if (depth >= kMostInterpreters)
    why = "it goes through too many interpreters";
  if (!why.empty()) {
    close(fd);
    return Refuse(path, why, error, refusal);
  }
  uint32_t interpreter_error = ERROR_SUCCESS;
  std::string interpreter_refusal;
  const int interpreter_fd = OpenJudged(interpreter, &interpreter_error, &interpreter_refusal, depth + 1);
  if (interpreter_fd < 0) {
    close(fd);
    if (!interpreter_refusal.empty())
      return Refuse(path, "its interpreter: " + interpreter_refusal, error, refusal);
    *error = interpreter_error;
    return -1;
  }
  close(interpreter_fd);
  return fd;
}

int OpenJudged(const std::filesystem::path& path, uint32_t* error, std::string* refusal, int depth) {
  refusal->clear();
  *error = ERROR_FILE_NOT_FOUND;
  struct stat at_path {};
  if (!path.is_absolute() || !path.has_filename() || lstat(path.c_str(), &at_path) != 0)
    return -1;
  // The folder is opened, held and judged before the file is opened in it: once nobody else can
  // change the folder held or the folders above it, the file opened there is the one it holds. A
  // link at the name lies in such a folder, so nobody else can swap it; where it leads is reached
  // the same way, its own folder held and judged.
  std::filesystem::path file = path;
  for (int links = 0;; ++links) {
    const std::string lead = links == 0 ? std::string() : "it is a link to " + file.string() + ": ";
    const std::string name = file.filename().string();
    if (name.empty() || name == "." || name == "..")
      return Refuse(path, lead + file.string() + " is no plain file", error, refusal);
    std::string problem;
    const int folder = OpenFolderNoOtherCanChange(file.parent_path(), &problem);
    if (folder < 0) {
      if (!problem.empty())
        return Refuse(path, lead + problem, error, refusal);
      if (!IsMissingFileError(errno))
        *error = ERROR_ACCESS_DENIED;
      return -1;
    }
    struct stat at_name {};
    if (fstatat(folder, name.c_str(), &at_name, AT_SYMLINK_NOFOLLOW) != 0) {
      const int why = errno;
      close(folder);
      if (!IsMissingFileError(why))
        *error = ERROR_ACCESS_DENIED;
      return -1;
    }
    if (S_ISLNK(at_name.st_mode)) {
      constexpr int kMostLinks = 40;  // as the system's own look-up
      std::vector<char> target(PATH_MAX + 1);
      const ssize_t length = links < kMostLinks ? readlinkat(folder, name.c_str(), target.data(), PATH_MAX) : -1;
      const std::filesystem::path held = HeldPath(folder);
      close(folder);
      if (length <= 0 || held.empty())
        return Refuse(path, lead + file.string() + " cannot be followed", error, refusal);
      const std::filesystem::path led(std::string(target.data(), static_cast<size_t>(length)));
      file = led.is_absolute() ? led : held / led;
      continue;
    }
    const int fd = OpenPlainFile(folder, name.c_str(), O_RDONLY);
    const int open_error = errno;
    close(folder);
    if (fd < 0) {
      if (IsMissingFileError(open_error))
        return -1;
      if (open_error == EINVAL)
        return Refuse(path, file.string() + " is no plain file", error, refusal);
      *error = ERROR_ACCESS_DENIED;
      return -1;
    }
    if (const std::string problem = ProblemForOthersWith(fd); !problem.empty()) {
      close(fd);
      return Refuse(path, file.string() + " " + problem, error, refusal);
    }
    *error = ERROR_SUCCESS;
    return IsScriptProgram(fd) ? JudgeInterpreter(path, fd, error, refusal, depth) : fd;
  }
}

}  // namespace

int OpenProgramToRun(const std::filesystem::path& path, uint32_t* error, std::string* refusal) {
  return OpenJudged(path, error, refusal, 0);
}

bool IsScriptProgram(int fd) {
  char start[2] = {};
  ssize_t got;
  do {
    got = pread(fd, start, sizeof start, 0);
  } while (got < 0 && errno == EINTR);
  return got == 2 && start[0] == '#' && start[1] == '!';
}

}  // namespace zr
