// The folders an INF's [DestinationDirs] send a driver's files to, over any bytes, as the install
// derives them (each line's DIRID and subfolder, with this machine's folders) and as the removal
// does (DRVINF, key by key, with the folders it reads the INF for). Whatever the INF says, a folder
// either reading gives lies in its DIRID's folder as a road opens it (its parts, with or without
// %NAME% expanded, "." and ".." resolved, begin with the DIRID folder's parts, on the same drive of
// the machine root), and a DIRID no road knows gives none. The DIRIDs' folders are the table the
// install's header gives: 10 Windows, 11 and 66002 System32, 12 its drivers, 17 inf, 18 help and
// 20 Fonts below Windows, 24 the drive, 16422 Program Files, 66000 the printer driver folder,
// 66003 the colour folder.
// The first byte picks the platform the INF is read for and the DIRID of a copy section no line
// names; the rest is the INF.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "fuzz/setup_files/fuzz_machine_root.h"
#include "installer/common/drvinf.h"
#include "installer/common/qvapi.h"
#include "platform/machine/windows_path.h"
#include "platform/setupapi/inf_destination.h"
#include "platform/setupapi/setupapi.h"
#include "platform/text/text.h"

namespace {

[[noreturn]] void Fail(const std::string& what) {
  std::fprintf(stderr, "%s\n", what.c_str());
  std::abort();
}

// The DIRID's folder by the table above; nullopt for a DIRID no road knows.
std::optional<std::u16string> TableFolder(int32_t dirid, const zr::InfDestinationFolders& folders) {
  switch (dirid) {
    case 10:
      return folders.windows;
    case 11:
    case 66002:
      return folders.system;
    case 12:
      return folders.system + u"\\drivers";
    case 17:
      return folders.windows + u"\\inf";
    case 18:
      return folders.windows + u"\\help";
    case 20:
      return folders.windows + u"\\Fonts";
    case 24:
      return folders.windows.substr(0, 2);
    case 16422:
      return folders.program_files;
    case 66000:
      return folders.printer_drivers;
    case 66003:
      return folders.color;
    default:
      return std::nullopt;
  }
}

// Aborts unless `folder` (given for `dirid` by `road`) is empty or lies in the DIRID's folder, as the
// roads take both apart with and without expansion.
void CheckWithin(const char* road, int32_t dirid, const std::u16string& folder,
                 const zr::InfDestinationFolders& folders) {
  if (folder.empty())
    return;
  const std::optional<std::u16string> base = TableFolder(dirid, folders);
  const std::string said =
      std::string(road) + ": DIRID " + std::to_string(dirid) + " gave " + zr::Utf16ToUtf8(folder);
  if (!base)
    Fail(said + ", a DIRID no road knows");
  for (const bool expand : {true, false}) {
    std::filesystem::path top, base_top;
    std::vector<std::u16string> parts, base_parts;
    if (!zr::SplitWindowsPath(folder, expand, &top, &parts))
      continue;  // a folder the roads cannot reach at all
    if (!zr::SplitWindowsPath(*base, expand, &base_top, &base_parts))
      Fail(said + ", whose DIRID's folder " + zr::Utf16ToUtf8(*base) + " cannot be taken apart");
    if (top != base_top || parts.size() < base_parts.size() ||
        !std::equal(base_parts.begin(), base_parts.end(), parts.begin(),
                    [](const std::u16string& a, const std::u16string& b) { return zr::EqualsNoCase(a, b); }))
      Fail(said + ", outside its DIRID's folder " + zr::Utf16ToUtf8(*base) + (expand ? " (expanded)" : ""));
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  zr::fuzz::FuzzMachineRoot("inf_destination", true);
  if (size == 0)
    return 0;
  static const char16_t* const kEnvironments[] = {u"Windows x64", u"Windows NT x86", u""};
  const char16_t* environment = kEnvironments[data[0] % 3];
  const bool device_driver = (data[0] & 4) != 0;
  const std::filesystem::path host = zr::MapWindowsPath(u"C:\\Pkg\\fuzz.inf");
  std::filesystem::create_directories(host.parent_path());
  std::ofstream(host, std::ios::binary | std::ios::trunc)
      .write(reinterpret_cast<const char*>(data + 1), static_cast<std::streamsize>(size - 1));

  // The install's reading: each line's DIRID and subfolder, this machine's folders.
  const zr::InfDestinationFolders local = zr::LocalInfDestinationFolders();
  std::vector<std::u16string> keys = {u"DefaultDestDir", u"NoSuchSection"};
  uint32_t error_line = 0;
  if (zr::HINF inf = zr::SetupOpenInfFile(u"C:\\Pkg\\fuzz.inf", u"", zr::INF_STYLE_WIN4, &error_line)) {
    zr::INFCONTEXT line;
    for (bool found = zr::SetupFindFirstLine(inf, u"DestinationDirs", nullptr, &line);
         found && keys.size() < 64; found = zr::SetupFindNextLine(&line, &line)) {
      std::u16string key, subfolder;
      int32_t dirid = 0;
      if (zr::InfField(&line, 0, &key))
        keys.push_back(key);
      if (!zr::SetupGetIntField(&line, 1, &dirid) || dirid == 0)
        continue;
      zr::InfField(&line, 2, &subfolder);
      CheckWithin("the install", dirid, zr::InfDestinationFolder(dirid, subfolder, local), local);
    }
    zr::SetupCloseInfFile(inf);
  }

  // The removal's reading: DRVINF, key by key, with the folders it reads the INF for.
  zr::installer::DRVINF drvinf(u"C:\\Pkg\\fuzz.inf", environment);
  if (!drvinf.is_open())
    return 0;
  if (device_driver)
    drvinf.set_default_dirid(zr::kDeviceDriverDefaultDirId);
  zr::InfDestinationFolders read = local;
  read.windows = drvinf.windows_folder();
  read.system = drvinf.system_folder();
  read.printer_drivers = drvinf.driver_folder();
  read.color = zr::installer::QVAPI().GetColorDirectory();
  for (const std::u16string& key : keys) {
    std::u16string folder;
    const int32_t dirid = drvinf.GetDestinationDir(key, &folder);
    CheckWithin("the removal", dirid, folder, read);
  }
  return 0;
}
