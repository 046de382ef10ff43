// Whole-file writes go to a temporary beside the target (".zr-" and 16 hexadecimal digits) that is
// renamed over it; earlier zip extractions wrote each entry to ".<name>.zrpart-" and six characters.
// A program killed in the middle leaves that temporary behind; the next run that writes into the
// same folder removes it, unless a living process still has it open.
#pragma once

#include <set>
#include <string>
#include <string_view>

namespace zr::installer {

// Removes the temporaries of whole-file writes and of zip entries in a folder (a Windows path, taken
// as it is written) that no process has open; returns how many went.
int RemoveDeadTemporaries(std::u16string_view folder);

// Sweeps the folder of each path once, for a run that writes many files into a few folders.
class TemporarySweeper {
 public:
  // Sweeps the folder that holds `path` (a Windows path) unless it was swept already.
  void SweepFolderOf(std::u16string_view path);

 private:
  std::set<std::u16string> swept_;
};

}  // namespace zr::installer
