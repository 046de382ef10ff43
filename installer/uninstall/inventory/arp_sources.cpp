// The inventory's Add/Remove Programs products: the entries the configuration's [ARP] filters
// name, or else the entries of the configured companies and of the maker's print utilities.
#include <functional>

#include "installer/common/debug_log.h"
#include "installer/common/registry_utils.h"
#include "installer/uninstall/inventory/unpkgmgr.h"
#include "installer/uninstall/sweeper_values.h"
#include "platform/registry/registry.h"
#include "platform/text/text.h"

namespace zr::sweeper {

using namespace zr::installer;
namespace {

constexpr char16_t kUninstallKey[] = u"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall";

struct ArpEntry {
  std::u16string display_name;
  std::u16string uninstall_string;
  std::u16string publisher;
  // Set from the place the entry was found in, not from anything stored in the entry.
  bool current_user = false;
};

// The three places Windows keeps uninstall entries in: HKLM, HKCU and, on 64-bit Windows, the
// 32-bit view of HKLM. Entries without a DisplayName are left out.
void ForEachArpEntry(const std::function<void(const ArpEntry&)>& visit) {
  struct Place {
    RegRoot root;
    uint32_t access;
  };
  // The order of the places is the order of the visits: machine entries first, then the user's,
  // then the 32-bit view. A program registered in two places is visited twice.
  std::vector<Place> places = {{RegRoot::kLocalMachine, ApplyViewRule(kKeyRead)},
                               {RegRoot::kCurrentUser, kKeyRead}};
  if (QVAPI::GetNativeArchitecture() != 0)
    places.push_back({RegRoot::kLocalMachine, kKeyRead | kKeyWow64_32Key});
  for (const Place& place : places) {
    RegKey uninstall;
    // A place that cannot be opened is skipped, and the others are still read.
    if (RegKey(place.root).Open(kUninstallKey, place.access, &uninstall) != 0)
      continue;
    std::u16string name;
    // The first failing index ends the walk, while an entry that cannot be opened or has no
    // DisplayName is passed over and the index still moves on.
    for (uint32_t i = 0; uninstall.EnumKey(i, &name) == 0; ++i) {
      RegKey entry;
      // Opened with the access of its place, so that a subkey of the 32-bit view is read in that
      // same view.
      if (uninstall.Open(name, place.access, &entry) != 0)
        continue;
      ArpEntry found;
      if (entry.GetString(u"DisplayName", &found.display_name) != 0)
        continue;
      // The results are ignored on purpose: a missing value leaves the string empty, and visitors
      // check for an empty uninstall command themselves.
      entry.GetString(u"UninstallString", &found.uninstall_string);
      entry.GetString(u"Publisher", &found.publisher);
      found.current_user = place.root == RegRoot::kCurrentUser;
      visit(found);
    }
  }
}

// Whether HKLM (either view) holds an entry the engine would run for this display name.
bool MachineHasArpEntry(const std::u16string& display_name) {
  bool found = false;
  ForEachArpEntry([&](const ArpEntry& entry) {
    // The name must match exactly, including case, and an entry without an uninstall command does
    // not count.
    if (!entry.current_user && entry.display_name == display_name && !entry.uninstall_string.empty())
      found = true;
  });
  return found;
}

bool ContainsNoCase(std::u16string_view text, std::u16string_view part) {
  return QVAPI::FindNoCase(text, part) != std::u16string_view::npos;
}

}  // namespace

void UNPKGMGR::AddArpProduct(const std::u16string& display_name, const std::u16string& uninstall_string,
                             const std::u16string& add_options, const std::u16string& remove_options,
                             bool current_user) {
  auto product = std::make_unique<ArpProductItem>();
  product->name = display_name;
  product->wszUninstallString = uninstall_string;
  product->wszAddOptions = add_options;
  product->wszRemoveOptions = remove_options;
  // Set to 1 just for a user's entry with no runnable machine entry of the same name. If "Foo"
  // stands in HKCU and also in HKLM with an uninstall command, the flag is 0; with "Foo" in HKCU
  // alone it is 1. The check walks the registry places again for each such user entry.
  product->bCurrentUserOnly = current_user && !MachineHasArpEntry(display_name) ? 1 : 0;
  AddItem(std::move(product));
}

void UNPKGMGR::LoadFilteredArpPrograms() {
  struct Filter {
    std::u16string display_name, add_options, remove_options;
  };
  // The filters are gathered before the registry walk so that the configuration is read once, not
  // once per entry.
  std::vector<Filter> filters;
  std::u16string display_name;
  // Reading stops at the first [ARP] line without a field 0; without a configuration there are no
  // filters and nothing is added.
  for (int32_t i = 0; config_ && config_->GetLineField(u"ARP", i, 0, &display_name); ++i) {
    Filter filter{display_name, {}, {}};
    config_->GetLineField(u"ARP", i, 1, &filter.add_options);
    config_->GetLineField(u"ARP", i, 2, &filter.remove_options);
    filters.push_back(std::move(filter));
  }
  ForEachArpEntry([&](const ArpEntry& entry) {
    // There is no break after a match: two filters with the same name add the entry twice, each
    // time with its own options. Names are compared exactly, including case.
    for (const Filter& filter : filters) {
      if (filter.display_name != entry.display_name || entry.uninstall_string.empty())
        continue;
      AddArpProduct(entry.display_name, entry.uninstall_string, filter.add_options, filter.remove_options,
                    entry.current_user);
    }
  });
}

// Takes an entry when its publisher contains a configured company, or when its display name is one
// of a few fixed ones. The fixed names depend on whether the maker is among the companies.
void UNPKGMGR::LoadArpPrograms() {
  const std::vector<std::u16string>& companies = company_names();
  bool maker_configured = false;
  for (const std::u16string& company : companies)
    maker_configured |= company.find(u"ORAMEK") != std::u16string::npos;

  ForEachArpEntry([&](const ArpEntry& entry) {
    if (entry.uninstall_string.empty())
      return;
    // The uninstaller never offers to remove itself.
    if (ContainsNoCase(entry.uninstall_string, u"sweeper.exe") ||
        ContainsNoCase(entry.uninstall_string, u"sweeperVista.exe"))
      return;
    const std::u16string publisher = ToUpper(entry.publisher);
    bool listed = false;
    // The publisher is in upper case and find() respects case, so a company name matches only if
    // it is in upper case too. This looks for a part of the text, not a whole word: "ORAMEK" is
    // found in "Orameksoft".
    for (const std::u16string& company : companies)
      listed |= publisher.find(company) != std::u16string::npos;
    const bool print_utility =
        EqualsNoCase(entry.display_name, u"ZRPrint") || EqualsNoCase(entry.display_name, kSecondPrintUtility);
    listed |= print_utility && maker_configured;
    // The reverse of the print utilities: this name is taken only when the maker is not
    // configured.
    listed |= EqualsNoCase(entry.display_name, u"Ravo Ror Ar") && !maker_configured;
    if (listed)
      AddArpProduct(entry.display_name, entry.uninstall_string, {}, {}, entry.current_user);
  });
}

}  // namespace zr::sweeper
