// The folders a payload is unpacked into: the extraction folder and every folder below it that an
// entry enters or makes. Each is judged before anything is made or written in it, as every road
// judges a folder it installs into: the packaged program starts from there with the stub's rights,
// so a folder another user made first, or one on a way another user could change, receives nothing,
// not even an empty folder of the stub's that its owner could not remove.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>

#include "platform/file/guarded_folder.h"
#include "platform/machine/folder_listings.h"

namespace zr::sfx {

// Opens the extraction folder `target` (a full Windows path, taken as written: a "%NAME%" in it is a
// name) into *folder. The deepest folder of the path that is there is reached without passing a link;
// each missing folder below it is made only where the one rule for making a folder allows it
// (GuardedFolder::kJudged, ProblemToMakeIn), and the folder reached is judged as a copy's target is
// (JudgedAsTrusted). ERROR_SUCCESS, or the error that stopped the walk: ERROR_ACCESS_DENIED, with *refused
// set, when another user could change the folder or the way to it (a debugger line says why, and nothing was
// made there), or for a link on the way.
uint32_t OpenExtractionFolder(std::u16string_view target, FolderListings* listings, GuardedFolder* folder,
                              bool* refused);

// The folders below a held extraction folder that the entries name, each entered (or made) from the
// one above it through its descriptor and judged once, the first time an entry names it; later entries
// of the same folder go into the folder held then.
class FoldersBelow {
 public:
  // `top` outlives this object.
  FoldersBelow(const GuardedFolder& top, FolderListings* listings) : top_(top), listings_(listings) {}

  // The folder `relative` names below the top ("docs\\img", '\' between single parts, as a cleaned
  // entry name has them; empty: the top itself), made where missing; null with *error set, and
  // *refused where another user could change a folder on the way (a debugger line says why).
  const GuardedFolder* Folder(std::u16string_view relative, uint32_t* error, bool* refused);

 private:
  const GuardedFolder& top_;
  FolderListings* listings_;
  std::map<std::u16string, GuardedFolder> held_;  // by the relative name, in upper case
};

}  // namespace zr::sfx
