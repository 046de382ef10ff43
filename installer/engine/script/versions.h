// Versions and dates the package verbs decide by: readers that turn a version or a date found in a
// file into one packed number, the comparison of dotted version texts, and the registry checks for
// installed .NET Framework releases. None of them sends messages or changes the engine's state.
//
// Packed forms (compared as unsigned numbers):
//   date               year << 16 | month << 8 | day
//   four-part version  part1 << 24 | part2 << 16 | ((part3 << 8) + part4) & 0xFFFF
//   INI version        four 16-bit parts, part1 << 48 | part2 << 32 | part3 << 16 | part4, so that
//                      every part counts (1.2.3.4 is below 1.5.3.4)
// Each reader gives 0 when the file cannot be read or holds no version or date.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "installer/common/ini_file.h"
#include "installer/common/qvapi.h"

namespace zr::installer::engine {

inline constexpr uint32_t PackDate(uint32_t year, uint32_t month, uint32_t day) {
  return year << 16 | (month & 0xFF) << 8 | (day & 0xFF);
}

// The date of the last "*VHVersion" line of a printer description file: "[03-15-2012]" or
// "[2012-03-15]".
uint32_t GetVhVersionDate(const QVAPI& api, std::u16string_view path);
// The four-part version of the last "*GPDFileVersion:" line of a GPD file.
uint32_t GetGpdFileVersion(const QVAPI& api, std::u16string_view path);
// The "version" value of a section (empty: "Version") of an INI or INF file; its first field, or
// the second when the first is a date; without the value, the section's first line.
uint64_t GetIniVersion(std::u16string_view path, std::u16string_view section);
// The date in [Version] "Version": "07/01/2015,1.0.0.1" (month/day/year) or "2015-07-01"
// (year-month-day, read by its separators).
uint32_t GetIniDate(std::u16string_view path);
// The same of a file already read.
uint64_t GetIniVersion(INIFILE& ini, std::u16string_view section);
uint32_t GetIniDate(INIFILE& ini);
// The date of an INF's [Version] "DriverVer", read as GetIniDate reads its value.
uint32_t GetInfDriverDate(std::u16string_view inf_path);
// Reads a date text as GetIniDate does (the part before a comma); 0 when it holds none.
uint32_t ParseIniDate(std::u16string_view text);

// 1 when both dotted versions are equal (up to four parts, missing parts 0, empty parts skipped),
// 0 when the second is lower, 2 when it is higher.
int CompareVersion(std::u16string_view first, std::u16string_view second);

// The installed .NET Framework releases, from their setup keys under HKLM.
bool IsDotNet20Installed();
bool IsDotNet30Installed();
bool IsDotNet35Installed();
bool IsDotNet40ClientInstalled();
bool IsDotNet40FullInstalled();
bool IsDotNet45Installed();

}  // namespace zr::installer::engine
