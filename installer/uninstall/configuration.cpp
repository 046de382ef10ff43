/*
 * Reads the program's settings from an ini file into the shared g_dta. The language ids in g_dta
 * must be set before ReadConfiguration runs, since they select what the ini reader returns and
 * which folder name replaces "<Language>". Missing values become empty strings, and the company
 * and product names then fall back to fixed defaults.
 */
#include <cstdlib>

#include "installer/common/ini_file.h"
#include "installer/common/qvapi.h"
#include "installer/uninstall/languages.h"
#include "installer/uninstall/startup.h"
#include "installer/uninstall/sweeper_data.h"
#include "platform/text/text.h"

namespace zr::sweeper {
namespace {

std::u16string Value(installer::INIFILE& ini, std::u16string_view section, std::u16string_view key) {
  std::u16string value;
  // A failed read gives an empty string whatever the call left behind, so callers can test for
  // empty() alone.
  if (!ini.GetValue(section, key, &value))
    value.clear();
  return value;
}

std::u16string Field1(installer::INIFILE& ini, std::u16string_view section, std::u16string_view key) {
  std::u16string value;
  if (!ini.GetValueField(section, key, 1, &value))
    value.clear();
  return value;
}

std::u16string WithLanguage(std::u16string text) {
  installer::QVAPI::ReplaceAll(text, u"<Language>", LanguageFolderName(g_dta.dwLanguageID));
  return text;
}

// A decimal number as the C library reads one: leading blanks, a sign, digits; anything else 0.
long Decimal(const std::u16string& text) { return std::strtol(Utf16ToUtf8(text).c_str(), nullptr, 10); }

}  // namespace

void ReadConfiguration(const std::u16string& ini_path) {
  installer::INIFILE ini(ini_path, g_dta.dwLanguageID, g_dta.dwUiLanguageID);
  g_dta.main_target = WithLanguage(Value(ini, u"Setup", u"MainTarget"));
  g_dta.main_link = WithLanguage(Value(ini, u"Setup", u"MainLink"));
  std::u16string company = Value(ini, u"Setup", u"CompanyName");
  if (company.empty())
    company = u"Oramek";
  // The company name is put in upper case: "Acme" gives SOFTWARE\ACME, and no name at all gives
  // SOFTWARE\ORAMEK.
  g_dta.registry_root = u"SOFTWARE\\" + ToUpper(company);
  g_dta.product_name = WithLanguage(Value(ini, u"Version", u"ProductName"));
  if (g_dta.product_name.empty())
    g_dta.product_name = u"OraRm";
  g_dta.product_title = Field1(ini, u"Setup", u"ProductTitle");
  g_dta.retain_files = Field1(ini, u"Options", u"RetainRezovuDidozodFiles");
  // Any nonzero number turns the warning on; a missing value, "0" or a word such as "yes" reads as
  // 0 and leaves it off.
  g_dta.driver_in_use_warning = Decimal(Field1(ini, u"Options", u"DriverInUseWarning")) != 0;
}

}  // namespace zr::sweeper
