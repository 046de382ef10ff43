/*
 * Clears a folder of temporaries left by interrupted writes. Names of two shapes are gathered from
 * the held folder, the folder is judged, and the files that processes hold open are looked up
 * under /proc; what is left is unlinked through the folder's descriptor. Both
 * RemoveDeadTemporaries forms end in the one that takes a GuardedFolder. TemporarySweeper stands
 * before them and remembers the folders it has seen.
 */
#include "installer/common/dead_temporaries.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <set>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>
#include <vector>

#include "installer/common/debug_log.h"
#include "installer/common/folder_walk.h"
#include "platform/base/win_error.h"
#include "platform/file/guarded_folder.h"
#include "platform/text/text.h"

namespace zr::installer {
namespace {

namespace fs = std::filesystem;

// Four characters of mark and 16 digits make the 20. Capitals are refused: ".zr-0123456789abcdef"
// matches, ".zr-0123456789ABCDEF" does not.
bool IsWholeFileTemporary(const std::string& name) {
  if (name.size() != 20 || name.compare(0, 4, ".zr-") != 0) return false;
  for (size_t i = 4; i < name.size(); ++i) {
    const char c = name[i];
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  }
  return true;
}

// ".<entry name>.zrpart-" and the six characters mkstemp chose.
bool IsZipEntryTemporary(const std::string& name) {
  constexpr std::string_view kMark = ".zrpart-";
  // The shortest match has 1 + 1 + 8 + 6 = 16 characters, as ".a.zrpart-Ab12Cd", where the mark
  // starts at 2. The test also keeps the subtraction below from wrapping.
  if (name.size() < 1 + 1 + kMark.size() + 6 || name.front() != '.') return false;
  const size_t mark = name.size() - 6 - kMark.size();
  if (name.compare(mark, kMark.size(), kMark) != 0) return false;
  for (size_t i = mark + kMark.size(); i < name.size(); ++i) {
    const char c = name[i];
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'))) return false;
  }
  return true;
}

// Device and inode of every file some process of this user has open.
std::set<std::pair<dev_t, ino_t>> OpenFiles() {
  std::set<std::pair<dev_t, ino_t>> open;
  std::error_code ec;
  for (fs::directory_iterator process("/proc", ec), end; !ec && process != end; process.increment(ec)) {
    // An error of its own, so that an entry without a readable "fd" folder ends the inner loop and
    // not the walk over the processes.
    std::error_code fd_error;
    for (fs::directory_iterator fd(process->path() / "fd", fd_error), fd_end; !fd_error && fd != fd_end;
         fd.increment(fd_error)) {
      struct stat info {};
      // stat follows the /proc link to the open file itself, so the file is known by device and
      // inode whatever its name is by now.
      if (stat(fd->path().c_str(), &info) == 0 && S_ISREG(info.st_mode)) open.insert({info.st_dev, info.st_ino});
    }
  }
  return open;
}

}  // namespace

int RemoveDeadTemporaries(std::u16string_view folder) {
  // Swept where the folder is reached without passing a link: a link on the way leads elsewhere.
  return RemoveDeadTemporaries(GuardedFolder::Open(folder, GuardedFolder::kLiteral), folder);
}

int RemoveDeadTemporaries(const GuardedFolder& guarded, std::u16string_view folder) {
  if (!guarded.ok())
    return 0;
  const fs::path& host = guarded.host();
  std::vector<std::string> candidates;
  for (const GuardedFolder::Entry& entry : WalkEntries(guarded, folder)) {
    if ((IsWholeFileTemporary(entry.name) || IsZipEntryTemporary(entry.name)) && entry.is_file())
      candidates.push_back(entry.name);
  }
  // Only in a folder nobody else could change is such a name surely an interrupted write's: in
  // another user's folder it is theirs, whatever it is called.
  if (candidates.empty() || guarded.JudgedAsTrusted() != ERROR_SUCCESS) return 0;
  // Read after the names were gathered, so that a writer still holding one of them shows up here.
  // The scan of /proc is spared when no name matched.
  const std::set<std::pair<dev_t, ino_t>> open = OpenFiles();
  int removed = 0;
  for (const std::string& candidate : candidates) {
    struct stat info {};
    // Looked at afresh, without following a link: the name may have gone or changed its kind since
    // the listing.
    if (fstatat(guarded.fd(), candidate.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(info.st_mode) ||
        open.count({info.st_dev, info.st_ino}) != 0) {
      continue;
    }
    if (unlinkat(guarded.fd(), candidate.c_str(), 0) == 0) {
      ++removed;
      DebugLogW(u"Removed the temporary of an interrupted copy [%s]\n",
                Utf8ToUtf16((host / candidate).string()).c_str());
    }
  }
  return removed;
}

void TemporarySweeper::SweepFolderOf(std::u16string_view path) {
  const size_t slash = path.find_last_of(u"\\/");
  if (slash == std::u16string_view::npos) return;
  const std::u16string folder(path.substr(0, slash));
  // The folder counts as swept whatever the sweep achieved. The key is the text as spelled, so
  // another spelling of the folder is swept again.
  if (swept_.insert(folder).second) RemoveDeadTemporaries(folder);
}

void TemporarySweeper::SweepHeldFolder(const GuardedFolder& folder, std::u16string_view path) {
  struct stat info {};
  // Keyed by device and inode, so two paths to one folder lead to one sweep.
  if (!folder.ok() || fstat(folder.fd(), &info) != 0 ||
      !swept_held_.insert({info.st_dev, info.st_ino}).second)
    return;
  const size_t slash = path.find_last_of(u"\\/");
  RemoveDeadTemporaries(folder, path.substr(0, slash == std::u16string_view::npos ? 0 : slash));
}

}  // namespace zr::installer
