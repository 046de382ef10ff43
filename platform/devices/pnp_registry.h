// Registry helpers the device setup stand-ins share. Internal to the platform library.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "platform/registry/registry.h"

namespace zr {

// "<enumerator>\<device>\<instance>", three non-empty parts.
bool ValidInstanceId(std::u16string_view id);

// HKLM of a computer named "\\name" or "name" (empty: this one), reached directly as the device
// manager reaches it. ERROR_BAD_NETPATH for an unknown computer.
uint32_t MachineLocalMachineKey(std::u16string_view machine, RegKey* out);

// "SYSTEM\CurrentControlSet\Control\Class\<class GUID>\<nnnn>" from a node's "Driver" value.
std::u16string DriverKeyPath(std::u16string_view driver);

// Instance ids of every node (present ones only when asked), in the tree's order.
std::vector<std::u16string> ListDeviceNodes(const RegKey& hklm, bool present_only);

// A DWORD a test armed under HKLM\SOFTWARE\ZrPlatform\Armed\<module>, 0 when none.
uint32_t ArmedSetting(const RegKey& hklm, std::u16string_view module, std::u16string_view name);

}  // namespace zr
