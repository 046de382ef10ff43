#include "installer/uninstall/removal/printer_objects.h"

#include <gtest/gtest.h>

#include "platform/registry/registry.h"
#include "platform/spooler/printers.h"
#include "platform/spooler/spooler.h"
#include "platform/text/text.h"
#include "testing/machine_root/fresh_machine_root.h"

namespace zr::sweeper {
namespace {

TEST(PrinterObjects, FindsThePrintersThatStillUseADriver) {
  testing::FreshMachineRoot root;
  for (const char16_t* name : {u"Oramek PCL6 Ü", u"Other Driver"}) {
    PrinterDriver driver;
    driver.name = name;
    driver.environment = u"Windows x64";
    driver.driver_path = u"C:\\Drv\\unidrv.dll";
    driver.data_file = u"C:\\Drv\\x.gpd";
    driver.config_file = u"C:\\Drv\\unidrvui.dll";
    ASSERT_EQ(AddPrinterDriverRecord(u"", driver), 0u);
  }
  RegKey local_ports;
  ASSERT_EQ(RegKey(RegRoot::kLocalMachine)
                .Create(u"SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion\\Ports", kKeyAllAccess, &local_ports),
            0u);
  local_ports.SetString(u"LPT1:", u"");
  std::vector<std::u16string> ports;
  ASSERT_EQ(EnumPortNames(u"", &ports), 0u);
  ASSERT_FALSE(ports.empty());
  const std::pair<const char16_t*, const char16_t*> printers[] = {
      {u"Büro 1", u"Oramek PCL6 Ü"}, {u"Büro 2", u"Oramek PCL6 Ü"}, {u"Lab", u"Other Driver"}};
  for (const auto& [name, driver] : printers) {
    PrinterInfo2 info;
    info.printer_name = name;
    info.driver_name = driver;
    info.port_name = ports.front();
    info.print_processor = u"winprint";
    ASSERT_EQ(AddPrinterRecord(u"", info), 0u) << U8(name);
  }
  EXPECT_EQ(PrintersUsingDriver(u"oramek pcl6 ü"), (std::vector<std::u16string>{u"Büro 1", u"Büro 2"}));
  EXPECT_EQ(IsAnyPrinterObjectExist(u"Other Driver"), 1);
  EXPECT_EQ(IsAnyPrinterObjectExist(u"Oramek PCL6"), 0) << "whole names only";
  PrinterHandle lab;
  ASSERT_EQ(PrinterHandle::Open(u"Lab", PRINTER_ALL_ACCESS, &lab), 0u);
  ASSERT_EQ(lab.Delete(), 0u);
  EXPECT_EQ(IsAnyPrinterObjectExist(u"Other Driver"), 0);
}

}  // namespace
}  // namespace zr::sweeper
