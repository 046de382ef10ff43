// File attributes as Windows reports them, and the listing of a folder by a wildcard pattern
// (FindFirstFile / FindNextFile).
//
// Read-only and folder come from the file itself; the attributes Linux has no place for (hidden,
// archive, offline, ...) are kept in the extended attribute "user.zr.attributes" of the file, so
// every process on the machine root sees them. An offline file is one whose data has been moved to
// remote storage: listings show it, but callers that must not trigger a recall skip it.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/base/export.h"

namespace zr {

inline constexpr uint32_t FILE_ATTRIBUTE_READONLY = 0x00000001;
inline constexpr uint32_t FILE_ATTRIBUTE_HIDDEN = 0x00000002;
inline constexpr uint32_t FILE_ATTRIBUTE_SYSTEM = 0x00000004;
inline constexpr uint32_t FILE_ATTRIBUTE_DIRECTORY = 0x00000010;
inline constexpr uint32_t FILE_ATTRIBUTE_ARCHIVE = 0x00000020;
inline constexpr uint32_t FILE_ATTRIBUTE_NORMAL = 0x00000080;
inline constexpr uint32_t FILE_ATTRIBUTE_OFFLINE = 0x00001000;

// The attributes of a file or folder (a Windows path); a Windows error number
// (ERROR_FILE_NOT_FOUND, ERROR_PATH_NOT_FOUND).
ZR_VISIBLE uint32_t GetFileAttributesAt(std::u16string_view path, uint32_t* attributes);
// Sets them: read-only through the file's mode, the rest as stored attributes (folder is ignored).
// ERROR_NOT_SUPPORTED when the file system keeps no extended attributes.
ZR_VISIBLE uint32_t SetFileAttributesAt(std::u16string_view path, uint32_t attributes);

struct FoundFile {
  std::u16string name;  // the file name alone, as stored
  uint32_t attributes = 0;
};

// The entries of a folder whose names match the pattern's last part ("C:\Windows\inf\oem*.inf";
// '*' any run, '?' one character, letter case ignored), in name order. ERROR_FILE_NOT_FOUND when
// none matches, ERROR_PATH_NOT_FOUND when the folder is missing.
ZR_VISIBLE uint32_t FindFiles(std::u16string_view pattern, std::vector<FoundFile>* found);

}  // namespace zr
