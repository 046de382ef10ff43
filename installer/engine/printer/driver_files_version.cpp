/*
 * Chooses the source of a driver's version by looking for an extension anywhere in the data file's
 * name, not just at its end, and lets QVAPI read number and text from the chosen file.
 */
#include "installer/engine/printer/driver_files_version.h"

namespace zr::installer::engine {
namespace {

bool Contains(std::u16string_view text, std::u16string_view part) {
  return QVAPI::FindNoCase(text, part) != std::u16string_view::npos;
}

}  // namespace

uint32_t DriverFilesVersion(const QVAPI& api, const PrinterDriver& driver, uint32_t* low, std::u16string* text) {
  uint32_t high = 0;
  *low = 0;
  if (Contains(driver.data_file, u".MDX") || Contains(driver.data_file, u".XML")) {
    high = api.GetFileVersion(driver.config_file, low);
    api.GetProductVersionString(driver.config_file, text);
  }
  // Not an else branch: "a.xml.ppd" runs both blocks, and high ends as the PPD's.
  if (Contains(driver.data_file, u".PPD")) {
    high = api.GetPPDVersion(driver.data_file, low, false);
    api.GetPPDVersionString(driver.data_file, text);
  }
  if (Contains(driver.data_file, u".GPD")) {
    high = api.GetGPDVersion(driver.data_file, low);
    api.GetGPDVersionString(driver.data_file, text);
  }
  return high;
}

}  // namespace zr::installer::engine
