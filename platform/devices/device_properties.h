// The registry properties of a device node as the device-setup functions name them (SPDRP_*),
// kept under the node's key with the value names Windows uses, and the machine's present devices
// of one enumerator as a device information list would give them.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/base/export.h"
#include "platform/registry/registry.h"

namespace zr {

inline constexpr uint32_t kSpdrpDeviceDesc = 0x00;
inline constexpr uint32_t kSpdrpHardwareId = 0x01;
inline constexpr uint32_t kSpdrpService = 0x04;
inline constexpr uint32_t kSpdrpConfigFlags = 0x0A;
inline constexpr uint32_t kSpdrpMfg = 0x0B;
inline constexpr uint32_t kSpdrpFriendlyName = 0x0C;
inline constexpr uint32_t kSpdrpLocationInformation = 0x0D;

// The value name of a property ("DeviceDesc", "HardwareID", "Service", "ConfigFlags", "Mfg",
// "FriendlyName", "LocationInformation", and those of device_setup.h: "CompatibleIDs", "Class",
// "ClassGUID", "Driver", "ContainerID"); null for a property this stand-in does not keep.
ZR_VISIBLE const char16_t* DevicePropertyValueName(uint32_t property);

// The property's type and bytes as stored (texts UTF-16LE with terminators, ConfigFlags a DWORD).
// ERROR_INVALID_DATA for an unknown property or a value that is not there, as the setup
// functions report a property a node does not have.
ZR_VISIBLE uint32_t GetDeviceRegistryProperty(std::u16string_view instance_id, uint32_t property, RegValue* value);
ZR_VISIBLE uint32_t SetDeviceRegistryProperty(std::u16string_view instance_id, uint32_t property,
                                              const RegValue& value);

// The key path of a node below HKLM ("SYSTEM\CurrentControlSet\Enum\<instance id>").
ZR_VISIBLE std::u16string DeviceNodeKeyPath(std::u16string_view instance_id);

}  // namespace zr
