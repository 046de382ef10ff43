/*
 * Runs RemoveByProduct on one driver with two printers and a separate utility, and checks the
 * engine's requests, the tree and whether the clean-up follows. The fixture builds the inventory
 * and a scripted peer that refuses to remove a printer named "Bad"; each test names the second
 * printer, then calls Run. The requests are read while the engine is still connected, so no QUIT
 * appears in them.
 */
#include "installer/uninstall/removal/product_removal.h"

#include <gtest/gtest.h>

#include "installer/uninstall/client/pkg_pipe.h"
#include "installer/uninstall/removal/tests/removal_test_support.h"
#include "testing/enginepeer/engine_peer_fixture.h"
#include "testing/machine_root/fresh_machine_root.h"
#include "testing/rows/table_rows.h"

namespace zr::sweeper {
namespace {

class ProductRemoval : public ::testing::Test {
 protected:
  ProductRemoval() {
    testing::InstallEnginePeer(u"C:\\Sweeper");
    // The rule for "Bad" must stand before the closing *, which answers everything else with
    // success.
    testing::WriteEnginePeerScript(R"(when SETHWND*
reply 0 0 ""
when RMVPRN -p "Bad"
reply 1 1801 "RMVPRN failed"
when *
reply 1 0 "done"
)");
    PKGAPI::SetEngineFolder(u"C:\\Sweeper");
    engine = std::make_unique<PKGAPI>();
    driver.wszName = driver.wszDisplayName = u"Oramek PCL6";
    driver.wszEnvironment = u"Windows x64";
    driver.nID = 10000;
    driver.bSelected = 1;
    for (auto* printer : zr::testing::Steps({&first, &second})) {
      printer->selected = 1;
      // Both printers name the one driver, so its removal depends on both of them going.
      printer->nDriverID = 10000;
      printer->wszModelName = u"Oramek PCL6";
    }
    first.id = 1;
    first.name = u"Büro 1";
    // Left without a name here; a test has to give it one before Run.
    second.id = 2;
    utility.id = 3;
    utility.selected = 1;
    utility.name = u"Oramek Utility";
    inventory.items = {&first, &second, &utility};
    inventory.drivers = {&driver};
    inventory.cleanup.other_files = {u"C:\\P\\Oramek\\readme.txt"};
  }
  ~ProductRemoval() override {
    // The client is closed while the peer's folder is still set and the machine root still exists.
    engine.reset();
    PKGAPI::SetEngineFolder({});
  }

  // Slots, steps and context live only for this call; the tests look at the fixture's tree,
  // counters and items instead.
  RemovalRunResult Run() {
    RemovalSettings settings;
    settings.page = 0x10030;
    settings.os_code = 24;
    RemovalSteps steps(*engine, tree, settings);
    std::vector<RemovalSlot> slots = BuildProductSlots(inventory, tree);
    RemovalRunContext run;
    run.steps = &steps;
    run.tree = &tree;
    run.engine = engine.get();
    run.page = settings.page;
    run.language = 9;
    run.set_total = [&](int n) { total = n; };
    run.step = [&] { ++done; };
    run.close_status_monitors = [&] { ++closes; };
    return RemoveByProduct(inventory, slots, run);
  }

  // Declared first, so it is there before the constructor installs the peer and is destroyed after
  // the other members.
  testing::FreshMachineRoot root;
  std::unique_ptr<PKGAPI> engine;
  DriverEntry driver;
  PrinterItem first, second;
  ArpProductItem utility;
  RemovalInventory inventory;
  RecordingTree tree;
  int total = 0, done = 0, closes = 0;
};

TEST_F(ProductRemoval, EverythingPickedGoesAndTheCleanUpFollows) {
  second.name = u"Büro 2";
  const RemovalRunResult result = Run();
  // The driver is asked for twice, first by name alone and then for its environment, and only
  // after both printers are gone. The recorded file comes last, once the utility has gone too.
  // 65584 is the page, 0x10030.
  const std::vector<std::string> expected = {
      R"(RMVPRN -p "Büro#\1")",
      R"(RMVPRN -p "Büro#\2")",
      "SETHWND 65584",
      R"(RMVDRV -d "Oramek PCL6" -rmdp)",
      "SETHWND 65584",
      R"(RMVDRV -d "Oramek PCL6" -env "Windows x64" -v3 -rmdp)",
      "SETHWND 65584",
      R"(REMOVECMDARP -m "Oramek Utility")",
      R"(DELETEFILE -i "C:\P\Oramek\readme.txt")",
  };
  EXPECT_EQ(testing::EnginePeerRequests(), expected);
  EXPECT_EQ(total, 5);
  EXPECT_EQ(done, 3);
  // Once for the whole run, although two RMVDRV requests are sent.
  EXPECT_EQ(closes, 1) << "the status monitors close before a driver goes";
  EXPECT_FALSE(result.driver_failed);
  EXPECT_TRUE(result.cleaned_up);
  ASSERT_GE(tree.rows.size(), 2u);
  EXPECT_EQ(tree.rows[0].text, "Oramek PCL6");
  EXPECT_EQ(tree.rows[0].image, kImageDone);
  EXPECT_EQ(tree.rows[1].text, "Oramek Utility");
  EXPECT_EQ(tree.rows[1].image, kImageDone);
}

// An inventory whose device listing failed may have left scanners or network devices of ours
// unlisted: everything it did list goes, and the clean-up waits for a later run.
TEST_F(ProductRemoval, AFailedDeviceListingHoldsBackTheCleanUp) {
  second.name = u"Büro 2";
  inventory.device_listing_failed = true;
  const RemovalRunResult result = Run();
  const std::vector<std::string> requests = testing::EnginePeerRequests();
  EXPECT_EQ(requests.back(), R"(REMOVECMDARP -m "Oramek Utility")") << "no DELETEFILE after the last item";
  EXPECT_FALSE(result.driver_failed);
  EXPECT_FALSE(result.cleaned_up);
  EXPECT_EQ(tree.rows[0].image, kImageDone);
  EXPECT_EQ(tree.rows[1].image, kImageDone);
}

// A printer that does not go keeps its driver, and nothing is cleaned up.
TEST_F(ProductRemoval, AFailedPrinterKeepsItsDriverAndTheCleanUp) {
  // The printer exists in the spooler, so it is still there using the driver after the engine
  // refuses to remove it.
  AddSpooledPrinter(u"Bad", u"Oramek PCL6");
  second.name = u"Bad";
  const RemovalRunResult result = Run();
  // One failure does not stop the run: the first printer and the utility still go, but there is no
  // RMVDRV and no DELETEFILE.
  const std::vector<std::string> expected = {
      R"(RMVPRN -p "Büro#\1")",
      R"(RMVPRN -p "Bad")",
      "SETHWND 65584",
      R"(REMOVECMDARP -m "Oramek Utility")",
  };
  EXPECT_EQ(testing::EnginePeerRequests(), expected);
  EXPECT_TRUE(result.driver_failed);
  EXPECT_FALSE(result.cleaned_up);
  EXPECT_EQ(tree.rows[0].image, kImageFailed);
  // The status stays 0 for a printer that was not removed.
  EXPECT_EQ(second.status, 0);
}

}  // namespace
}  // namespace zr::sweeper
