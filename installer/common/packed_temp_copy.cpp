#include "installer/common/packed_temp_copy.h"

#include <fcntl.h>
#include <unistd.h>

#include "platform/file/whole_file.h"
#include "platform/text/text.h"

namespace zr::installer {
namespace {

// The start of the names of the copies' folders: what a killed run left is found by it.
constexpr char kPrefix[] = "zrlz-";

}  // namespace

PackedTempCopy::PackedTempCopy(int packed, std::u16string_view temp, std::u16string_view name) {
  const std::string own = Utf16ToUtf8(name);
  if (!IsWindowsNamePart(own) || lseek(packed, 0, SEEK_SET) != 0)
    return;
  // What a run killed while its copy lived left behind (a whole driver's worth) goes first.
  RemoveUnheldFolders(temp, kPrefix);
  held_.emplace(temp, kPrefix);
  if (!held_->ok())
    return;
  const GuardedFolder& folder = held_->folder();
  int written = -1;
  if (folder.CreateFile(own, 0600, &written) != ERROR_SUCCESS)
    return;
  const bool copied = CopyAllTo(packed, written, kMaxPackageFileBytes) == ERROR_SUCCESS;
  close(written);
  // Read back through the folder held, which nobody but the run's user can enter.
  int read_back = -1;
  if (copied && folder.OpenFile(own, O_RDONLY, &read_back) == ERROR_SUCCESS)
    fd_ = read_back;
}

PackedTempCopy::~PackedTempCopy() {
  if (fd_ >= 0)
    close(fd_);
  if (held_)
    held_->Remove();
}

}  // namespace zr::installer
