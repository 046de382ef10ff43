// Which printer drivers and printers belong to the configured companies.
#include "installer/common/arglist.h"
#include "installer/common/debug_log.h"
#include "installer/common/drvinf.h"
#include "installer/uninstall/inventory/folder_listing.h"
#include "installer/uninstall/inventory/spooler_reading.h"
#include "installer/uninstall/inventory/unpkgmgr.h"
#include "platform/machine/windows_path.h"
#include "platform/spooler/printers.h"
#include "platform/text/text.h"

namespace zr::sweeper {

using namespace zr::installer;
namespace {

bool AnyCompanyWord(std::u16string_view text, const std::vector<std::u16string>& companies) {
  for (const std::u16string& company : companies) {
    if (UNPKGMGR::HasWord(text, company))
      return true;
  }
  return false;
}

// A printer-class oem*.inf of the Windows folder that holds the driver name as one of the models
// of its first manufacturer, that manufacturer being a company.
bool FoundInCompanyInf(const std::u16string& driver_name, const std::vector<std::u16string>& companies) {
  const std::u16string inf_folder = KnownFolderPath(KnownFolder::kWindows) + u"\\inf";
  QVAPI api;
  for (const std::u16string& name : ListFiles(inf_folder + u"\\oem*.inf")) {
    const std::u16string path = inf_folder + u"\\" + name;
    DRVINF inf(path);
    if (!inf.is_open() || !EqualsNoCase(inf.GetClass(), u"Printer"))
      continue;
    if (!api.FileContainsText(path, driver_name))
      continue;
    PTRARRAY manufacturers;
    if (inf.GetManufacturers(&manufacturers) <= 0)
      continue;
    const std::u16string manufacturer = static_cast<const char16_t*>(manufacturers.items[0].pointer);
    PTRARRAY models;
    inf.GetModels(manufacturer, &models);
    bool listed = false;
    for (int32_t i = 0; i < models.count && !listed; ++i)
      listed = EqualsNoCase(static_cast<const char16_t*>(models.items[i].pointer), driver_name);
    bool company = false;
    for (const std::u16string& name_of_company : companies)
      company |= EqualsNoCase(manufacturer, name_of_company);
    if (listed && company) {
      DebugLogW(u"    Found Inf [%s]\n", path.c_str());
      return true;
    }
  }
  return false;
}

}  // namespace

bool IsCorrectCompany(const zr::PrinterDriver& driver, const std::vector<std::u16string>& companies) {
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
  return !companies.empty() && !driver.name.empty() && FoundInCompanyInf(driver.name, companies);
}

bool IsMicrosoftEnhancedPointAndPrint(const std::u16string& printer) {
  zr::PrinterDriver driver;
  return ReadPrinterDriver(printer, &driver) && EqualsNoCase(driver.manufacturer, u"microsoft") &&
         EqualsNoCase(driver.name, u"microsoft enhanced point and print driver");
}

bool UNPKGMGR::IsPrinterOfCompany(const std::u16string& printer) {
  zr::PrinterDriver driver;
  return ReadPrinterDriver(printer, &driver) && IsCorrectCompany(driver, company_names());
}

}  // namespace zr::sweeper
