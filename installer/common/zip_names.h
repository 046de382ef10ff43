// Entry names of zip archives made safe for extraction, and the one join of a folder and an entry
// name that every extraction into a folder goes through.
#pragma once

#include <string>
#include <string_view>

namespace zr::installer {

inline constexpr size_t kMaxZipEntryName = 259;

// Cleans a decoded entry name: '/' and '\' count alike and become '\'; "." parts are dropped and
// ".." takes the part before it back, within the name. A trailing separator is kept: it marks a
// folder entry. Returns false, with `reason` set, for names that cannot be made safe: a NUL or
// control character, an absolute or UNC name, a drive, a ':' (an alternate stream), a ".." that
// would leave the name, a part of only dots and blanks besides "." and ".." (Windows reads those
// as one of them), nothing left, or more than 259 characters left.
bool CleanZipEntryName(std::u16string_view name, std::u16string* cleaned, const char** reason);

// Joins `folder` and a relative `name` with one backslash and checks that the result, with "."
// and ".." resolved, still lies below the folder (compared without regard to case). False, and
// `out` untouched, when it does not or when `name` is absolute.
bool JoinUnderFolder(std::u16string_view folder, std::u16string_view name, std::u16string* out);

}  // namespace zr::installer
