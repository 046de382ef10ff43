#include "installer/common/packed_temp_copy.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/file/whole_file.h"
#include "platform/machine/windows_path.h"
#include "platform/text/text.h"

namespace zr::installer {

PackedTempCopy::PackedTempCopy(int packed, std::u16string_view temp, std::u16string_view name)
    : folder_(GuardedFolder::Open(temp)), name_(Utf16ToUtf8(name)) {
  if (!folder_.ok() || !IsWindowsNamePart(name_) || lseek(packed, 0, SEEK_SET) != 0)
    return;
  int written = -1;
  if (folder_.CreateFile(name_, 0600, &written) != ERROR_SUCCESS)
    return;
  // Known as the file made before anything is written, so that a copy cut short is deleted too.
  struct stat made {};
  if (fstat(written, &made) != 0) {
    close(written);
    folder_.DeleteFile(name_);
    return;
  }
  device_ = made.st_dev;
  inode_ = made.st_ino;
  const bool copied = CopyAllTo(packed, written, kMaxPackageFileBytes) == ERROR_SUCCESS;
  close(written);
  if (!copied)
    return;  // deleted as it goes
  // Read back by its name in the folder held, and taken only while that name holds the file made.
  int read_back = -1;
  struct stat opened {};
  if (folder_.OpenFile(name_, O_RDONLY, &read_back) != ERROR_SUCCESS)
    return;
  if (fstat(read_back, &opened) == 0 && opened.st_dev == device_ && opened.st_ino == inode_)
    fd_ = read_back;
  else
    close(read_back);
}

PackedTempCopy::~PackedTempCopy() {
  if (fd_ >= 0)
    close(fd_);
  struct stat now {};
  if (inode_ != 0 && fstatat(folder_.fd(), name_.c_str(), &now, AT_SYMLINK_NOFOLLOW) == 0 &&
      now.st_dev == device_ && now.st_ino == inode_)
    folder_.DeleteFile(name_);
}

}  // namespace zr::installer
