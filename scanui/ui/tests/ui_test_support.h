// What the tests of the settings pages, binders, profiles and preview share: a fresh machine
// root with the list schema where the user interface looks for it, the per-user folder, a
// resource library with the strings the tests read, and capability records made in memory.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "platform/image/image.h"
#include "platform/resource/resource_bundle.h"
#include "scanui/profiles/capability_builder.h"
#include "scanui/profiles/include/acqpanel_records.h"
#include "scanui/ui/profile_entry.h"
#include "testing/machine_root/fresh_machine_root.h"

namespace oramektwain::testing {

// The per-user folder of the interface ("...\PELLORY\ZR_TWAIN\").
std::u16string UserFolder();

class UiMachine {
 public:
  UiMachine();
  ~UiMachine();
  const zr::testing::FreshMachineRoot& root() const { return root_; }
  // The resource library "C:\...\Resource.dll" whose strings are "S<number>" for every number the
  // interface uses, except 111 (the default profile's shown name) which reads "Standard ‹Ω›".
  zr::ResourceModule module() const { return module_; }
  // Writes "RegList.ini" [Setting] DefaultUse (nothing for an empty value).
  void SetDefaultUse(const std::u16string& value) const;

 private:
  zr::testing::FreshMachineRoot root_;
  zr::ResourceModule module_ = 0;
};

// The text a test resource library holds for a string number.
std::u16string TestString(uint32_t id);

// One table of a capability record: its codes, and per code the conflicts (setting, code).
struct TableSpec {
  int setting;
  std::vector<int32_t> codes;
  std::vector<std::pair<int32_t, std::pair<int, int32_t>>> conflicts;  // code -> (other setting, code)
};
// A capability record with the given tables; the other tables are empty.
DeviceCapability* MakeCapability(std::initializer_list<TableSpec> tables, std::vector<int32_t> reverse_image = {1, 2});
// A capability that offers everything the pages show (A3 included).
DeviceCapability* FullCapability();

// A settings record in the middle of every range.
ScanConfig MiddleSettings();
// An entry named `name` with the settings of MiddleSettings.
ProfileEntry NamedEntry(const std::u16string& name, const std::u16string& detail = u"");

// A page whose every pixel tells where it is: blue follows x, green follows y, red is `red`.
zr::Image GradientPage(int width, int height, uint8_t red = 0xC0);

}  // namespace oramektwain::testing
