/*
 * Deletes a driver's record and then those of its local files that no remaining driver of the
 * environment lists. The file names are gathered first, because they come from the record that is
 * about to go; the other drivers' names are read once the deletion has succeeded. A file is
 * deleted only if it is absent from that second list and its path lies under the environment's
 * driver folder.
 */
#include "platform/spooler/driver_files.h"

#include <filesystem>
#include <string>
#include <vector>

#include "platform/file/guarded_folder.h"
#include "platform/machine/windows_path.h"
#include "platform/setupapi/printer_driver_directory.h"
#include "platform/spooler/spooler.h"
#include "platform/text/text.h"

namespace zr {
namespace {

// The driver's files as full paths; a bare dependent file lies beside the driver file.
std::vector<std::u16string> FilesOf(const PrinterDriver& driver) {
  std::vector<std::u16string> files;
  const size_t slash = driver.driver_path.rfind(u'\\');
  // Keeps the trailing backslash for joining: "C:\d\a.dll" turns the dependent file "b.dll" into
  // "C:\d\b.dll". Without a backslash the folder is empty, and InsideFolder later refuses the bare
  // name.
  const std::u16string folder = slash == std::u16string::npos ? u"" : driver.driver_path.substr(0, slash + 1);
  for (const std::u16string* path : {&driver.driver_path, &driver.data_file, &driver.config_file, &driver.help_file})
    if (!path->empty()) files.push_back(*path);
  for (const std::u16string& file : driver.dependent_files) {
    if (file.empty()) continue;
    files.push_back(file.find(u'\\') == std::u16string::npos ? folder + file : file);
  }
  return files;
}

bool Named(const std::vector<std::u16string>& files, const std::u16string& path) {
  for (const std::u16string& file : files)
    if (EqualsNoCase(file, path)) return true;
  return false;
}

// The size test keeps path[folder.size()] in range and demands something after the backslash; the
// backslash test keeps "C:\x64old\a.dll" out of "C:\x64". Any ".." refuses the path, even within a
// name such as "a..b.dll".
bool InsideFolder(const std::u16string& path, const std::u16string& folder) {
  return !folder.empty() && path.size() > folder.size() + 1 && path[folder.size()] == u'\\' &&
         EqualsNoCase(std::u16string_view(path).substr(0, folder.size()), folder) &&
         path.find(u"..") == std::u16string::npos;
}

}  // namespace

uint32_t DeletePrinterDriverAndUnusedFiles(std::u16string_view server, std::u16string_view environment,
                                           std::u16string_view name) {
  std::vector<PrinterDriver> before;
  std::vector<std::u16string> ours;
  // For a named server or a failed listing `ours` stays empty, and just the record is deleted.
  if (server.empty() && EnumPrinterDriverRecords(server, environment, &before) == 0) {
    for (const PrinterDriver& driver : before)
      if (EqualsNoCase(driver.name, name))
        for (std::u16string& file : FilesOf(driver)) ours.push_back(std::move(file));
  }
  if (const uint32_t error = DeletePrinterDriverRecord(server, environment, name)) return error;
  if (ours.empty()) return 0;

  std::vector<PrinterDriver> after;
  std::vector<std::u16string> still_named;
  EnumPrinterDriverRecords(server, environment, &after);
  for (const PrinterDriver& driver : after)
    for (std::u16string& file : FilesOf(driver)) still_named.push_back(std::move(file));
  const std::u16string folder = PrinterDriverDirectory(u"", environment);
  for (const std::u16string& file : ours) {
    if (Named(still_named, file) || !InsideFolder(file, folder)) continue;
    // Reached without passing a link and deleted through its folder: a link in the file's place
    // goes itself, what it points to stays; a folder there is no file of the driver.
    GuardedFolder held;
    GuardedFolder::Entry entry;
    if (GuardedFolder::OpenParent(file, &held, &entry) == ERROR_SUCCESS && !entry.missing() && !entry.is_folder())
      held.DeleteFile(entry.name);
  }
  return 0;
}

}  // namespace zr
