/*
 * Finds who still uses a driver by asking the spooler at the time of the call, so the answer
 * changes as printers are removed. The yes-or-no question is answered from the same list of names,
 * local printers first, then connections.
 */
#include "installer/uninstall/removal/printer_objects.h"

#include "installer/common/debug_log.h"
#include "platform/base/win_error.h"
#include "platform/spooler/printers.h"
#include "platform/text/text.h"

namespace zr::sweeper {

std::vector<std::u16string> PrintersUsingDriver(std::u16string_view driver_name) {
  std::vector<std::u16string> names;
  std::vector<PrinterInfo2> printers;
  if (EnumPrinterRecords(u"", &printers) == ERROR_SUCCESS)
    for (const PrinterInfo2& printer : printers)
      if (EqualsNoCase(printer.driver_name, driver_name)) names.push_back(printer.printer_name);
  for (const std::u16string& connection : EnumPrinterConnectionNames()) {
    PrinterHandle handle;
    PrinterInfo2 info;
    // A connection that cannot be opened or queried is passed over, as its driver is unknown.
    if (PrinterHandle::Open(connection, 0, &handle) == ERROR_SUCCESS && handle.GetInfo2(&info) == ERROR_SUCCESS &&
        EqualsNoCase(info.driver_name, driver_name))
      names.push_back(connection);
  }
  return names;
}

int IsAnyPrinterObjectExist(std::u16string_view driver_name) {
  const std::vector<std::u16string> users = PrintersUsingDriver(driver_name);
  installer::DebugLogW(u"IsAnyPrinterObjectExist = [%s]\n", users.empty() ? u"" : users.front().c_str());
  return users.empty() ? 0 : 1;
}

}  // namespace zr::sweeper
