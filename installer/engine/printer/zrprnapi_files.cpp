// INF and file staging of the printer installer: OEM INF copies, pre-installed INFs, folder copies
// with their ".in2" INFs, and the port and printer dialogs.
#include <filesystem>

#include "installer/common/debug_log.h"
#include "installer/common/folder_tree_copy.h"
#include "installer/common/folder_walk.h"
#include "installer/engine/include/caller_messages.h"
#include "installer/engine/printer/call_text.h"
#include "installer/engine/printer/zrprnapi.h"
#include "platform/base/win_error.h"
#include "platform/file/guarded_folder.h"
#include "platform/machine/windows_path.h"
#include "platform/setupapi/oem_inf.h"
#include "platform/spooler/printers.h"
#include "platform/spooler/spooler.h"
#include "platform/text/text.h"

namespace zr::installer::engine {
namespace {

constexpr uint16_t kKindFile = 3;

// Names in a folder matching a pattern of '*' and '?' (no case), folders and files alike.
bool Matches(std::u16string_view name, std::u16string_view pattern) {
  if (pattern.empty()) return name.empty();
  if (pattern.front() == u'*')
    return Matches(name, pattern.substr(1)) || (!name.empty() && Matches(name.substr(1), pattern));
  if (name.empty()) return false;
  const bool same = pattern.front() == u'?' || EqualsNoCase(name.substr(0, 1), pattern.substr(0, 1));
  return same && Matches(name.substr(1), pattern.substr(1));
}

}  // namespace

int ZRPRNAPI::PreInstallInf(const char16_t* inf) {
  DebugLogW(u"ZRPRNAPI::PreInstallInf [%s]\n", Text(inf).c_str());
  if (m_bSimulation) return 1;
  std::u16string oem_path;
  const uint32_t error = SetupCopyOEMInf(Text(inf), &oem_path);
  if (error != 0) {
    DebugLogW(u"ZRPRNAPI::PreInstallInf error - %ld, [%s]\n", static_cast<long>(error), Text(inf).c_str());
    return 0;
  }
  if (m_pUninst != nullptr) m_pUninst->AddUninstInfo(UNINSTINFO::kFile, Text(inf).c_str(), 0, nullptr);
  DebugLogW(u"ZRPRNAPI::PreInstallInf successed - %ld, [%s]\n", 0L, Text(inf).c_str());
  return 1;
}

int ZRPRNAPI::CopyInfFileToSystem(const char16_t* server_arg, const char16_t* inf) {
  const std::u16string server = UncName(server_arg);
  if (server.empty())
    DebugLogW(u"CopyInfFileToSystem - [%s]\n", Text(inf).c_str());
  else
    DebugLogW(u"CopyInfFileToSystem - [%s, %s]\n", server.c_str(), Text(inf).c_str());
  const std::u16string base = server.empty() ? m_pApi->windows_folder : server + u"\\admin$";
  const std::u16string inf_folder = base + u"\\inf";
  for (const std::u16string& name : FileNamesIn(inf_folder)) {
    if (Matches(name, u"oem*.inf") && QVAPI::CompareFiles(inf_folder + u"\\" + name, Text(inf)))
      return 0;
  }
  for (int n = 0; n < 100000; ++n) {
    const std::u16string target = base + u"\\Inf\\oem" + Utf8ToUtf16(std::to_string(n)) + u".inf";
    if (m_pApi->FileExists(target, false)) continue;
    DebugLogW(u"wszOemInfFile %s\n", target.c_str());
    // Another installation may take the same free name between the look and the copy: the copy
    // then leaves that INF alone, and the next free name is taken.
    if (m_pApi->CopyFile(Text(inf), target, true, false) == 0 && GetLastError() == ERROR_FILE_EXISTS)
      continue;
    break;
  }
  return 0;
}

int ZRPRNAPI::CopyFolder(const char16_t* source_arg, const char16_t* target_arg, bool fail_if_exists, bool recursive,
                         const char16_t* pattern) {
  // Walked by host names through held folders: a folder named "..\\Stash" or "%TEMP%" is refused or
  // copied as itself, never read back as a path that leads elsewhere.
  FolderTreeCopy how;
  how.fail_if_exists = fail_if_exists;
  how.recursive = recursive;
  how.simulate = m_bSimulation;
  if (pattern != nullptr && *pattern != 0)
    how.pattern = pattern;
  how.starting = [&](const std::u16string&, const std::u16string& to) { ReportText(kKindFile, kStatusStarting, to); };
  how.finished = [&](const std::u16string& to, uint32_t error, bool is_folder) {
    if (m_bSimulation) {
      if (!is_folder)
        ReportSimulatedStep();
      return;
    }
    if (error == ERROR_SUCCESS && !is_folder && m_pUninst != nullptr)
      m_pUninst->AddUninstInfo(UNINSTINFO::kFile, to.c_str(), 0, nullptr);
    // A file in use is taken as copied, as the callers expect.
    ReportText(kKindFile, error == ERROR_SHARING_VIOLATION ? kStatusDone : static_cast<uint16_t>(error), to);
  };
  if (const uint32_t error = CopyFolderTree(Text(source_arg), Text(target_arg), how); error != ERROR_SUCCESS)
    DebugLogW(u"CopyFolder - [%s] to [%s] failed (%ld)\n", Text(source_arg).c_str(), Text(target_arg).c_str(),
              static_cast<long>(error));
  return 0;
}

int ZRPRNAPI::RenameIn2Files(const char16_t* source, const char16_t* target_arg, bool pre_install) {
  const std::u16string target = Text(target_arg);
  if (m_bSimulation) {
    CopyFolder(source, target.c_str(), false, true, u"*.*");
    return 1;
  }
  // The renames act in the folder the guard reached, never through its path again: a folder
  // swapped for a link after the copy renames nothing where the link leads. Judged as the copy
  // judges it: in a folder another user could change the copy placed nothing, and nothing there is
  // renamed or recorded as ours (a removal would take it for ours).
  const GuardedFolder held = GuardedFolder::Open(target, GuardedFolder::kCreate | GuardedFolder::kJudged);
  if (held.ok() && m_pUninst != nullptr) m_pUninst->AddUninstInfo(UNINSTINFO::kFolder, target.c_str(), 1, nullptr);
  CopyFolder(source, target.c_str(), false, true, u"*.*");
  if (!held.ok()) {
    DebugLogW(u"ZRPRNAPI::RenameIn2Files - folder refused %ld [%s]\n", static_cast<long>(held.error()),
              target.c_str());
    // The copied ".in2" files stay unrenamed: the caller learns it from a failed status line rather
    // than taking the driver's folder as ready.
    ReportText(kKindFile, static_cast<uint16_t>(held.error()), target);
    return 1;
  }
  // Listed through the folder held: only single names, so the renamed file's recorded path is one
  // of this folder's.
  for (const GuardedFolder::Entry& listed : WalkEntries(held, target)) {
    const std::u16string name = Utf8ToUtf16(listed.name);
    if (!listed.is_file() || !Matches(name, u"*.in2")) continue;
    std::u16string renamed = name;
    renamed.back() = u'f';
    GuardedFolder::Entry entry;
    if (held.Find(Utf16ToUtf8(name), &entry) != ERROR_SUCCESS || !entry.is_file()) continue;
    if (held.Rename(entry.name, held, Utf16ToUtf8(renamed)) != ERROR_SUCCESS) continue;
    const std::u16string path = target + u"\\" + renamed;
    if (m_pUninst != nullptr) m_pUninst->AddUninstInfo(UNINSTINFO::kFile, path.c_str(), 0, nullptr);
    if (pre_install) PreInstallInf(path.c_str());
  }
  held.Sync();
  return 1;
}

uint32_t ZRPRNAPI::AddPortApi(const char16_t* monitor) {
  return AddPortByMonitorDialog(u"", 0, Text(monitor));
}

int ZRPRNAPI::PrinterPropertiesApi(WindowHandle parent, const char16_t* printer_name) {
  PrinterHandle printer;
  if (PrinterHandle::Open(Text(printer_name), PRINTER_ALL_ACCESS, &printer) == 0) {
    const uint32_t error = ShowPrinterProperties(parent, printer);
    DebugLogW(u"PrinterProperties = [%d]\n", static_cast<int>(error));
  }
  return 0;
}

}  // namespace zr::installer::engine
