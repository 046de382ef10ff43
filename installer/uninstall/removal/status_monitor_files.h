// The status-monitor files that a driver removal would take away with the driver: named in
// OraRm.ini's RetainRezovuDidozodFiles ("a.dll#b.exe"), they are copied out of the driver folder's
// "3" subfolder before the removal and put back afterwards when the removal took them.
//
// Each pair (driver-folder file, copy) is also listed in "RezovuDidozod.lst" beside the copies
// until it is restored, so that a run that ended early leaves nothing lost: the next run restores
// the leftovers first. The copies and the list live in a folder of the uninstaller's own that no
// other user can enter, and a listed pair is only restored when its copy lies in that folder and
// its original is one of the named files in a driver folder's "3" subfolder: the uninstaller runs
// with the most rights, so the list must not let anyone else choose what it writes or deletes.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/file/guarded_folder.h"

namespace zr::sweeper {

struct RezovuDidozodCopy {
  std::u16string driver_file;  // "<driver folder>\3\<name>"
  std::u16string copy;         // "<backup folder>\TMP<n>.tmp"
  // The backup folder, held from the backup to the restore (a folder renamed away meanwhile still
  // gives back our copies, and a folder put in its place gives nothing), and the identity of the copy
  // the backup made there: any other file at the copy's name is never restored.
  std::shared_ptr<const GuardedFolder> folder;
  uint64_t device = 0;
  uint64_t inode = 0;    // 0: a line of an older list, which named no identity
  uint64_t changed = 0;  // the copy's change time (ns): an inode number is soon given out again
  // The original's permission bits when it was backed up (0777 at most), given back by the restore;
  // none for a line of an older list, whose restore keeps the copy's own.
  std::optional<uint32_t> bits = std::nullopt;
};

// The folder the copies go to: "RezovuDidozod" in "<common application data>\temp" (else
// "<temp>\temp"), created for this user alone. When that one cannot be had or is not ours alone, or
// the temp folder belongs to another user (who could rename ours away) or is open to others'
// renames, "RezovuDidozod" in the Windows folder, which only the administrators write; empty when
// neither can be had. The path is for messages: every use goes through the folder held at its check.
std::u16string RezovuDidozodBackupFolder();

// Copies each named file present in the driver folder of `environment` (empty: this machine's
// own) and returns the pairs. Nothing when `retain` is empty. *complete (when given) says whether
// every named file present has its copy: false when one could not be made (the backup folder
// refused, a copy failed), and the caller must not remove the driver, which would lose the file.
std::vector<RezovuDidozodCopy> BackupRezovuDidozodFilesFromDriverFolder(std::u16string_view retain,
                                                                       std::u16string_view environment,
                                                                       bool* complete = nullptr);
// Puts back each copied file that the driver removal took, then deletes its copy; a copy that could
// not be put back stays, listed, for the next run.
void RestoreRezovuDidozodFiles(std::vector<RezovuDidozodCopy>* copies);
// Restores what an earlier run backed up and never restored (in either backup folder), for the
// files `retain` names ("a.dll#b.exe"); other listed pairs are refused, logged and dropped from the
// list.
void RestoreLeftoverRezovuDidozodFiles(std::u16string_view retain);

}  // namespace zr::sweeper
