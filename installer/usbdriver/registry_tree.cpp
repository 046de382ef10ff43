/*
 * Deletes one key with all it holds by calling itself for the subkeys. Every level saves the key's
 * descriptor, loosens it, empties the key and then tries to delete it; the result of that last
 * step decides whether the saved descriptor is written back. A subkey that survives makes the
 * delete of its parent fail, so the restoring runs up the path.
 */
#include "installer/usbdriver/registry_tree.h"

#include <string>
#include <vector>

#include "platform/base/win_error.h"
#include "platform/registry/registry.h"

namespace zr::usbdriver {
namespace {

// Names are gathered before any value is deleted, because deleting moves the later ones down: with
// a, b, c, removing a at index 0 puts c at index 1 and b would be missed.
std::vector<std::u16string> ValueNames(const RegKey& key) {
  std::vector<std::u16string> names;
  std::u16string name;
  for (uint32_t index = 0; key.EnumValue(index, &name) == ERROR_SUCCESS; ++index)
    names.push_back(name);
  return names;
}

}  // namespace

void DeleteRegistryTree(std::u16string_view path) {
  const RegKey machine(RegRoot::kLocalMachine);
  std::u16string original;
  {
    RegKey dac;
    if (machine.Open(path, kKeyWriteDac | kKeyReadControl, &dac) != ERROR_SUCCESS)
      return;
    // An unreadable descriptor is remembered as empty, and then none is put back.
    if (dac.GetSecurity(&original) != ERROR_SUCCESS)
      original.clear();
    dac.SetSecurity(kDeletionSecurity);
  }
  bool deleted = false;
  {
    // A new handle is needed, as the one above keeps the rights it was opened with.
    RegKey key;
    if (machine.Open(path, kKeyAllAccess, &key) == ERROR_SUCCESS) {
      for (const std::u16string& name : SubkeyNames(key))
        DeleteRegistryTree(std::u16string(path) + u"\\" + name);
      for (const std::u16string& name : ValueNames(key))
        key.DeleteValue(name);
    }
  }
  deleted = machine.DeleteKey(path) == ERROR_SUCCESS;
  if (!deleted && !original.empty()) {
    RegKey dac;
    if (machine.Open(path, kKeyWriteDac, &dac) == ERROR_SUCCESS)
      dac.SetSecurity(original);
  }
}

}  // namespace zr::usbdriver
