/*
 * Derives a Windows generation from platform, major and minor, then combines it with the
 * architecture and the server flag into one version number, reading the system anew on each call.
 */
#include "installer/common/qvapi_setup.h"

#include "installer/common/qvapi.h"

namespace zr::installer {

int32_t SetupOsCode(const SystemInfo& info) {
  // The platform is tested first because 9x systems also have major 4 and would otherwise be taken
  // for NT 4.
  if (info.platform_id == kPlatformWin9x) {
    if (info.major == 4 && info.minor == 0) return QVAPI::kOsWin95;
    if (info.major == 4 && info.minor == 10) return QVAPI::kOsWin98;
    return QVAPI::kOsWinMe;
  }
  if (info.major <= 4) return QVAPI::kOsNt4;
  if (info.major == 5) {
    if (info.minor == 0) return QVAPI::kOs2000;
    if (info.minor == 1) return QVAPI::kOsXp;
    if (info.minor == 2) return QVAPI::kOs2003;
    return QVAPI::kOsXp;  // unrecognised
  }
  if (info.major == 6 && info.minor == 0) return QVAPI::kOsVista;
  if (info.major == 6 && info.minor == 1) return QVAPI::kOsWin7;
  return QVAPI::kOsWin8;  // 6.2 and every later version
}

int SetupGetOSVersion() {
  const SystemInfo info = ReadSystemInfo();
  // Every architecture but x86 counts as 64-bit, so a 64-bit Windows 7 server gives 0x107 and a
  // 32-bit one gives 7.
  const bool is64 = info.architecture != Architecture::kX86;
  switch (SetupOsCode(info)) {
    case QVAPI::kOs2000: return 1;
    case QVAPI::kOs2003: return is64 ? (info.server ? 0x103 : 0x102) : 3;
    case QVAPI::kOsVista: return (is64 ? QVAPI::kOs64Bit : 0) | (info.server ? 5 : 4);
    case QVAPI::kOsWin7: return is64 ? (info.server ? 0x107 : 0x106) : (info.server ? 7 : 6);
    case QVAPI::kOsWin8: return is64 ? (info.server ? 0x109 : 0x108) : (info.server ? 9 : 8);
    default: return 2;
  }
}

}  // namespace zr::installer
