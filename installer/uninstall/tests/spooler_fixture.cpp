/*
 * Seeds the machine root's spooler with a driver, a port and a printer bound to both. The printer
 * record refers to the other two by name, so the same strings go into all three.
 */
#include "installer/uninstall/tests/spooler_fixture.h"

#include <gtest/gtest.h>

#include "platform/registry/registry.h"
#include "platform/spooler/printers.h"
#include "platform/spooler/spooler.h"

namespace zr::sweeper::testing {

void AddDriverAndPrinter(std::u16string_view driver_name, std::u16string_view maker, std::u16string_view printer,
                         std::u16string_view port, std::u16string_view environment) {
  PrinterDriver driver;
  driver.name = driver_name;
  driver.environment = environment;
  // The exact text "Windows x64" picks the x64 folder; anything else, such as "Windows NT x86",
  // gets W32X86.
  driver.driver_path = environment == u"Windows x64" ? u"C:\\Windows\\System32\\spool\\drivers\\x64\\3\\drv.dll"
                                                     : u"C:\\Windows\\System32\\spool\\drivers\\W32X86\\3\\drv.dll";
  driver.manufacturer = maker;
  // A failure here returns from this helper only: port and printer stay unmade, yet the calling
  // test runs on.
  ASSERT_EQ(AddPrinterDriverRecord(u"", driver), 0u);
  RegKey ports;
  RegKey(RegRoot::kLocalMachine).Create(u"SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion\\Ports", kKeyAllAccess, &ports);
  ports.SetString(port, u"");
  PrinterInfo2 info;
  info.printer_name = printer;
  info.driver_name = driver_name;
  info.port_name = port;
  info.print_processor = u"winprint";
  info.datatype = u"RAW";
  ASSERT_EQ(AddPrinterRecord(u"", info), 0u);
}

}  // namespace zr::sweeper::testing
