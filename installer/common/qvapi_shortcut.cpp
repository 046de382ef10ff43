// QVAPI's shortcut operations, on the platform's shell-link stand-in.
#include "installer/common/debug_log.h"
#include "installer/common/folder_walk.h"
#include "installer/common/qvapi.h"
#include "platform/base/win_error.h"
#include "platform/file/file_ops.h"
#include "platform/file/guarded_folder.h"
#include "platform/machine/windows_path.h"
#include "platform/shell/shell_link.h"
#include "platform/text/text.h"

namespace zr::installer {
namespace {

std::u16string LinkPath(std::u16string_view folder, std::u16string_view name) {
  return std::u16string(folder) + u"\\" + std::u16string(name) + u".lnk";
}

void NotifyDeleted(const std::u16string& link) {
  NotifyShellChange(kShellChangeDelete, link);
  NotifyShellChange(kShellChangeAssociations, u"");
}

}  // namespace

int QVAPI::CreateShortCut(std::u16string_view folder, std::u16string_view name, std::u16string_view target,
                          std::u16string_view icon, std::u16string_view description) const {
  // A folder that cannot be had (a link on the way) fails the shortcut with the reason.
  SetLastError(ERROR_SUCCESS);
  if (!CreateDirectory(folder)) {
    if (GetLastError() == ERROR_SUCCESS)
      SetLastError(ERROR_PATH_NOT_FOUND);
    return 0;
  }
  ShellLink link;
  const size_t bracket = target.find(u'[');
  link.target = target.substr(0, bracket);
  if (bracket != std::u16string_view::npos) {
    std::u16string_view arguments = target.substr(bracket + 1);
    link.arguments = arguments.substr(0, arguments.find(u']'));
  }
  link.description = description;
  link.icon_location = icon;
  DebugLogW(u"CreateShortCutW");
  for (std::u16string_view text : {folder, name, target, icon, description})
    DebugLogW(u"  [%s]", std::u16string(text).c_str());
  const std::u16string path = LinkPath(folder, name);
  DebugLogW(u"wszLink = [%s]", path.c_str());
  const uint32_t error = SaveShellLink(path, link);
  SetLastError(error);
  return error == ERROR_SUCCESS ? 1 : 0;
}

int QVAPI::RemoveShortCut(std::u16string_view folder, std::u16string_view name) const {
  const std::u16string link = LinkPath(folder, name);
  const int deleted = DeleteFile(link);
  NotifyDeleted(link);
  return deleted ? 1 : 0;
}

namespace {

// The shortcut folders below the one RemoveOrphanShortCut was given, walked through the
// descriptors of the folders held: each level by the names its listing gives (only single names),
// never deeper than kMaxWalkDepth, a link never entered and every deletion done in the folder held.
struct OrphanShortcuts {
  const QVAPI& api;
  std::u16string_view program;
  bool delete_all;

  // Deletes the shortcut as RemoveShortCut does, by its path, so that one in use goes at the next
  // restart; only while that path leads to the entry the walk holds, else through the folder held
  // (a folder on the way swapped since). True when it is gone or put off.
  bool DeleteShortcut(const GuardedFolder& folder, const std::string& name,
                      const std::u16string& path) const {
    if (PathLeadsToEntry(path, folder, name))
      return api.DeleteFile(path) != 0;
    if (const uint32_t error = folder.DeleteFile(name); error != ERROR_SUCCESS) {
      DebugLogW(u" Link not deleted (%ld)", static_cast<long>(error));
      return false;
    }
    return true;
  }

  // True when a shortcut was deleted in the folder or anywhere below it.
  bool Level(const GuardedFolder& folder, const std::u16string& windows, size_t depth) const {
    bool deleted = false;
    for (const GuardedFolder::Entry& entry : WalkEntries(folder, windows)) {
      const std::u16string name = Utf8ToUtf16(entry.name);
      const std::u16string path = windows + u"\\" + name;
      DebugLogW(u"    [%s] ", name.c_str());
      if (entry.is_folder()) {
        if (depth >= kMaxWalkDepth) {
          DebugLogW(u" Too deep, not entered [%s]", path.c_str());
          continue;
        }
        // A deletion anywhere below counts, whichever folder came last.
        const GuardedFolder child = folder.Child(entry.name);
        if (child.ok() && Level(child, path, depth + 1)) {
          folder.RemoveFolder(entry.name);  // only when it is empty now
          deleted = true;
        }
        continue;
      }
      if (!entry.is_file() || QVAPI::FindNoCase(name, u".lnk") == std::u16string::npos)
        continue;  // a link is never followed, out of the tree or into it
      DebugLogW(u" Link [%s]", path.c_str());
      ShellLink link;
      LoadShellLinkIn(folder, entry.name, &link);
      DebugLogW(u"wszFoundAppExeName [%s]", link.target.c_str());
      if (link.target.empty() || QVAPI::FindNoCase(link.target, program) == std::u16string::npos)
        continue;
      DebugLogW(u" Matched [%s] [%s]", link.target.c_str(), std::u16string(program).c_str());
      if (!delete_all && api.FileExists(link.target, false)) {
        DebugLogW(u" Link still point to exist file [%s]", link.target.c_str());
        continue;
      }
      if (!delete_all)
        DebugLogW(u" Exe not exist anymore [%s]", link.target.c_str());
      DebugLogW(u" Delete Link [%s]", path.c_str());
      if (!DeleteShortcut(folder, entry.name, path))
        continue;
      NotifyDeleted(path);
      deleted = true;
    }
    return deleted;
  }
};

}  // namespace

int QVAPI::RemoveOrphanShortCut(std::u16string_view folder, std::u16string_view program,
                                bool delete_all) const {
  DebugLogW(u"QVAPI::RemoveOrphanShortCut in [%s] base on [%s]", std::u16string(folder).c_str(),
            std::u16string(program).c_str());
  // The folder itself is reached without passing a link.
  const GuardedFolder held = GuardedFolder::Open(folder);
  const int result = held.ok() && OrphanShortcuts{*this, program, delete_all}.Level(held, std::u16string(folder), 1);
  DebugLogW(u"END RemoveOrphanShortCut");
  return result;
}

}  // namespace zr::installer
