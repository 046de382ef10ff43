#include "installer/common/held_folder.h"

#include <dirent.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <random>
#include <string>
#include <vector>

#include "installer/common/debug_log.h"
#include "installer/common/folder_walk.h"
#include "platform/file/guard_steps.h"
#include "platform/text/text.h"

namespace zr::installer {
namespace {

constexpr size_t kUniqueLength = 6;
constexpr int kNameTries = 16;
// A new folder's name while it is made: longer than any name a sweep takes.
constexpr char kMakingSuffix[] = ".making";

// The mark's name while it is made and locked: renamed to kHeldFolderMark only once locked.
constexpr char kMarkMaking[] = ".zr-mark-";

bool HasPrefixAndUnique(const std::string& name, std::string_view prefix) {
  return name.size() == prefix.size() + kUniqueLength && name.compare(0, prefix.size(), prefix) == 0;
}

// A folder being made under a name of its own: "<prefix>", six characters and ".making".
bool IsBeingMade(const std::string& name, std::string_view prefix) {
  const size_t suffix = sizeof kMakingSuffix - 1;
  return name.size() == prefix.size() + kUniqueLength + suffix && name.compare(0, prefix.size(), prefix) == 0 &&
         name.compare(name.size() - suffix, suffix, kMakingSuffix) == 0;
}

std::string UniqueName(std::string_view prefix) {
  static constexpr char kCharacters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  std::random_device random;
  std::uniform_int_distribution<size_t> pick(0, sizeof(kCharacters) - 2);
  std::string name(prefix);
  for (size_t i = 0; i < kUniqueLength; ++i)
    name += kCharacters[pick(random)];
  return name;
}

bool OwnedByMe(int fd) {
  struct stat st {};
  return fstat(fd, &st) == 0 && st.st_uid == geteuid();
}

// The names in a held folder, read through its descriptor (the walks' one listing).
std::vector<std::string> Names(const GuardedFolder& folder) {
  std::vector<std::string> names;
  for (const GuardedFolder::Entry& entry : WalkEntries(folder, Utf8ToUtf16(folder.host().string())))
    names.push_back(entry.name);
  return names;
}

// Deletes what `folder` holds, `keep` aside; false when something stayed.
bool Empty(const GuardedFolder& folder, std::string_view keep, int depth) {
  bool all = true;
  for (const std::string& name : Names(folder)) {
    if (name == keep)
      continue;
    GuardedFolder::Entry entry;
    if (folder.Find(name, &entry) != ERROR_SUCCESS || entry.missing())
      continue;
    if (!entry.is_folder()) {
      all = folder.DeleteFile(name) == ERROR_SUCCESS && all;
      continue;
    }
    const GuardedFolder child = folder.Child(name);
    all = static_cast<size_t>(depth) < kMaxWalkDepth && child.ok() && Empty(child, {}, depth + 1) &&
          folder.RemoveFolder(name) == ERROR_SUCCESS && all;
  }
  return all;
}

// Deletes the held folder `folder`, named `name` in `base`: its content, then its mark, then the
// folder, if that name still leads to it.
bool RemoveHeld(const GuardedFolder& base, const std::string& name, const GuardedFolder& folder) {
  // The mark goes last, while its lock is held (so the guard's delete, which refuses a file in use,
  // is not the road for it); then the folder is no run's any more.
  if (!Empty(folder, kHeldFolderMark, 0) || unlinkat(folder.fd(), kHeldFolderMark, 0) != 0)
    return false;
  const GuardedFolder named = base.Child(name);
  return named.ok() && named.SameFolder(folder) && base.RemoveFolder(name) == ERROR_SUCCESS;
}

}  // namespace

int RemoveUnheldFolders(std::u16string_view windows_base, std::string_view prefix) {
  const GuardedFolder base =
      GuardedFolder::OpenUnjudged(GuardedFolder::Unjudged::kRunPrivateFolder, windows_base, GuardedFolder::kLiteral);
  if (!base.ok())
    return 0;
  int removed = 0;
  for (const std::string& name : Names(base)) {
    // A run killed while it made its folder leaves it under its making name: marked, unlocked.
    if (!HasPrefixAndUnique(name, prefix) && !IsBeingMade(name, prefix))
      continue;
    const GuardedFolder folder = base.Child(name);
    if (!folder.ok() || !OwnedByMe(folder.fd()))
      continue;
    // Unmarked, the folder is not a run's: whatever it holds is somebody's.
    int mark = -1;
    if (folder.OpenFile(kHeldFolderMark, O_RDONLY, &mark) != ERROR_SUCCESS)
      continue;
    // A living run holds its mark's lock; one that was killed let go of it when it died.
    if (flock(mark, LOCK_EX | LOCK_NB) == 0 && RemoveHeld(base, name, folder)) {
      ++removed;
      DebugLogA("Removed the folder of an ended run [%s]\n", name.c_str());
    }
    close(mark);
  }
  return removed;
}

HeldFolder::HeldFolder(std::u16string_view windows_base, std::string_view prefix)
    : base_(GuardedFolder::OpenUnjudged(GuardedFolder::Unjudged::kRunPrivateFolder, windows_base,
                                        GuardedFolder::kLiteral)) {
  if (!base_.ok()) {
    DebugLogA("HeldFolder - no base folder (%u)\n", base_.error());
    return;
  }
  // Made owner only and marked under a name of its own, locked, then given its name.
  if (const uint32_t refused = base_.MayAdd(); refused != ERROR_SUCCESS) {
    DebugLogA("HeldFolder - nothing may be made in the base folder (%u)\n", refused);
    return;
  }
  std::string making;
  for (int attempt = 0; attempt < kNameTries && making.empty(); ++attempt) {
    const std::string candidate = UniqueName(prefix) + kMakingSuffix;
    if (mkdirat(base_.fd(), candidate.c_str(), 0700) == 0)
      making = candidate;
    else if (errno != EEXIST)
      break;
  }
  if (making.empty()) {
    DebugLogA("HeldFolder - no folder made (%d)\n", errno);
    return;
  }
  // The mark is made and locked under a name of its own and only then given its name: a sweep, which
  // takes a marked folder whose mark nobody locks, never finds this one's unlocked.
  GuardedFolder made = base_.Child(making);
  int mark = -1;
  std::string mark_making;
  if (!made.ok() || !OwnedByMe(made.fd()) ||
      made.CreateTemporary(kMarkMaking, 0600, &mark_making, &mark) != ERROR_SUCCESS ||
      flock(mark, LOCK_EX | LOCK_NB) != 0 || made.Rename(mark_making, made, kHeldFolderMark) != ERROR_SUCCESS) {
    DebugLogA("HeldFolder - the new folder could not be marked\n");
    if (mark >= 0)
      close(mark);
    if (made.ok()) {
      if (!mark_making.empty())
        unlinkat(made.fd(), mark_making.c_str(), 0);
      unlinkat(made.fd(), kHeldFolderMark, 0);
    }
    base_.RemoveFolder(making);
    return;
  }
  for (int attempt = 0; attempt < kNameTries && name_.empty(); ++attempt) {
    const std::string candidate = UniqueName(prefix);
    // Never over an entry of that name, a folder of the user's among them.
    if (renameat2(base_.fd(), making.c_str(), base_.fd(), candidate.c_str(), RENAME_NOREPLACE) == 0) {
      name_ = candidate;
      GuardStep(kStepPlaced, (base_.host() / name_).native());
    } else if (errno != EEXIST) {
      break;
    }
  }
  if (name_.empty()) {
    DebugLogA("HeldFolder - the new folder could not be named (%d)\n", errno);
    RemoveHeld(base_, making, made);
    close(mark);
    return;
  }
  // Held under its own name from now on, so that messages name it as it is named: the descriptor
  // opened under that name is kept only when it is the folder made.
  GuardedFolder named = base_.Child(name_);
  folder_ = named.ok() && named.SameFolder(made) ? std::move(named) : std::move(made);
  lock_ = mark;
  path_ = base_.host() / name_;
}

HeldFolder::~HeldFolder() {
  if (lock_ >= 0)
    close(lock_);
}

void HeldFolder::Remove() {
  if (!name_.empty()) {
    if (!RemoveHeld(base_, name_, folder_))
      DebugLogA("HeldFolder - [%s] not removed whole\n", name_.c_str());
    name_.clear();
    path_.clear();
  }
  if (lock_ >= 0) {
    close(lock_);
    lock_ = -1;
  }
}

}  // namespace zr::installer
