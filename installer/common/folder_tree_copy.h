// A folder tree copied into another folder, for QVAPI::CopyDirectory and the driver installation's
// folder copy. The target is reached by the guard (no link passed on the way), the walk goes down
// by the host names the listings give and never turns a name back into a Windows path: a name such
// as "..\..\Stash" is no single Windows name and is left out, "%TEMP%" stays a name.
// Every file is written through the held target folder with the staged writer, so a target folder
// swapped for a link half-way keeps the rest of the files wherever it was moved to.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace zr {
class GuardedFolder;
}

namespace zr::installer {

class StagedFileWriter;

// Places the whole of the open file `source` (read from its current offset) as the entry of
// `target_folder` that bears `name` in any case, or a new one, through `writer`. A Windows error:
// ERROR_FILE_EXISTS (with `fail_if_exists`), ERROR_ACCESS_DENIED (a folder there),
// ERROR_SHARING_VIOLATION (the target is in use), ERROR_INVALID_NAME (no single part), or the file
// system's error.
uint32_t PlaceFileStaged(StagedFileWriter& writer, int source, const GuardedFolder& target_folder,
                         std::string_view name, bool fail_if_exists);

struct FolderTreeCopy {
  bool fail_if_exists = false;
  bool recursive = false;
  std::u16string pattern = u"*.*";  // FindFirstFile form, for files and folders alike
  bool simulate = false;            // walk the source only: nothing is opened in the target
  // Before each file: its source and target as Windows texts (for reports and records only).
  std::function<void(const std::u16string& source, const std::u16string& target)> starting;
  // After each file or folder of the target: ERROR_SUCCESS when placed (in a simulation, always),
  // else the reason it was not.
  std::function<void(const std::u16string& target, uint32_t error, bool is_folder)> finished;
};

// Copies the files of `source` matching the pattern (and, when recursive, its folders, made in the
// target as they are met) into `target`, which must exist. The source is read through links
// inside the machine root, as every road reads its source; the target is reached by the guard.
// ERROR_SUCCESS, the error for a source or target folder that could not be had, or the error of the
// final sync; each file's own outcome goes to `finished`.
uint32_t CopyFolderTree(std::u16string_view source, std::u16string_view target, const FolderTreeCopy& how);

}  // namespace zr::installer
