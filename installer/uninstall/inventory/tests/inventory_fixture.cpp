/*
 * Builds the computer that the inventory tests scan. The helpers write configuration, registry
 * values and spooler records into the machine root, and the device table stands in for the engine.
 * A test first sets up its configuration, drivers, ports and printers, then calls Scan, which
 * makes an inventory and loads it. The table is shared between the fixture and each engine, so a
 * test can change its rows between scans and read the logged requests afterwards.
 */
#include "installer/uninstall/inventory/tests/inventory_fixture.h"

#include "platform/spooler/printers.h"
#include "platform/spooler/spooler.h"

namespace zr::sweeper {

int TableEngine::EnumDevices(const char16_t* class_word, const char16_t* container_id,
                             std::vector<std::u16string>* rows) {
  // Logged before the lookup, so failed requests appear too. An empty container id leaves a
  // trailing blank, as in "ENUMDEVICES SYSTEM ".
  table_->requests.push_back(u"ENUMDEVICES " + std::u16string(class_word) + u" " + container_id);
  // An absent class word is a failed listing and leaves rows untouched; a word with an empty list
  // is a success without devices.
  auto it = table_->rows.find(class_word);
  if (it == table_->rows.end())
    return 0;
  *rows = it->second;
  return 1;
}

int TableEngine::GetParentDeviceInstId(const char16_t* instance_id, std::u16string* parent) {
  table_->requests.push_back(u"GETPARENTDEVICEINSTID " + std::u16string(instance_id));
  // The lookup is exact, so a test must spell the key just as the inventory will ask for it, case
  // included.
  auto it = table_->parents.find(instance_id);
  if (it == table_->parents.end())
    return 0;
  *parent = it->second;
  return 1;
}

std::u16string DeviceRowText(std::u16string_view device, std::u16string_view driver,
                             std::u16string_view manufacturer, std::u16string_view container,
                             std::u16string_view instance, std::u16string_view port,
                             std::u16string_view device_class) {
  // Quotation marks inside a text are not escaped, so the texts passed in must hold none.
  auto quoted = [](std::u16string_view text) { return u"\"" + std::u16string(text) + u"\""; };
  return quoted(device) + u"," + quoted(driver) + u"," + quoted(u"HWID") + u"," + quoted(manufacturer) +
         u"," + quoted(device_class) + u"," + quoted(u"oem1.inf") + u",0,1.0.0.0," + quoted(container) +
         u"," + quoted(instance) + u"," + quoted(port);
}

InventoryTest::InventoryTest() {
  RegKey version;
  RegKey(RegRoot::kLocalMachine)
      .Create(u"SOFTWARE\\Microsoft\\Windows\\CurrentVersion", kKeyAllAccess, &version);
  version.SetString(u"ProgramFilesDir", u"C:\\Program Files");
}

void InventoryTest::Config(std::string_view text) {
  // The INI reader ignores files under 30 bytes; a comment keeps short configurations above that.
  root_.WriteFile(kConfigPath, "; the uninstaller's configuration\r\n" + std::string(text));
}

std::unique_ptr<UNPKGMGR> InventoryTest::Inventory() {
  return std::make_unique<UNPKGMGR>(kConfigPath, 9, 0, std::make_unique<TableEngine>(devices_));
}

std::unique_ptr<UNPKGMGR> InventoryTest::Scan() {
  auto inventory = Inventory();
  inventory->LoadPackageInfo();
  return inventory;
}

void InventoryTest::AddDriver(std::u16string_view name, std::u16string_view environment,
                              std::u16string_view manufacturer) {
  PrinterDriver driver;
  driver.name = name;
  driver.environment = environment;
  driver.driver_path = u"C:\\Windows\\System32\\spool\\drivers\\x64\\3\\zrdrv.dll";
  driver.manufacturer = manufacturer;
  // ASSERT leaves only this helper; the test that called it is marked failed but runs on.
  ASSERT_EQ(AddPrinterDriverRecord(u"", driver), 0u);
}

void InventoryTest::AddPort(std::u16string_view port) {
  RegKey ports;
  RegKey(RegRoot::kLocalMachine)
      .Create(u"SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion\\Ports", kKeyAllAccess, &ports);
  // The port is the name of the value and its data stays empty.
  ports.SetString(port, u"");
}

void InventoryTest::AddPrinter(std::u16string_view name, std::u16string_view driver, std::u16string_view port,
                               std::u16string_view server) {
  PrinterInfo2 info;
  info.printer_name = name;
  info.driver_name = driver;
  info.port_name = port;
  info.print_processor = u"winprint";
  info.datatype = u"RAW";
  ASSERT_EQ(AddPrinterRecord(server, info), 0u) << "printer " << std::string(name.begin(), name.end());
}

// Stores the text as REG_SZ bytes, low byte first, the form TextOfBytes reads: ü (00FC) becomes FC
// 00.
void InventoryTest::SetPrinterText(std::u16string_view printer, std::u16string_view value,
                                   std::u16string_view text) {
  PrinterHandle handle;
  ASSERT_EQ(PrinterHandle::Open(printer, PRINTER_ALL_ACCESS, &handle), 0u);
  std::vector<uint8_t> bytes;
  for (char16_t c : text) {
    bytes.push_back(static_cast<uint8_t>(c & 0xFF));
    bytes.push_back(static_cast<uint8_t>(c >> 8));
  }
  // The two zero bytes are the UTF-16 terminator.
  bytes.insert(bytes.end(), {0, 0});
  ASSERT_EQ(handle.SetData(u"PnPData", value, kRegSz, bytes), 0u);
}

// The bytes are stored as given, without a length check. GuidText turns only 16 of them into a
// container id.
void InventoryTest::SetPrinterContainer(std::u16string_view printer, const std::vector<uint8_t>& guid_bytes) {
  PrinterHandle handle;
  ASSERT_EQ(PrinterHandle::Open(printer, PRINTER_ALL_ACCESS, &handle), 0u);
  ASSERT_EQ(handle.SetData(u"PnPData", u"DeviceContainerId", kRegBinary, guid_bytes), 0u);
}

void InventoryTest::AddArpEntry(RegRoot root, uint32_t view, std::u16string_view key,
                                std::u16string_view display_name, std::u16string_view uninstall,
                                std::u16string_view publisher) {
  RegKey entry;
  // The view is a flag in the access mask, so 0 takes the default view and kKeyWow64_32Key the
  // 32-bit one.
  ASSERT_EQ(
      RegKey(root).Create(u"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\" + std::u16string(key),
                          kKeyAllAccess | view, &entry),
      0u);
  entry.SetString(u"DisplayName", display_name);
  // An empty argument leaves the value out altogether instead of writing an empty one.
  if (!uninstall.empty())
    entry.SetString(u"UninstallString", uninstall);
  if (!publisher.empty())
    entry.SetString(u"Publisher", publisher);
}

std::string Utf16File(std::u16string_view text) {
  // The mark FF FE announces the low byte first, the order the loop writes: "A" becomes 41 00.
  std::string bytes = "\xFF\xFE";
  for (char16_t c : text) {
    bytes.push_back(static_cast<char>(c & 0xFF));
    bytes.push_back(static_cast<char>(c >> 8));
  }
  return bytes;
}

std::vector<std::u16string> ItemNames(UNPKGMGR& inventory, uint32_t kind) {
  std::vector<std::u16string> names;
  // GetItem gives null past the last item. Names keep the inventory's order, which the tests
  // compare.
  for (int i = 0; InventoryItem* item = inventory.GetItem(i); ++i) {
    if (item->kind == kind)
      names.push_back(item->name);
  }
  return names;
}

}  // namespace zr::sweeper
