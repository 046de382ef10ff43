// A computer for the inventory's tests: a fresh machine root with Program Files known, the
// uninstaller's configuration, spooler drivers, ports and printers, uninstall entries, and an
// engine answering device lists from a table.
#pragma once

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "installer/uninstall/inventory/unpkgmgr.h"
#include "platform/registry/registry.h"
#include "testing/machine_root/fresh_machine_root.h"

namespace zr::sweeper {

// Device lists by class word and device parents, as the inventory's engine would answer them;
// every request is logged.
struct DeviceTable {
  std::map<std::u16string, std::vector<std::u16string>> rows;
  std::map<std::u16string, std::u16string> parents;
  std::vector<std::u16string> requests;
};

class TableEngine : public InventoryEngine {
 public:
  explicit TableEngine(std::shared_ptr<DeviceTable> table) : table_(std::move(table)) {}
  int EnumDevices(const char16_t* class_word, const char16_t* container_id,
                  std::vector<std::u16string>* rows) override;
  int GetParentDeviceInstId(const char16_t* instance_id, std::u16string* parent) override;

 private:
  std::shared_ptr<DeviceTable> table_;
};

// An ENUMDEVICES row as the engine formats it.
std::u16string DeviceRowText(std::u16string_view device, std::u16string_view driver,
                             std::u16string_view manufacturer, std::u16string_view container,
                             std::u16string_view instance, std::u16string_view port,
                             std::u16string_view device_class = u"Image");

// Reaches into the inventory's lists to build trees by hand.
struct InventoryTestAccess {
  static std::vector<std::unique_ptr<InventoryItem>>& items(UNPKGMGR& m) { return m.items_; }
  static std::vector<std::unique_ptr<DriverEntry>>& drivers(UNPKGMGR& m) { return m.drivers_; }
  static std::vector<std::unique_ptr<DeviceEntry>>& devices(UNPKGMGR& m) { return m.devices_; }
};

class InventoryTest : public ::testing::Test {
 protected:
  static constexpr char16_t kConfigPath[] = u"C:\\Program Files\\Oramek\\Sweeper\\OraRm.ini";

  InventoryTest();

  // Writes OraRm.ini (ANSI lines).
  void Config(std::string_view text);
  // A new inventory over the configuration, answered by the device table.
  std::unique_ptr<UNPKGMGR> Inventory();
  std::unique_ptr<UNPKGMGR> Scan();

  void AddDriver(std::u16string_view name, std::u16string_view environment, std::u16string_view manufacturer);
  void AddPort(std::u16string_view port);
  void AddPrinter(std::u16string_view name, std::u16string_view driver, std::u16string_view port,
                  std::u16string_view server = u"");
  void SetPrinterText(std::u16string_view printer, std::u16string_view value, std::u16string_view text);
  void SetPrinterContainer(std::u16string_view printer, const std::vector<uint8_t>& guid_bytes);
  // An uninstall entry under a root in a view (0, kKeyWow64_32Key).
  void AddArpEntry(RegRoot root, uint32_t view, std::u16string_view key, std::u16string_view display_name,
                   std::u16string_view uninstall, std::u16string_view publisher);

  testing::FreshMachineRoot root_;
  std::shared_ptr<DeviceTable> devices_ = std::make_shared<DeviceTable>();
};

// UTF-16LE with a byte-order mark, as the installers write their INI files.
std::string Utf16File(std::u16string_view text);

std::vector<std::u16string> ItemNames(UNPKGMGR& inventory, uint32_t kind);

}  // namespace zr::sweeper
