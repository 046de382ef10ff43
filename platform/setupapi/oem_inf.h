// Third-party INF files of the machine: their class, their copies in the Windows INF folder
// ("C:\Windows\inf\oem<n>.inf") and their staged packages in the driver store.
//
// The driver store location of an OEM INF is kept in the registry, where the driver database
// keeps it: HKLM\SYSTEM\DriverDatabase\DriverInfFiles\<oem name>, default value = the stored INF.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/base/export.h"

namespace zr {

// The INF's [Version] "ClassGUID" and "Class". ERROR_FILE_NOT_FOUND without the file,
// ERROR_INVALID_CLASS (0xE0000206) when it names neither; a missing GUID is looked up by the class
// name under Control\Class.
ZR_VISIBLE uint32_t SetupGetINFClass(std::u16string_view inf_path, std::u16string* class_guid,
                                     std::u16string* class_name);

// Stages the package in the driver store and copies the INF into the Windows INF folder as the
// next free "oem<n>.inf", or finds the copy that holds the same bytes. The copy's path (and its
// bare name) through the outputs; `made` (when given) tells whether this call made the copy, which
// an install that fails later takes back, rather than finding one an earlier install made.
ZR_VISIBLE uint32_t SetupCopyOEMInf(std::u16string_view inf_path, std::u16string* oem_path,
                                    std::u16string* oem_name = nullptr, bool* made = nullptr);

// The staged INF of an OEM INF (a path or a bare "oem<n>.inf"); ERROR_NOT_FOUND when the store
// has no package for it.
ZR_VISIBLE uint32_t SetupGetInfDriverStoreLocation(std::u16string_view oem_inf, std::u16string* stored_inf);

inline constexpr uint32_t SUOI_FORCEDELETE = 0x1;
inline constexpr uint32_t ERROR_INF_IN_USE_BY_DEVICES = 0xE000023D;

// Removes an OEM INF and its driver store package (what "pnputil -d" does). Without
// SUOI_FORCEDELETE a driver key of a device naming it refuses (ERROR_INF_IN_USE_BY_DEVICES).
// ERROR_FILE_NOT_FOUND for an unknown INF; ERROR_INVALID_NAME for a name that is not a bare
// "oem<n>.inf".
ZR_VISIBLE uint32_t SetupUninstallOEMInf(std::u16string_view oem_name, uint32_t flags);

}  // namespace zr
