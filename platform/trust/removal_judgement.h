// Whether the run may delete or replace a name in a folder: the one judgement every removal road
// asks, whether its path was written now (a package's DelFiles, a request) or recorded earlier (an
// uninstall record, a leftover remembered for the uninstaller, an operation put off to the restart).
// A held folder asks the same judgement itself before it deletes, renames or replaces an entry
// (GuardedFolder::MayChange): a road that deletes through it is judged whether or not it asked here
// first, and asks here to know the answer before it acts (to report it, or to keep an operation from
// the restart). What deletes past the held folder's own calls is listed, each with its reason, by
// installer/tests/source_check/unjudged_roads.py.
#pragma once

#include <cstdint>
#include <string_view>

#include "platform/base/export.h"
#include "platform/file/guarded_folder.h"

namespace zr {

// ERROR_SUCCESS when the folder held is one nobody but the users the run trusts could change;
// ERROR_ACCESS_DENIED otherwise, with the reason in a debugger line. A name in another user's folder,
// or in one they could change, may be theirs by now, whoever recorded it: it stays, now and at the
// restart.
ZR_VISIBLE uint32_t FolderRefusedForRemoval(const GuardedFolder& folder);

// The same for the folder that holds the last part of a Windows path, reached as the guard reaches
// it. A path whose folder the guard does not reach (missing, a link on the way) is no refusal here:
// the removal that follows goes through the guard and finds nothing, or is refused there.
ZR_VISIBLE uint32_t FolderRefusedForRemoval(std::u16string_view path);

}  // namespace zr
