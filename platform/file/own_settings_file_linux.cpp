#include "platform/file/own_settings_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <vector>

#include "platform/debug/debug_output.h"
#include "platform/file/regular_file.h"
#include "platform/trust/trust_rule.h"

namespace zr {
namespace {

constexpr int kMostLinks = 40;  // as the system's own look-up

// A file the run does not believe counts as no file: the caller goes on with what it does without
// one, and the reason tells the owner why their file was passed over. A caller that takes the
// reason writes it through its own log, under that log's switch; otherwise it goes to the debugger.
int RefuseAsMissing(const std::filesystem::path& asked, const std::string& why, std::string* refusal) {
  const std::string line = asked.string() + " is not read as a settings file: " + why;
  if (refusal != nullptr)
    *refusal = line;
  else
    DebugOutput(line);
  errno = ENOENT;
  return -1;
}

int CloseKeepingErrno(int fd) {
  const int error = errno;
  close(fd);
  errno = error;
  return -1;
}

}  // namespace

int OpenOwnSettingsFile(const std::filesystem::path& path, std::string* refusal) {
  if (refusal != nullptr)
    refusal->clear();
  // A run that is not root's believes its plain files wherever they lie: nobody gains a right by
  // choosing what it reads. A link is judged in every run, since it hands the choice of the file on
  // to whoever may change the folder it lies in.
  const bool roots_run = geteuid() == 0;
  std::filesystem::path file = path;
  for (int links = 0;; ++links) {
    const std::string lead = links == 0 ? std::string() : "it leads to " + file.string() + ": ";
    const std::string name = file.filename().string();
    if (name.empty() || name == "." || name == "..") {
      errno = EINVAL;
      return -1;
    }
    const std::filesystem::path folder_path = file.has_parent_path() ? file.parent_path() : ".";
    std::string problem;
    // The folder is held and judged before the name in it is looked at: once nobody else can change
    // it, a link there stays what was read, and a plain file there stays the one opened.
    int folder = OpenFolderNoOtherCanChange(folder_path, &problem);
    const bool judged = folder >= 0;
    if (!judged) {
      if (problem.empty())
        return -1;
      // Held without being read: whether the name is there is all that is asked of it, so that a
      // file nobody laid out is missing, not refused.
      folder = open(folder_path.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
      if (folder < 0)
        return -1;
    }
    struct stat at_name {};
    if (fstatat(folder, name.c_str(), &at_name, AT_SYMLINK_NOFOLLOW) != 0)
      return CloseKeepingErrno(folder);
    if (!judged && (roots_run || links > 0)) {
      close(folder);
      return RefuseAsMissing(path, lead + problem, refusal);
    }
    if (S_ISLNK(at_name.st_mode)) {
      if (!judged) {
        close(folder);
        return RefuseAsMissing(path, lead + file.string() + " is a link, and " + problem, refusal);
      }
      std::vector<char> target(PATH_MAX + 1);
      const ssize_t length =
          links < kMostLinks ? readlinkat(folder, name.c_str(), target.data(), PATH_MAX) : -1;
      close(folder);
      if (links >= kMostLinks) {
        errno = ELOOP;
        return -1;
      }
      if (length <= 0) {
        errno = EINVAL;
        return -1;
      }
      // A relative link leads on from its own folder, reached again by the path just judged: only
      // users the run trusts can make that path lead elsewhere.
      const std::filesystem::path led(std::string(target.data(), static_cast<size_t>(length)));
      file = led.is_absolute() ? led : folder_path / led;
      continue;
    }
    const int fd = OpenPlainFile(folder, name.c_str(), O_RDONLY);
    if (fd < 0)
      return CloseKeepingErrno(folder);
    close(folder);
    if (roots_run) {
      if (const std::string why = ProblemForOthersWith(fd); !why.empty()) {
        close(fd);
        return RefuseAsMissing(path, lead + file.string() + " " + why, refusal);
      }
    }
    return fd;
  }
}

}  // namespace zr
