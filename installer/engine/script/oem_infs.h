// The OEM INFs of the Windows inf folder, and the text lists the INF reader fills, as the driver
// verbs read them.
#pragma once

#include <string>
#include <vector>

#include "installer/common/arglist.h"
#include "installer/engine/script/pkg_inst.h"

namespace zr::installer::engine {

// The Windows paths of the files of "<Windows>\<folder>" matching `pattern`, in name order.
std::vector<std::u16string> InfPaths(const PkgInst& inst, std::u16string_view folder,
                                     std::u16string_view pattern);
// "<Windows>\inf\oem*.inf".
inline std::vector<std::u16string> OemInfPaths(const PkgInst& inst) {
  return InfPaths(inst, u"inf", u"oem*.inf");
}

// The texts of a PTRARRAY of NUL-terminated UTF-16 blocks.
std::vector<std::u16string> ListTexts(const PTRARRAY& list);

}  // namespace zr::installer::engine
