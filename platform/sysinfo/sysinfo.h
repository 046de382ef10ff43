// System information of a machine root: the Windows version, the processor architecture, the
// region, the time-zone bias and the languages. The values live in the machine's registry, where
// Windows keeps them, so a test sets up "Windows 10 x64 in Japan" or "Windows 7 x86" once per root
// and every process on that root, or reading it as a remote computer, sees the same machine.
// Values that were never written read as the defaults below (Windows 10 x64, United States).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/base/export.h"

namespace zr {

// Processor architectures, numbered as Windows numbers them (PROCESSOR_ARCHITECTURE_*).
enum class Architecture : uint16_t {
  kX86 = 0,
  kIa64 = 6,
  kX64 = 9,
};

inline constexpr uint32_t kPlatformWin9x = 1;  // VER_PLATFORM_WIN32_WINDOWS
inline constexpr uint32_t kPlatformNt = 2;     // VER_PLATFORM_WIN32_NT

struct ZR_VISIBLE SystemInfo {
  uint32_t major = 10;
  uint32_t minor = 0;
  uint32_t build = 19045;
  uint32_t platform_id = kPlatformNt;
  bool server = false;
  uint16_t suite_mask = 0x0100;  // VER_SUITE_* bits; 0x40 marks an embedded edition
  std::u16string service_pack;   // "Service Pack 1", empty when none
  std::u16string product_name = u"Windows 10 Pro";
  Architecture architecture = Architecture::kX64;
  uint32_t geo_id = 244;       // GEOID of the user's region (244 United States, 122 Japan)
  int32_t time_zone_bias = 0;  // minutes; UTC = local time + bias (Japan -540)
  uint16_t system_language = 0x0409;
  uint16_t user_language = 0x0409;
  uint32_t measurement_system = 1;  // the user's locale: 0 metric, 1 US (iMeasure)
  uint32_t ansi_code_page = 1252;

  // Common machines for tests; change the region fields afterwards as needed.
  static SystemInfo Windows10x64();
  static SystemInfo Windows7x86();
  static SystemInfo Windows7x64();
  static SystemInfo WindowsXpX86();
  static SystemInfo Windows98();
  // Moves the machine to Japan: geo id 122, bias -540, Japanese languages, code page 932.
  SystemInfo& InJapan();
};

// The system information of a computer ("" or this computer's name: the local machine root).
// Unreadable values keep their defaults.
ZR_VISIBLE SystemInfo ReadSystemInfo(std::u16string_view computer = u"");
// Writes the information into the computer's registry; a Windows error number.
ZR_VISIBLE uint32_t WriteSystemInfo(const SystemInfo& info, std::u16string_view computer = u"");

// The calling program's own build: the installer programs are 32-bit programs on Windows and say
// so at start, which puts them under WOW64 on a 64-bit machine (registry view, IsWow64Process).
ZR_VISIBLE void SetProcessIs32Bit(bool is_32_bit);
ZR_VISIBLE bool ProcessIs32Bit();
// True for a 32-bit process on a 64-bit local machine.
ZR_VISIBLE bool IsWow64Process();

}  // namespace zr
