// Driver versions: an INF's driver against the one the spooler has.
#include <vector>

#include "installer/common/debug_log.h"
#include "installer/common/driver_info.h"
#include "installer/common/drvinf.h"
#include "installer/engine/printer/driver_files_version.h"
#include "installer/engine/printer/driver_version.h"
#include "installer/engine/printer/call_text.h"
#include "installer/engine/printer/zrprnapi.h"
#include "platform/spooler/spooler.h"
#include "platform/text/text.h"

namespace zr::installer::engine {
namespace {

// Finds out whether a printer driver is installed and how its version compares with the one an INF
// brings. _IsDriverInstalled takes the INF side from a PPD, GPD or configuration file, with the
// INF's own version text filling in a missing low half, then looks through the spooler's drivers
// for the same name and compares the two. GetInfDriverVer reads only the INF's version text. The
// small helpers search without case and split or join backslash paths.
bool Contains(std::u16string_view text, std::u16string_view part) {
  return QVAPI::FindNoCase(text, part) != std::u16string_view::npos;
}

// The [Version] "Version" text, else the version after the date of "DriverVer".
std::u16string InfVersionText(const DRVINF& inf) {
  std::u16string text;
  if (inf.GetField(u"Version", u"Version", 2, &text)) return text;
  // Cleared so that nothing the first read may have left passes for a DriverVer version.
  text.clear();
  inf.GetField(u"Version", u"DriverVer", 2, &text);
  return text;
}

// Gives "C:\drv" for "C:\drv\a.inf". A path without a backslash gives an empty folder, and Join
// then returns the bare name.
std::u16string FolderOf(std::u16string_view path) {
  size_t slash = path.rfind(u'\\');
  return slash == std::u16string_view::npos ? std::u16string() : std::u16string(path.substr(0, slash));
}

std::u16string Join(std::u16string_view folder, std::u16string_view name) {
  return folder.empty() ? std::u16string(name) : std::u16string(folder) + u"\\" + std::u16string(name);
}

}  // namespace

// Returns the high half of the version, puts the low half in low if the caller wants it, and
// writes the text as four decimal parts. With no version in the INF, or a null text, it returns 0
// and leaves both outputs untouched.
uint32_t ZRPRNAPI::GetInfDriverVer(const char16_t* inf_path, std::u16string* text, uint32_t* low) {
  DRVINF inf(Text(inf_path));
  std::u16string found = InfVersionText(inf);
  if (found.empty() || text == nullptr) return 0;
  DriverVersion v = ParseDriverVersion(found);
  DebugLogW(u"GetInfDriverVer = %d.%d.%d.%d\n", v.part[0], v.part[1], v.part[2], v.part[3]);
  *text = Utf8ToUtf16(std::to_string(v.part[0]) + "." + std::to_string(v.part[1]) + "." +
                      std::to_string(v.part[2]) + "." + std::to_string(v.part[3]));
  if (low) *low = v.low();
  return v.high();
}

// Returns 0 when the driver is not found, the name is empty or the spooler's list cannot be read;
// 1 for the same version or an unknown INF version; 2 when the INF's driver compares higher and 3
// when it compares lower.
int ZRPRNAPI::_IsDriverInstalled(const char16_t* server, const char16_t* inf_path, const char16_t* driver,
                                 const char16_t* environment, int version_kind) {
  std::u16string name = Text(driver);
  std::u16string inf_text = Text(inf_path);
  DebugLogW(u"ZRPRNAPI::_IsDriverInstalled - [%s],[%s],[%s],%d\n", Text(server).c_str(), inf_text.c_str(),
            name.c_str(), version_kind);
  if (name.empty()) return 0;

  DriverVersion source;
  if (!inf_text.empty()) {
    DRVINF inf(inf_text, Text(environment));
    DRIVERINFO info;
    if (inf.GetDriverInfo(name, &info)) {
      std::u16string inf_folder = FolderOf(inf_text);
      std::u16string data = info.data_file;
      uint32_t high = 0, low = 0;
      // The data file's name decides where the version is read, with ".ppd" tested before ".gpd".
      // Any other name leads to the configuration file.
      int file_type = Contains(data, u".ppd") ? 1 : Contains(data, u".gpd") ? 2 : 0;
      DebugLogW(u"nFileType = [%d]\n", file_type);
      if (file_type == 1) {
        high = m_pApi->GetPPDVersion(Join(inf_folder, data), &low, false);
      } else if (file_type == 2) {
        high = m_pApi->GetGPDVersion(Join(inf_folder, data), &low);
      } else {
        std::u16string config = info.config_file;
        // The INF may rename a file while copying. The configuration file is known by its
        // destination name, so its source name is looked up here; without a matching entry the two
        // are taken as equal.
        std::u16string source_name = config;
        for (int32_t i = 0; i < info.files.count; ++i) {
          auto* entry = static_cast<const DRVCOPYFILE*>(info.files.items[i].pointer);
          if (EqualsNoCase(entry->destination_name, config)) {
            source_name = entry->source_name;
            break;
          }
        }
        std::u16string folder = inf_folder;
        // A second walk finds the source disk folder of that file. The INF's own folder stays in
        // use when no entry matches or the entry has no folder.
        for (int32_t i = 0; i < info.files.count; ++i) {
          auto* entry = static_cast<const DRVCOPYFILE*>(info.files.items[i].pointer);
          if (!source_name.empty() && Contains(entry->source_name, source_name)) {
            if (const char16_t* disk = FolderAt(info.source_folders, entry->source_index)) folder = disk;
            DebugLogW(u"wszPathFromSourceDisksNames [%s]\n", folder.c_str());
            break;
          }
        }
        if (!source_name.empty()) high = m_pApi->GetFileVersion(Join(folder, source_name), &low);
      }
      source = DriverVersion::FromWords(high, low);
      if (low == 0) {
        DriverVersion text = ParseDriverVersion(InfVersionText(inf));
        source.part[2] = text.part[2];
        source.part[3] = text.part[3];
      }
    }
  }

  std::vector<PrinterDriver> drivers;
  uint32_t error = EnumPrinterDriverRecords(Text(server), Text(environment), &drivers);
  if (error != 0 || drivers.empty()) {
    DebugLogW(u"_IsDriverInstalled - Error %ld\n", static_cast<long>(error));
    return 0;
  }
  bool installed = false;
  DriverVersion target;
  // The walk does not stop at the first match, so with several records of the same name the last
  // one's version is compared.
  for (const auto& d : drivers) {
    if (!EqualsNoCase(d.name, name)) continue;
    installed = true;
    uint32_t low = 0;
    std::u16string text;
    uint32_t high = DriverFilesVersion(*m_pApi, d, &low, &text);
    // When the files give no low half, the low 32 bits of the version in the spooler's record
    // stand in for it.
    if (low == 0) low = static_cast<uint32_t>(d.driver_version);
    target = DriverVersion::FromWords(high, low);
  }
  int result = 0;
  if (installed) {
    // With no source version there is nothing to compare, so the installed driver counts as the
    // same. A call with a null INF therefore only asks whether the driver exists in any version.
    if (source.zero()) {
      result = 1;
    } else {
      DebugLogW(u"DRIVER VERSION COMPARE [%d,%d,%d,%d] & [%d,%d,%d,%d]\n", source.part[0], source.part[1],
                source.part[2], source.part[3], target.part[0], target.part[1], target.part[2], target.part[3]);
      int order = CompareDriverVersions(source, target);
      result = order == 0 ? 1 : order < 0 ? 3 : 2;
    }
  }
  DebugLogW(u"_IsDriverInstalled - result = %d\n", result);
  return result;
}

}  // namespace zr::installer::engine
