// The inventory's printer drivers, printers and printer connections, read from the spooler.
#include "installer/uninstall/inventory/tests/inventory_fixture.h"
#include "platform/service/service.h"
#include "platform/spooler/printers.h"
#include "platform/spooler/spooler.h"
#include "platform/sysinfo/sysinfo.h"
#include "testing/machine_root/remote_machine.h"
#include "testing/rows/table_rows.h"

namespace zr::sweeper {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

// The parts of a driver entry that the tests compare; the entry's id is left out.
struct DriverRow {
  std::u16string name, display, environment;
};

std::vector<DriverRow> Drivers(UNPKGMGR& inventory) {
  std::vector<DriverRow> rows;
  for (int i = 0; DriverEntry* driver = inventory.GetDriver(i); ++i)
    rows.push_back({driver->wszName, driver->wszDisplayName, driver->wszEnvironment});
  return rows;
}

// ElementsAre compares rows with this operator, and GoogleTest finds PrintTo by the row's type to
// show a readable name when they differ.
bool operator==(const DriverRow& a, const DriverRow& b) {
  return a.name == b.name && a.display == b.display && a.environment == b.environment;
}
void PrintTo(const DriverRow& row, std::ostream* out) {
  *out << std::string(row.display.begin(), row.display.end());
}

// Finds a printer by its exact name and gives null when there is none. AsPrinter yields null for
// items of other kinds, so those are passed over.
PrinterItem* FindPrinter(UNPKGMGR& inventory, std::u16string_view name) {
  for (int i = 0; InventoryItem* item = inventory.GetItem(i); ++i) {
    if (PrinterItem* printer = AsPrinter(item); printer && printer->name == name)
      return printer;
  }
  return nullptr;
}

// Takes the manufacturer once and the model twice, because the plain section and the NTamd64
// section each list it.
constexpr char kPrinterInf[] =
    "[Version]\r\nSignature=\"$Windows NT$\"\r\nClass=Printer\r\n"
    "[Manufacturer]\r\n\"%s\"=Models,NTamd64\r\n"
    "[Models]\r\n\"%s\"=GEN,USBPRINT\\Generic\r\n[Models.NTamd64]\r\n\"%s\"=GEN,USBPRINT\\Generic\r\n";

std::string PrinterInf(const char* manufacturer, const char* model) {
  char text[512];
  // The buffer takes 511 characters; a longer INF would be cut off without an error.
  std::snprintf(text, sizeof text, kPrinterInf, manufacturer, model, model);
  return text;
}

class InventoryPrinters : public InventoryTest {
 protected:
  InventoryPrinters() { Config("[Setup]\r\nCompanyName=Oramek,Acme\r\n"); }
};

TEST_F(InventoryPrinters, DriversOfTheCompaniesByManufacturerNameOrInf) {
  AddDriver(u"Acme Laser", kEnvironmentX64, u"Acme Printing");
  AddDriver(u"Acmeco One", kEnvironmentX64, u"Acmeco");
  // This driver has no manufacturer, so only the company word at the start of its name can let it
  // in.
  AddDriver(u"Oramek X1", kEnvironmentX64, u"");
  AddDriver(u"Generic 1", kEnvironmentX64, u"");
  AddDriver(u"Generic 2", kEnvironmentX64, u"");
  AddDriver(u"Plain", kEnvironmentX64, u"");
  AddDriver(u"Acme Laser", kEnvironmentX86, u"Acme Printing");
  // The generic drivers have neither a manufacturer nor a telling name, so the INF decides. The
  // first file names Acme and lists "Generic 1"; the second lists "Generic 2" under another maker.
  root_.WriteFile(u"C:\\Windows\\inf\\oem3.inf", PrinterInf("Acme", "Generic 1"));
  root_.WriteFile(u"C:\\Windows\\inf\\oem4.inf", PrinterInf("Other", "Generic 2"));
  // "Plain" stands here only in an INF comment, which must not count as a listed model.
  root_.WriteFile(u"C:\\Windows\\inf\\oem5.inf", PrinterInf("Acme", "Generic 9") + "; Plain\r\n");

  // The x86 driver comes first although it was added last, and the x64 names are sorted rather
  // than kept in the order of adding. The suffix marks the architecture that is not the computer's
  // own.
  EXPECT_THAT(Drivers(*Scan()), ElementsAre(DriverRow{u"Acme Laser", u"Acme Laser (x86)", kEnvironmentX86},
                                            DriverRow{u"Acme Laser", u"Acme Laser", kEnvironmentX64},
                                            DriverRow{u"Generic 1", u"Generic 1", kEnvironmentX64},
                                            DriverRow{u"Oramek X1", u"Oramek X1", kEnvironmentX64}))
      << "Acmeco is not Acme; an INF counts only when its first manufacturer is a company and lists the "
         "model";

  // The same drivers are scanned again on a 32-bit system, so only the suffixes change places and
  // the order stays.
  ASSERT_EQ(WriteSystemInfo(SystemInfo::Windows7x86()), 0u);
  EXPECT_THAT(Drivers(*Scan()), ElementsAre(DriverRow{u"Acme Laser", u"Acme Laser", kEnvironmentX86},
                                            DriverRow{u"Acme Laser", u"Acme Laser (x64)", kEnvironmentX64},
                                            DriverRow{u"Generic 1", u"Generic 1 (x64)", kEnvironmentX64},
                                            DriverRow{u"Oramek X1", u"Oramek X1 (x64)", kEnvironmentX64}))
      << "on 32-bit Windows the x64 drivers are the marked ones";
}

TEST_F(InventoryPrinters, PrintersCarryTheirDeviceData) {
  AddDriver(u"Acme Laser", kEnvironmentX64, u"Acme");
  AddDriver(u"Other Laser", kEnvironmentX64, u"Other");
  for (const char16_t* port : zr::testing::Steps({u"USB001", u"WSD-abc", u"WSD-bus", u"LPT1:"}))
    AddPort(port);
  AddPrinter(u"B\u00fcro Acme", u"Acme Laser", u"USB001");
  // The printer is set to USB001 but its instance id ends in USB003. The scan has to report the
  // part after the last "&".
  SetPrinterText(u"B\u00fcro Acme", u"DeviceInstanceId", u"USBPRINT\\ACMELASER\\7&2A&0&USB003");
  // Windows stores the first three GUID groups low byte first, so 78 56 34 12 must read as
  // 12345678, while the last eight bytes keep their order.
  SetPrinterContainer(u"B\u00fcro Acme", {0x78, 0x56, 0x34, 0x12, 0xBC, 0x9A, 0xF0, 0xDE, 0x01, 0x02, 0x03,
                                          0x04, 0x05, 0x06, 0x07, 0x08});
  AddPrinter(u"Acme WSD", u"Acme Laser", u"WSD-abc");
  SetPrinterText(u"Acme WSD", u"DeviceInstanceId", u"SWD\\PRINTENUM\\9&1B&0&WSD-1234");
  SetPrinterContainer(u"Acme WSD", std::vector<uint8_t>(16, 0x11));
  // This printer gets no container id, so it can reach its network device only through its port
  // and the WSD print device there.
  AddPrinter(u"Acme Bus", u"Acme Laser", u"WSD-bus");
  SetPrinterText(u"Acme Bus", u"DeviceInstanceId", u"SWD\\PrinterBusEnumerator\\5&AB&WSD-77");
  AddPrinter(u"Acme Parallel", u"Acme Laser", u"LPT1:");
  AddPrinter(u"Other", u"Other Laser", u"LPT1:");

  devices_->rows[u"SYSTEM"] = {
      DeviceRowText(u"Acme MFP", u"", u"Acme", u"{c1}", u"SWD\\WSDDEV\\ACME1", u"", u"System")};
  // The second row is on "wsd-77", the port of "Acme Bus" in another case. Its instance WSD\DEV1
  // has the parent SWD\WSDDEV\ACME1, which is the SYSTEM device above. The first row is on a
  // different port and must not be taken.
  devices_->rows[u"WSDPrintDevice"] = {
      DeviceRowText(u"Other WSD", u"", u"", u"", u"WSD\\OTHER", u"WSD-12"),
      DeviceRowText(u"Acme WSD print", u"", u"", u"", u"WSD\\DEV1", u"wsd-77", u"WSDPrintDevice")};
  // The queue's device name equals the printer's name, and that is how the printer finds its queue
  // instance id.
  devices_->rows[u"PrintQueue"] = {
      DeviceRowText(u"B\u00fcro Acme", u"", u"", u"", u"SWD\\PRINTENUM\\{Q1}", u"")};
  devices_->parents[u"USBPRINT\\ACMELASER\\7&2A&0&USB003"] = u"USB\\VID_1234&PID_5678\\SER";
  devices_->parents[u"WSD\\DEV1"] = u"SWD\\WSDDEV\\ACME1";

  auto inventory = Scan();
  // The names come back sorted, not in the order in which the printers were added.
  EXPECT_THAT(ItemNames(*inventory, kInventoryPrinter),
              ElementsAre(u"Acme Bus", u"Acme Parallel", u"Acme WSD", u"B\u00fcro Acme"))
      << "another maker's printer stays out";
  // "Other Laser" belongs to no configured company, so "Acme Laser" is driver 0 and the printers
  // below refer to its id.
  const uint32_t driver_id = inventory->GetDriver(0)->nID;

  const PrinterItem* usb = FindPrinter(*inventory, u"B\u00fcro Acme");
  ASSERT_NE(usb, nullptr);
  EXPECT_EQ(usb->wszContainerId, u"{12345678-9abc-def0-0102-030405060708}");
  EXPECT_EQ(usb->wszPortName, u"USB003") << "the instance id names the port the device is on";
  EXPECT_EQ(usb->bWSD, 0);
  EXPECT_EQ(usb->wszParentDeviceInstanceId, u"USB\\VID_1234&PID_5678\\SER");
  EXPECT_EQ(usb->wszQueueDeviceInstanceId, u"SWD\\PRINTENUM\\{Q1}");
  EXPECT_EQ(usb->nDriverID, driver_id);
  EXPECT_EQ(usb->nConnection, 0);

  const PrinterItem* wsd = FindPrinter(*inventory, u"Acme WSD");
  EXPECT_EQ(wsd->wszPortName, u"WSD-1234");
  EXPECT_EQ(wsd->bWSD, 1);
  EXPECT_EQ(wsd->nWsdItemID, 0u) << "with a container id the device groups by it";

  const PrinterItem* bus = FindPrinter(*inventory, u"Acme Bus");
  EXPECT_EQ(bus->wszContainerId, u"");
  EXPECT_EQ(bus->wszPortName, u"WSD-77");
  EXPECT_EQ(bus->bWSD, 1);
  // The network device is read before the printers and is therefore item 0.
  const InventoryItem* device = inventory->GetItem(0);
  ASSERT_EQ(device->kind, kInventoryWsdDevice);
  EXPECT_EQ(bus->nWsdItemID, device->id) << "the WSD print device on its port leads to the network device";

  const PrinterItem* parallel = FindPrinter(*inventory, u"Acme Parallel");
  EXPECT_EQ(parallel->wszPortName, u"LPT1:");
  EXPECT_EQ(parallel->wszDeviceInstanceId, u"")
      << "a printer without Plug and Play data is listed all the same";
  EXPECT_EQ(parallel->nDriverID, driver_id);

  // The log fixes the order of the scan: network and software devices, the two printer lists, the
  // printers' parents in item order, and the scanners last. WSD\DEV1 is asked about just once, for
  // the printer without a container, and "Acme Parallel" causes no request because it has no
  // instance id.
  EXPECT_THAT(
      devices_->requests,
      ElementsAre(u"ENUMDEVICES SYSTEM ", u"ENUMDEVICES SoftwareDevice ", u"ENUMDEVICES WSDPrintDevice ",
                  u"ENUMDEVICES PrintQueue ", u"GETPARENTDEVICEINSTID SWD\\PrinterBusEnumerator\\5&AB&WSD-77",
                  u"GETPARENTDEVICEINSTID WSD\\DEV1",
                  u"GETPARENTDEVICEINSTID SWD\\PRINTENUM\\9&1B&0&WSD-1234",
                  u"GETPARENTDEVICEINSTID USBPRINT\\ACMELASER\\7&2A&0&USB003", u"ENUMDEVICES Image "));
}

// A print server with the remote-registry service running, so this computer reaches its spooler.
class PrintServer {
 public:
  // EXPECT is used here because ASSERT returns from its function and cannot be used in a
  // constructor.
  PrintServer() : machine_(u"PRTSRV") {
    ServiceManager manager;
    EXPECT_EQ(ServiceManager::Open(u"PRTSRV", kScManagerAllAccess, &manager), 0u);
    ServiceConfig config;
    config.binary_path = u"C:\\Windows\\system32\\svchost.exe -k localService";
    Service service;
    EXPECT_EQ(manager.CreateService(u"RemoteRegistry", config, kServiceAllAccess, &service), 0u);
    // The service has to run before RegKey::Connect below reaches for the server's registry.
    EXPECT_EQ(service.Start(), 0u);
    RegKey machine, ports;
    EXPECT_EQ(RegKey::Connect(u"PRTSRV", RegRoot::kLocalMachine, &machine), 0u);
    machine.Create(u"SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion\\Ports", kKeyAllAccess, &ports);
    // This is the port that AddShared gives to each printer.
    ports.SetString(u"IP_10.0.0.5", u"");
  }
  // Adds the driver, then the printer that names it, then this user's connection to that printer;
  // each step refers to the one before. The first two records go to the server, the connection to
  // this computer.
  void AddShared(std::u16string_view printer, std::u16string_view driver, std::u16string_view manufacturer) {
    PrinterDriver record;
    record.name = driver;
    record.environment = kEnvironmentX64;
    record.driver_path = u"C:\\Windows\\System32\\spool\\drivers\\x64\\3\\drv.dll";
    record.manufacturer = manufacturer;
    EXPECT_EQ(AddPrinterDriverRecord(u"\\\\PRTSRV", record), 0u);
    PrinterInfo2 info;
    info.printer_name = printer;
    info.driver_name = driver;
    info.port_name = u"IP_10.0.0.5";
    info.print_processor = u"winprint";
    EXPECT_EQ(AddPrinterRecord(u"\\\\PRTSRV", info), 0u);
    EXPECT_EQ(AddPrinterConnectionRecord(u"\\\\PRTSRV\\" + std::u16string(printer)), 0u);
  }

 private:
  testing::RemoteMachine machine_;
};

TEST_F(InventoryPrinters, ConnectionsAndPointAndPrintConnections) {
  PrintServer server;
  server.AddShared(u"Shared Acme", u"Acme Laser", u"Acme");
  server.AddShared(u"Shared Other", u"Other Laser", u"Other");
  // The next two printers use the generic driver, in two spellings, so it has to be recognised
  // without regard to case. Its manufacturer says nothing about the real maker.
  server.AddShared(u"Rendered", u"Microsoft enhanced Point and Print driver", u"Microsoft");
  server.AddShared(u"Rendered Other", u"Microsoft Enhanced Point and Print Driver", u"MICROSOFT");
  const char16_t kServers[] =
      u"SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion\\Print\\Providers\\Client Side Rendering Print "
      u"Provider\\Servers\\PRTSRV\\Printers\\";
  // The GuidPrinter value of the connection leads to a key of that name under the server's
  // printers, and the real manufacturer and driver name are read there. For "Rendered" that is
  // {G1} with "Acme Printing".
  for (auto [printer, guid, manufacturer] :
       zr::testing::Steps({std::tuple{u"Rendered", u"{G1}", u"Acme Printing"},
                           std::tuple{u"Rendered Other", u"{G2}", u"Other Printing"}})) {
    RegKey connection, pnp, ds;
    RegKey(RegRoot::kCurrentUser)
        .Create(u"Printers\\Connections\\,,PRTSRV," + std::u16string(printer), kKeyAllAccess, &connection);
    connection.SetString(u"GuidPrinter", guid);
    RegKey(RegRoot::kLocalMachine)
        .Create(kServers + std::u16string(guid) + u"\\PnPData", kKeyAllAccess, &pnp);
    pnp.SetString(u"Manufacturer", manufacturer);
    RegKey(RegRoot::kLocalMachine)
        .Create(kServers + std::u16string(guid) + u"\\DsSpooler", kKeyAllAccess, &ds);
    // Both printers get the same driver name, so the manufacturer alone decides: "Rendered Other"
    // stays out although its driver name begins with "Acme".
    ds.SetString(u"driverName", u"Acme Laser Real");
  }

  auto inventory = Scan();
  // "Shared Other" fails by the manufacturer of its own driver, "Rendered Other" by the one in its
  // PnPData key.
  EXPECT_THAT(ItemNames(*inventory, kInventoryPrinter),
              ElementsAre(u"\\\\PRTSRV\\Shared Acme", u"\\\\PRTSRV\\Rendered"));
  const PrinterItem* shared = FindPrinter(*inventory, u"\\\\PRTSRV\\Shared Acme");
  EXPECT_EQ(shared->nConnection, 1);
  // The port comes from the server's record of the printer, as this computer has no such port.
  EXPECT_EQ(shared->wszPortName, u"IP_10.0.0.5");
  const PrinterItem* rendered = FindPrinter(*inventory, u"\\\\PRTSRV\\Rendered");
  EXPECT_EQ(rendered->nConnection, 1);
  EXPECT_EQ(rendered->wszModelName, u"Acme Laser Real") << "the real driver, not the generic one";

  std::u16string manufacturer, driver;
  // A connection that does not exist gives 0 instead of a manufacturer.
  EXPECT_EQ(inventory->GetConnectionManufacturer(u"\\\\PRTSRV\\Nothing", &manufacturer, &driver), 0);
}

}  // namespace
}  // namespace zr::sweeper
