/*
 * Checks the lookup of printers by driver name against printers put into the spooler: names match
 * whole and in any case, Ü and ü included.
 */
#include "installer/uninstall/removal/printer_objects.h"

#include <gtest/gtest.h>

#include "installer/uninstall/removal/tests/removal_test_support.h"
#include "platform/text/text.h"
#include "testing/machine_root/fresh_machine_root.h"

namespace zr::sweeper {
namespace {

TEST(PrinterObjects, FindsThePrintersThatStillUseADriver) {
  testing::FreshMachineRoot root;
  AddSpooledPrinter(u"Büro 1", u"Oramek PCL6 Ü");
  AddSpooledPrinter(u"Büro 2", u"Oramek PCL6 Ü");
  AddSpooledPrinter(u"Lab", u"Other Driver");
  EXPECT_EQ(PrintersUsingDriver(u"oramek pcl6 ü"), (std::vector<std::u16string>{u"Büro 1", u"Büro 2"}));
  EXPECT_EQ(IsAnyPrinterObjectExist(u"Other Driver"), 1);
  EXPECT_EQ(IsAnyPrinterObjectExist(u"Oramek PCL6"), 0) << "whole names only";
  PrinterHandle lab;
  ASSERT_EQ(PrinterHandle::Open(u"Lab", PRINTER_ALL_ACCESS, &lab), 0u);
  ASSERT_EQ(lab.Delete(), 0u);
  // The lookup sees the spooler's present state: the printer no longer counts once Delete has
  // succeeded, even though `lab` is still in scope.
  EXPECT_EQ(IsAnyPrinterObjectExist(u"Other Driver"), 0);
}

}  // namespace
}  // namespace zr::sweeper
