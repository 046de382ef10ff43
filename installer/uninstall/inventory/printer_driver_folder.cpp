/*
 * Chooses the driver folder by the bitness of the process as well as the machine: x64 only for a
 * 64-bit process on x64 Windows, x86 in every other case.
 */
#include "installer/uninstall/inventory/printer_driver_folder.h"

#include "platform/setupapi/printer_driver_directory.h"
#include "platform/spooler/spooler.h"
#include "platform/sysinfo/sysinfo.h"

namespace zr::sweeper {

std::u16string CallerPrinterDriverFolder() {
  const bool x64 = ReadSystemInfo().architecture == Architecture::kX64 && !ProcessIs32Bit();
  return PrinterDriverDirectory(u"", x64 ? kEnvironmentX64 : kEnvironmentX86);
}

}  // namespace zr::sweeper
