// The copy of a compressed source that the LZ copy expands from when it is asked to go through the
// temporary folder.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "installer/common/held_folder.h"

namespace zr::installer {

// Made under the source's own name in a folder of its own in the temporary folder: a folder only
// the run's user can enter, held while the copy lives and locked while its run lives (HeldFolder).
// The folder goes with the copy, whatever the outcome; a run killed meanwhile leaves it unlocked,
// and the next copy made in that temporary folder removes it before it makes its own. Nothing else
// in the temporary folder is read or removed, a file that bears the source's name there included.
class PackedTempCopy {
 public:
  // Copies the open source `packed` (from its start) as `name` into a new folder of the Windows
  // folder `temp`.
  PackedTempCopy(int packed, std::u16string_view temp, std::u16string_view name);
  ~PackedTempCopy();
  PackedTempCopy(const PackedTempCopy&) = delete;
  PackedTempCopy& operator=(const PackedTempCopy&) = delete;

  // The copy, open for reading from its start; -1 when none could be made.
  int fd() const { return fd_; }

 private:
  std::optional<HeldFolder> held_;
  int fd_ = -1;
};

}  // namespace zr::installer
