// Printers of a maker on the machine root's spooler, for the uninstaller's process tests (kept
// apart from the window headers, which name some constants as the spooler's do).
#pragma once

#include <string_view>

namespace zr::sweeper::testing {

// A driver of `maker` (for `environment`) with one printer on a port of its own.
void AddDriverAndPrinter(std::u16string_view driver_name, std::u16string_view maker, std::u16string_view printer,
                         std::u16string_view port, std::u16string_view environment = u"Windows x64");

}  // namespace zr::sweeper::testing
