// The printer driver folder as the running program sees it (GetPrinterDriverDirectory of the local
// machine without an environment): a 32-bit program gets the x86 folder, also on 64-bit Windows.
#pragma once

#include <string>

namespace zr::sweeper {

std::u16string CallerPrinterDriverFolder();

}  // namespace zr::sweeper
