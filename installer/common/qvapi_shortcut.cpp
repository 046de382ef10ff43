// QVAPI's shortcut operations, on the platform's shell-link stand-in.
#include "installer/common/debug_log.h"
#include "installer/common/qvapi.h"
#include "platform/base/win_error.h"
#include "platform/file/file_ops.h"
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

int QVAPI::RemoveOrphanShortCut(std::u16string_view folder, std::u16string_view program,
                                bool delete_all) const {
  DebugLogW(u"QVAPI::RemoveOrphanShortCut in [%s] base on [%s]", std::u16string(folder).c_str(),
            std::u16string(program).c_str());
  int result = 0;
  const std::filesystem::path host = MapWindowsPath(folder);
  std::error_code ec;
  std::vector<std::filesystem::directory_entry> entries;
  if (!host.empty()) {
    for (const auto& entry : std::filesystem::directory_iterator(host, ec))
      entries.push_back(entry);
  }
  for (const auto& entry : entries) {
    const std::u16string name = Utf8ToUtf16(entry.path().filename().string());
    const std::u16string path = std::u16string(folder) + u"\\" + name;
    DebugLogW(u"    [%s] ", name.c_str());
    std::error_code entry_error;
    if (entry.is_symlink(entry_error))
      continue;  // never walks out of the tree
    if (entry.is_directory(entry_error)) {
      // A deletion anywhere below counts, whichever folder came last.
      if (RemoveOrphanShortCut(path, program, delete_all)) {
        RemoveFolder(path);  // only when it is empty now
        result = 1;
      }
      continue;
    }
    if (FindNoCase(name, u".lnk") == std::u16string::npos)
      continue;
    DebugLogW(u" Link [%s]", path.c_str());
    ShellLink link;
    LoadShellLink(path, &link);
    DebugLogW(u"wszFoundAppExeName [%s]", link.target.c_str());
    if (link.target.empty() || FindNoCase(link.target, program) == std::u16string::npos)
      continue;
    DebugLogW(u" Matched [%s] [%s]", link.target.c_str(), std::u16string(program).c_str());
    if (!delete_all && FileExists(link.target, false)) {
      DebugLogW(u" Link still point to exist file [%s]", link.target.c_str());
      continue;
    }
    if (!delete_all)
      DebugLogW(u" Exe not exist anymore [%s]", link.target.c_str());
    DebugLogW(u" Delete Link [%s]", path.c_str());
    DeleteFile(path);
    NotifyDeleted(path);
    result = 1;
  }
  DebugLogW(u"END RemoveOrphanShortCut");
  return result;
}

}  // namespace zr::installer
