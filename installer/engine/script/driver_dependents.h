// What the file verbs and ExecFiles ask of the installed printer drivers: whether a file is one
// of their dependent files, and adding a file to the dependent files of a printer's driver.
#pragma once

#include <string>
#include <string_view>

namespace zr::installer::engine {

// The printer driver environment of this machine: "Windows x64" on a 64-bit processor, else
// "Windows NT x86".
std::u16string NativePrinterEnvironment();

// True when an installed printer driver of this machine's environment lists a dependent file whose
// file-name part equals `file_name`'s (case ignored). Each dependent file looked at is logged
// ("   DEP File [%s]"), a match too.
bool IsPrinterDriverDependentFile(std::u16string_view file_name);

// Appends the file-name part of `file` to the "Dependent Files" list of the driver that the
// printer `printer` uses, in the driver's Version-3 key of this machine's environment, unless the
// list already holds it (case ignored). A printer that does not open, a driver without the key or
// with a missing or empty list are left alone. True when the list was written.
bool AddToPrinterDriverDependentFiles(std::u16string_view printer, std::u16string_view file);

}  // namespace zr::installer::engine
