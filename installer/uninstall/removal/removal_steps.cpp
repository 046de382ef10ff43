/*
 * Carries out single removals for the workers: each step calls the engine and shows the outcome in
 * the tree, and the steps that take an inventory item also store it in the item's status. The
 * workers decide the order and read the results. Driver removals by record and by name meet in
 * RemoveDriverKeepingMonitors, which sets the status-monitor files aside before the engine runs
 * and puts them back afterwards.
 */
#include "installer/uninstall/removal/removal_steps.h"

#include <algorithm>

#include "installer/common/debug_log.h"
#include "installer/common/uninstinfo.h"
#include "installer/uninstall/removal/printer_objects.h"
#include "installer/uninstall/removal/status_monitor_files.h"
#include "platform/registry/registry.h"
#include "platform/text/text.h"

namespace zr::sweeper {

using installer::DebugLogW;

namespace {

constexpr char16_t kUninstallKey[] = u"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall";
// Compared with >, so code 23 itself does not get the extra device removals, while 24 does.
constexpr int kWindows8 = 23;

// Status 1 is what the workers and EverythingRemoved take as gone; a failed attempt sets it to 0.
int SetStatus(InventoryItem& item, bool done) {
  item.status = done ? 1 : 0;
  return item.status;
}

// A key that cannot be opened counts as holding no values, so a list whose key was deleted reads
// as finished.
uint32_t ValuesUnder(const std::u16string& key_path) {
  RegKey key;
  RegKeyInfo info;
  if (RegKey(RegRoot::kLocalMachine).Open(key_path, kKeyRead, &key) != 0 || key.QueryInfo(&info) != 0) return 0;
  return info.value_count;
}

}  // namespace

RemovalSteps::RemovalSteps(PKGAPI& engine, RemovalTree& tree, RemovalSettings settings)
    : engine_(engine), tree_(tree), settings_(std::move(settings)) {}

RemovalTree::Entry RemovalSteps::Child(Entry parent, const std::u16string& text, int image) {
  return tree_.AddEntry(parent, text, image, -1);
}

// Entry 0 means the caller asked for no tree entry, and then there is nothing to mark.
void RemovalSteps::Mark(Entry entry, bool done) {
  if (entry) tree_.SetImage(entry, done ? kImageDone : kImageFailed);
}

int RemovalSteps::InstallPrinter(PrinterItem& printer, Entry parent) {
  const Entry entry = Child(parent, u"DeletePrinter... " + printer.name, kImageWorking);
  // The printer goes first. If that fails, its devices are left alone, so that the printer still
  // there keeps them.
  if (!engine_.RemovePrinter(printer.name, printer.nConnection != 0)) {
    Mark(entry, false);
    return SetStatus(printer, false);
  }
  // A printer without a container id has none of its devices removed. The results of the device
  // calls are not looked at: the status tells about the printer alone.
  if (!printer.wszContainerId.empty()) {
    if (!printer.wszDeviceInstanceId.empty()) engine_.SetupDiRemoveDevice(printer.wszDeviceInstanceId);
    if (settings_.os_code > kWindows8) {
      if (!printer.wszQueueDeviceInstanceId.empty()) engine_.SetupDiRemoveDevice(printer.wszQueueDeviceInstanceId);
      if (!printer.wszParentDeviceInstanceId.empty()) {
        DebugLogW(u"REMOVE PRINTER PARENT DEVICE- [%s]\n", printer.wszParentDeviceInstanceId.c_str());
        engine_.SetupDiRemoveDevice(printer.wszParentDeviceInstanceId);
      }
    }
  }
  Mark(entry, true);
  return SetStatus(printer, true);
}

int RemovalSteps::RemoveWiaDriver(ScannerItem& scanner, Entry parent) {
  std::u16string driver = scanner.name, device = scanner.wszFriendlyName;
  // Either name stands in for a missing one: with no scanner name and the friendly name "X", both
  // become "X".
  if (driver.empty()) driver = device;
  if (device.empty()) device = driver;
  const Entry entry = parent ? Child(parent, device, kImageWorking) : 0;
  const bool done = engine_.RemoveWia(settings_.page, driver, device, scanner.wszHardwareId) != 0;
  if (done) {
    // The uninstall key is deleted only for a name in wia_models, and the path is built from the
    // list's spelling, so a scanner outside the list leaves the registry as it is.
    for (const std::u16string& model : settings_.wia_models)
      if (EqualsNoCase(model, driver) || EqualsNoCase(model, device))
        RegKey(RegRoot::kLocalMachine).DeleteTree(std::u16string(kUninstallKey) + u"\\" + model);
  }
  Mark(entry, done);
  return SetStatus(scanner, done);
}

int RemovalSteps::RemoveWsdDevice(WsdDeviceItem& device, Entry parent) {
  const Entry entry = parent ? Child(parent, device.name, kImageWorking) : 0;
  const bool done = engine_.SetupDiRemoveDevice(device.wszDeviceInstanceId) != 0;
  Mark(entry, done);
  return SetStatus(device, done);
}

int RemovalSteps::RemoveArpProduct(ArpProductItem& product) {
  // RemoveCmdArp reports success as 0, unlike the engine's other removal calls here, hence the ==
  // 0.
  return SetStatus(product, engine_.RemoveCmdArp(settings_.page, product.name, product.wszAddOptions,
                                                 product.wszRemoveOptions) == 0);
}

int RemovalSteps::UninstallRecords(FontProductItem& fonts) {
  installer::UNINSTINFO records(nullptr, fonts.wszProductKey.c_str(), fonts.wszRegistryRoot.c_str());
  records.window = settings_.page;  // files put off to the restart tell the page
  // Files come before folders, since Windows does not remove a folder that still holds something.
  for (const int type : {installer::UNINSTINFO::kFile, installer::UNINSTINFO::kFolder,
                         installer::UNINSTINFO::kRegValue})
    records.UninstallItems(type);
  const std::u16string base = records.base_key();
  // Success is judged by what remains recorded, not by the calls: two values left under Files give
  // status 0 even if the other two lists are empty.
  const uint32_t left = ValuesUnder(base + u"\\Files") + ValuesUnder(base + u"\\Folders") +
                        ValuesUnder(base + u"\\RegValues");
  return SetStatus(fonts, left == 0);
}

int RemovalSteps::RemoveDriverKeepingMonitors(const std::u16string& name, const std::u16string& environment) {
  bool complete = true;
  std::vector<RezovuDidozodCopy> copies =
      BackupRezovuDidozodFilesFromDriverFolder(settings_.retain_files, environment, &complete);
  if (!complete) {
    // A status-monitor file the driver removal would take has no copy to put back (the backup folder
    // was refused): the driver stays, with its files, and the step reads as failed.
    DebugLogW(u"  driver [%s] kept: its status-monitor files have no backup\n", name.c_str());
    RestoreRezovuDidozodFiles(&copies);
    return 0;
  }
  engine_.SetHwnd(settings_.page);
  const int result = engine_.RemoveDriver(name, environment);
  // Runs whatever RemoveDriver returned, because a failed removal may also have taken files. The
  // early return above restores its copies too, so no path leaves them set aside.
  RestoreRezovuDidozodFiles(&copies);
  DebugLogW(u"  nRet[%d]\n", result);
  return result;
}

int RemovalSteps::InstallDriver(DriverEntry& driver, const std::u16string& environment, Entry parent, Entry* child) {
  const Entry entry = parent ? Child(parent, u"DeletePrinterDriver... " + driver.wszName, kImageWorking) : 0;
  // The caller gets 0 here when no parent was given, so it must test the entry before setting an
  // image on it.
  if (child) *child = entry;
  const int result = RemoveDriverKeepingMonitors(driver.wszName, environment);
  Mark(entry, result != 0);
  return result;
}

int RemovalSteps::InstallPrinterDriver(const std::u16string& driver_name, const std::vector<std::u16string>& removed,
                                       Entry parent) {
  const std::vector<std::u16string> users = PrintersUsingDriver(driver_name);
  if (!users.empty()) {
    // If a printer reported as removed is still listed, the driver cannot go and the step fails
    // with 0. When "A" was removed and just "B" uses the driver, the result is -1 and no entry is
    // added.
    const bool ours = std::any_of(users.begin(), users.end(), [&](const std::u16string& user) {
      return std::any_of(removed.begin(), removed.end(), [&](const std::u16string& r) { return EqualsNoCase(r, user); });
    });
    if (!ours) return -1;  // other printers still print through it
    Child(parent, u"DeletePrinterDriver... " + driver_name, kImageFailed);
    return 0;
  }
  const Entry entry = Child(parent, u"DeletePrinterDriver... " + driver_name, kImageWorking);
  const int result = RemoveDriverKeepingMonitors(driver_name, u"");
  Mark(entry, result != 0);
  return result;
}

}  // namespace zr::sweeper
