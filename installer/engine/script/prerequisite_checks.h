// The .NET Framework and SQL Server checks that VerifyPreqs and VerifyApps share. Both leave their
// findings in the engine's reply fields: m_nReturn (the version found, major << 16 | minor),
// m_nHandled (1 found), m_wszResult (the check's name) and one report row.
#pragma once

#include <string>

#include "installer/engine/script/pkg_inst.h"

namespace zr::installer::engine {

// Characters of a report row: 259, the .NET row of VerifyPreqs 519.
inline constexpr size_t kReportRowChars = 259;
inline constexpr size_t kDotNetRowChars = 519;

// What VerifyPreqs passes on into the .NET row; VerifyApps passes none and gets the short row.
struct PrerequisiteLink {
  std::u16string link, link_name, allow_to_install;
};

// Version "4.5", "4.0" (type "full" or none, or "client"), "3.5", "3.0" or "2.0". True when found.
bool CheckDotNet(PkgInst& inst, const std::u16string& name, const std::u16string& version,
                 const std::u16string& type, const PrerequisiteLink* link);

// The highest version of the SQL Server instances (both registry views on a 64-bit machine),
// optionally only the named instance and edition; a minimum version that the highest does not
// reach clears m_nHandled. True when a version was found.
bool CheckSqlServer(PkgInst& inst, const std::u16string& name, const std::u16string& minimum,
                    const std::u16string& instance, const std::u16string& edition);

// "%d %d \"%s\"" with m_nHandled, m_nReturn and the name.
std::u16string ShortReportRow(const PkgInst& inst, const std::u16string& name);

}  // namespace zr::installer::engine
