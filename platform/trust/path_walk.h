// Walking a path to a folder one hop at a time, each hop opened from the folder held before it, so
// that what is judged on the way is what the walk goes on from. Internal to the trust rule.
#pragma once

#include <sys/stat.h>

#include <filesystem>
#include <functional>
#include <string>

namespace zr {

// Why another user could change which entry a name in the held folder `folder` (`info`) leads to,
// once `entry` was opened there (the entry itself, a link not followed); empty when nobody can.
// The reason reads on from "<the entry> lies in <the folder>, ".
using StepJudge = std::function<std::string(int folder, const struct stat& info, const struct stat& entry)>;

// The folder `path` names (a relative one from the current folder's path), opened O_PATH and
// close-on-exec, reached from the root folder hop by hop: each part opened from the folder held
// before it without following a link, each folder stepped from judged by `judge` with the entry
// opened there, and each link read from what was opened and followed from the folder it lies in (from
// the root folder for an absolute target), at most 40 of them. ".." steps back to the folder held
// before, as the system steps back from where a link led. *reached is the folder's path as walked
// (no link on it). When a folder on the way is refused, or too many links are met, -1 with
// *problem saying why; when a part is missing, no folder or cannot be opened, -1 with *problem
// empty and errno telling why. The folder itself is not judged.
int WalkToFolder(const std::filesystem::path& path, const StepJudge& judge, std::filesystem::path* reached,
                 std::string* problem);

}  // namespace zr
