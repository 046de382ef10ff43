// The Windows generation codes of Setup's older copy of the library: an unrecognised version is
// XP's 19, and 32-bit Windows 7 servers and 32-bit Windows 8 and later get codes of their own.
#pragma once

#include <cstdint>

#include "platform/sysinfo/sysinfo.h"

namespace zr::installer {

// The constructor's generation code as Setup's copy computes it.
int32_t SetupOsCode(const SystemInfo& info);
// QVAPI::GetOSVersion of the local computer as Setup's copy computes it.
int SetupGetOSVersion();

}  // namespace zr::installer
