// Keeping a damaged list file before it is replaced.
#pragma once

#include <filesystem>

namespace oramektwain {

// Copies `file` to the first free name of "<file>.bad", "<file>.bad1", "<file>.bad2" ... in the
// same folder, never overwriting anything, and flushes the copy to the disk. Returns the copy's
// path, or an empty path when no copy could be made.
std::filesystem::path CopyAside(const std::filesystem::path& file);

}  // namespace oramektwain
