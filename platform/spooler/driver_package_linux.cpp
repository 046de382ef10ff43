// Printer driver packages: staged in the driver store, installed from the stored INF.
#include <fcntl.h>
#include <sys/stat.h>

#include <filesystem>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "platform/base/win_error.h"
#include "platform/devices/driver_store.h"
#include "platform/file/guarded_folder.h"
#include "platform/machine/windows_path.h"
#include "platform/setupapi/printer_driver_directory.h"
#include "platform/setupapi/setupapi.h"
#include "platform/spooler/spooler.h"
#include "platform/sysinfo/sysinfo.h"
#include "platform/text/text.h"

namespace zr {
namespace {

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
std::u16string InstallSection(HINF inf, std::u16string_view model, std::u16string* hardware_id,
                              std::u16string* maker) {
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
      if (SetupFindFirstLine(inf, section, key.c_str(), &found)) {
        *hardware_id = Field(found, 2);
        *maker = Field(line, 0);
        return Field(found, 1);
      }
    }
  }
  return u"";
}

// Whether the file `a` was last written at or after `b`.
bool ModifiedAtOrAfter(const struct stat& a, const struct stat& b) {
  if (a.st_mtim.tv_sec != b.st_mtim.tv_sec)
    return a.st_mtim.tv_sec > b.st_mtim.tv_sec;
  return a.st_mtim.tv_nsec >= b.st_mtim.tv_nsec;
}

}  // namespace

uint32_t UploadDriverPackage(std::u16string_view server, std::u16string_view inf_path,
                             std::u16string_view environment, std::u16string* stored_inf) {
  if (uint32_t error = SpoolerReachable(server)) return error;
  if (!server.empty()) return ERROR_NOT_SUPPORTED;
  if (!environment.empty() && !EqualsNoCase(environment, kEnvironmentX86) &&
      !EqualsNoCase(environment, kEnvironmentX64)) {
    return 1805;  // ERROR_INVALID_ENVIRONMENT
  }
  return StageDriverPackage(inf_path, stored_inf);
}

uint32_t InstallDriverFromPackage(std::u16string_view server, std::u16string_view stored_inf,
                                  std::u16string_view driver_name, std::u16string_view environment, uint32_t flags) {
  if (uint32_t error = SpoolerReachable(server)) return error;
  if (!server.empty()) return ERROR_NOT_SUPPORTED;
  if (driver_name.empty()) return ERROR_INVALID_PARAMETER;
  uint32_t error_line = 0;
  HINF inf = SetupOpenInfFile(stored_inf, u"", 2 /* INF_STYLE_WIN4 */, &error_line);
  if (inf == nullptr) return 2;
  PrinterDriver driver;
  std::u16string section = InstallSection(inf, driver_name, &driver.hardware_id, &driver.manufacturer);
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
  std::vector<std::u16string> files{driver_file, data.empty() ? section : data, config.empty() ? driver_file : config};
  INFCONTEXT copy_line;
  if (!section.empty() && SetupFindFirstLine(inf, section, u"CopyFiles", &copy_line)) {
    for (uint32_t f = 1; f <= SetupGetFieldCount(&copy_line); ++f) {
      const std::u16string list = Field(copy_line, f);
      INFCONTEXT file;
      if (list.empty() || list[0] == u'@' || !SetupFindFirstLine(inf, list, nullptr, &file)) continue;
      do files.push_back(Field(file, 1));
      while (SetupFindNextLine(&file, &file));
    }
  }
  SetupCloseInfFile(inf);
  if (section.empty()) return kUnknownPrinterDriver;
  // The spooler copies the driver's files from the package into its driver folder; a name that
  // would leave either folder is not copied. Both folders are held once and every file is looked
  // up, compared and copied through them: only a plain file of the package is taken (no link, pipe
  // or device), and it lands in the driver folder reached without passing a link.
  const size_t slash = stored_inf.rfind(u'\\');
  const std::u16string package = std::u16string(stored_inf.substr(0, slash == std::u16string_view::npos ? 0 : slash));
  const auto package_folder = std::make_shared<const GuardedFolder>(GuardedFolder::OpenToRead(package));
  const auto driver_folder =
      std::make_shared<const GuardedFolder>(GuardedFolder::Open(folder, GuardedFolder::kCreate));
  PackageFileCopies copies;
  std::set<std::u16string> seen;  // a file the INF names twice is copied once
  for (const std::u16string& name : files) {
    if (name.empty() || name.find_first_of(u"\\/:") != std::u16string::npos || name == u"." || name == u"..") continue;
    if (!seen.insert(ToUpper(name)).second) continue;
    if (!package_folder->ok() || !driver_folder->ok())
      continue;
    // The name is one part looked up without regard to case in each folder.
    GuardedFolder::Entry source, target;
    if (package_folder->Find(Utf16ToUtf8(name), &source) != ERROR_SUCCESS || !source.is_file())
      continue;
    if (driver_folder->Find(Utf16ToUtf8(name), &target) != ERROR_SUCCESS)
      continue;
    struct stat from {
    }, to{};
    const bool installed =
        target.is_file() &&
        fstatat(driver_folder->fd(), target.name.c_str(), &to, AT_SYMLINK_NOFOLLOW) == 0 &&
        fstatat(package_folder->fd(), source.name.c_str(), &from, AT_SYMLINK_NOFOLLOW) == 0;
    if (!(flags & kCopyAllPackageFiles) && installed && ModifiedAtOrAfter(to, from))
      continue;
    copies.push_back({package_folder, source.name, driver_folder, target.name});
  }
  CopyPackageFiles(copies);
  return AddPrinterDriverRecord(server, driver);
}

}  // namespace zr

namespace zr {

uint32_t DeletePrinterDriverPackage(std::u16string_view server, std::u16string_view stored_inf) {
  if (uint32_t error = SpoolerReachable(server)) return error;
  if (!server.empty()) return ERROR_NOT_SUPPORTED;
  // Only a package folder directly inside the store's repository.
  constexpr std::u16string_view kRepository = u"C:\\Windows\\System32\\DriverStore\\FileRepository\\";
  if (stored_inf.size() <= kRepository.size() || !EqualsNoCase(stored_inf.substr(0, kRepository.size()), kRepository))
    return ERROR_INVALID_PARAMETER;
  const std::u16string_view rest = stored_inf.substr(kRepository.size());
  // A slash parts the path as a backslash does: "pkg/.." is no package folder either.
  const size_t slash = rest.find_first_of(u"\\/");
  // "." or ".." as the package folder would make the repository, or the store, the folder deleted.
  auto dots = [](std::u16string_view part) { return part == u"." || part == u".."; };
  if (slash == std::u16string_view::npos || slash == 0 ||
      rest.find_first_of(u"\\/", slash + 1) != std::u16string_view::npos || dots(rest.substr(0, slash)) ||
      dots(rest.substr(slash + 1)))
    return ERROR_INVALID_PARAMETER;
  const std::filesystem::path folder = MapWindowsPath(std::u16string(kRepository) + std::u16string(rest.substr(0, slash)));
  std::error_code ec;
  if (!std::filesystem::is_regular_file(MapWindowsPath(stored_inf), ec)) return 2;
  for (const char16_t* env : {kEnvironmentX86, kEnvironmentX64, kEnvironmentWin40}) {
    std::vector<PrinterDriver> drivers;
    EnumPrinterDriverRecords(server, env, &drivers);
    for (const PrinterDriver& driver : drivers)
      if (EqualsNoCase(driver.inf_path, stored_inf)) return kPrinterDriverInUse;
  }
  std::filesystem::remove_all(folder, ec);
  return ec ? 5 : 0;
}

}  // namespace zr
