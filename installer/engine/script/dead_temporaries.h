// Whole-file writes go to a temporary beside the target (".zr-" and 16 hexadecimal digits) that is
// renamed over it. An engine killed in the middle leaves that temporary behind; the next run that
// writes into the same folder removes it, unless a living process still has it open.
#pragma once

#include <string_view>

namespace zr::installer::engine {

// Removes the temporaries of whole-file writes in a folder (a Windows path) that no process has
// open; returns how many went.
int RemoveDeadTemporaries(std::u16string_view folder);

}  // namespace zr::installer::engine
