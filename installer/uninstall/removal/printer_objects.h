// Printers that still use a printer driver: local printers and the user's printer connections.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace zr::sweeper {

// The names of the local printers and printer connections whose driver is `driver_name` (compared
// without regard to case).
std::vector<std::u16string> PrintersUsingDriver(std::u16string_view driver_name);

// 1 when a local printer or printer connection uses a driver of that name, else 0.
int IsAnyPrinterObjectExist(std::u16string_view driver_name);

}  // namespace zr::sweeper
