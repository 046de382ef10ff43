// The copy of a compressed source that the LZ copy expands from when it is asked to go through the
// temporary folder.
#pragma once

#include <sys/types.h>

#include <string>
#include <string_view>

#include "platform/file/guarded_folder.h"

namespace zr::installer {

// Made in the temporary folder under the source's own name, as a new file only: a file that already
// bears the name there is neither read nor removed. It is read back through the folder held since
// it was made, and deleted when the copy goes, while that name still holds the very file made.
class PackedTempCopy {
 public:
  // Copies the open source `packed` (from its start) as `name` into the Windows folder `temp`.
  PackedTempCopy(int packed, std::u16string_view temp, std::u16string_view name);
  ~PackedTempCopy();
  PackedTempCopy(const PackedTempCopy&) = delete;
  PackedTempCopy& operator=(const PackedTempCopy&) = delete;

  // The copy, open for reading from its start; -1 when none could be made.
  int fd() const { return fd_; }

 private:
  GuardedFolder folder_;
  std::string name_;
  int fd_ = -1;
  dev_t device_ = 0;
  ino_t inode_ = 0;
};

}  // namespace zr::installer
