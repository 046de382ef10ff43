// Printer driver packages: staged in the driver store, installed from the stored INF.
#include <string>
#include <vector>

#include "platform/devices/driver_store.h"
#include "platform/setupapi/printer_driver_directory.h"
#include "platform/setupapi/setupapi.h"
#include "platform/spooler/spooler.h"
#include "platform/sysinfo/sysinfo.h"
#include "platform/text/text.h"

namespace zr {
namespace {

constexpr uint32_t kErrorNotSupported = 50;
constexpr uint32_t kErrorInvalidParameter = 87;

std::u16string Field(const INFCONTEXT& context, uint32_t index) {
  std::u16string text;
  InfField(&context, index, &text);
  return text;
}

std::u16string Key(HINF inf, std::u16string_view section, const char16_t* key) {
  INFCONTEXT context;
  if (!SetupFindFirstLine(inf, section, key, &context)) return u"";
  return Field(context, 1);
}

// The install section of the model: the first line keyed by its name in a model section named by
// [Manufacturer], plain or decorated.
std::u16string InstallSection(HINF inf, std::u16string_view model) {
  int32_t makers = SetupGetLineCount(inf, u"Manufacturer");
  for (int32_t i = 0; i < makers; ++i) {
    INFCONTEXT line;
    if (!SetupGetLineByIndex(inf, u"Manufacturer", static_cast<uint32_t>(i), &line)) continue;
    std::u16string base = Field(line, 1);
    std::vector<std::u16string> sections{base};
    for (uint32_t f = 2; f <= SetupGetFieldCount(&line); ++f) sections.push_back(base + u"." + Field(line, f));
    std::u16string key(model);
    for (const auto& section : sections) {
      INFCONTEXT found;
      if (SetupFindFirstLine(inf, section, key.c_str(), &found)) return Field(found, 1);
    }
  }
  return u"";
}

}  // namespace

uint32_t UploadDriverPackage(std::u16string_view server, std::u16string_view inf_path,
                             std::u16string_view environment, std::u16string* stored_inf) {
  if (uint32_t error = SpoolerReachable(server)) return error;
  if (!server.empty()) return kErrorNotSupported;
  if (!environment.empty() && !EqualsNoCase(environment, kEnvironmentX86) &&
      !EqualsNoCase(environment, kEnvironmentX64)) {
    return 1805;  // ERROR_INVALID_ENVIRONMENT
  }
  return StageDriverPackage(inf_path, stored_inf);
}

uint32_t InstallDriverFromPackage(std::u16string_view server, std::u16string_view stored_inf,
                                  std::u16string_view driver_name, std::u16string_view environment) {
  if (uint32_t error = SpoolerReachable(server)) return error;
  if (!server.empty()) return kErrorNotSupported;
  if (driver_name.empty()) return kErrorInvalidParameter;
  uint32_t error_line = 0;
  HINF inf = SetupOpenInfFile(stored_inf, u"", 2 /* INF_STYLE_WIN4 */, &error_line);
  if (inf == nullptr) return 2;
  std::u16string section = InstallSection(inf, driver_name);
  PrinterDriver driver;
  driver.name = driver_name;
  driver.environment = environment.empty() ? (ReadSystemInfo().architecture == Architecture::kX64
                                                  ? std::u16string(kEnvironmentX64)
                                                  : std::u16string(kEnvironmentX86))
                                           : std::u16string(environment);
  std::u16string folder = PrinterDriverDirectory(u"", driver.environment) + u"\\3\\";
  std::u16string driver_file = section.empty() ? u"" : Key(inf, section, u"DriverFile");
  if (driver_file.empty()) driver_file = section;
  driver.driver_path = folder + driver_file;
  std::u16string data = section.empty() ? u"" : Key(inf, section, u"DataFile");
  driver.data_file = folder + (data.empty() ? section : data);
  std::u16string config = section.empty() ? u"" : Key(inf, section, u"ConfigFile");
  driver.config_file = folder + (config.empty() ? driver_file : config);
  driver.inf_path = std::u16string(stored_inf);
  SetupCloseInfFile(inf);
  if (section.empty()) return kUnknownPrinterDriver;
  return AddPrinterDriverRecord(server, driver);
}

}  // namespace zr
