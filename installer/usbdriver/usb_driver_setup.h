// usbdrvsetup: installs the USB scanner kernel driver onto the first scanner interface present, or
// removes it, as one number on the command line says. Everything it does is told on the debugger
// output; nothing fails loudly and the exit code is always 0.
#pragma once

#include <cstdint>
#include <string_view>

#include "platform/sysinfo/sysinfo.h"

namespace zr::usbdriver {

// The command line's number: leading blanks and a sign allowed, digits up to the first other
// character; 0 for text that is not a number. Values beyond 32 bits stop at the nearest end.
int32_t ParseCommandNumber(std::string_view command_line);

// The Windows family: 1 Windows 95, 2 Windows 98, 3 Windows ME, 0 other 9x; 0x11 NT 4 and older,
// 0x12 Windows 2000, 0x13 Windows XP, 0x14 version 5.2; 0 for Vista and later. Bit 0x10 marks the
// NT family up to 5.2.
uint32_t GetOsFamily(const SystemInfo& info);
inline constexpr uint32_t kNtFamilyBit = 0x10;

// The operations the number chooses.
void InstallDriver();
void RemoveNtDriver();
void RemoveLegacyDriver();
void ReenumerateRootHubs();

// n > 0 installs (NT 4 to 5.2) or re-enumerates the root hubs (9x, Vista and later); n < 0 removes
// the driver in the NT or the legacy way; 0 does nothing.
void RunUsbDriverSetup(int32_t number, uint32_t os_family);

// Whether one of the present devices carries the hardware id (letter case ignored).
bool IsDevicePresentWithId(const char* hardware_id);

}  // namespace zr::usbdriver
