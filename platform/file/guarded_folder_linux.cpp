#include "platform/file/guarded_folder.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <utility>
#include <vector>

#include "platform/base/win_error.h"
#include "platform/debug/debug_output.h"
#include "platform/file/guard_steps.h"
#include "platform/file/regular_file.h"
#include "platform/file/whole_file.h"
#include "platform/machine/windows_path.h"
#include "platform/text/text.h"
#include "platform/trust/trust_rule.h"

namespace zr {
namespace {

bool IsSeparator(char16_t c) {
  return c == u'\\' || c == u'/';
}

// One part of a path, as a Windows path can name it.
bool IsSinglePart(std::string_view name) {
  return !name.empty() && name != "." && name != ".." &&
         name.find_first_of("\\/") == std::string_view::npos && name.find('\0') == std::string_view::npos;
}

// The name of the folder's entry that equals `name` without regard to case; empty when none.
std::string FindNoCase(int folder_fd, const std::filesystem::path& host, std::string_view name,
                       FolderListings* listings) {
  const std::u16string wanted = Utf8ToUtf16(name);
  if (listings != nullptr) {
    std::error_code ec;
    const std::filesystem::path found = listings->Find(host, wanted, ec);
    return found.empty() ? std::string() : found.filename().string();
  }
  const int listing_fd = openat(folder_fd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (listing_fd < 0)
    return {};
  DIR* dir = fdopendir(listing_fd);
  if (dir == nullptr) {
    close(listing_fd);
    return {};
  }
  std::string found;
  while (const dirent* item = readdir(dir)) {
    const std::string_view candidate(item->d_name);
    if (candidate == "." || candidate == "..")
      continue;
    if (EqualsNoCase(Utf8ToUtf16(candidate), wanted)) {
      found = candidate;
      break;
    }
  }
  closedir(dir);
  return found;
}

// Whether the folder held as `fd` is sticky: others may make entries in it, but not move or remove
// those of another user.
bool IsSticky(int fd) {
  struct stat info {};
  return fstat(fd, &info) == 0 && (info.st_mode & S_ISVTX) != 0;
}

// The guard's refusals made on this thread so far (GuardRefusals).
thread_local uint64_t refusals_made = 0;

// Whether another process holds the file in use (FileInUse's lock), probed without following a link.
bool LockedByAnother(int folder_fd, const std::string& name) {
  const int fd = openat(folder_fd, name.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOFOLLOW);
  if (fd < 0)
    return false;
  const bool busy = flock(fd, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK;
  close(fd);
  return busy;
}

}  // namespace

GuardRefusals::GuardRefusals() : start_(refusals_made) {}

bool GuardRefusals::any() const {
  return refusals_made != start_;
}

void NoteGuardRefusal() {
  ++refusals_made;
}

GuardedFolder::~GuardedFolder() {
  if (fd_ >= 0)
    close(fd_);
}

GuardedFolder::GuardedFolder(GuardedFolder&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)),
      error_(other.error_),
      host_(std::move(other.host_)),
      judged_(std::exchange(other.judged_, false)),
      unjudged_(std::exchange(other.unjudged_, 0)) {}

GuardedFolder& GuardedFolder::operator=(GuardedFolder&& other) noexcept {
  if (this != &other) {
    if (fd_ >= 0)
      close(fd_);
    fd_ = std::exchange(other.fd_, -1);
    error_ = other.error_;
    host_ = std::move(other.host_);
    judged_ = std::exchange(other.judged_, false);
    unjudged_ = std::exchange(other.unjudged_, 0);
  }
  return *this;
}

GuardedFolder GuardedFolder::Failed(uint32_t error) {
  GuardedFolder folder;
  folder.error_ = error != ERROR_SUCCESS ? error : ERROR_PATH_NOT_FOUND;
  return folder;
}

GuardedFolder GuardedFolder::Open(std::u16string_view windows_folder, unsigned flags,
                                  FolderListings* listings) {
  return Reach(windows_folder, flags, listings, 0);
}

GuardedFolder GuardedFolder::OpenUnjudged(Unjudged why, std::u16string_view windows_folder, unsigned flags,
                                          FolderListings* listings) {
  return Reach(windows_folder, flags & ~kJudged, listings, static_cast<unsigned>(why));
}

GuardedFolder GuardedFolder::Reach(std::u16string_view windows_folder, unsigned flags,
                                   FolderListings* listings, unsigned unjudged) {
  std::filesystem::path top;
  std::vector<std::u16string> parts;
  SetLastError(ERROR_SUCCESS);
  if (!SplitWindowsPath(windows_folder, (flags & kLiteral) == 0, &top, &parts))
    return Failed(GetLastError());
  // The drive's own folder is the machine's: it is where the guard starts.
  const int fd = open(top.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0)
    return Failed(errno == ENOENT ? ERROR_PATH_NOT_FOUND : WinErrorFromErrno(errno));
  GuardedFolder folder(fd, std::move(top));
  folder.unjudged_ = unjudged;
  for (const std::u16string& part : parts) {
    folder = folder.Child(Utf16ToUtf8(part), flags, listings);
    if (!folder.ok())
      break;
  }
  if ((flags & kJudged) != 0 && folder.ok() && !folder.judged_) {
    if (const uint32_t refused = folder.JudgedAsTrusted(); refused != ERROR_SUCCESS)
      return Failed(refused);
  }
  return folder;
}

uint32_t GuardedFolder::JudgedAsTrusted() const {
  if (!ok())
    return error_;
  // The folder held is judged where it lies now, as the kernel names it: one moved since it was
  // reached (by a user the way trusted) is judged at its new place, not the folder now at its old
  // name. A folder removed since has no place: the path it was reached by names another, or none.
  std::filesystem::path where = host_;
  char held_name[32];
  std::snprintf(held_name, sizeof held_name, "/proc/self/fd/%d", fd_);
  std::error_code ec;
  if (std::filesystem::path now = std::filesystem::read_symlink(held_name, ec);
      !ec && now.is_absolute() && !now.native().ends_with(" (deleted)"))
    where = std::move(now);
  std::string problem;
  const int judged = OpenFolderNoOtherCanChange(where, &problem);
  struct stat held {};
  struct stat seen {};
  const bool same = judged >= 0 && fstat(judged, &seen) == 0 && fstat(fd_, &held) == 0 &&
                    seen.st_dev == held.st_dev && seen.st_ino == held.st_ino;
  if (judged >= 0)
    close(judged);
  if (same) {
    judged_ = true;
    return ERROR_SUCCESS;
  }
  if (problem.empty())
    problem = host_.string() + (judged >= 0 ? " is no longer the folder held" : " cannot be had");
  DebugOutput("Nothing is put in " + host_.string() + ": " + problem);
  NoteGuardRefusal();
  return ERROR_ACCESS_DENIED;
}

uint32_t GuardedFolder::MayMakeHere() const {
  if (!ok())
    return error_;
  if (judged_)
    return ERROR_SUCCESS;
  const std::string problem = ProblemToMakeIn(fd_);
  if (problem.empty()) {
    // Other than a sticky folder, a folder one may make in is one nobody else could change: judged.
    if (!IsSticky(fd_))
      judged_ = true;
    return ERROR_SUCCESS;
  }
  DebugOutput("Nothing is made in " + host_.string() + ": " + problem);
  NoteGuardRefusal();
  return ERROR_ACCESS_DENIED;
}

uint32_t GuardedFolder::MayAdd() const {
  return judged_ || unjudged_ != 0 ? ERROR_SUCCESS : MayMakeHere();
}

uint32_t GuardedFolder::MayChange() const {
  return judged_ || unjudged_ != 0 ? ERROR_SUCCESS : JudgedAsTrusted();
}

uint32_t GuardedFolder::MayChangeEntry(const Entry& entry, bool write_through) const {
  if (judged_ || unjudged_ != 0)
    return ERROR_SUCCESS;
  // In a trusted user's sticky folder (/tmp) nobody else may rename or remove an entry of a trusted
  // user's: it is still the one the road made or found, though others may write the folder. One
  // written through must also be the name's alone (a hard link another user made to a trusted
  // user's file elsewhere is theirs to have chosen).
  struct stat info {};
  if (IsSticky(fd_) && fstatat(fd_, entry.name.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0 &&
      RunTrustsUser(info.st_uid) && (!write_through || info.st_nlink == 1))
    return MayMakeHere();
  return JudgedAsTrusted();
}

GuardedFolder GuardedFolder::OpenToRead(std::u16string_view windows_folder) {
  SetLastError(ERROR_SUCCESS);
  std::filesystem::path host = MapWindowsPathToOpen(windows_folder);
  if (host.empty())
    return Failed(GetLastError());
  GuardStep(kStepLookedUp, host.native());
  const int fd = open(host.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0)
    return Failed(errno == ENOENT || errno == ENOTDIR ? ERROR_PATH_NOT_FOUND : WinErrorFromErrno(errno));
  // The links on the way were looked at before the open, which follows them again: one swapped in
  // between (by whoever owns its folder) could lead out of the root. Where the folder really is
  // counts, as the descriptor shows it.
  if (!OpenedWithinMachineRoot(fd, host)) {
    close(fd);
    NoteGuardRefusal();
    return Failed(ERROR_ACCESS_DENIED);
  }
  return GuardedFolder(fd, std::move(host));
}

uint32_t GuardedFolder::OpenParent(std::u16string_view windows_path, GuardedFolder* folder, Entry* entry,
                                   unsigned flags) {
  *entry = Entry{};
  std::u16string folder_path, name;
  if (!SplitWindowsName(windows_path, &folder_path, &name)) {
    *folder = Failed(ERROR_INVALID_NAME);
    return ERROR_INVALID_NAME;
  }
  *folder = Open(folder_path, flags);
  if (!folder->ok())
    return folder->error();
  return folder->Find(Utf16ToUtf8(name), entry);
}

GuardedFolder GuardedFolder::Child(std::string_view name, unsigned flags, FolderListings* listings) const {
  if (!ok())
    return Failed(error_);
  Entry entry;
  if (const uint32_t error = Find(name, &entry, listings); error != ERROR_SUCCESS)
    return Failed(error);
  // Below a judged folder every subfolder is judged. A folder made where the one rule for making
  // allows it (a trusted user's sticky folder, say, which is not judged itself) is judged as it is
  // entered, and so is a folder found at the name in such a sticky folder, where the road would have
  // made it: one another user made there first is theirs.
  bool judge = judged_;
  if ((flags & kCreate) != 0 && !judged_ && unjudged_ == 0 &&
      (entry.missing() || (entry.is_folder() && IsSticky(fd_)))) {
    // Nothing is made where another user could change it, or the way to it: what the run makes
    // there would be theirs to move away or to fill.
    if (const uint32_t refused = MayMakeHere(); refused != ERROR_SUCCESS)
      return Failed(refused);
    judge = true;
  }
  if (entry.missing()) {
    if ((flags & kCreate) == 0)
      return Failed(ERROR_PATH_NOT_FOUND);
    GuardStep(kStepMaking, (host_ / entry.name).native());
    if (mkdirat(fd_, entry.name.c_str(), BitsFromSource(0777).bits) == 0) {
      if (listings != nullptr)
        listings->Made(host_ / entry.name);
    } else if (errno != EEXIST) {
      return Failed(WinErrorFromErrno(errno));
    } else if (listings != nullptr) {
      listings->Added(host_ / entry.name);
    }
  }
  const int fd = openat(fd_, entry.name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) {
    const int error = errno;
    struct stat info {};
    if (fstatat(fd_, entry.name.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(info.st_mode)) {
      // A link is never passed; one that cannot even resolve says so.
      struct stat through {};
      const bool loops = fstatat(fd_, entry.name.c_str(), &through, 0) != 0 && errno == ELOOP;
      if (!loops)
        NoteGuardRefusal();
      return Failed(loops ? ERROR_CANT_RESOLVE_FILENAME : ERROR_ACCESS_DENIED);
    }
    return Failed(error == ENOTDIR || error == ENOENT ? ERROR_PATH_NOT_FOUND : WinErrorFromErrno(error));
  }
  GuardStep(kStepEntered, (host_ / entry.name).native());
  return Entered(fd, entry.name, judge);
}

GuardedFolder GuardedFolder::Entered(int fd, const std::string& name, bool judge) const {
  GuardedFolder child(fd, host_ / name);
  child.unjudged_ = unjudged_;
  if (!judge)
    return child;
  // The way to it was judged with this folder, and its entries are nobody else's to rename since
  // (nobody else may change it, or it is a trusted user's sticky folder): what is left is the
  // subfolder itself, which another user may have made here first or opened to others.
  if (const std::string problem = ProblemForOthersWith(fd); !problem.empty()) {
    DebugOutput("Nothing is put in " + child.host_.string() + ": " + problem);
    NoteGuardRefusal();
    return Failed(ERROR_ACCESS_DENIED);
  }
  child.judged_ = true;
  return child;
}

uint32_t GuardedFolder::Find(std::string_view name, Entry* entry, FolderListings* listings) const {
  *entry = Entry{};
  if (!ok())
    return error_;
  if (!IsSinglePart(name))
    return ERROR_INVALID_NAME;
  entry->name = std::string(name);
  struct stat info {};
  if (fstatat(fd_, entry->name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) {
    if (errno != ENOENT)
      return WinErrorFromErrno(errno);
    std::string found = FindNoCase(fd_, host_, name, listings);
    if (found.empty())
      return ERROR_SUCCESS;
    if (fstatat(fd_, found.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) {
      return errno == ENOENT ? ERROR_SUCCESS : WinErrorFromErrno(errno);
    }
    entry->name = std::move(found);
  }
  entry->type = info.st_mode & S_IFMT;
  return ERROR_SUCCESS;
}

uint32_t GuardedFolder::List(std::vector<Entry>* entries, std::vector<std::string>* skipped) const {
  entries->clear();
  if (skipped != nullptr)
    skipped->clear();
  if (!ok())
    return error_;
  const int listing_fd = openat(fd_, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (listing_fd < 0)
    return WinErrorFromErrno(errno);
  DIR* dir = fdopendir(listing_fd);
  if (dir == nullptr) {
    const int error = errno;
    close(listing_fd);
    return WinErrorFromErrno(error);
  }
  while (const dirent* item = readdir(dir)) {
    const std::string_view name(item->d_name);
    if (name == "." || name == "..")
      continue;
    if (!IsWindowsNamePart(name)) {
      if (skipped != nullptr)
        skipped->emplace_back(name);
      continue;
    }
    struct stat info {};
    if (fstatat(fd_, item->d_name, &info, AT_SYMLINK_NOFOLLOW) != 0)
      continue;  // gone since it was listed
    entries->push_back(Entry{std::string(name), static_cast<mode_t>(info.st_mode & S_IFMT)});
  }
  closedir(dir);
  GuardStep(kStepListed, host_.native());
  std::sort(entries->begin(), entries->end(), [](const Entry& a, const Entry& b) { return a.name < b.name; });
  return ERROR_SUCCESS;
}

uint32_t GuardedFolder::DeleteFile(std::string_view name) const {
  Entry entry;
  if (const uint32_t error = Find(name, &entry); error != ERROR_SUCCESS)
    return error;
  if (entry.missing())
    return ERROR_FILE_NOT_FOUND;
  if (entry.is_folder())
    return ERROR_ACCESS_DENIED;
  if (entry.is_file() && LockedByAnother(fd_, entry.name))
    return ERROR_SHARING_VIOLATION;
  if (const uint32_t refused = MayChangeEntry(entry, false); refused != ERROR_SUCCESS)
    return refused;
  if (unlinkat(fd_, entry.name.c_str(), 0) != 0)
    return WinErrorFromErrno(errno);
  GuardStep(kStepDeleted, (host_ / entry.name).native());
  return ERROR_SUCCESS;
}

uint32_t GuardedFolder::OpenFile(std::string_view name, int open_flags, int* fd) const {
  *fd = -1;
  Entry entry;
  if (const uint32_t error = Find(name, &entry); error != ERROR_SUCCESS)
    return error;
  if (entry.missing())
    return ERROR_FILE_NOT_FOUND;
  if (entry.is_link() || entry.is_folder())
    return ERROR_ACCESS_DENIED;
  if ((open_flags & (O_WRONLY | O_RDWR | O_TRUNC)) != 0) {
    if (const uint32_t refused = MayChangeEntry(entry, true); refused != ERROR_SUCCESS)
      return refused;
  }
  // Something else may have been put in its place after it was looked at: a link, a pipe or a
  // device is no file.
  const int opened = OpenPlainFile(fd_, entry.name.c_str(), open_flags);
  if (opened < 0)
    return errno == EINVAL ? ERROR_ACCESS_DENIED : WinErrorFromErrno(errno);
  *fd = opened;
  return ERROR_SUCCESS;
}

uint32_t GuardedFolder::CreateFile(std::string_view name, mode_t mode, int* fd, int access) const {
  *fd = -1;
  if (!ok())
    return error_;
  if (!IsSinglePart(name))
    return ERROR_INVALID_NAME;
  if (const uint32_t refused = MayAdd(); refused != ERROR_SUCCESS)
    return refused;
  const std::string exact(name);
  const int opened = openat(
      fd_, exact.c_str(), (access == O_RDWR ? O_RDWR : O_WRONLY) | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
      BitsFromSource(mode).bits);
  if (opened < 0)
    return errno == EEXIST ? ERROR_FILE_EXISTS : WinErrorFromErrno(errno);
  *fd = opened;
  GuardStep(kStepPlaced, (host_ / exact).native());
  return ERROR_SUCCESS;
}

uint32_t GuardedFolder::CreateTemporary(std::string_view prefix, mode_t mode, std::string* name,
                                        int* fd) const {
  static constexpr char kLetters[] = "abcdefghijklmnopqrstuvwxyz0123456789";
  *fd = -1;
  name->clear();
  if (!ok())
    return error_;
  for (int attempt = 0; attempt < 100; ++attempt) {
    unsigned char noise[6];
    if (getrandom(noise, sizeof noise, 0) != static_cast<ssize_t>(sizeof noise))
      return ERROR_GEN_FAILURE;
    std::string candidate(prefix);
    for (unsigned char byte : noise)
      candidate += kLetters[byte % (sizeof kLetters - 1)];
    const uint32_t error = CreateFile(candidate, mode, fd);
    if (error == ERROR_SUCCESS) {
      *name = std::move(candidate);
      return ERROR_SUCCESS;
    }
    if (error != ERROR_FILE_EXISTS)
      return error;
  }
  return ERROR_FILE_EXISTS;
}

uint32_t GuardedFolder::Rename(std::string_view from, const GuardedFolder& target,
                               std::string_view to) const {
  Entry source;
  if (const uint32_t error = Find(from, &source); error != ERROR_SUCCESS)
    return error;
  if (source.missing())
    return ERROR_FILE_NOT_FOUND;
  Entry existing;
  if (const uint32_t error = target.Find(to, &existing); error != ERROR_SUCCESS)
    return error;
  if (!existing.missing() && existing.is_folder() != source.is_folder())
    return ERROR_ACCESS_DENIED;
  if (const uint32_t refused = MayChangeEntry(source, false); refused != ERROR_SUCCESS)
    return refused;
  if (const uint32_t refused = existing.missing() ? target.MayAdd() : target.MayChangeEntry(existing, false);
      refused != ERROR_SUCCESS)
    return refused;
  if (renameat(fd_, source.name.c_str(), target.fd_, existing.name.c_str()) != 0) {
    switch (errno) {
      case ENOENT:
        return ERROR_FILE_NOT_FOUND;
      case EISDIR:
      case ENOTDIR:
        return ERROR_ACCESS_DENIED;
      case ENOTEMPTY:
      case EEXIST:
        return ERROR_DIR_NOT_EMPTY;
      default:
        return WinErrorFromErrno(errno);
    }
  }
  GuardStep(kStepPlaced, (target.host_ / std::string(to)).native());
  return ERROR_SUCCESS;
}

uint32_t GuardedFolder::RemoveFolder(std::string_view name) const {
  Entry entry;
  if (const uint32_t error = Find(name, &entry); error != ERROR_SUCCESS)
    return error;
  if (entry.missing())
    return ERROR_FILE_NOT_FOUND;
  if (!entry.is_folder())
    return ERROR_DIRECTORY;
  if (const uint32_t refused = MayChangeEntry(entry, false); refused != ERROR_SUCCESS)
    return refused;
  if (unlinkat(fd_, entry.name.c_str(), AT_REMOVEDIR) != 0) {
    if (errno == ENOTEMPTY || errno == EEXIST)
      return ERROR_DIR_NOT_EMPTY;
    return errno == ENOTDIR ? ERROR_DIRECTORY : WinErrorFromErrno(errno);
  }
  GuardStep(kStepDeleted, (host_ / entry.name).native());
  return ERROR_SUCCESS;
}

uint32_t GuardedFolder::Sync() const {
  if (!ok())
    return error_;
  return fsync(fd_) == 0 ? ERROR_SUCCESS : WinErrorFromErrno(errno);
}

GuardedFolder GuardedFolder::Duplicate() const {
  if (!ok())
    return Failed(error_);
  const int fd = fcntl(fd_, F_DUPFD_CLOEXEC, 0);
  if (fd < 0)
    return Failed(WinErrorFromErrno(errno));
  GuardedFolder copy(fd, host_);
  copy.judged_ = judged_;
  copy.unjudged_ = unjudged_;
  return copy;
}

bool GuardedFolder::InUse(std::string_view name) const {
  Entry entry;
  return Find(name, &entry) == ERROR_SUCCESS && entry.is_file() && LockedByAnother(fd_, entry.name);
}

bool GuardedFolder::SameFolder(const GuardedFolder& other) const {
  struct stat mine {
  }, theirs{};
  return ok() && other.ok() && fstat(fd_, &mine) == 0 && fstat(other.fd_, &theirs) == 0 &&
         mine.st_dev == theirs.st_dev && mine.st_ino == theirs.st_ino;
}

bool SplitWindowsName(std::u16string_view windows_path, std::u16string* folder, std::u16string* name) {
  while (windows_path.size() > 1 && IsSeparator(windows_path.back()))
    windows_path.remove_suffix(1);
  size_t cut = windows_path.size();
  while (cut > 0 && !IsSeparator(windows_path[cut - 1]))
    --cut;
  if (cut == windows_path.size())
    return false;
  const std::u16string_view last = windows_path.substr(cut);
  if (last == u"." || last == u"..") {
    // "C:\a\b\.." names C:\a: Windows resolves the dots by name, before any folder is looked at.
    const std::u16string full = FullWindowsPath(windows_path);
    return full != windows_path && SplitWindowsName(full, folder, name);
  }
  if (cut == 0 && last.find(u':') != std::u16string_view::npos)
    return false;
  // A bare name lies in the current folder.
  *folder = cut == 0 ? std::u16string(u".\\") : std::u16string(windows_path.substr(0, cut));
  // "C:\x" keeps its drive's separator: "C:" alone would be the drive's current folder.
  if (folder->size() > 1 && !(folder->size() == 3 && (*folder)[1] == u':'))
    folder->pop_back();
  *name = std::u16string(last);
  return true;
}

bool IsWindowsNamePart(std::string_view name) {
  // A host name that is no UTF-8 has no Windows spelling: read back it would be U+FFFD in its
  // place, which names another entry (or, without regard to case, whichever of several comes first).
  return IsSinglePart(name) && name.find(':') == std::string_view::npos && Utf16ToUtf8(Utf8ToUtf16(name)) == name;
}

bool IsGuardedPlainFile(std::u16string_view windows_path) {
  const uint32_t saved = GetLastError();
  GuardedFolder folder;
  GuardedFolder::Entry entry;
  const bool plain =
      GuardedFolder::OpenParent(windows_path, &folder, &entry) == ERROR_SUCCESS && entry.is_file();
  SetLastError(saved);
  return plain;
}

}  // namespace zr
