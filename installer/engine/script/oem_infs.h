// The OEM INFs of the Windows inf folder, and the text lists the INF reader fills, as the driver
// verbs read them.
#pragma once

#include <string>
#include <vector>

#include "installer/common/arglist.h"
#include "installer/engine/script/pkg_inst.h"

namespace zr::installer::engine {

// The Windows paths of "<Windows>\inf\oem*.inf", in name order.
std::vector<std::u16string> OemInfPaths(const PkgInst& inst);

// The texts of a PTRARRAY of NUL-terminated UTF-16 blocks.
std::vector<std::u16string> ListTexts(const PTRARRAY& list);

}  // namespace zr::installer::engine
