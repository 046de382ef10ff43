// Keeping a damaged list file before it is replaced.
#pragma once

#include <string_view>

namespace oramektwain {

// Copies the file at `windows_path` to the first free name of "<name>.bad", "<name>.bad1",
// "<name>.bad2" ... in the same folder, never overwriting anything, and flushes the copy to the disk.
// The folder is reached through the guard and the file read only when it is a plain file there: a
// link or a FIFO at the list's name is never followed. False when no copy could be made.
bool CopyAside(std::u16string_view windows_path);

}  // namespace oramektwain
