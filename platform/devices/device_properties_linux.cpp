/*
 * Maps numeric property codes to registry value names and reads or writes those values under a
 * device node's key. Both accessors first translate the code, then check the instance id, and only
 * then build the path and open the key with just the access they need.
 */
#include "platform/base/win_error.h"
#include "platform/devices/device_properties.h"
#include "platform/devices/device_tree.h"
#include "platform/devices/pnp_registry.h"

namespace zr {
namespace {

struct PropertyName {
  uint32_t property;
  const char16_t* value_name;
};

constexpr PropertyName kPropertyNames[] = {
    {kSpdrpDeviceDesc, u"DeviceDesc"},     {kSpdrpHardwareId, u"HardwareID"},
    {kSpdrpService, u"Service"},           {kSpdrpConfigFlags, u"ConfigFlags"},
    {kSpdrpMfg, u"Mfg"},                   {kSpdrpFriendlyName, u"FriendlyName"},
    {kSpdrpLocationInformation, u"LocationInformation"},
    {0x02, u"CompatibleIDs"},              {0x07, u"Class"},
    {0x08, u"ClassGUID"},                  {0x09, u"Driver"},
    {0x24, u"ContainerID"},
};

}  // namespace

// Linear search, so the table's order doesn't matter; a code missing from it is refused by both
// accessors.
const char16_t* DevicePropertyValueName(uint32_t property) {
  for (const PropertyName& entry : kPropertyNames)
    if (entry.property == property)
      return entry.value_name;
  return nullptr;
}

// Joins the id on unchecked, which is why the accessors below call ValidInstanceId first.
std::u16string DeviceNodeKeyPath(std::u16string_view instance_id) {
  return u"SYSTEM\\CurrentControlSet\\Enum\\" + std::u16string(instance_id);
}

uint32_t GetDeviceRegistryProperty(std::u16string_view instance_id, uint32_t property, RegValue* value) {
  const char16_t* name = DevicePropertyValueName(property);
  if (name == nullptr || value == nullptr || !ValidInstanceId(instance_id))
    return ERROR_INVALID_DATA;
  RegKey node;
  if (RegKey(RegRoot::kLocalMachine).Open(DeviceNodeKeyPath(instance_id), kKeyQueryValue, &node) != ERROR_SUCCESS)
    return ERROR_INVALID_DATA;
  // Each registry failure is folded into ERROR_INVALID_DATA, so a caller can't tell a missing node
  // from a missing value.
  return node.QueryValue(name, value) == ERROR_SUCCESS ? ERROR_SUCCESS : ERROR_INVALID_DATA;
}

// Unlike the getter, this passes the registry's own error codes through. The key is opened, not
// created, and the value's type is stored as given without comparing it with the property.
uint32_t SetDeviceRegistryProperty(std::u16string_view instance_id, uint32_t property, const RegValue& value) {
  const char16_t* name = DevicePropertyValueName(property);
  if (name == nullptr || !ValidInstanceId(instance_id))
    return ERROR_INVALID_PARAMETER;
  RegKey node;
  const uint32_t opened =
      RegKey(RegRoot::kLocalMachine).Open(DeviceNodeKeyPath(instance_id), kKeySetValue, &node);
  if (opened != ERROR_SUCCESS)
    return opened;
  return node.SetValue(name, value.type, value.data.data(), static_cast<uint32_t>(value.data.size()));
}

}  // namespace zr
