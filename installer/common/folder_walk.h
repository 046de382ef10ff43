// The one listing every walk of the installers takes through a held folder.
//
// A walk goes down a tree by the names its folders list and acts on each through the held folder's
// descriptor. A host name may hold what no Windows name does ("x\..\..\Users", "a\..", "C:"): read
// back as part of a Windows path it would name another folder, or the same one again. Such names
// are left out here, with a line in the log, so no walk ever sees them.
#pragma once

#include <sys/types.h>

#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/file/guarded_folder.h"

namespace zr::installer {

// The entries of `folder` a walk may take, sorted by name (GuardedFolder::List); `windows_folder`
// names the folder in the log line of each name left out, and *skipped (when given) counts them, for
// a walk that must report what it did not take. Empty when the folder does not list.
std::vector<GuardedFolder::Entry> WalkEntries(const GuardedFolder& folder, std::u16string_view windows_folder,
                                              size_t* skipped = nullptr);

// The folders a walk has entered, by device and inode: a folder mounted inside itself is entered
// once.
class VisitedFolders {
 public:
  // False when the folder open at `fd` is no folder or was entered before.
  bool Enter(int fd);

 private:
  std::set<std::pair<dev_t, ino_t>> seen_;
};

// Whether the Windows path `path`, made of a walk's names, still leads to the entry `name` of the
// held `folder` without passing a link: a road by path (a deletion, which puts a file in use off to
// the restart) is handed that path only then, and what it does lands on the entry the walk holds.
bool PathLeadsToEntry(std::u16string_view path, const GuardedFolder& folder, std::string_view name);

// The plain files of a folder (read as every road reads one, GuardedFolder::OpenToRead) by the
// names WalkEntries gives, as Windows texts, sorted; empty when the folder cannot be had.
std::vector<std::u16string> FileNamesIn(std::u16string_view windows_folder);

}  // namespace zr::installer
