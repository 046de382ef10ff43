// Our product put on a machine with other makers' things, by the real engine: the uninstaller's
// inventory, with its own engine copy, sees exactly what we installed.
#include <gmock/gmock.h>

#include <filesystem>

#include "installer/uninstall/inventory/unpkgmgr.h"
#include "installer/uninstall/tests/e2e/sweeper_machine.h"
#include "platform/text/text.h"

namespace zr::sweeper::e2e {
namespace {

namespace fs = std::filesystem;
using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::Not;
using ::testing::UnorderedElementsAre;

// The names of one kind, in the inventory's order. GetItem's null marks the end of the list.
std::vector<std::u16string> Names(UNPKGMGR& inventory, uint32_t kind) {
  std::vector<std::u16string> names;
  for (int i = 0; InventoryItem* item = inventory.GetItem(i); ++i) {
    if (item->kind == kind)
      names.push_back(item->name);
  }
  return names;
}

class ProductInstall : public SweeperMachine {};

TEST_F(ProductInstall, TheInventorySeesOurProductAndNoneOfTheBystanders) {
  PrepareBystanders();
  // A fatal assertion inside a helper only leaves the helper. Without this check the test would go
  // on with a half-prepared machine.
  ASSERT_FALSE(HasFatalFailure());
  {
    // Before our setup the company's folder holds only the link: nothing of ours is found.
    root_.WriteFile(kConfigPath, "; the uninstaller's configuration\r\n[Setup]\r\nCompanyName=Oramek\r\n"
                                 "MainTarget=<ProgramFiles>\\Oramek\\Suite\r\n");
    fs::create_directories(root_.Map(kSweeperFolder));
    // The engine is put in place by hand, because this first inventory is taken before the setup
    // has run. The folder goes again below, so the setup does not find it.
    fs::copy_file(ZR_DEPLOYER32, root_.Map(std::u16string(kSweeperFolder) + u"\\deployer32.exe"));
    // This inventory lives only in the block: the one checked after the setup is a new object and
    // carries nothing over.
    UNPKGMGR before(kConfigPath, 9, 0);
    EXPECT_EQ(before.GetItemCount(), 0);
    EXPECT_EQ(before.GetDriverCount(), 0);
    EXPECT_TRUE(before.package_records().empty());
    EXPECT_TRUE(before.previous_install_folders().empty()) << "a linked folder is someone else's";
    fs::remove_all(root_.Map(kSweeperFolder));
  }
  InstallProduct();
  ASSERT_FALSE(HasFatalFailure());
  // The machine itself is asked first, so that a setup that failed is not mistaken for an
  // inventory that misses things.
  EXPECT_TRUE(PrinterExists(kOurPrinter));
  EXPECT_TRUE(PrinterExists(kOurSecondPrinter));
  EXPECT_TRUE(fs::exists(root_.Map(std::u16string(kSuiteFolder) + u"\\W\u00fcrfel.txt")));
  EXPECT_TRUE(fs::exists(root_.Map(kPackageRecord)));
  EXPECT_TRUE(fs::exists(root_.Map(u"C:\\Links\\Oramek Suite.lnk")));

  UNPKGMGR inventory(kConfigPath, 9, 0);
  // Stops here on an empty inventory, where the checks for absent names further down would pass
  // without proving anything.
  ASSERT_GT(inventory.GetItemCount(), 0);
  // Both printers must be there and no third one, in either order.
  EXPECT_THAT(Names(inventory, kInventoryPrinter), UnorderedElementsAre(kOurPrinter, kOurSecondPrinter));
  std::vector<std::u16string> drivers;
  for (int i = 0; DriverEntry* driver = inventory.GetDriver(i); ++i)
    drivers.push_back(driver->wszName);
  // A single expected element also fails on a duplicate, so a driver listed once for each printer
  // would show.
  EXPECT_THAT(drivers, ElementsAre(kOurModel)) << "our driver once, not the other maker's";
  const std::vector<std::u16string> scanners = Names(inventory, kInventoryScanner);
  EXPECT_THAT(scanners, ElementsAre(kOurScannerModel)) << "our scanner, not the other maker's";
  // Fonts are expected only where the setup could install them.
  if (fonts_installed_) {
    EXPECT_THAT(Names(inventory, kInventoryFontProduct), ElementsAre(u"Fonts"));
  }
  EXPECT_THAT(Names(inventory, kInventoryWsdDevice), ::testing::IsEmpty())
      << "the network device and the bus device name no maker";
  const std::vector<std::u16string> products = Names(inventory, kInventoryArpProduct);
  // Only the absence of two names is checked, so other products in the list do not matter.
  EXPECT_THAT(products, Not(Contains(std::u16string(kOtherArpName))));
  EXPECT_THAT(products, Not(Contains(std::u16string(u"Oramek Drucksystem"))))
      << "our own entry starts the uninstaller: it goes with the package record";

  // The size is asserted before the first element is read, which an empty list would not have.
  ASSERT_EQ(inventory.package_records().size(), 1u);
  const PackageRecordEntry& record = *inventory.package_records()[0];
  // Paths are compared without regard to case, as Windows treats them; the record's texts must
  // match exactly, with <ProgramFiles> still unexpanded and the umlaut intact.
  EXPECT_TRUE(EqualsNoCase(record.wszPnfFile, kPackageRecord)) << Utf16ToUtf8(record.wszPnfFile);
  EXPECT_EQ(record.wszMainTarget, u"<ProgramFiles>\\Oramek\\Suite");
  EXPECT_EQ(record.wszProductName, u"Oramek Drucksystem \u00c4");
  ASSERT_EQ(inventory.previous_install_folders().size(), 1u);
  EXPECT_TRUE(EqualsNoCase(inventory.previous_install_folders()[0], kSweeperFolder))
      << "the uninstaller's own folder, never the linked one";
}

}  // namespace
}  // namespace zr::sweeper::e2e
