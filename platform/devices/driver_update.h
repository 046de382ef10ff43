// The driver updater of newdev: installs a driver from an INF onto every present device that has
// the hardware id (among its hardware or compatible ids).
//
// The INF's models (by [Manufacturer], decorated "NT<arch>" for this computer, else "NT", else
// plain) must list the id; the package is staged in the driver store and copied as an OEM INF;
// the install section (same decorations) copies its CopyFiles into their DestinationDirs, writes
// its AddReg "HKR" lines into the driver key and names its AddService as the device's service.
// Each device gets a driver key of its class (InfPath, InfSection, DriverDesc, DriverVersion,
// DriverDate, ProviderName, MatchingDeviceId) and its "Driver", "Class", "ClassGUID",
// "DeviceDesc", "Mfg" and "Service" values, its "ConfigFlags" cleared.
//
// Faults armed by tests, per machine root, under HKLM\SOFTWARE\ZrPlatform\Armed\newdev:
// DWORD "UpdateDriverForPlugAndPlayDevices" (each call fails with that error and changes nothing;
// "UpdateDriverForPlugAndPlayDevices.Unforced" only calls without INSTALLFLAG_FORCE) and DWORD
// "RebootRequired" (a successful update asks for a restart).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/base/export.h"

namespace zr {

inline constexpr uint32_t INSTALLFLAG_FORCE = 0x1;
inline constexpr uint32_t INSTALLFLAG_READONLY = 0x2;
inline constexpr uint32_t INSTALLFLAG_NONINTERACTIVE = 0x4;

// A Windows error number (also left as the last error):
//   ERROR_FILE_NOT_FOUND       the INF is not there (or not an INF: its Setup API error)
//   ERROR_INVALID_FLAGS        flags beyond the three above
//   ERROR_NO_SUCH_DEVINST      no present device has the id
//   ERROR_NO_COMPAT_DRIVERS    the INF does not list the id
//   ERROR_NO_MORE_ITEMS        every device already has this driver or a newer one (no FORCE)
// `reboot` (may be null) tells whether the new driver waits for a restart. `window` is the
// caller's window for any dialog; none is shown.
ZR_VISIBLE uint32_t UpdateDriverForPlugAndPlayDevices(uintptr_t window, std::u16string_view hardware_id,
                                                      std::u16string_view inf_path, uint32_t flags, bool* reboot);

// The files the updater's install of `install_section` (decorated, as the driver key's "InfSection"
// records it) writes from the INF at `inf_path`, as full paths: the section's own CopyFiles, each into
// its DestinationDirs folder, read exactly as the install reads them (no Needs, no Include; entries
// the install skips left out). Empty when the INF does not open.
ZR_VISIBLE std::vector<std::u16string> DriverSectionFiles(std::u16string_view inf_path,
                                                          std::u16string_view install_section);

class DeviceInfoList;

// DiUninstallDevice: removes the device of the list with its driver key (as the class installer's
// removal does); `reboot` (may be null) tells whether a restart is needed. A Windows error.
// Armed like the updater: "DiUninstallDevice" = an error to fail with.
ZR_VISIBLE uint32_t DiUninstallDevice(uintptr_t window, DeviceInfoList* list, size_t index, uint32_t flags,
                                      bool* reboot);

}  // namespace zr
