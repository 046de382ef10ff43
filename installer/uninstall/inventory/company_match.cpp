// Which printer drivers and printers belong to the configured companies.
#include "installer/common/arglist.h"
#include "installer/common/debug_log.h"
#include "installer/uninstall/inventory/spooler_reading.h"
#include "installer/uninstall/inventory/unpkgmgr.h"
#include "platform/spooler/printers.h"
#include "platform/text/text.h"

namespace zr::sweeper {

using namespace zr::installer;
namespace {

// With no companies the answer is false, so an empty configuration claims nothing by its words.
bool AnyCompanyWord(std::u16string_view text, const std::vector<std::u16string>& companies) {
  for (const std::u16string& company : companies) {
    if (UNPKGMGR::HasWord(text, company))
      return true;
  }
  return false;
}

}  // namespace

// Asks the cheapest evidence first: the manufacturer, then the driver name, then the INF files. A
// manufacturer that is present decides alone: a driver called "Oramek X" whose manufacturer is
// "Other" is turned down when only Oramek is configured.
bool IsCorrectCompany(const zr::PrinterDriver& driver, const std::vector<std::u16string>& companies,
                      PrinterInfIndex* infs) {
  if (!driver.manufacturer.empty()) {
    if (AnyCompanyWord(driver.manufacturer, companies)) {
      DebugLogW(u"Found Correct Manufacturer\n");
      return true;
    }
    DebugLogW(u"Manufacturer exist, but cannot found the correct manf, then no search should continue\n");
    return false;
  }
  if (AnyCompanyWord(driver.name, companies)) {
    DebugLogW(u"Found Correct Manufacturer in Driver Name\n");
    return true;
  }
  // Without a company or a driver name there is nothing to look up, so the INF search is not
  // started.
  if (companies.empty() || driver.name.empty())
    return false;
  // Stands in when the caller passes no index; it lasts for this call only, so nothing it learns
  // is kept for the next driver.
  PrinterInfIndex own;
  const std::u16string inf = (infs ? infs : &own)->FindCompanyInf(driver.name, companies);
  if (inf.empty())
    return false;
  DebugLogW(u"    Found Inf [%s]\n", inf.c_str());
  return true;
}

// Both the manufacturer and the name must match, ignoring case; a printer whose driver cannot be
// read gives false.
bool IsMicrosoftEnhancedPointAndPrint(const std::u16string& printer) {
  zr::PrinterDriver driver;
  return ReadPrinterDriver(printer, &driver) && EqualsNoCase(driver.manufacturer, u"microsoft") &&
         EqualsNoCase(driver.name, u"microsoft enhanced point and print driver");
}

bool UNPKGMGR::IsPrinterOfCompany(const std::u16string& printer) {
  zr::PrinterDriver driver;
  // The inventory's own index is passed along, so successive printers share it.
  return ReadPrinterDriver(printer, &driver) && IsCorrectCompany(driver, company_names(), inf_index_.get());
}

}  // namespace zr::sweeper
