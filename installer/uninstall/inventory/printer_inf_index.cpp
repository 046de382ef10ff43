/*
 * Answers which oem*.inf of a configured company covers a printer driver. The first FindCompanyInf
 * call makes Load read the INF files into entries_, and later calls search that list. An INF added
 * after the first call is therefore not seen by the same object.
 */
#include "installer/uninstall/inventory/printer_inf_index.h"

#include "installer/common/arglist.h"
#include "installer/common/drvinf.h"
#include "installer/common/qvapi.h"
#include "installer/uninstall/inventory/folder_listing.h"
#include "platform/machine/windows_path.h"
#include "platform/text/text.h"

namespace zr::sweeper {

using namespace zr::installer;

void PrinterInfIndex::Load() {
  // Set before the scan, so a folder without usable INF files is not read again on each lookup.
  loaded_ = true;
  const std::u16string inf_folder = KnownFolderPath(KnownFolder::kWindows) + u"\\inf";
  for (const std::u16string& name : ListFiles(inf_folder + u"\\oem*.inf")) {
    Entry entry{inf_folder + u"\\" + name, {}, {}};
    DRVINF inf(entry.path);
    if (!inf.is_open() || !EqualsNoCase(inf.GetClass(), u"Printer"))
      continue;
    PTRARRAY manufacturers;
    // An INF without a manufacturer is left out, which also makes items[0] below valid.
    if (inf.GetManufacturers(&manufacturers) <= 0)
      continue;
    entry.manufacturer = static_cast<const char16_t*>(manufacturers.items[0].pointer);
    PTRARRAY models;
    inf.GetModels(entry.manufacturer, &models);
    for (int32_t i = 0; i < models.count; ++i)
      entry.models.emplace_back(static_cast<const char16_t*>(models.items[i].pointer));
    entries_.push_back(std::move(entry));
  }
}

std::u16string PrinterInfIndex::FindCompanyInf(const std::u16string& driver_name,
                                               const std::vector<std::u16string>& companies) {
  if (!loaded_)
    Load();
  QVAPI api;
  for (const Entry& entry : entries_) {
    bool company = false;
    for (const std::u16string& name : companies)
      company |= EqualsNoCase(entry.manufacturer, name);
    bool listed = false;
    for (const std::u16string& model : entry.models)
      listed |= EqualsNoCase(model, driver_name);
    // The file's text is searched last, so only an INF that already matches by company and model
    // is opened again.
    if (company && listed && api.FileContainsText(entry.path, driver_name))
      return entry.path;
  }
  return {};
}

}  // namespace zr::sweeper
