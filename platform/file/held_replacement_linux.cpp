#include "platform/file/held_replacement.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

#include "platform/base/win_error.h"
#include "platform/file/file_ops.h"
#include "platform/file/whole_file.h"
#include "platform/machine/windows_path.h"

namespace zr {
namespace {

uint32_t FromErrno(int error) {
  return WinErrorFromHost(std::error_code(error, std::generic_category()));
}

}  // namespace

HeldReplacement::HeldReplacement(const GuardedFolder& folder, std::string_view name, mode_t new_mode)
    : folder_(folder), name_(name) {
  GuardedFolder::Entry existing;
  if ((error_ = folder.Find(name, &existing)) != ERROR_SUCCESS)
    return;
  if (existing.is_folder()) {
    error_ = ERROR_ACCESS_DENIED;
    return;
  }
  if ((error_ = folder.CreateTemporary(".zr-", new_mode, &temp_, &fd_)) != ERROR_SUCCESS)
    return;
  struct stat info {};
  if (existing.is_file() && fstatat(folder.fd(), existing.name.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0 &&
      S_ISREG(info.st_mode))
    fchmod(fd_, info.st_mode & 07777);
}

HeldReplacement::~HeldReplacement() {
  if (fd_ >= 0)
    close(fd_);
  if (!temp_.empty())
    folder_.DeleteFile(temp_);
}

uint32_t HeldReplacement::Commit() {
  if (fd_ < 0)
    return error_ != ERROR_SUCCESS ? error_ : ERROR_INVALID_HANDLE;
  if ((error_ = SyncAndClose(&fd_)) != ERROR_SUCCESS)
    return error_;
  if ((error_ = folder_.Rename(temp_, folder_, name_)) != ERROR_SUCCESS)
    return error_;
  temp_.clear();
  return error_ = folder_.Sync();
}

uint32_t WriteFileIn(const GuardedFolder& folder, std::string_view name, std::string_view bytes, mode_t new_mode) {
  HeldReplacement file(folder, name, new_mode);
  if (file.error() != ERROR_SUCCESS)
    return file.error();
  if (const uint32_t error = WriteAllTo(file.fd(), bytes.data(), bytes.size()); error != ERROR_SUCCESS)
    return error;
  return file.Commit();
}

uint32_t CopyFileIn(int source_fd, const GuardedFolder& folder, std::string_view name) {
  struct stat info {};
  if (fstat(source_fd, &info) != 0)
    return FromErrno(errno);
  if (!S_ISREG(info.st_mode))
    return ERROR_ACCESS_DENIED;
  HeldReplacement file(folder, name, info.st_mode & 0777);
  if (file.error() != ERROR_SUCCESS)
    return file.error();
  if (lseek(source_fd, 0, SEEK_SET) != 0)
    return FromErrno(errno);
  if (const uint32_t error = CopyAllTo(source_fd, file.fd()); error != ERROR_SUCCESS)
    return error;
  return file.Commit();
}

uint32_t OpenGuardedFileForReading(std::u16string_view windows_path, int* fd) {
  *fd = -1;
  GuardedFolder folder;
  GuardedFolder::Entry entry;
  if (const uint32_t error = GuardedFolder::OpenParent(windows_path, &folder, &entry); error != ERROR_SUCCESS)
    return error;
  return folder.OpenFile(entry.name, O_RDONLY, fd);
}

uint32_t DeleteAtRestart(std::u16string_view windows_path) {
  GuardedFolder folder;
  GuardedFolder::Entry entry;
  if (const uint32_t error = GuardedFolder::OpenParent(windows_path, &folder, &entry); error != ERROR_SUCCESS)
    return error;
  // Nothing there yet is no refusal: the restart looks again, through the guard.
  if (!entry.missing() && !entry.is_file() && !entry.is_folder())
    return ERROR_ACCESS_DENIED;
  return MoveFileAtRestart(windows_path, u"");
}

}  // namespace zr
