// The driver files of the DRIVER_INFO_6 road (before Vista): each copy entry of the INF is copied to
// its target folder and, when that is not the printer driver directory, there too; sources inside
// a cabinet come out of the driver cache's cabinets, newest first.
#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "installer/common/cab_extract.h"
#include "installer/common/debug_log.h"
#include "installer/common/zip_names.h"
#include "installer/engine/include/caller_messages.h"
#include "installer/engine/printer/call_text.h"
#include "installer/engine/printer/zrprnapi.h"
#include "platform/base/win_error.h"
#include "platform/file/file_attributes.h"
#include "platform/machine/windows_path.h"
#include "platform/setupapi/oem_inf.h"
#include "platform/text/text.h"

namespace zr::installer::engine {
namespace {

constexpr size_t kMaxCabinets = 256;

// "i386", "amd64" or "IA64": the driver cache's and the driver store's folder for this processor.
const char16_t* ProcessorFolder() {
  // Any value other than 1 and 2 falls to the 32-bit folder.
  switch (QVAPI::GetNativeArchitecture()) {
    case 1: return u"amd64";
    case 2: return u"IA64";
    default: return u"i386";
  }
}

// The cabinets of a folder, newest first; one whose time cannot be read counts as newest.
std::vector<std::u16string> CabinetsNewestFirst(const std::u16string& folder) {
  std::vector<FoundFile> found;
  FindFiles(folder + u"\\*.cab", &found);
  struct Cabinet {
    std::u16string path;
    bool known;
    std::filesystem::file_time_type time;
  };
  std::vector<Cabinet> cabinets;
  for (const FoundFile& file : found) {
    // A folder whose name ends in ".cab" matches the pattern too and is passed over.
    if (file.attributes & FILE_ATTRIBUTE_DIRECTORY) continue;
    // The limit counts cabinets in the order FindFiles returned them, before the sort by time.
    if (cabinets.size() == kMaxCabinets) break;
    Cabinet cabinet{folder + u"\\" + file.name, false, {}};
    // With the error code overload an unreadable time does not throw; it only leaves the cabinet
    // marked as unknown.
    std::error_code ec;
    cabinet.time = std::filesystem::last_write_time(MapWindowsPathToOpen(cabinet.path), ec);
    cabinet.known = !ec;
    cabinets.push_back(std::move(cabinet));
  }
  // Unknown times come first, then known ones in falling order: 10, unknown, 20 becomes unknown,
  // 20, 10. Two unknown cabinets compare as equal, as a valid sort order requires, and the stable
  // sort keeps them as found.
  std::stable_sort(cabinets.begin(), cabinets.end(), [](const Cabinet& a, const Cabinet& b) {
    if (a.known != b.known) return !a.known;
    return a.known && a.time > b.time;
  });
  std::vector<std::u16string> paths;
  for (Cabinet& cabinet : cabinets) paths.push_back(std::move(cabinet.path));
  return paths;
}

// A name from the INF stays in its folder: cleaning it as an archive entry name changes nothing,
// so it has no drive, no UNC or leading separator, no "." or ".." part.
bool StaysInFolder(std::u16string_view name) {
  std::u16string cleaned;
  const char* reason = nullptr;
  if (name.empty() || !CleanZipEntryName(name, &cleaned, &reason)) return false;
  // Forward slashes are turned round before the comparison, so a name like "x64/zr.dll" is not
  // refused for its slash alone. A closing backslash is refused because it names a folder, not a
  // file.
  std::u16string same(name);
  std::replace(same.begin(), same.end(), u'/', u'\\');
  return cleaned == same && same.back() != u'\\';
}

// Files the uninstaller must not remove with the driver: shared monitors and colour profiles.
bool SharedDriverFile(std::u16string_view target) {
  // The match ignores case and may fall anywhere in the path, so any target below a folder whose
  // name ends in "color" counts as shared.
  for (const char16_t* shared : {u"ZRPJLMN.DLL", u"ZRPJL64.DLL", u"PJLMON.DLL", u"COLOR\\"})
    if (QVAPI::FindNoCase(target, shared) != std::u16string_view::npos) return true;
  return false;
}

}  // namespace

// Works through the copy entries one by one and returns 0 in every case, even for a null info. A
// failed entry does not stop the rest; its outcome reaches the caller only through the status
// lines, so the return value must not be read as success.
int ZRPRNAPI::_CopyDriverFiles(DRIVERINFO* info, bool copy_through_temp) {
  DebugLogW(u"_CopyDriverFiles\n");
  if (!info) return 0;
  // Listed once, before the loop, as every cabinet entry searches the same folder.
  const std::vector<std::u16string> cabinets = CabinetsNewestFirst(m_wszDriverCacheDir + u"\\" + ProcessorFolder());
  DebugLogW(u"End get cab files\n");
  DebugLogW(u"nCabCount = %d\n", static_cast<int>(cabinets.size()));
  const std::u16string monitor_file = info->language_monitor_file;
  for (int32_t i = 0; i < info->files.count; ++i) {
    const DRVCOPYFILE* entry = ItemAt<DRVCOPYFILE>(info->files, i);
    if (!entry) continue;
    // One simulated step is reported per entry, ahead of any status line or copy.
    if (m_bSimulation) {
      ReportSimulatedStep();
      continue;
    }
    const std::u16string source_name = entry->source_name, target_name = entry->destination_name;
    ReportText(kKindFileCopied, kStatusStarting, target_name);
    const char16_t* source_folder = FolderAt(info->source_folders, entry->source_index);
    const char16_t* target_folder = FolderAt(info->destination_folders, entry->destination_index);
    // Both names are checked before they are joined to a folder. An empty target folder is refused
    // as well, since the joined path would then start with a backslash and point at the root of
    // the drive.
    if (!StaysInFolder(source_name) || !StaysInFolder(target_name) || !source_folder || !target_folder ||
        *target_folder == 0) {
      DebugLogW(u"_CopyDriverFiles - skipped a copy entry that leaves its folder [%s] [%s]\n", source_name.c_str(),
                target_name.c_str());
      ReportText(kKindFileCopied, ERROR_INVALID_NAME, target_name);
      continue;
    }
    const std::u16string source = std::u16string(source_folder) + u"\\" + source_name;
    const std::u16string target = std::u16string(target_folder) + u"\\" + target_name;
    DebugLogW(u"_CopyDriverFiles wszTargetFull = [%s]\n", target.c_str());
    DebugLogW(u"_CopyDriverFiles wszSourceFull = [%s]\n", source.c_str());
    // The test asks whether the target folder contains the driver directory's path, ignoring case.
    // A subfolder of that directory therefore counts as being there already and gets no second
    // copy.
    const bool to_driver_dir = !m_wszPrinterDriverDir.empty() &&
                               QVAPI::FindNoCase(target_folder, m_wszPrinterDriverDir) == std::u16string_view::npos;
    const std::u16string driver_dir_copy = m_wszPrinterDriverDir + u"\\" + target_name;

    // The language monitor also goes to the system folder, in addition to its own target. When the
    // INF already sends it there, this copy is skipped and the ordinary one below does the work.
    if (!monitor_file.empty() && EqualsNoCase(target_name, monitor_file) &&
        !EqualsNoCase(target_folder, m_pApi->system_folder)) {
      DebugLogW(u"CopyFile - LanguageMonitor [%s]\n", target_name.c_str());
      DebugLogW(u"COPY FILE\n");
      DebugLogW(u"  - [%s]\n", source.c_str());
      m_pApi->CopyFileWithErrorHandle(source, m_pApi->system_folder + u"\\" + target_name, false, copy_through_temp);
    }

    // A source path with ".cab\" in it marks a file packed in a cabinet. The cabinet named in the
    // path is not opened; the file is looked up by name in the driver cache's cabinets instead.
    if (QVAPI::FindNoCase(source, u".cab\\") != std::u16string_view::npos) {
      DebugLogW(u"Mini-driver CopyFile from CAB file\n");
      bool found = false;
      uint32_t error = 0;
      for (const std::u16string& cabinet : cabinets) {
        DebugLogW(u"  AFTER [%s]\n", cabinet.c_str());
        CABEXTRACT extract;
        // Cleared so that the code read after the extraction belongs to this cabinet and not to an
        // earlier call.
        SetLastError(0);
        found = extract.ExtractFile(cabinet, source_name, target);
        error = GetLastError();
        // A sharing violation ends the search just as a find does; any other failure moves on to
        // the next older cabinet.
        if (!found && error != ERROR_SHARING_VIOLATION) continue;
        // The PJL monitor is shared with other printers, so it is not recorded for the
        // uninstaller.
        if (m_pUninst && QVAPI::FindNoCase(target_name, u"PJLMON.DLL") == std::u16string_view::npos)
          m_pUninst->AddUninstInfo(UNINSTINFO::kFile, target.c_str(), 0, nullptr);
        ReportText(kKindFileCopied, kStatusDone, target_name);
        DebugLogW(u"Found in Cab [%s]\n", cabinet.c_str());
        if (to_driver_dir) CABEXTRACT().ExtractFile(cabinet, source_name, driver_dir_copy);
        found = true;
        break;
      }
      if (found) continue;
      DebugLogW(u"Failed to extract\n");
      // From Vista on, the driver store is the second place to look: the file is expected in the
      // processor's subfolder beside ntprint.inf, for example "amd64\" and the source name under
      // that INF's folder.
      if (m_pApi->os_code >= QVAPI::kOsVista) {
        std::u16string ntprint;
        const uint32_t located = SetupGetInfDriverStoreLocation(u"ntprint.inf", &ntprint);
        if (located != 0) {
          DebugLogW(u"Error get driver store %ld\n", static_cast<long>(located));
          ReportText(kKindFileCopied, static_cast<uint16_t>(located), target);
          continue;
        }
        DebugLogW(u" NTPRINT.INF loc in driver store [%s]\n", ntprint.c_str());
        std::u16string store_folder = ntprint;
        QVAPI::SplitPath(ntprint, &store_folder, nullptr);
        const std::u16string stored = store_folder + u"\\" + ProcessorFolder() + u"\\" + source_name;
        // This copy comes before the main one so that the error read below is the main copy's; its
        // own result is not used.
        if (to_driver_dir) m_pApi->CopyFile(stored, driver_dir_copy, false, false);
        const bool copied = m_pApi->CopyFileWithErrorHandle(stored, target, false, copy_through_temp);
        const uint32_t copy_error = copied ? 0 : GetLastError();
        if (copied && m_pUninst && QVAPI::FindNoCase(target_name, u"PJLMON.DLL") == std::u16string_view::npos)
          m_pUninst->AddUninstInfo(UNINSTINFO::kFile, target.c_str(), 0, nullptr);
        ReportText(kKindFileCopied, static_cast<uint16_t>(copy_error), target);
      } else if (error != ERROR_SHARING_VIOLATION) {
        // The error is that of the last cabinet tried, the oldest. With no cabinets at all it is
        // still 0, and file not found is reported instead.
        ReportText(kKindFileCopied, static_cast<uint16_t>(error ? error : ERROR_FILE_NOT_FOUND), u"");
      }
      continue;
    }

    if (to_driver_dir) {
      DebugLogW(u"COPY FILE to PRNDIR\n");
      // As with the driver store, the extra copy goes first, so that GetLastError in the failure
      // branch below speaks of the main copy.
      m_pApi->CopyFile(source, driver_dir_copy, false, copy_through_temp);
    }
    DebugLogW(u"  - S [%s]\n", source.c_str());
    DebugLogW(u"  - T [%s]\n", target.c_str());
    DebugLogW(u"    - len [%d]\n", static_cast<int>(target.size()));
    if (m_pApi->CopyFileWithErrorHandle(source, target, false, copy_through_temp)) {
      // Shared files are copied and reported like any others but not recorded, so uninstalling
      // this driver leaves them for other printers.
      if (SharedDriverFile(target))
        DebugLogW(u"Will not add to UIF DB [%s]", target.c_str());
      else if (m_pUninst)
        m_pUninst->AddUninstInfo(UNINSTINFO::kFile, target.c_str(), 0, nullptr);
      ReportText(kKindFileCopied, kStatusDone, target_name);
    } else {
      // Nothing may be called between the failed copy and this line, or the reported code could be
      // another call's. It is cut to the 16 bits a status line carries.
      ReportText(kKindFileCopied, static_cast<uint16_t>(GetLastError()), target_name);
    }
  }
  return 0;
}

}  // namespace zr::installer::engine
