// VerifyDriver: the report of which installed printer and image drivers are older than the
// package's, and the INF version number it compares by.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "installer/engine/script/pkg_inst.h"

namespace zr::installer::engine {

// The version of an INF: [Version] "Version" field 2, else "DriverVer" field 2 (the part after
// the date). As a number its four parts packed 16 bits each, first part highest, so that every
// part counts; 0 for an INF without a version or one that does not open. `text` (may be null)
// gets "%d.%d.%d.%d" when the INF has a version.
uint64_t GetInfDriverVersion(std::u16string_view inf_path, std::u16string* text);

// Runs every CompareVersion line of the section: 0 none of the package's drivers is installed,
// 1 installed and up to date, 2 at least one needs the update.
int ProcessSectionVerifyDriver(PkgInst& inst, const std::u16string& section);

}  // namespace zr::installer::engine
