// The print spooler's printer driver folder (GetPrinterDriverDirectory, level 1), which the setup
// code asks for before the spooler stand-in exists: "<System32>\spool\drivers\W32X86" for
// "Windows NT x86" and "...\x64" for "Windows x64" locally; "\\<server>\print$\W32X86" (or "x64")
// for a server.
#pragma once

#include <string>
#include <string_view>

#include "platform/base/export.h"

namespace zr {

ZR_VISIBLE std::u16string PrinterDriverDirectory(std::u16string_view server, std::u16string_view environment);

}  // namespace zr
