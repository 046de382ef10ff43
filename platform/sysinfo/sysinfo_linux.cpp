/*
 * Translates SystemInfo to and from the registry of a machine root and remembers the last complete
 * read. ReadSystemInfo finds the root, compares the registry file's identity and the store's
 * change stamp with the remembered ones, and goes through the keys again only when something
 * differs. WriteSystemInfo leaves the remembered copy alone and relies on the changed stamp to
 * retire it. The 32-bit flag belongs to the process rather than to a root, and IsWow64Process
 * combines it with the local machine's architecture.
 */
#include <sys/stat.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <utility>
#include <cstdio>
#include <cstdlib>

#include "platform/base/win_error.h"
#include "platform/machine/machine_root.h"
#include "platform/registry/registry_internal.h"
#include "platform/registry/registry_store.h"
#include "platform/sysinfo/sysinfo.h"
#include "platform/sysinfo/sysinfo_keys.h"
#include "platform/text/text.h"

namespace zr {
namespace {

// Atomic, so one thread may set it while another asks.
std::atomic<bool> g_process_is_32_bit{false};

std::u16string ArchitectureName(Architecture architecture) {
  switch (architecture) {
    case Architecture::kX86:
      return u"x86";
    case Architecture::kIa64:
      return u"IA64";
    // Leaves the switch to share the last return with values outside the enumeration, which are
    // thus written as AMD64.
    case Architecture::kX64:
      break;
  }
  return u"AMD64";
}

Architecture ArchitectureOf(std::u16string_view name) {
  if (EqualsNoCase(name, u"x86"))
    return Architecture::kX86;
  if (EqualsNoCase(name, u"IA64"))
    return Architecture::kIa64;
  // Text that matches neither name, empty text included, reads as x64, in line with the default in
  // SystemInfo.
  return Architecture::kX64;
}

// Pads with zeros to at least `digits`: 0x0411 gives "0411" with 4 and "00000411" with 8.
std::u16string Hex(uint32_t number, int digits) {
  char text[16];
  std::snprintf(text, sizeof(text), "%0*X", digits, number);
  return Utf8ToUtf16(text);
}

// strtoul stops at the first character that is no digit of the base and gives 0 when there is
// none. A value that is present but not numeric therefore reads as 0, not as the field's default.
uint32_t ParseNumber(const std::u16string& text, int base) {
  return static_cast<uint32_t>(std::strtoul(Utf16ToUtf8(text).c_str(), nullptr, base));
}

// Machine values are read in the 64-bit view, where Windows itself keeps them.
constexpr uint32_t kRead = kKeyRead | kKeyWow64_64Key;
// Must name the same view as kRead, so that a 32-bit process reads back what it wrote.
constexpr uint32_t kWrite = kKeyAllAccess | kKeyWow64_64Key;

}  // namespace

// The member defaults describe this machine, so changing one changes this preset and also what an
// empty registry reads as.
SystemInfo SystemInfo::Windows10x64() {
  return SystemInfo();
}

SystemInfo SystemInfo::Windows7x86() {
  SystemInfo info = Windows7x64();
  info.architecture = Architecture::kX86;
  return info;
}

// Fields not set here keep the Windows 10 defaults, among them the x64 architecture that
// Windows7x86 then replaces.
SystemInfo SystemInfo::Windows7x64() {
  SystemInfo info;
  info.major = 6;
  info.minor = 1;
  info.build = 7601;
  info.service_pack = u"Service Pack 1";
  info.product_name = u"Windows 7 Professional";
  return info;
}

SystemInfo SystemInfo::WindowsXpX86() {
  SystemInfo info;
  info.major = 5;
  info.minor = 1;
  info.build = 2600;
  info.service_pack = u"Service Pack 3";
  info.product_name = u"Microsoft Windows XP";
  info.architecture = Architecture::kX86;
  return info;
}

SystemInfo SystemInfo::Windows98() {
  SystemInfo info;
  info.major = 4;
  info.minor = 10;
  info.build = 2222;
  // The platform id, not the version number, is what marks this machine as outside the NT line.
  info.platform_id = kPlatformWin9x;
  // Cleared because the default of 0x0100 would otherwise stay.
  info.suite_mask = 0;
  info.product_name = u"Microsoft Windows 98";
  info.architecture = Architecture::kX86;
  return info;
}

SystemInfo& SystemInfo::InJapan() {
  geo_id = 122;
  // With UTC = local time + bias, 09:00 in Japan is 540 minutes earlier in UTC, 00:00.
  time_zone_bias = -540;
  system_language = 0x0411;
  user_language = 0x0411;
  measurement_system = 0;
  ansi_code_page = 932;
  // Returning the object lets the call follow a preset, as in SystemInfo::Windows7x86().InJapan().
  return *this;
}

namespace {

// The values as the registry of a machine root holds them; false when the registry failed part
// way, the values not read then keeping their defaults.
bool ReadFromRegistry(const std::filesystem::path& root, SystemInfo* out) {
  SystemInfo& info = *out;
  try {
    const RegKey machine = MachineRegistryKey(root, RegRoot::kLocalMachine);
    RegKey key;
    std::u16string text;
    if (machine.Open(sysinfo_keys::kVersionKey, kRead, &key) == ERROR_SUCCESS) {
      // The unchecked getters in this block rely on a failed read leaving its target as it was;
      // that is how a missing value keeps its default.
      key.GetDword(u"CurrentMajorVersionNumber", &info.major);
      key.GetDword(u"CurrentMinorVersionNumber", &info.minor);
      if (key.GetString(u"CurrentBuildNumber", &text) == ERROR_SUCCESS)
        info.build = ParseNumber(text, 10);
      key.GetDword(u"PlatformId", &info.platform_id);
      // The registry value has 32 bits and the field 16, so it is read into a wider local and cut
      // to its low half.
      uint32_t suite = info.suite_mask;
      if (key.GetDword(u"SuiteMask", &suite) == ERROR_SUCCESS)
        info.suite_mask = static_cast<uint16_t>(suite);
      key.GetString(u"CSDVersion", &info.service_pack);
      key.GetString(u"ProductName", &info.product_name);
    }
    // Everything but WinNT counts as a server, so LanmanNT does as well as the ServerNT that
    // WriteSystemInfo stores.
    if (machine.Open(sysinfo_keys::kProductOptionsKey, kRead, &key) == ERROR_SUCCESS &&
        key.GetString(u"ProductType", &text) == ERROR_SUCCESS)
      info.server = !EqualsNoCase(text, u"WinNT");
    if (machine.Open(sysinfo_keys::kEnvironmentKey, kRead, &key) == ERROR_SUCCESS &&
        key.GetString(sysinfo_keys::kArchitectureValue, &text) == ERROR_SUCCESS)
      info.architecture = ArchitectureOf(text);
    // A DWORD has no sign: -540 is stored as 0xFFFFFDE4, and the cast turns it back into -540.
    uint32_t bias = 0;
    if (machine.Open(sysinfo_keys::kTimeZoneKey, kRead, &key) == ERROR_SUCCESS &&
        key.GetDword(u"Bias", &bias) == ERROR_SUCCESS)
      info.time_zone_bias = static_cast<int32_t>(bias);
    // Language ids are hexadecimal text without a prefix, so "0411" must be parsed in base 16 to
    // give 0x0411.
    if (machine.Open(sysinfo_keys::kLanguageKey, kRead, &key) == ERROR_SUCCESS &&
        key.GetString(u"Default", &text) == ERROR_SUCCESS)
      info.system_language = static_cast<uint16_t>(ParseNumber(text, 16));
    if (machine.Open(sysinfo_keys::kCodePageKey, kRead, &key) == ERROR_SUCCESS &&
        key.GetString(u"ACP", &text) == ERROR_SUCCESS)
      info.ansi_code_page = ParseNumber(text, 10);
    const RegKey user = MachineRegistryKey(root, RegRoot::kCurrentUser);
    if (user.Open(sysinfo_keys::kGeoKey, kRead, &key) == ERROR_SUCCESS &&
        key.GetString(u"Nation", &text) == ERROR_SUCCESS)
      info.geo_id = ParseNumber(text, 10);
    // Stored with eight digits, unlike the system language; the cast keeps the low 16 bits, so
    // "00000411" gives 0x0411.
    if (user.Open(sysinfo_keys::kInternationalKey, kRead, &key) == ERROR_SUCCESS &&
        key.GetString(u"Locale", &text) == ERROR_SUCCESS)
      info.user_language = static_cast<uint16_t>(ParseNumber(text, 16));
    if (user.Open(sysinfo_keys::kInternationalKey, kRead, &key) == ERROR_SUCCESS &&
        key.GetString(u"iMeasure", &text) == ERROR_SUCCESS)
      info.measurement_system = ParseNumber(text, 10);
  } catch (...) {
    // Fields read before the exception keep their new values in *out, and the result tells the
    // caller not to remember such a mixture.
    return false;
  }
  return true;
}

// What the last read found, answered again while the registry has not changed: the values are
// read on many paths (placeholders, languages, architecture), and each read opens several keys of
// a store that is otherwise opened afresh. The store is kept open so that its stamp tells of every
// change since, by this process or another; the file's identity tells of a root made anew.
struct LastRead {
  // Guards the fields below. It is held for comparing and replacing them but not while the
  // registry is read, so a slow read does not block other threads here.
  std::mutex mutex;
  std::filesystem::path root;
  std::shared_ptr<RegistryStore> store;
  std::pair<dev_t, ino_t> file{};
  RegistryStore::Stamp stamp;
  SystemInfo info;
};

LastRead& TheLastRead() {
  static LastRead* last = new LastRead;  // never destroyed: read at exit too
  return *last;
}

RegistryStore::Stamp StampOf(RegistryStore& store) {
  std::lock_guard lock(store.mutex());
  return store.ChangeStamp();
}

// A file that cannot be examined gives a pair of zeros, so two calls that both find no file
// compare as equal.
std::pair<dev_t, ino_t> FileOf(const std::filesystem::path& root) {
  struct stat info {};
  if (::stat(RegistryFileOf(root).c_str(), &info) != 0)
    return {};
  return {info.st_dev, info.st_ino};
}

}  // namespace

SystemInfo ReadSystemInfo(std::u16string_view computer) {
  SystemInfo info;
  try {
    const std::optional<std::filesystem::path> root = MachineRootOf(computer);
    if (!root)
      return info;
    // Taken before the store is opened. If the file appears or is replaced after this point, the
    // remembered identity is the older one, and the next call sees the difference and reads again.
    const std::pair<dev_t, ino_t> file = FileOf(*root);
    LastRead& last = TheLastRead();
    {
      // A root made anew at the same place has a new file: the kept store reads the old one.
      std::lock_guard lock(last.mutex);
      if (last.file != file)
        last.store.reset();
    }
    std::shared_ptr<RegistryStore> store = RegistryStore::ForRoot(*root);
    // Taken before the values are read and compared again afterwards. A write in between makes the
    // two stamps differ, and the result is then returned but not remembered.
    const RegistryStore::Stamp before = StampOf(*store);
    {
      std::lock_guard lock(last.mutex);
      // One root is remembered at a time, so alternating between two computers reads the registry
      // on every call.
      if (last.store == store && last.root == *root && last.file == file && last.stamp == before)
        return last.info;
    }
    // Kept only when the whole was read and nothing changed meanwhile.
    if (ReadFromRegistry(*root, &info) && StampOf(*store) == before) {
      std::lock_guard lock(last.mutex);
      last.root = *root;
      // Holding the pointer keeps the store open between calls, and a later call must get this
      // same store for its stamp to be comparable.
      last.store = std::move(store);
      last.file = file;
      last.stamp = before;
      last.info = info;
    }
  } catch (...) {
    // An unreadable registry leaves the defaults.
  }
  return info;
}

uint32_t WriteSystemInfo(const SystemInfo& info, std::u16string_view computer) {
  try {
    const std::optional<std::filesystem::path> root = MachineRootOf(computer);
    // A computer without a root is an error here, whereas ReadSystemInfo answers with the
    // defaults.
    if (!root)
      return ERROR_BAD_NETPATH;
    const RegKey machine = MachineRegistryKey(*root, RegRoot::kLocalMachine);
    const RegKey user = MachineRegistryKey(*root, RegRoot::kCurrentUser);
    RegKey version, options, environment, time_zone, language, code_page, geo, international;
    // The keys are all opened before the first value is written, so a key that cannot be opened
    // leaves the values unchanged, though keys created along the way remain.
    const uint32_t opens[] = {
        machine.Create(sysinfo_keys::kVersionKey, kWrite, &version),
        machine.Create(sysinfo_keys::kProductOptionsKey, kWrite, &options),
        machine.Create(sysinfo_keys::kEnvironmentKey, kWrite, &environment),
        machine.Create(sysinfo_keys::kTimeZoneKey, kWrite, &time_zone),
        machine.Create(sysinfo_keys::kLanguageKey, kWrite, &language),
        machine.Create(sysinfo_keys::kCodePageKey, kWrite, &code_page),
        user.Create(sysinfo_keys::kGeoKey, kWrite, &geo),
        user.Create(sysinfo_keys::kInternationalKey, kWrite, &international),
    };
    for (uint32_t error : opens) {
      if (error)
        return error;
    }
    // Building the array performs every write in the order listed, even after one has failed. The
    // loop then returns the first error, and the values that were written stay; nothing is rolled
    // back.
    const uint32_t writes[] = {
        version.SetDword(u"CurrentMajorVersionNumber", info.major),
        version.SetDword(u"CurrentMinorVersionNumber", info.minor),
        version.SetString(u"CurrentVersion",
                          Utf8ToUtf16(std::to_string(info.major) + "." + std::to_string(info.minor))),
        version.SetString(u"CurrentBuildNumber", Utf8ToUtf16(std::to_string(info.build))),
        version.SetDword(u"PlatformId", info.platform_id),
        version.SetDword(u"SuiteMask", info.suite_mask),
        version.SetString(u"CSDVersion", info.service_pack),
        version.SetString(u"ProductName", info.product_name),
        options.SetString(u"ProductType", info.server ? u"ServerNT" : u"WinNT"),
        environment.SetString(sysinfo_keys::kArchitectureValue, ArchitectureName(info.architecture)),
        time_zone.SetDword(u"Bias", static_cast<uint32_t>(info.time_zone_bias)),
        language.SetString(u"Default", Hex(info.system_language, 4)),
        language.SetString(u"InstallLanguage", Hex(info.system_language, 4)),
        code_page.SetString(u"ACP", Utf8ToUtf16(std::to_string(info.ansi_code_page))),
        geo.SetString(u"Nation", Utf8ToUtf16(std::to_string(info.geo_id))),
        international.SetString(u"Locale", Hex(info.user_language, 8)),
        international.SetString(u"iMeasure", Utf8ToUtf16(std::to_string(info.measurement_system))),
    };
    for (uint32_t error : writes) {
      if (error)
        return error;
    }
    return ERROR_SUCCESS;
  } catch (...) {
    return ERROR_CANTWRITE;
  }
}

void SetProcessIs32Bit(bool is_32_bit) {
  g_process_is_32_bit = is_32_bit;
}
bool ProcessIs32Bit() {
  return g_process_is_32_bit;
}

bool IsWow64Process() {
  // The flag is tested first, so a 64-bit process does not touch the registry here. IA64 counts as
  // a 64-bit machine along with x64.
  return ProcessIs32Bit() && ReadSystemInfo().architecture != Architecture::kX86;
}

}  // namespace zr
