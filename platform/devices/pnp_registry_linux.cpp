/*
 * Holds the registry lookups that other device code builds on: checking instance ids, finding a
 * computer's HKLM, walking the device nodes and reading armed settings. The walk and the settings
 * take the HKLM key as a parameter, so a key from MachineLocalMachineKey can point them at another
 * computer. They report no errors: a key that can't be opened shows up as missing entries or as 0.
 */
#include "platform/devices/pnp_registry.h"

#include <exception>

#include "platform/base/win_error.h"
#include "platform/devices/device_tree.h"
#include "platform/machine/machine_root.h"
#include "platform/registry/registry_internal.h"

namespace zr {
namespace {

constexpr char16_t kEnumKey[] = u"SYSTEM\\CurrentControlSet\\Enum";

}  // namespace

bool ValidInstanceId(std::u16string_view id) {
  size_t parts = 1;
  for (char16_t c : id)
    parts += c == u'\\';
  // Two separators make three parts, as in "ROOT\NET\0000"; the other tests reject empty parts,
  // such as the middle one of "ROOT\\0000", which also counts as three.
  return parts == 3 && !id.empty() && id.front() != u'\\' && id.back() != u'\\' &&
         id.find(u"\\\\") == std::u16string_view::npos;
}

uint32_t MachineLocalMachineKey(std::u16string_view machine, RegKey* out) {
  std::u16string_view bare = machine;
  // Strips however many leading backslashes there are, so a name made of nothing else means this
  // computer.
  while (!bare.empty() && bare.front() == u'\\')
    bare.remove_prefix(1);
  if (bare.empty()) {
    *out = RegKey(RegRoot::kLocalMachine);
    return ERROR_SUCCESS;
  }
  const auto root = MachineRootOf(bare);
  if (!root)
    return ERROR_BAD_NETPATH;
  try {
    *out = MachineRegistryKey(*root, RegRoot::kLocalMachine);
  } catch (const std::exception&) {
    return ERROR_BAD_NETPATH;
  }
  return ERROR_SUCCESS;
}

std::u16string DriverKeyPath(std::u16string_view driver) {
  return u"SYSTEM\\CurrentControlSet\\Control\\Class\\" + std::u16string(driver);
}

std::vector<std::u16string> ListDeviceNodes(const RegKey& hklm, bool present_only) {
  std::vector<std::u16string> ids;
  RegKey enum_key;
  if (hklm.Open(kEnumKey, kKeyRead, &enum_key) != ERROR_SUCCESS)
    return ids;
  for (const std::u16string& bus : SubkeyNames(enum_key)) {
    RegKey bus_key;
    // A key may vanish between listing and opening, so a failed open skips that branch and the
    // walk goes on.
    if (enum_key.Open(bus, kKeyRead, &bus_key) != ERROR_SUCCESS)
      continue;
    for (const std::u16string& device : SubkeyNames(bus_key)) {
      RegKey device_key;
      if (bus_key.Open(device, kKeyRead, &device_key) != ERROR_SUCCESS)
        continue;
      for (const std::u16string& instance : SubkeyNames(device_key)) {
        RegKey node;
        if (device_key.Open(instance, kKeyRead, &node) != ERROR_SUCCESS)
          continue;
        if (present_only && !IsDeviceNodeKeyPresent(node))
          continue;
        // Rebuilds the id from the three key names, in the form NodePath and ValidInstanceId
        // expect.
        ids.push_back(bus + u"\\" + device + u"\\" + instance);
      }
    }
  }
  return ids;
}

uint32_t ArmedSetting(const RegKey& hklm, std::u16string_view module, std::u16string_view name) {
  RegKey armed;
  uint32_t value = 0;
  if (hklm.Open(u"SOFTWARE\\ZrPlatform\\Armed\\" + std::u16string(module), kKeyQueryValue, &armed) == ERROR_SUCCESS)
    armed.GetDword(name, &value);
  return value;
}

}  // namespace zr
