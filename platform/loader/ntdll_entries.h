// What "ntdll.dll" offers by name: RtlGetVersion, which reports the machine root's Windows version
// (from the system information) whatever compatibility the caller runs under.
#pragma once

#include <cstdint>

namespace zr {

// RTL_OSVERSIONINFOW (276 bytes) and, when the size says so, RTL_OSVERSIONINFOEXW (284 bytes).
struct OsVersionInfo {
  uint32_t size = sizeof(OsVersionInfo);
  uint32_t major = 0;
  uint32_t minor = 0;
  uint32_t build = 0;
  uint32_t platform_id = 0;
  char16_t service_pack[128] = {};
};
static_assert(sizeof(OsVersionInfo) == 276);

struct OsVersionInfoEx {
  OsVersionInfo basic{sizeof(OsVersionInfoEx)};
  uint16_t service_pack_major = 0;
  uint16_t service_pack_minor = 0;
  uint16_t suite_mask = 0;
  uint8_t product_type = 0;  // 1 workstation, 3 server
  uint8_t reserved = 0;
};
static_assert(sizeof(OsVersionInfoEx) == 284);

inline constexpr int32_t kStatusSuccess = 0;
inline constexpr int32_t kStatusInvalidParameter = static_cast<int32_t>(0xC000000D);

// NTSTATUS RtlGetVersion(RTL_OSVERSIONINFOW*): kStatusInvalidParameter for a null record or a
// size that is neither record's.
using RtlGetVersionFunction = int32_t (*)(OsVersionInfo* info);

}  // namespace zr
