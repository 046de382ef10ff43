// QVAPI's object and system queries.
#include "installer/common/debug_log.h"
#include "installer/common/qvapi.h"
#include "platform/loader/module_loader.h"
#include "platform/machine/machine_root.h"
#include "platform/machine/windows_path.h"
#include "platform/sysinfo/sysinfo.h"
#include "platform/text/text.h"

namespace zr::installer {
namespace {

int32_t OsCodeOf(const SystemInfo& info) {
  if (info.platform_id == kPlatformWin9x) {
    if (info.major == 4 && info.minor == 0)
      return QVAPI::kOsWin95;
    if (info.major == 4 && info.minor == 10)
      return QVAPI::kOsWin98;
    return QVAPI::kOsWinMe;
  }
  if (info.major <= 4)
    return QVAPI::kOsNt4;
  if (info.major == 5 && info.minor == 0)
    return QVAPI::kOs2000;
  if (info.major == 5 && info.minor == 1)
    return QVAPI::kOsXp;
  if (info.major == 5 && info.minor == 2)
    return QVAPI::kOs2003;
  if (info.major == 6 && info.minor == 0)
    return QVAPI::kOsVista;
  if (info.major == 6 && info.minor == 1)
    return QVAPI::kOsWin7;
  return QVAPI::kOsWin8;
}

// Chinese languages get a low byte that names their script.
int32_t RemapLanguage(int32_t language) {
  switch (language) {
    case 0x0404:
      return 0x04C1;
    case 0x0804:
      return 0x08C0;
    case 0x0C04:
      return 0x0CC1;
    case 0x1004:
      return 0x10C0;
    case 0x1404:
      return 0x14C1;
    default:
      return language;
  }
}

int32_t CodePageOf(int32_t language, int32_t ansi) {
  switch (language & 0xFF) {
    case 0x08:
      return 1253;
    case 0x11:
      return 932;
    case 0x12:
      return 949;
    case 0x19:
      return 1251;
    case 0x27:
      return 1257;
    case 0xC0:
      return 936;
    case 0xC1:
      return 950;
    default:
      return ansi;
  }
}

}  // namespace

QVAPI::QVAPI() {
  const SystemInfo info = ReadSystemInfo();
  os_code = OsCodeOf(info);
  server = info.server;
  win9x = info.platform_id == kPlatformWin9x;
  language = RemapLanguage(info.user_language);
  code_page = CodePageOf(language, static_cast<int32_t>(info.ansi_code_page));
  windows_folder = KnownFolderPath(KnownFolder::kWindows);
  system_folder = KnownFolderPath(KnownFolder::kSystem);
}

int QVAPI::GetOSVersion(std::u16string_view computer) const {
  int code = 0;
  if (computer.empty()) {
    const SystemInfo info = ReadSystemInfo();
    const bool is64 = info.architecture != Architecture::kX86;
    const int bits = is64 ? kOs64Bit : 0;
    const int32_t generation = OsCodeOf(info);
    if (generation == kOs2000) {
      code = 1;
    } else if (generation == kOs2003) {
      code = is64 ? (info.server ? 0x103 : 0x102) : 3;
    } else if (generation == kOsVista) {
      code = bits | (info.server ? 5 : 4);
    } else if (generation == kOsWin7) {
      code = is64 ? (info.server ? 0x107 : 0x106) : 6;
    } else if (generation == kOsWin8) {
      code = is64 ? (info.server ? 0x109 : 0x108) : 7;
    } else {
      code = 2;
    }
  } else {
    // Another computer: its system as its own registry tells it (the name may carry "\\").
    // Versions after 6 count as 6, so that later 64-bit systems are not taken for unknown ones.
    SystemInfo info;
    info.major = 0;  // an unknown computer gives 0
    if (MachineRootOf(computer))
      info = ReadSystemInfo(computer);
    const bool is64 = info.architecture != Architecture::kX86;
    if (info.major == 5)
      code = is64 ? 0x102 : 2;
    if (info.major >= 6)
      code = is64 ? 0x104 : 4;
  }
  DebugLogW(u"QVAPI::GetOSVersion [%s] = %d\n", std::u16string(computer).c_str(), code);
  return code;
}

int QVAPI::GetNativeArchitecture() {
  switch (ReadSystemInfo().architecture) {
    case Architecture::kX64:
      return 1;
    case Architecture::kIa64:
      return 2;
    default:
      return 0;
  }
}

std::u16string QVAPI::GetModuleDir() {
  static const int anchor = 0;
  const std::u16string path = ToWindowsPath(ModulePathOfAddress(&anchor));
  const size_t slash = path.rfind(u'\\');
  return slash == std::u16string::npos ? path : path.substr(0, slash);
}

}  // namespace zr::installer
