// The version of an installed printer driver read from its files, by the kind of its data file.
#pragma once

#include <cstdint>
#include <string>

#include "installer/common/qvapi.h"
#include "platform/spooler/spooler.h"

namespace zr::installer::engine {

// ".MDX" or ".XML": the configuration file's file version (text: its product version); ".PPD":
// the PPD's version; ".GPD": the GPD's. Later kinds in this order win when a name has several.
// The high part; the low part and the text (may stay empty) through the outputs. 0 and 0 for
// another kind.
uint32_t DriverFilesVersion(const QVAPI& api, const PrinterDriver& driver, uint32_t* low, std::u16string* text);

}  // namespace zr::installer::engine
