#include "platform/process/program_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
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

}  // namespace

int OpenProgramToRun(const std::filesystem::path& path, uint32_t* error, std::string* refusal) {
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
    return fd;
  }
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
