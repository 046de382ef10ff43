/*
 * Checks files against the dependent-file lists of the installed printer drivers and extends such
 * a list. The check goes through the spooler's driver records, while the addition asks the spooler
 * just for the printer's driver and then edits that driver's registry value directly. Both work in
 * the machine's native environment and compare bare file names, so directories play no part in a
 * match. Failures along the way come back as false.
 */
#include "installer/engine/script/driver_dependents.h"

#include <vector>

#include "installer/common/debug_log.h"
#include "installer/common/qvapi.h"
#include "platform/base/win_error.h"
#include "platform/registry/registry.h"
#include "platform/spooler/printers.h"
#include "platform/spooler/spooler.h"
#include "platform/text/text.h"

namespace zr::installer::engine {
namespace {

// Either kind of slash ends the directory part. A path without one is returned whole, and one that
// ends in a slash gives an empty name.
std::u16string FileNamePart(std::u16string_view path) {
  const size_t cut = path.find_last_of(u"\\/");
  return std::u16string(cut == std::u16string_view::npos ? path : path.substr(cut + 1));
}

}  // namespace

std::u16string NativePrinterEnvironment() {
  return QVAPI::GetNativeArchitecture() != 0 ? kEnvironmentX64 : kEnvironmentX86;
}

bool IsPrinterDriverDependentFile(std::u16string_view file_name) {
  const std::u16string wanted = FileNamePart(file_name);
  std::vector<PrinterDriver> drivers;
  // A failed enumeration gives the same answer as no match, so false does not prove that the file
  // is unused.
  if (EnumPrinterDriverRecords(u"", NativePrinterEnvironment(), &drivers) != 0)
    return false;
  for (const PrinterDriver& driver : drivers) {
    for (const std::u16string& dependent : driver.dependent_files) {
      const std::u16string name = FileNamePart(dependent);
      DebugLogW(u"   DEP File [%s]\n", name.c_str());
      if (EqualsNoCase(name, wanted)) {
        DebugLogW(u"     File [%s]==[%s]\n", name.c_str(), wanted.c_str());
        return true;
      }
    }
  }
  return false;
}

bool AddToPrinterDriverDependentFiles(std::u16string_view printer, std::u16string_view file) {
  PrinterHandle handle;
  PrinterInfo2 info;
  if (PrinterHandle::Open(printer, PRINTER_ALL_ACCESS, &handle) != 0 || handle.GetInfo2(&info) != 0 ||
      info.driver_name.empty()) {
    DebugLogW(u"ADD_TO_DRIVER_DEP_LIST - no driver for printer [%s]\n", std::u16string(printer).c_str());
    return false;
  }
  const std::u16string key_path = u"SYSTEM\\CurrentControlSet\\Control\\Print\\Environments\\" +
                                  NativePrinterEnvironment() + u"\\Drivers\\Version-3\\" + info.driver_name;
  RegKey key;
  // Opened and not created, so a driver that is not registered here does not gain a stray key.
  if (RegKey(RegRoot::kLocalMachine).Open(key_path, kKeyRead | kKeySetValue, &key) != 0)
    return false;
  const std::u16string name = FileNamePart(file);
  // Read and written back as one step: another program adding its own file at the same moment
  // keeps it, and so does this one.
  const uint32_t changed = key.ChangeValue(u"Dependent Files", [&](RegValue* value) -> uint32_t {
    if (value->type != kRegMultiSz)
      return ERROR_FILE_NOT_FOUND;
    std::vector<std::u16string> files = ParseMultiString(value->data.data(), value->data.size());
    // A list without names is refused rather than started, so the function extends lists that the
    // driver itself brought.
    if (files.empty())
      return ERROR_FILE_NOT_FOUND;
    for (const std::u16string& listed : files) {
      // A listed full path counts as well, because its name part is compared. The error makes the
      // function return false, as nothing was added.
      if (EqualsNoCase(FileNamePart(listed), name))
        return ERROR_ALREADY_EXISTS;
    }
    // The bare name goes in, without the caller's directory.
    files.push_back(name);
    value->data = MultiStringBytes(files);
    return ERROR_SUCCESS;
  });
  if (changed != ERROR_SUCCESS)
    return false;
  DebugLogW(u"ADD_TO_DRIVER_DEP_LIST - [%s] added to [%s]\n", name.c_str(), info.driver_name.c_str());
  return true;
}

}  // namespace zr::installer::engine
