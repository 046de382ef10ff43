#include "platform/file/whole_file.h"

#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <system_error>

#include "platform/base/win_error.h"
#include "platform/file/guard_steps.h"
#include "platform/file/regular_file.h"
#include "platform/machine/windows_path.h"
#include "platform/trust/trust_rule.h"

namespace zr {
namespace {

// ".zr-" and 16 random hex digits: short enough for any folder, and not to be guessed.
std::string RandomName() {
  uint64_t value = 0;
  if (getrandom(&value, sizeof(value), 0) != static_cast<ssize_t>(sizeof(value)))
    value = static_cast<uint64_t>(reinterpret_cast<uintptr_t>(&value)) ^ static_cast<uint64_t>(getpid())
                                                                             << 32;
  char name[32];
  std::snprintf(name, sizeof(name), ".zr-%016llx", static_cast<unsigned long long>(value));
  return name;
}

}  // namespace

NewFileBits BitsFromSource(mode_t source_mode, bool restore) {
  if (restore)
    return NewFileBits{static_cast<mode_t>(source_mode & 0777), true};
  // Whatever umask the run was started with (an elevated run under umask 0 among them), nobody but
  // the owner may write what is made here: a library in System32 that others may write would let
  // any user replace what every program loads. The umask still takes off what it takes on top.
  return NewFileBits{static_cast<mode_t>(source_mode & 0777 & ~(S_IWGRP | S_IWOTH)), false};
}

ReplacementFile::ReplacementFile(const std::filesystem::path& target, mode_t new_mode)
    : ReplacementFile(target, BitsFromSource(new_mode), 0777) {}

ReplacementFile::ReplacementFile(const std::filesystem::path& target, NewFileBits bits)
    : ReplacementFile(target, bits, bits.bits) {}

ReplacementFile::ReplacementFile(const std::filesystem::path& target, NewFileBits bits, mode_t kept)
    : target_(target), bits_{kept, bits.exact} {
  const std::filesystem::path folder = target.parent_path().empty() ? "." : target.parent_path();
  Open(folder, bits.bits);
}

ReplacementFile::ReplacementFile(const GuardedFolder& folder, std::string_view name, mode_t new_mode)
    : ReplacementFile(folder, name, BitsFromSource(new_mode), 0777) {}

ReplacementFile::ReplacementFile(const GuardedFolder& folder, std::string_view name, NewFileBits bits)
    : ReplacementFile(folder, name, bits, bits.bits) {}

ReplacementFile::ReplacementFile(const GuardedFolder& folder, std::string_view name, NewFileBits bits,
                                 mode_t kept)
    : target_(std::string(name)), folder_(folder.Duplicate()), bits_{kept, bits.exact} {
  if (!folder_.ok()) {
    error_ = folder_.error();
    return;
  }
  GuardedFolder::Entry existing;
  if ((error_ = folder_.Find(name, &existing)) != ERROR_SUCCESS)
    return;  // ERROR_INVALID_NAME for a name that is no single part
  if (existing.is_folder()) {
    error_ = ERROR_ACCESS_DENIED;
    return;
  }
  if ((error_ = existing.missing() ? folder_.MayAdd() : folder_.MayChangeEntry(existing, false)) !=
      ERROR_SUCCESS)
    return;
  target_ = existing.name;
  at_ = folder_.fd();
  Open({}, bits.bits);
}

// The temporary: in `folder` by path, or in the held folder by name.
void ReplacementFile::Open(const std::filesystem::path& folder, mode_t new_mode) {
  for (int attempt = 0; attempt < 64; ++attempt) {
    std::filesystem::path temp = folder.empty() ? std::filesystem::path(RandomName()) : folder / RandomName();
    fd_ = openat(at_, temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, new_mode & 0777);
    if (fd_ >= 0) {
      temp_ = std::move(temp);
      break;
    }
    if (errno != EEXIST) {
      error_ = WinErrorFromErrno(errno);
      return;
    }
  }
  if (fd_ < 0) {
    error_ = ERROR_FILE_EXISTS;
    return;
  }
  error_ = ERROR_SUCCESS;
  // A restore gives back what was recorded, whatever the umask says now.
  if (bits_.exact) {
    if (fchmod(fd_, bits_.bits & 0777) != 0)
      error_ = WinErrorFromErrno(errno);
    return;
  }
  // Only the place is taken from what is there. Another user's file at the name (made in a folder
  // that user can write) lends it no bits: its set-user-ID bit would otherwise stay on a file that
  // now belongs to this writer. Set-user-ID, set-group-ID and sticky never come from the old file.
  // Nor does a file with another name: that user may link any file it can write to the name, one of
  // the writer's own that everybody may write among them. A copy takes from the old file only the
  // bits its source has too: a file only its owner could read stays so in its copy.
  struct stat info {};
  if (fstatat(at_, target_.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(info.st_mode) &&
      info.st_uid == geteuid() && info.st_nlink == 1)
    fchmod(fd_, info.st_mode & bits_.bits & 0777);
}

ReplacementFile::~ReplacementFile() {
  if (fd_ >= 0)
    close(fd_);
  if (!temp_.empty())
    unlinkat(at_, temp_.c_str(), 0);
}

bool ReplacementFile::Write(const void* data, size_t size) {
  if (fd_ < 0)
    return false;
  if ((error_ = WriteAllTo(fd_, data, size)) == ERROR_SUCCESS)
    return true;
  close(fd_);
  fd_ = -1;
  return false;
}

uint32_t ReplacementFile::Commit() {
  return Place(true);
}

uint32_t ReplacementFile::CommitNew() {
  return Place(false);
}

uint32_t ReplacementFile::Place(bool replace) {
  if (fd_ < 0)
    return error_ != ERROR_SUCCESS ? error_ : ERROR_INVALID_HANDLE;
  if ((error_ = SyncAndClose(&fd_)) != ERROR_SUCCESS)
    return error_;
  if (folder_.ok())
    GuardStep(kStepWritten, (folder_.host() / target_).native());
  if (replace) {
    if (renameat(at_, temp_.c_str(), at_, target_.c_str()) != 0)
      return error_ = WinErrorFromErrno(errno);
  } else {
    // A link fails where the name is taken, whatever took it, in the same step that places it.
    if (linkat(at_, temp_.c_str(), at_, target_.c_str(), 0) != 0)
      return error_ = errno == EEXIST ? static_cast<uint32_t>(ERROR_FILE_EXISTS) : WinErrorFromErrno(errno);
    unlinkat(at_, temp_.c_str(), 0);
  }
  temp_.clear();
  if (folder_.ok()) {
    GuardStep(kStepPlaced, (folder_.host() / target_).native());
    return error_ = folder_.Sync();
  }
  // The rename itself reaches the disk with the folder's entries.
  const std::filesystem::path folder = target_.parent_path().empty() ? "." : target_.parent_path();
  const int folder_fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (folder_fd >= 0) {
    fsync(folder_fd);
    close(folder_fd);
  }
  return ERROR_SUCCESS;
}

uint32_t WriteAllTo(int fd, const void* data, size_t size) {
  const char* at = static_cast<const char*>(data);
  while (size > 0) {
    const ssize_t written = write(fd, at, size);
    if (written < 0 && errno == EINTR)
      continue;
    if (written <= 0)
      return written < 0 ? WinErrorFromErrno(errno) : ERROR_DISK_FULL;
    at += written;
    size -= static_cast<size_t>(written);
  }
  return ERROR_SUCCESS;
}

uint32_t CopyAllTo(int from, int to, uint64_t limit) {
  char buffer[64 * 1024];
  uint64_t copied = 0;
  for (;;) {
    const ssize_t got = read(from, buffer, sizeof(buffer));
    if (got < 0 && errno == EINTR)
      continue;
    if (got <= 0)
      return got < 0 ? WinErrorFromErrno(errno) : ERROR_SUCCESS;
    if (static_cast<uint64_t>(got) > limit - copied)
      return ERROR_FILE_TOO_LARGE;
    copied += static_cast<uint64_t>(got);
    if (const uint32_t error = WriteAllTo(to, buffer, static_cast<size_t>(got)); error != ERROR_SUCCESS)
      return error;
  }
}

uint32_t ReadAllFrom(int fd, std::string* bytes, size_t limit) {
  // A file's size is known before its first read: one past the limit is refused before anything is
  // held for it, and one within it is taken at once, held once, never in a buffer grown to twice
  // its size.
  struct stat info {};
  if (fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && info.st_size > 0) {
    const off_t at = lseek(fd, 0, SEEK_CUR);
    const uint64_t left = at >= info.st_size ? 0 : static_cast<uint64_t>(info.st_size - (at > 0 ? at : 0));
    if (left > limit || bytes->size() > limit - left)
      return ERROR_INVALID_DATA;
    bytes->reserve(bytes->size() + static_cast<size_t>(left) + 1);
  }
  char buffer[64 * 1024];
  for (;;) {
    const ssize_t got = read(fd, buffer, sizeof(buffer));
    if (got < 0 && errno == EINTR)
      continue;
    if (got <= 0)
      return got < 0 ? WinErrorFromErrno(errno) : ERROR_SUCCESS;
    bytes->append(buffer, static_cast<size_t>(got));
    if (bytes->size() > limit)
      return ERROR_INVALID_DATA;
  }
}

uint32_t SyncAndClose(int* fd) {
  const bool synced = fsync(*fd) == 0;
  const int sync_error = errno;
  close(*fd);
  *fd = -1;
  return synced ? ERROR_SUCCESS : WinErrorFromErrno(sync_error);
}

uint32_t WriteWholeFile(const std::filesystem::path& target, std::string_view bytes, mode_t new_mode) {
  ReplacementFile file(target, new_mode);
  if (file.error() != ERROR_SUCCESS)
    return file.error();
#if defined(ZR_GUARD_STEPS)
  // A test that kills the writer must be able to kill it while the bytes are going out, not only
  // before or after: a test build stops half-way through them.
  const size_t half = bytes.size() / 2;
  if (!file.Write(bytes.data(), half))
    return file.error();
  GuardStep(kStepWriting, target.native());
  bytes.remove_prefix(half);
#endif
  if (!file.Write(bytes.data(), bytes.size()))
    return file.error();
  return file.Commit();
}

namespace {

uint32_t CopyInto(const std::filesystem::path& source,
                  const std::function<std::unique_ptr<ReplacementFile>(NewFileBits)>& make,
                  bool replace = true) {
  // A pipe put at the source's name after a caller looked at it would hold the copy for ever.
  const int in = OpenRegularFileForReading(source);
  if (in < 0)
    return errno == EINVAL ? ERROR_ACCESS_DENIED : WinErrorFromErrno(errno);
  struct stat info {};
  if (fstat(in, &info) != 0) {
    const int error = errno;
    close(in);
    return WinErrorFromErrno(error);
  }
  const std::unique_ptr<ReplacementFile> file = make(BitsFromSource(info.st_mode));
  uint32_t error = file->error();
  if (error == ERROR_SUCCESS)
    error = CopyAllTo(in, file->fd());
  if (error == ERROR_SUCCESS)
    error = replace ? file->Commit() : file->CommitNew();
  close(in);
  return error;
}

}  // namespace

uint32_t CopyWholeFile(const std::filesystem::path& source, const std::filesystem::path& target) {
  return CopyInto(source, [&](NewFileBits bits) { return std::make_unique<ReplacementFile>(target, bits); });
}

uint32_t CopyWholeFile(const std::filesystem::path& source, const GuardedFolder& folder,
                       std::string_view name, bool replace) {
  return CopyInto(
      source, [&](NewFileBits bits) { return std::make_unique<ReplacementFile>(folder, name, bits); },
      replace);
}

bool MakeFolders(const std::filesystem::path& folder) {
  if (folder.empty())
    return false;
  const mode_t bits = BitsFromSource(0777).bits;
  std::filesystem::path made;
  for (const std::filesystem::path& part : folder) {
    made /= part;
    if (part == made.root_path() || part.empty())
      continue;
    // A folder already there may answer with another error than EEXIST (a file system that
    // checks the right to write first): it is there all the same.
    struct stat there {};
    if (::mkdir(made.c_str(), bits) != 0 && errno != EEXIST &&
        !(::stat(made.c_str(), &there) == 0 && S_ISDIR(there.st_mode)))
      return false;
  }
  struct stat info {};
  return ::stat(folder.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

namespace {

// Where the held folder `fd` lies, as the kernel names it now; empty when that cannot be told.
std::string HeldFolderPath(int fd) {
  char where[PATH_MAX + 1];
  const std::string self = "/proc/self/fd/" + std::to_string(fd);
  const ssize_t length = ::readlink(self.c_str(), where, PATH_MAX);
  return length > 0 && where[0] == '/' ? std::string(where, static_cast<size_t>(length)) : std::string();
}

// Whether the folder named `path` lies in the one named `top` (both as HeldFolderPath names them).
bool HeldBelow(const std::string& path, const std::string& top) {
  if (path.empty() || top.empty())
    return false;
  if (top == "/")
    return true;
  return path.compare(0, top.size(), top) == 0 && (path.size() == top.size() || path[top.size()] == '/');
}

bool SameFile(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// Why the walk may not go on from the held folder `fd` (`info`), `path` as the kernel names it: it is
// not a trusted user's, or another user could change the way to it, so that the same path could lead
// to a folder of theirs; empty when nobody else can.
std::string ProblemToGoOnFrom(const struct stat& info, const std::string& path) {
  if (path.empty())
    return "its place cannot be told";
  if (!RunTrustsUser(info.st_uid))
    return path + " belongs to " + UserText(info.st_uid);
  if (std::string above = ProblemForOthersAbove(path); !above.empty())
    return above;
  struct stat there {};
  if (::stat(path.c_str(), &there) != 0 || !SameFile(there, info))
    return path + " is no longer the folder held";
  return {};
}

// Where a link of a user the run trusts leads, in a folder nobody else may change, is a folder like
// any other: the walk goes on into it only as it would from the folder itself.
std::string ProblemWhereItLeads(int fd) {
  struct stat info {};
  if (::fstat(fd, &info) != 0)
    return std::string("where it leads cannot be had: ") + std::strerror(errno);
  return ProblemToGoOnFrom(info, HeldFolderPath(fd));
}

// The folder `part` of the held folder `at` (closed here), made first when missing, with `bits`,
// and opened with `open_flags`: made only where ProblemToMakeIn allows, and through a link only where
// that is of a user the run trusts in a folder nobody else may change, on a way nobody else may
// change, and only into a folder the walk may go on from. -1 where it cannot be reached so, with
// *refused saying why where it was refused.
int EnterOrMake(int at, const std::filesystem::path& part, mode_t bits, int open_flags,
                std::string* refused) {
  int next = ::openat(at, part.c_str(), open_flags | O_NOFOLLOW);
  int error = next < 0 ? errno : 0;
  if (error == ENOENT) {
    if (std::string problem = ProblemToMakeIn(at); !problem.empty()) {
      *refused = "nothing is made in " + HeldFolderPath(at) + ": " + problem;
    } else if (::mkdirat(at, part.c_str(), bits) == 0 || errno == EEXIST) {
      next = ::openat(at, part.c_str(), open_flags | O_NOFOLLOW);
      error = next < 0 ? errno : 0;
    }
  }
  struct stat link {};
  if (next < 0 && (error == ELOOP || error == ENOTDIR) &&
      ::fstatat(at, part.c_str(), &link, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(link.st_mode) &&
      RunTrustsUser(link.st_uid) && ProblemForOthersWith(at).empty()) {
    struct stat folder {};
    std::string problem = ::fstat(at, &folder) == 0 ? ProblemToGoOnFrom(folder, HeldFolderPath(at))
                                                    : std::string("its folder cannot be had");
    if (problem.empty()) {
      next = ::openat(at, part.c_str(), open_flags);
      if (next >= 0)
        problem = ProblemWhereItLeads(next);
    }
    if (!problem.empty()) {
      *refused = "the link " + part.string() + " is not followed: " + problem;
      if (next >= 0)
        ::close(next);
      next = -1;
    }
  }
  ::close(at);
  return next;
}

}  // namespace

std::string ProblemToMakeIn(int folder) {
  struct stat info {};
  if (::fstat(folder, &info) != 0)
    return std::string("it cannot be had: ") + std::strerror(errno);
  const std::string path = HeldFolderPath(folder);
  if ((info.st_mode & S_ISVTX) != 0 && RunTrustsUser(info.st_uid))
    return ProblemToGoOnFrom(info, path);
  if (path.empty())
    return "its place cannot be told";
  std::string problem;
  const int judged = OpenFolderNoOtherCanChange(path, &problem);
  struct stat seen {};
  const bool same = judged >= 0 && ::fstat(judged, &seen) == 0 && SameFile(seen, info);
  if (judged >= 0)
    ::close(judged);
  if (same)
    return {};
  return !problem.empty() ? problem
                          : path + (judged >= 0 ? " is no longer the folder held" : " cannot be had");
}

bool MakeFoldersClosed(const std::filesystem::path& top, const std::filesystem::path& folder,
                       std::vector<std::filesystem::path>* closed, std::string* refused) {
  std::string ignored;
  std::string& why = refused != nullptr ? *refused : ignored;
  why.clear();
  const std::filesystem::path below = folder.lexically_relative(top);
  if (below.empty() || *below.begin() == "..")
    return MakeFolders(folder);
  std::error_code ec;
  const std::filesystem::path way = std::filesystem::absolute(top, ec).lexically_normal();
  if (ec || !way.has_root_directory())
    return false;
  const mode_t bits = BitsFromSource(0777).bits;
  // The way to `top` is walked as the way below it, from the root folder down: the machine root made
  // by its path would be made wherever a link on it leads, before anything judged that link.
  // Above it a folder is only passed (O_PATH), as a path is: one the run may search but not list
  // is on the way all the same.
  int at = ::open("/", O_PATH | O_DIRECTORY | O_CLOEXEC);
  for (const std::filesystem::path& part : way.relative_path()) {
    if (at < 0)
      return false;
    if (part.empty() || part == ".")
      continue;
    at = EnterOrMake(at, part, bits, O_PATH | O_DIRECTORY | O_CLOEXEC, &why);
  }
  // A link of a trusted user below `top` may lead out of it: only what lies in it is closed.
  const std::string top_held = at >= 0 ? HeldFolderPath(at) : std::string();
  std::filesystem::path reached = top;
  for (const std::filesystem::path& part : below) {
    if (at < 0)
      break;  // what cannot be reached is left to the caller's judgement of the folder
    if (part == ".")
      continue;
    at = EnterOrMake(at, part, bits, O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NONBLOCK, &why);
    reached /= part;
    struct stat info {};
    if (at >= 0 && ::fstat(at, &info) == 0 && info.st_uid == ::geteuid() && (info.st_mode & S_ISVTX) == 0 &&
        (info.st_mode & (S_IWGRP | S_IWOTH)) != 0 && HeldBelow(HeldFolderPath(at), top_held) &&
        ::fchmod(at, info.st_mode & 07777 & ~static_cast<mode_t>(S_IWGRP | S_IWOTH)) == 0) {
      // A link another user put in while the folder was open stays their choice of where the way
      // goes on: such a folder is left as it was found, for the judgement of the way to refuse.
      if (LinkOfOthersIn(at).empty())
        closed->push_back(reached);
      else
        ::fchmod(at, info.st_mode & 07777);
    }
  }
  if (at < 0)
    return false;
  ::close(at);
  return true;
}

}  // namespace zr
