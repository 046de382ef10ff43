/*
 * Wraps the platform's file search and path mapping for the inventory's file sources. Both
 * listings go through List, which gives bare names, so a caller must put the folder back in front.
 * A failed search looks the same as an empty folder: no names.
 */
#include "installer/uninstall/inventory/folder_listing.h"

#include <filesystem>
#include <system_error>

#include "platform/file/file_attributes.h"
#include "platform/machine/windows_path.h"

namespace zr::sweeper {

namespace {

std::vector<std::u16string> List(const std::u16string& pattern, bool folders) {
  std::vector<FoundFile> found;
  std::vector<std::u16string> names;
  if (FindFiles(pattern, &found) != 0)
    return names;
  for (const FoundFile& file : found) {
    if (file.name == u"." || file.name == u"..")
      continue;
    if (((file.attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) == folders)
      names.push_back(file.name);
  }
  return names;
}

}  // namespace

std::vector<std::u16string> ListSubfolders(const std::u16string& folder) {
  return List(folder + u"\\*", true);
}

std::vector<std::u16string> ListFiles(const std::u16string& pattern) {
  return List(pattern, false);
}

// The link itself is tested, not what it points to. A path that can't be mapped or read counts as
// no link.
bool IsLinkPath(const std::u16string& path) {
  const std::filesystem::path host = MapWindowsPath(path);
  std::error_code ec;
  return !host.empty() && std::filesystem::is_symlink(host, ec);
}

bool IsAbsoluteWindowsPath(const std::u16string& path) {
  if (path.size() >= 3 && path[1] == u':' && path[2] == u'\\') {
    const char16_t drive = path[0];
    return (drive >= u'A' && drive <= u'Z') || (drive >= u'a' && drive <= u'z');
  }
  // "\\s" is the shortest form accepted here; a third backslash rules the path out.
  return path.size() > 2 && path[0] == u'\\' && path[1] == u'\\' && path[2] != u'\\';
}

}  // namespace zr::sweeper
