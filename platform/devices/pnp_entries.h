// The entries of the built-in modules "setupapi.dll", "cfgmgr32.dll" and "newdev.dll" that programs
// bind by name through the module loader (device lists, the device tree walk, re-enumeration and
// the driver updater), with the C shapes they are called through.
//
// Tests arm and read them per machine root:
//   HKLM\SOFTWARE\ZrPlatform\Armed\newdev\ByHardwareId   DWORD value named by a hardware id: an
//                                                        update for that id fails with that error
//   HKLM\SOFTWARE\ZrPlatform\Recorded\cfgmgr32           REG_MULTI_SZ "Reenumerated": each node
//                                                        re-enumerated, in order
// and hide a whole module or one entry with HideSystemEntry (system_modules.h).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/base/export.h"

namespace zr {

// ---- setupapi -------------------------------------------------------------------------------

using DeviceInfoSet = void*;  // HDEVINFO; (void*)-1 when it could not be made

// SP_DEVINFO_DATA.
struct SpDevInfoData {
  uint32_t size = sizeof(SpDevInfoData);
  uint8_t class_guid[16] = {};
  uint32_t dev_inst = 0;
  uintptr_t reserved = 0;
};

using SetupDiGetClassDevsAFunction = DeviceInfoSet (*)(const void* class_guid, const char* enumerator,
                                                       uint64_t window, uint32_t flags);
using SetupDiGetClassDevsWFunction = DeviceInfoSet (*)(const void* class_guid, const char16_t* enumerator,
                                                       uint64_t window, uint32_t flags);
using SetupDiEnumDeviceInfoFunction = int32_t (*)(DeviceInfoSet set, uint32_t index, SpDevInfoData* data);
// Texts come back in the ANSI code page (A) or UTF-16 (W), each with its terminator.
using SetupDiGetDeviceRegistryPropertyFunction = int32_t (*)(DeviceInfoSet set, SpDevInfoData* data,
                                                             uint32_t property, uint32_t* type,
                                                             uint8_t* buffer, uint32_t size,
                                                             uint32_t* required);
using SetupDiDestroyDeviceInfoListFunction = int32_t (*)(DeviceInfoSet set);

// ---- cfgmgr32 -------------------------------------------------------------------------------

using DevInst = uint32_t;

inline constexpr uint32_t CR_SUCCESS = 0x00;
inline constexpr uint32_t CR_INVALID_POINTER = 0x03;
inline constexpr uint32_t CR_INVALID_DEVNODE = 0x05;
inline constexpr uint32_t CR_NO_SUCH_DEVNODE = 0x0D;
inline constexpr uint32_t CR_REGISTRY_ERROR = 0x14;
inline constexpr uint32_t CR_BUFFER_SMALL = 0x1A;
inline constexpr uint32_t CM_LOCATE_DEVNODE_NORMAL = 0x0;
inline constexpr uint32_t CM_REENUMERATE_SYNCHRONOUS = 0x1;

// The root of the device tree; nodes that name no present parent hang below it.
inline constexpr char16_t kDeviceTreeRoot[] = u"HTREE\\ROOT\\0";

using CmLocateDevNodeAFunction = uint32_t (*)(DevInst* node, const char* device_id, uint32_t flags);
using CmGetDeviceIdAFunction = uint32_t (*)(DevInst node, char* buffer, uint32_t length, uint32_t flags);
using CmGetRelativeFunction = uint32_t (*)(DevInst* relative, DevInst node,
                                           uint32_t flags);  // child, sibling
using CmReenumerateDevNodeFunction = uint32_t (*)(DevInst node, uint32_t flags);

// The nodes re-enumerated on this machine root, in order.
ZR_VISIBLE std::vector<std::u16string> RecordedReenumerations();

// ---- newdev ---------------------------------------------------------------------------------

// TRUE (1) or FALSE (0) with the last error set; `reboot` may be null.
using UpdateDriverForPlugAndPlayDevicesAFunction = int32_t (*)(uint64_t window, const char* hardware_id,
                                                               const char* inf_path, uint32_t flags,
                                                               int32_t* reboot);
using UpdateDriverForPlugAndPlayDevicesWFunction = int32_t (*)(uint64_t window, const char16_t* hardware_id,
                                                               const char16_t* inf_path, uint32_t flags,
                                                               int32_t* reboot);

// Arms (error != 0) or clears the result of updates for one hardware id on this machine root.
ZR_VISIBLE uint32_t ArmDriverUpdateResult(std::u16string_view hardware_id, uint32_t error);

}  // namespace zr
