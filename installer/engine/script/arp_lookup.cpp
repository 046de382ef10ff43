// Looking products up among the Add/Remove Programs entries: the machine's entries first, then the
// user's, then (on 64-bit Windows) the machine's 32-bit view. The machine's own entries are those of
// the 64-bit view, where AddItemARP writes them, also when this program runs as a 32-bit one.
#include "installer/common/debug_log.h"
#include "installer/engine/script/pkg_inst.h"
#include "platform/registry/registry.h"
#include "platform/rpc/clsid.h"
#include "platform/text/text.h"

namespace zr::installer::engine {
namespace {

constexpr std::u16string_view kUninstallKeyPath = u"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall";
constexpr uint32_t kMachineView = kKeyWow64_64Key;

// Decides how a product is looked up: a well-formed GUID in braces is taken as a key name,
// anything else as a display name, including braced text that does not parse. The size test comes
// first because front() and back() need a non-empty view.
bool IsGuidKey(std::u16string_view product) {
  return product.size() > 2 && product.front() == u'{' && product.back() == u'}' &&
         CLSIDFromString(product, nullptr) == kNoError;
}

// A missing or unreadable value reads as 0, the same as a stored 0.
uint32_t DwordOf(const RegKey& key, std::u16string_view name) {
  uint32_t value = 0;
  return key.GetDword(name, &value) == 0 ? value : 0;
}

std::u16string TextOf(const RegKey& key, std::u16string_view name, size_t limit) {
  std::u16string value;
  if (key.GetString(name, &value) != 0) return {};
  return value.substr(0, limit);
}

// Fills the record from one matching entry; true when it has an uninstall command.
bool ReadEntry(const RegKey& entry, INSTINFO* info) {
  // An entry without an uninstall command still fills the version and text fields, but the false
  // result makes Search go on, and a later match overwrites them. Nothing here sets bInstalled
  // back to false, so the caller has to pass a record in which it starts out false.
  bool installed = false;
  std::u16string uninstall;
  if (entry.GetString(u"UninstallString", &uninstall) == 0) {
    info->wszUninstallString = uninstall.substr(0, 779);
    info->bInstalled = true;
    installed = true;
  }
  info->dwVersion = DwordOf(entry, u"Version");
  info->dwMajor = DwordOf(entry, u"VersionMajor");
  info->dwMinor = DwordOf(entry, u"VersionMinor");
  info->dwBuild = DwordOf(entry, u"VersionBuild");
  info->dwRevision = DwordOf(entry, u"VersionRevision");
  // Windows Installer packs major, minor and build into Version, with the build in the low 16
  // bits. When neither VersionBuild nor VersionRevision gives a number, 0x01020304 yields build
  // 0x0304, which is 772.
  if (info->dwBuild == 0 && info->dwRevision == 0 && info->dwVersion != 0) info->dwBuild = info->dwVersion & 0xFFFF;
  info->wszInstallLocation = TextOf(entry, u"InstallLocation", 779);
  info->wszDisplayVersion = TextOf(entry, u"DisplayVersion", 259);
  return installed;
}

using Matcher = bool (*)(std::u16string_view key_name, const RegKey& entry, std::u16string_view a,
                         std::u16string_view b);

bool MatchesKeyName(std::u16string_view key_name, const RegKey&, std::u16string_view product, std::u16string_view) {
  return EqualsNoCase(key_name, product);
}

bool MatchesDisplayName(std::u16string_view, const RegKey& entry, std::u16string_view name, std::u16string_view) {
  std::u16string display;
  return entry.GetString(u"DisplayName", &display) == 0 && display == name;  // letter case counts
}

bool MatchesKeyAndDisplayName(std::u16string_view key_name, const RegKey& entry, std::u16string_view key,
                              std::u16string_view name) {
  return EqualsNoCase(key_name, key) && MatchesDisplayName(key_name, entry, name, {});
}

// Searches one Uninstall key; true when an entry with an uninstall command was found.
bool Search(RegRoot root, uint32_t view, Matcher match, std::u16string_view a, std::u16string_view b,
            INSTINFO* info) {
  RegKey uninstall;
  // The view flag is passed again when each entry is opened, so that the key and its entries come
  // from the same registry view.
  if (RegKey(root).Open(kUninstallKeyPath, kKeyRead | view, &uninstall) != 0) return false;
  std::u16string name;
  for (uint32_t i = 0; uninstall.EnumKey(i, &name) == 0; ++i) {
    RegKey entry;
    // An entry that cannot be opened is skipped and does not end the search; `i` still advances,
    // so enumeration goes on with the next key.
    if (uninstall.Open(name, kKeyRead | view, &entry) != 0) continue;
    if (!match(name, entry, a, b)) continue;
    // A match alone is not enough: several entries can carry the same display name, and the first
    // one with an uninstall command wins.
    if (ReadEntry(entry, info)) return true;
  }
  return false;
}

}  // namespace

// The return value tells only whether the arguments were usable: 0 for an empty product or a null
// record, 1 otherwise, even when no entry matched. Whether an uninstall command was found is read
// from info->bInstalled.
int PkgInst::FindArpProduct(std::u16string_view product, INSTINFO* info) const {
  if (product.empty() || info == nullptr) return 0;
  const Matcher match = IsGuidKey(product) ? &MatchesKeyName : &MatchesDisplayName;
  if (Search(RegRoot::kLocalMachine, kMachineView, match, product, {}, info)) return 1;
  if (Search(RegRoot::kCurrentUser, 0, match, product, {}, info)) return 1;
  // Reached only when the first two places gave no entry with an uninstall command; a native
  // architecture of 0 means 32-bit Windows, which has no second view to search.
  if (QVAPI::GetNativeArchitecture() != 0) {
    DebugLogW(u"32bit reg on 64 bit system\n");
    Search(RegRoot::kLocalMachine, kKeyWow64_32Key, match, product, {}, info);
  }
  return 1;
}

// Key name and display name must both match in the machine's 64-bit view. The user's entries and
// the 32-bit view are searched by display name alone, so a product registered there under another
// key is found too. The result follows FindArpProduct: 1 for usable arguments, with bInstalled
// carrying the outcome.
int PkgInst::FindArpProductByKey(std::u16string_view key, std::u16string_view display_name, INSTINFO* info) const {
  if (key.empty() || display_name.empty() || info == nullptr) return 0;
  if (Search(RegRoot::kLocalMachine, kMachineView, &MatchesKeyAndDisplayName, key, display_name, info)) return 1;
  if (Search(RegRoot::kCurrentUser, 0, &MatchesDisplayName, display_name, {}, info)) return 1;
  if (QVAPI::GetNativeArchitecture() != 0) {
    DebugLogW(u"32bit reg on 64 bit system\n");
    Search(RegRoot::kLocalMachine, kKeyWow64_32Key, &MatchesDisplayName, display_name, {}, info);
  }
  return 1;
}

// Leaves the user's entries out and, unlike the two lookups above, returns whether an entry with
// an uninstall command was really found.
bool PkgInst::FindMachineArpProduct(std::u16string_view product, INSTINFO* info) const {
  if (product.empty() || info == nullptr) return false;
  const Matcher match = IsGuidKey(product) ? &MatchesKeyName : &MatchesDisplayName;
  if (Search(RegRoot::kLocalMachine, kMachineView, match, product, {}, info)) return true;
  return QVAPI::GetNativeArchitecture() != 0 &&
         Search(RegRoot::kLocalMachine, kKeyWow64_32Key, match, product, {}, info);
}

}  // namespace zr::installer::engine
