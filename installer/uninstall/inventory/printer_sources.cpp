// The inventory's printer drivers, printers and Point-and-Print connections of the configured
// companies, with the Plug and Play data that ties each printer to its device.
#include "installer/common/debug_log.h"
#include "installer/uninstall/inventory/device_rows.h"
#include "installer/uninstall/inventory/spooler_reading.h"
#include "installer/uninstall/inventory/unpkgmgr.h"
#include "platform/registry/registry.h"
#include "platform/text/text.h"

namespace zr::sweeper {

using namespace zr::installer;
namespace {

// Below each server's key, Printers\<guid> holds the PnPData and DsSpooler keys that
// GetConnectionManufacturer reads.
constexpr char16_t kCsrServersKey[] =
    u"SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion\\Print\\Providers\\Client Side Rendering Print "
    u"Provider\\Servers";

bool Is64BitWindows() {
  return QVAPI::GetNativeArchitecture() != 0;
}

// Without an engine, or when its request fails, the list is empty, even if some rows had already
// arrived. Printers are then still listed, only without the data these rows would add.
std::vector<std::u16string> DeviceRowsOf(InventoryEngine* engine, const char16_t* class_word) {
  std::vector<std::u16string> rows;
  if (engine == nullptr || !engine->EnumDevices(class_word, u"", &rows))
    rows.clear();
  return rows;
}

}  // namespace

// Lists the drivers first and the printers after them, because each printer is tied to its driver
// by looking it up in drivers_.
void UNPKGMGR::LoadPrinterDrivers() {
  const bool x64_windows = Is64BitWindows();
  struct Environment {
    const char16_t* name;
    int32_t architecture;
    const char16_t* foreign_suffix;  // shown when the driver is not of the running Windows' kind
    // On 64-bit Windows the x86 row is the foreign one, so a driver "P" is shown as "P (x86)"
    // there and as plain "P" on 32-bit Windows. Only the display name gets the suffix; wszName
    // stays as the spooler gave it, since printers are matched by it.
    bool foreign;
  };
  const Environment environments[] = {{kEnvironmentX86, kDriverArchX86, u" (x86)", x64_windows},
                                      {kEnvironmentX64, kDriverArchX64, u" (x64)", !x64_windows}};
  for (const Environment& environment : environments) {
    std::vector<zr::PrinterDriver> drivers;
    // An environment that can't be listed is skipped, and the other one is still read.
    if (const uint32_t error = EnumPrinterDriverRecords(u"", environment.name, &drivers)) {
      DebugLogW(u"EnumPrinterDrivers - Error %ld\n", static_cast<long>(error));
      continue;
    }
    for (const zr::PrinterDriver& driver : drivers) {
      if (!IsCorrectCompany(driver, company_names(), inf_index_.get()))
        continue;
      auto entry = std::make_unique<DriverEntry>();
      entry->wszName = driver.name;
      entry->wszDisplayName = driver.name + (environment.foreign ? environment.foreign_suffix : u"");
      entry->wszEnvironment = environment.name;
      entry->nArchitecture = environment.architecture;
      entry->nID = NextEntryId();
      drivers_.push_back(std::move(entry));
    }
  }

  // Both lists are fetched once and passed to every AddPrinter call, so the engine isn't asked for
  // them again for each printer.
  const std::vector<std::u16string> wsd_rows = DeviceRowsOf(engine_.get(), u"WSDPrintDevice");
  const std::vector<std::u16string> queue_rows = DeviceRowsOf(engine_.get(), u"PrintQueue");

  for (const PrinterInfo2& printer : ListPrintersAndConnections(false)) {
    // Stopping keeps the drivers and printers added so far; the list is then incomplete.
    if (Stopped())
      return;
    if (printer.driver_name.empty() || !IsPrinterOfCompany(printer.printer_name))
      continue;
    // A listed printer may use a driver that the loop above turned down or did not find. It gets
    // an entry without an environment, which AddPrinter falls back on, and the next printer with
    // the same driver finds that entry instead of adding another.
    if (FindDriver(printer.driver_name, -1) == nullptr) {
      auto entry = std::make_unique<DriverEntry>();
      entry->wszName = printer.driver_name;
      entry->nID = NextEntryId();
      drivers_.push_back(std::move(entry));
    }
    AddPrinter(printer, wsd_rows, queue_rows);
  }
}

// Builds one printer item in steps that depend on each other: the Plug and Play ids are read
// first, the port and the WSD mark are worked out from them, and then the queue device and the
// driver are looked up. A step that finds nothing leaves its fields empty or 0, and the printer is
// added all the same.
void UNPKGMGR::AddPrinter(const PrinterInfo2& printer, const std::vector<std::u16string>& wsd_rows,
                          const std::vector<std::u16string>& queue_rows) {
  auto item = std::make_unique<PrinterItem>();
  item->name = printer.printer_name;
  item->wszModelName = printer.driver_name;
  item->wszPortName = printer.port_name;
  item->nConnection = printer.server_name.empty() ? 0 : 1;

  std::vector<uint8_t> bytes;
  // The parent can be asked for only when the spooler has a device instance id for the printer.
  // Without an engine the parent id stays empty.
  if (ReadPrinterData(printer.printer_name, u"PnPData", u"DeviceInstanceId", &bytes)) {
    item->wszDeviceInstanceId = TextOfBytes(bytes);
    if (!item->wszDeviceInstanceId.empty() && engine_)
      engine_->GetParentDeviceInstId(item->wszDeviceInstanceId.c_str(), &item->wszParentDeviceInstanceId);
  }
  bytes.clear();
  if (ReadPrinterData(printer.printer_name, u"PnPData", u"DeviceContainerId", &bytes))
    item->wszContainerId = GuidText(bytes);

  bool had_ampersand = false;
  const std::u16string tail = InstanceIdTail(item->wszDeviceInstanceId, &had_ampersand);
  // With both ids known, the tail of the instance id replaces the spooler's port name, but only if
  // it starts with USB or WSD; otherwise the spooler's port stays.
  if (!item->wszContainerId.empty() && !item->wszDeviceInstanceId.empty()) {
    // The instance id names the port the device is on ("USB001", "WSD-<guid>" ...).
    if (had_ampersand && tail.rfind(u"USB", 0) == 0) {
      item->wszPortName = tail;
    } else if (tail.rfind(u"WSD", 0) == 0) {
      item->wszPortName = tail;
      item->bWSD = 1;
    }
  } else if (item->wszContainerId.empty() &&
             QVAPI::FindNoCase(item->wszDeviceInstanceId, u"PrinterBusEnumerator") !=
                 std::u16string_view::npos &&
             had_ampersand && tail.rfind(u"WSD", 0) == 0) {
    // There is no container id to group this printer by, so it is tied to its WSD device another
    // way: a WSDPrintDevice row with the same port is found, the engine names that row's parent,
    // and the parent is looked up among the WSD devices. These must be in the inventory before the
    // printers are loaded.
    item->wszPortName = tail;
    item->bWSD = 1;
    for (const std::u16string& text : wsd_rows) {
      const DeviceRow row = SplitDeviceRow(text);
      if (!EqualsNoCase(row.port, item->wszPortName))
        continue;
      std::u16string parent;
      // A row whose parent can't be read doesn't end the search, as another row may have the same
      // port. If none leads to a known device, nWsdItemID stays 0 while the port and WSD mark
      // remain.
      if (!engine_ || !engine_->GetParentDeviceInstId(row.instance_id.c_str(), &parent))
        continue;
      if (WsdDeviceItem* device = FindWsdDevice(parent)) {
        DebugLogW(u"  Found, associate this printer to wsd device\n");
        item->nWsdItemID = device->id;
        break;
      }
    }
  }

  // A print queue device bears the printer's name, so the first row with that name gives the
  // queue's instance id.
  for (const std::u16string& text : queue_rows) {
    const DeviceRow row = SplitDeviceRow(text);
    if (EqualsNoCase(row.device_name, item->name)) {
      item->wszQueueDeviceInstanceId = row.instance_id;
      break;
    }
  }

  // The driver of the running Windows' kind; a driver known only by the printer's use of it (no
  // environment) stands in when there is none, so the printer still goes with its driver.
  DriverEntry* driver = FindDriver(item->wszModelName, Is64BitWindows() ? kDriverArchX64 : kDriverArchX86);
  if (driver == nullptr)
    driver = FindDriverWithoutEnvironment(item->wszModelName);
  if (driver != nullptr)
    item->nDriverID = driver->nID;
  DebugLogW(u"ADD PRN [%s]\n", item->name.c_str());
  AddItem(std::move(item));
}

// Returns 1 when the current user has the connection with a printer GUID, even if nothing more is
// found, and 0 otherwise. The two outputs are written only from values found in the registry, so
// the caller should pass empty strings.
int UNPKGMGR::GetConnectionManufacturer(const std::u16string& connection, std::u16string* manufacturer,
                                        std::u16string* driver) {
  std::u16string key_name = connection;
  // A registry key name can't contain a backslash, so the connection "\\srv\prn" is stored as
  // ",,srv,prn".
  for (char16_t& c : key_name) {
    if (c == u'\\')
      c = u',';
  }
  RegKey connection_key;
  std::u16string guid;
  if (RegKey(RegRoot::kCurrentUser).Open(u"Printers\\Connections\\" + key_name, kKeyRead, &connection_key) !=
          0 ||
      connection_key.GetString(u"GuidPrinter", &guid) != 0 || guid.empty())
    return 0;
  RegKey servers;
  if (RegKey(RegRoot::kLocalMachine).Open(kCsrServersKey, kKeyRead, &servers) != 0)
    return 1;
  std::u16string server;
  // The connection's key doesn't tell which server key holds the printer, so each is tried for the
  // GUID. The first that has it ends the search, whether or not its two subkeys can be read.
  for (uint32_t i = 0; servers.EnumKey(i, &server) == 0; ++i) {
    RegKey printer;
    if (servers.Open(server + u"\\Printers\\" + guid, kKeyRead, &printer) != 0)
      continue;
    RegKey pnp, ds;
    if (printer.Open(u"PnPData", kKeyRead, &pnp) == 0)
      pnp.GetString(u"Manufacturer", manufacturer);
    if (printer.Open(u"DsSpooler", kKeyRead, &ds) == 0)
      ds.GetString(u"driverName", driver);
    break;
  }
  return 1;
}

// Adds the connections that use Microsoft's enhanced Point and Print driver. That driver's name
// says nothing about the printer's maker, so the company is checked against the manufacturer
// stored for the connection.
void UNPKGMGR::LoadEnhancedPointandPrint() {
  for (const PrinterInfo2& connection : ListPrintersAndConnections(true)) {
    if (Stopped())
      return;
    if (!IsMicrosoftEnhancedPointAndPrint(connection.printer_name))
      continue;
    std::u16string manufacturer, driver;
    if (!GetConnectionManufacturer(connection.printer_name, &manufacturer, &driver))
      continue;
    bool ours = false;
    for (const std::u16string& company : company_names())
      ours |= HasWord(manufacturer, company);
    if (!ours)
      continue;
    auto item = std::make_unique<PrinterItem>();
    item->name = connection.printer_name;
    // The model is the driver name from the registry, not the one the spooler reports for the
    // connection. No driver or device is looked up here, so nDriverID keeps its 0.
    item->wszModelName = driver;
    item->wszPortName = connection.port_name;
    item->nConnection = 1;
    DebugLogW(u"ADD PRN [%s]\n", item->name.c_str());
    AddItem(std::move(item));
  }
}

}  // namespace zr::sweeper
