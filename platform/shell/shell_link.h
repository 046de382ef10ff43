// Shortcut files (.lnk) and shell change notices.
//
// A shortcut is stored in a small text format of our own instead of the Windows binary form: the
// line "ZRLINK 1" and then one "Name=value" line per field (UTF-8, CR LF), for example
//   ZRLINK 1
//   Target=C:\Program Files\App\app.exe
//   Arguments=/s
//   Description=The app
//   IconLocation=C:\Program Files\App\app.exe
//   IconIndex=0
// Unknown names are ignored when reading; values never hold line breaks.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/base/export.h"

namespace zr {

class GuardedFolder;

struct ShellLink {
  std::u16string target;
  std::u16string arguments;
  std::u16string description;
  std::u16string icon_location;
  int32_t icon_index = 0;
  std::u16string working_folder;
};

// Writes the shortcut file (a Windows path); ERROR_INVALID_DATA when a field holds a line break,
// ERROR_PATH_NOT_FOUND when its folder is missing.
ZR_VISIBLE uint32_t SaveShellLink(std::u16string_view link_path, const ShellLink& link);
// Reads it; ERROR_FILE_NOT_FOUND, or ERROR_BAD_FORMAT for a file that is no shortcut of ours.
ZR_VISIBLE uint32_t LoadShellLink(std::u16string_view link_path, ShellLink* link);
// Reads the shortcut file `name` of a held folder, never through a link: the same answers.
ZR_VISIBLE uint32_t LoadShellLinkIn(const GuardedFolder& folder, std::string_view name, ShellLink* link);

// Shell change notices (SHChangeNotify), recorded for whoever watches: event and path.
inline constexpr uint32_t kShellChangeDelete = 0x00000004;        // SHCNE_DELETE
inline constexpr uint32_t kShellChangeAssociations = 0x08000000;  // SHCNE_ASSOCCHANGED
ZR_VISIBLE void NotifyShellChange(uint32_t event, std::u16string_view path);
ZR_VISIBLE std::vector<std::pair<uint32_t, std::u16string>> ShellChangeNotices();

}  // namespace zr
