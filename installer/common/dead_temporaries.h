// Whole-file writes go to a temporary beside the target (".zr-" and 16 hexadecimal digits) that is
// renamed over it; earlier zip extractions wrote each entry to ".<name>.zrpart-" and six characters.
// A program killed in the middle leaves that temporary behind; the next run that writes into the
// same folder removes it, unless a living process still has it open.
#pragma once

#include <sys/types.h>

#include <set>
#include <string>
#include <string_view>
#include <utility>

namespace zr {
class GuardedFolder;
}

namespace zr::installer {

// Removes the temporaries of whole-file writes and of zip entries in a folder (a Windows path, taken
// as it is written) that no process has open; returns how many went. Only a folder nobody but the
// users the run trusts could change is swept: what another user's folder holds under such a name is
// theirs, whatever it is called.
int RemoveDeadTemporaries(std::u16string_view folder);
// The same in the held `folder`, judged as the path's folder is; `shown` names it in the log.
int RemoveDeadTemporaries(const GuardedFolder& folder, std::u16string_view shown);

// Sweeps the folder of each path once, for a run that writes many files into a few folders.
class TemporarySweeper {
 public:
  // Sweeps the folder that holds `path` (a Windows path) unless it was swept already.
  void SweepFolderOf(std::u16string_view path);
  // Sweeps the held `folder` unless it was swept already, for a run that writes through folders it
  // holds: a path looked up again could lead to another folder of the name in another case. `path`
  // names a file in it, for the log.
  void SweepHeldFolder(const GuardedFolder& folder, std::u16string_view path);

 private:
  std::set<std::u16string> swept_;
  std::set<std::pair<dev_t, ino_t>> swept_held_;
};

}  // namespace zr::installer
