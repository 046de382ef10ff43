#include "platform/process/program_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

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

}  // namespace

int OpenProgramToRun(const std::filesystem::path& path, uint32_t* error, std::string* refusal) {
  refusal->clear();
  *error = ERROR_FILE_NOT_FOUND;
  struct stat at_name {};
  if (!path.is_absolute() || !path.has_filename() || lstat(path.c_str(), &at_name) != 0)
    return -1;
  // The folder is judged before the file is opened: once nobody else can change it or the path to
  // it, the file opened there is the one the folder holds.
  if (const std::string problem = ProblemForOthersIn(path.parent_path()); !problem.empty())
    return Refuse(path, problem, error, refusal);
  std::filesystem::path file = path;
  if (S_ISLNK(at_name.st_mode)) {
    // The link cannot be swapped in a folder judged so; where it leads is judged as a name of its own.
    char* real = realpath(path.c_str(), nullptr);
    if (real == nullptr)
      return -1;
    file = real;
    std::free(real);
    if (const std::string problem = ProblemForOthersIn(file.parent_path()); !problem.empty())
      return Refuse(path, "it is a link to " + file.string() + ": " + problem, error, refusal);
  }
  const int fd = OpenPlainFile(AT_FDCWD, file.c_str(), O_RDONLY);
  if (fd < 0) {
    if (IsMissingFileError(errno))
      return -1;
    if (errno == EINVAL)
      return Refuse(path, file.string() + " is no plain file", error, refusal);
    *error = ERROR_ACCESS_DENIED;
    return -1;
  }
  if (const std::string problem = ProblemForOthersWith(fd); !problem.empty()) {
    close(fd);
    return Refuse(path, file.string() + " " + problem, error, refusal);
  }
  *error = ERROR_SUCCESS;
  return fd;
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
