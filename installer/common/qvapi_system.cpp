// QVAPI's object and system queries.
#include "installer/common/debug_log.h"
#include "installer/common/qvapi.h"
#include "installer/common/registry_utils.h"

#include <initializer_list>
#include "platform/loader/module_loader.h"
#include "platform/machine/machine_root.h"
#include "platform/machine/windows_path.h"
#include "platform/sysinfo/sysinfo.h"
#include "platform/text/text.h"

namespace zr::installer {
namespace {

// The tests run from the oldest system up, and whatever none of them matches ends as kOsWin8: 6.2,
// 10.0, but also a 5.x with a minor above 2. The 9x platform comes first because it shares major 4
// with NT 4.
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
  // Only the low byte changes. All five values come in with 0x04 there, which could not tell
  // CodePageOf whether to choose 936 or 950.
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

// Expects a language that RemapLanguage has already been through, as 0xC0 and 0xC1 come only from
// there. For example 0x0804 becomes 0x08C0 and gives 936, while an unmapped 0x0804 would fall
// through to the system's ANSI page.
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

int32_t QVAPI::OsCode(const SystemInfo& info) { return OsCodeOf(info); }

// The values are read once and kept for the object's life. The language must be remapped before
// the code page is chosen from it, and that page is the default for WideToAnsi and AnsiToWide.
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

// An empty name asks about this computer and reads the system afresh instead of using os_code. For
// another computer the answer is coarser: 2 or 4, perhaps with kOs64Bit, or 0 when nothing usable
// is found.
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
      // XP, NT 4 and the 9x systems all share this code.
      code = 2;
    }
  } else {
    // Another computer: the version of kernel32.dll in its admin share, 64-bit when SysWOW64 holds
    // one. Versions after 6 count as 6, so later systems are not taken for unknown ones.
    std::u16string share(computer);
    if (share.size() < 2 || (share[0] != u'\\' && share[1] != u'\\'))
      share = u"\\\\" + share;
    share += u"\\admin$";
    // Gives -1 when the file is missing and 0 when its major version is below 5, so the caller can
    // tell an absent file from an unknown one. The major version is the high 16 bits: 5 gives 2,
    // and 6 or 10 gives 4.
    auto generation = [this](const std::u16string& kernel) {
      if (!FileExists(kernel, false))
        return -1;
      const uint32_t major = GetFileVersion(kernel, nullptr) >> 16;
      return major == 5 ? 2 : major >= 6 ? 4 : 0;
    };
    const int wow = generation(share + u"\\SysWOW64\\kernel32.dll");
    // System32 is tried only when SysWOW64 has no kernel32.dll. One that is there with an unknown
    // version settles the result as 0.
    const int native = wow < 0 ? generation(share + u"\\System32\\kernel32.dll") : -1;
    code = wow > 0 ? (wow | kOs64Bit) : wow == 0 ? 0 : native > 0 ? native : 0;
  }
  DebugLogW(u"QVAPI::GetOSVersion [%s] = %d\n", std::u16string(computer).c_str(), code);
  return code;
}

int QVAPI::GetNativeArchitecture() { return GetNativeArchitecture(ReadSystemInfo()); }

// Zero covers x86 and also any architecture other than x64 and IA-64.
int QVAPI::GetNativeArchitecture(const SystemInfo& info) {
  switch (info.architecture) {
    case Architecture::kX64:
      return 1;
    case Architecture::kIa64:
      return 2;
    default:
      return 0;
  }
}

int QVAPI::GetRegion() { return GetRegion(ReadSystemInfo()); }

// Works in two steps: the nation picks a candidate region from the table, then the time zone bias
// must fit that region. Nation 122 with a bias of -540 gives 1, but with a bias of 0 it gives 0.
int QVAPI::GetRegion(const SystemInfo& info) {
  const int nation = static_cast<int>(info.geo_id);
  const int bias = info.time_zone_bias;
  static const struct {
    int region;
    std::initializer_list<int> nations;
  } kRegions[] = {
      {1, {122}},
      {2, {14,  21,  35,  59,  61,  68,  70,  75,  77,  84,  94,  98, 109,
           118, 140, 141, 143, 147, 163, 191, 200, 212, 217, 221, 242}},
      {3, {202, 244, 252, 322, 337}},
      {4, {39}},
      {5, {45}},
      {6, {12, 183}},
      {7, {134}},
      {8, {32}},
      {9, {203}},
      {10, {176}},
      {11, {193}},
  };
  int region = 0;
  // The scan does not stop at a match, so a nation listed twice would take the later region; each
  // id must stay in one row. A nation in no row leaves 0, which the switch below rejects.
  for (const auto& entry : kRegions) {
    for (int id : entry.nations)
      region = id == nation ? entry.region : region;
  }
  // The time zone must agree with the nation, else the region is unknown.
  bool kept = false;
  switch (region) {
    case 1:
    case 7:
      kept = bias == -540;
      break;
    case 2:
      kept = bias >= -120 && bias <= 0;
      break;
    case 3:
      // The nations of this region have separate rules: 244 takes a range plus 600, 322 and 337
      // need exactly -600, and the remaining two, 202 and 252, need exactly 240.
      kept = nation == 244                    ? ((bias >= 300 && bias <= 540) || bias == 600)
             : nation == 322 || nation == 337 ? bias == -600
                                              : bias == 240;
      break;
    case 4:
      kept = bias >= 300 && bias <= 540;
      break;
    case 5:
      kept = bias == -480;
      break;
    case 6:
      kept = nation == 183 ? bias == -720 : bias >= -600 && bias <= -480;
      break;
    case 8:
      kept = bias >= 120 && bias <= 240;
      break;
    case 9:
      kept = bias >= -720 && bias <= -90;
      break;
    case 10:
      kept = bias == -60;
      break;
    case 11:
      kept = bias == 0;
      break;
    default:
      break;
  }
  return kept ? region : 0;
}

// Writes to out only on success, so a caller's string survives a failure; out itself must not be
// null.
bool QVAPI::GetProgramFilesDir(std::u16string* out, size_t capacity, bool prefer_x86) {
  constexpr char16_t kKey[] = u"SOFTWARE\\Microsoft\\Windows\\CurrentVersion";
  char16_t value[kRegNameSlot] = {};
  bool read =
      prefer_x86 &&
      GetRegValueStringLocal(RegRoot::kLocalMachine, kKey, u"ProgramFilesDir (x86)", value, kKeyRead) &&
      value[0];
  // Reached when the x86 folder was not asked for, or when its value is missing or empty.
  if (!read)
    read =
        GetRegValueStringLocal(RegRoot::kLocalMachine, kKey, u"ProgramFilesDir", value, kKeyRead) && value[0];
  // Capacity is compared with the length without a terminator, so a path of exactly capacity
  // characters is accepted. A longer one fails rather than being cut.
  const std::u16string text = value;
  if (!read || capacity < text.size())
    return false;
  *out = text;
  return true;
}

// Relies on the folder and the win9x flag that the constructor stored.
std::u16string QVAPI::GetColorDirectory() const {
  return system_folder + (win9x ? u"\\Color" : u"\\spool\\drivers\\Color");
}

// The length is returned even when out is null, so a caller can ask for the size alone.
size_t QVAPI::GetCommonDocumentsDir(std::u16string* out) {
  const std::u16string folder = KnownFolderPath(KnownFolder::kPublicDocuments);
  if (out)
    *out = folder;
  return folder.size();
}

size_t QVAPI::GetCommonAppDataDir(std::u16string* out) {
  const std::u16string folder = KnownFolderPath(KnownFolder::kProgramData);
  if (out)
    *out = folder;
  return folder.size();
}

size_t QVAPI::GetCommonProgramsDir(std::u16string* out) {
  // The length returned includes the nine characters added here.
  const std::u16string folder = KnownFolderPath(KnownFolder::kStartMenu) + u"\\Programs";
  if (out)
    *out = folder;
  return folder.size();
}

// The address of a static variable lies inside the module this code is linked into, so the result
// is the folder of that module, which for a DLL need not be the folder of the running program. It
// has no trailing backslash.
std::u16string QVAPI::GetModuleDir() {
  static const int anchor = 0;
  const std::u16string path = ToWindowsPath(ModulePathOfAddress(&anchor));
  const size_t slash = path.rfind(u'\\');
  return slash == std::u16string::npos ? path : path.substr(0, slash);
}

}  // namespace zr::installer
