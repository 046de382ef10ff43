// Removal: the NT way (the driver's copied OEM INFs, their class keys, the driver file, its device,
// interface and service keys) and the legacy way (the INF copies, the device keys of the old
// enumerator layout and the legacy class keys).
#include <string>
#include <vector>

#include "installer/usbdriver/registry_tree.h"
#include "installer/usbdriver/usb_driver_setup.h"
#include "installer/usbdriver/usb_driver_tables.h"
#include "platform/base/win_error.h"
#include "platform/file/file_attributes.h"
#include "platform/file/file_ops.h"
#include "platform/machine/windows_path.h"
#include "platform/profile/profile.h"
#include "platform/registry/registry.h"
#include "platform/text/text.h"

namespace zr::usbdriver {
namespace {

constexpr size_t kProfileTextUnits = 260;

std::u16string WindowsFolder() {
  return KnownFolderPath(KnownFolder::kWindows);
}

// Deletes every subkey of `parent` whose InfPath names `inf` (letter case ignored).
void DeleteClassKeysOf(std::u16string_view parent, std::u16string_view inf) {
  RegKey key;
  if (RegKey(RegRoot::kLocalMachine).Open(parent, kKeyRead, &key) != ERROR_SUCCESS)
    return;
  std::vector<std::u16string> matching;
  std::u16string name;
  for (uint32_t index = 0; key.EnumKey(index, &name) == ERROR_SUCCESS; ++index) {
    RegKey subkey;
    std::u16string inf_path;
    if (key.Open(name, kKeyQueryValue, &subkey) == ERROR_SUCCESS &&
        subkey.GetString(u"InfPath", &inf_path) == 0 && EqualsNoCase(inf_path, inf))
      matching.push_back(name);
  }
  for (const std::u16string& subkey : matching)
    DeleteRegistryTree(std::u16string(parent) + u"\\" + subkey);
}

// "oem3.inf" -> "oem3.pnf": the first letter of the extension becomes 'p'.
std::u16string CompiledInfName(std::u16string name) {
  const size_t dot = name.find_last_of(u'.');
  if (dot != std::u16string::npos && dot + 1 < name.size())
    name[dot + 1] = u'p';
  return name;
}

}  // namespace

void RemoveNtDriver() {
  const std::u16string windows = WindowsFolder();
  const std::u16string inf_folder = windows + u"\\inf\\";
  std::vector<FoundFile> infs;
  FindFiles(windows + kOemInfPattern, &infs);
  for (const FoundFile& inf : infs) {
    // An offline file would be recalled from remote storage just to be read: it is skipped.
    if (inf.attributes & (FILE_ATTRIBUTE_OFFLINE | FILE_ATTRIBUTE_DIRECTORY))
      continue;
    std::u16string description = ReadProfileString(inf_folder + inf.name, u"Strings", u"DeviceDesc");
    if (description.size() > kProfileTextUnits - 1)
      description.resize(kProfileTextUnits - 1);
    if (!EqualsNoCase(description, kInfMarker))
      continue;
    DeleteClassKeysOf(kImageClassKey, inf.name);
    DeleteFileAt(inf_folder + inf.name);
    DeleteFileAt(inf_folder + CompiledInfName(inf.name));
  }
  DeleteFileAt(windows + kDriverFile);
  DeleteRegistryTree(kInterfaceClassKey);
  for (const char16_t* key : kDeviceKeys)
    DeleteRegistryTree(key);
  DeleteRegistryTree(kServiceKey);
}

void RemoveLegacyDriver() {
  const std::u16string windows = WindowsFolder();
  DeleteFileAt(windows + kLegacyInf);
  DeleteFileAt(windows + kLegacyPnf);
  DeleteFileAt(windows + kDriverFile);
  for (const char16_t* key : kShortDeviceKeys)
    DeleteRegistryTree(key);
  DeleteClassKeysOf(kLegacyClassKey, kLegacyInfName);
  DeleteRegistryTree(kInterfaceClassKey);
}

}  // namespace zr::usbdriver
