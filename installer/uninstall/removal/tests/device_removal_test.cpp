/*
 * Runs RemoveByDevice on hand-built inventories against a scripted engine peer and checks the
 * exact requests, in order, along with the tree rows and removal marks left behind. Two tests go
 * through RunDeviceRemoval, which builds the slots, ties the run's callbacks to counters and
 * gathers the results; the container test wires its own context, because it needs another script
 * and sets run.os_code. Inventories hold plain pointers to entries on the test's stack, so the
 * entries must outlive the run. The engine is destroyed before the requests are read, which is why
 * QUIT ends the expected lists.
 */
#include <gtest/gtest.h>

#include "installer/common/debug_log.h"
#include "installer/uninstall/client/pkg_pipe.h"
#include "installer/uninstall/removal/product_removal.h"
#include "installer/uninstall/removal/tests/removal_test_support.h"
#include "platform/debug/debug_output.h"
#include "platform/registry/registry.h"
#include "testing/enginepeer/engine_peer_fixture.h"
#include "testing/machine_root/fresh_machine_root.h"
#include "testing/rows/table_rows.h"

namespace zr::sweeper {
namespace {

// The device view's removal of `inventory` against an engine peer that answers every request with
// success: its slots, the run's result and steps, and what the engine was asked.
struct DeviceRun {
  size_t slots = 0;
  RemovalRunResult result;
  // The last number passed to run.set_total; `done` counts the calls of run.step, and the two need
  // not meet.
  int total = 0;
  int done = 0;
  std::vector<std::string> requests;
  std::vector<std::string> phases;  // the logged steps, "m_nTotalProcess <phase>[<total>]"
};

// os_code goes into the steps' settings only, while run.os_code keeps its default. Inventory and
// tree belong to the caller, who reads the marks and rows after the return.
DeviceRun RunDeviceRemoval(RemovalInventory& inventory, RecordingTree& tree, int os_code) {
  testing::InstallEnginePeer(u"C:\\Sweeper");
  testing::WriteEnginePeerScript("when SETHWND*\nreply 0 0 \"\"\nwhen *\nreply 1 0 \"done\"\n");
  // The folder has to name the peer before PKGAPI is built, because the client connects during
  // construction.
  PKGAPI::SetEngineFolder(u"C:\\Sweeper");
  auto engine = std::make_unique<PKGAPI>();
  RemovalSettings settings;
  settings.page = 0x10040;
  settings.os_code = os_code;
  RemovalSteps steps(*engine, tree, settings);
  // Building the slots also adds their root entries to the tree, so these take the first rows,
  // ahead of what the steps add during the run.
  std::vector<RemovalSlot> slots = BuildDeviceSlots(inventory, tree);
  DeviceRun out;
  out.slots = slots.size();
  RegKey key;
  RegKey(RegRoot::kLocalMachine).Create(u"Software\\Oramek Sulve\\sweeper", kKeyAllAccess, &key);
  // Debug is set before InitDebugLog, and the capture starts before the run, so that the logged
  // steps can be collected from it.
  key.SetDword(u"Debug", 1);
  installer::InitDebugLog(u"sweeper", 0);
  DebugCapture log;
  RemovalRunContext run;
  run.steps = &steps;
  run.tree = &tree;
  run.engine = engine.get();
  run.page = settings.page;
  run.remove_driver_text = u"Remove Driver";
  run.set_total = [&](int n) { out.total = n; };
  run.step = [&] { ++out.done; };
  out.result = RemoveByDevice(inventory, slots, run);
  for (const std::string& line : log.Lines()) {
    // Cuts the text from the marker to the end of its line, so a prefix in front of it does not
    // matter. With no line break, find gives npos and substr simply takes the rest.
    if (const size_t at = line.find("m_nTotalProcess "); at != std::string::npos)
      out.phases.push_back(line.substr(at, line.find('\n', at) - at));
  }
  // The debug log is shared state and outlives this function, so it is reset before another test
  // runs.
  installer::ResetDebugLog();
  // Ending the client sends QUIT, which must happen before the requests are read. `steps` and
  // `run` still refer to the engine here, so neither may be used from this point on.
  engine.reset();
  PKGAPI::SetEngineFolder({});
  out.requests = testing::EnginePeerRequests();
  return out;
}

// A device with a printer and a scanner, its driver, a driver an unpicked printer needs and a
// picked driver no printer uses.
TEST(DeviceRemoval, DevicesGoWithTheirPrintersDriversAndScanners) {
  testing::FreshMachineRoot root;

  DeviceEntry device;
  device.wszDisplayName = u"Oramek MF Büro";
  // The number that printers and scanners name in nDeviceIndexID; 20000 ties `office` and
  // `scanner` to this device, just as a driver's nID is named by a printer's nDriverID.
  device.nIndex = 20000;
  device.bSelected = 1;
  DriverEntry pcl, needed, old;
  pcl.wszName = pcl.wszDisplayName = u"Oramek PCL6";
  pcl.wszEnvironment = u"Windows x64";
  pcl.nID = 10000;
  needed.wszName = needed.wszDisplayName = u"Oramek PS";
  // Picked like the other two, but `other` names 10001 and is not picked, so this driver gets
  // neither a slot nor a request.
  needed.nID = 10001;
  old.wszName = old.wszDisplayName = u"Oramek Old";
  // No printer names 10002, so this driver gets a root entry of its own. It has no environment
  // either, so its request carries no -env and no -v3.
  old.nID = 10002;
  for (DriverEntry* d : zr::testing::Steps({&pcl, &needed, &old}))
    d->bSelected = 1;
  PrinterItem office, other;
  office.id = 1;
  office.selected = 1;
  office.name = u"Büro 1";
  office.nDriverID = 10000;
  office.nDeviceIndexID = 20000;
  other.id = 2;
  other.name = u"Lab";
  other.nDriverID = 10001;
  ScannerItem scanner;
  scanner.id = 3;
  scanner.selected = 1;
  scanner.name = u"Oramek WIA";
  scanner.wszFriendlyName = u"Scanner";
  scanner.wszHardwareId = u"USB\\VID_1&PID_2";
  scanner.nDeviceIndexID = 20000;
  RemovalInventory inventory;
  inventory.items = {&office, &other, &scanner};
  inventory.drivers = {&pcl, &needed, &old};
  inventory.devices = {&device};
  inventory.cleanup.other_files = {u"C:\\P\\readme.txt"};

  RecordingTree tree;
  const DeviceRun run = RunDeviceRemoval(inventory, tree, 24);
  ASSERT_EQ(run.slots, 2u) << "the device and the driver no printer uses";

  // Within the device the order is printer, driver, scanner; the unused driver follows. A space in
  // a printer's name is sent as "#\", so "Büro 1" becomes "Büro#\1", while driver and scanner
  // names keep theirs. The page, 0x10040 or 65600, is sent again before each RMVDRV and RMVWIA but
  // not before RMVPRN.
  const std::vector<std::string> expected = {
      R"(RMVPRN -p "Büro#\1")",
      "SETHWND 65600",
      R"(RMVDRV -d "Oramek PCL6" -env "Windows x64" -v3 -rmdp)",
      "SETHWND 65600",
      R"(RMVWIA -d "Oramek WIA" -p "Scanner" -hid "USB\VID_1&PID_2")",
      "SETHWND 65600",
      R"(RMVDRV -d "Oramek Old" -rmdp)",
      "QUIT",
  };
  EXPECT_EQ(run.requests, expected);
  EXPECT_EQ(run.total, 7);
  // One step for each of the two slots, though the announced total was 7.
  EXPECT_EQ(run.done, 2);
  EXPECT_EQ(run.phases, (std::vector<std::string>{"m_nTotalProcess 1[7]", "m_nTotalProcess 2[7]"}));
  EXPECT_EQ(pcl.nRemovalMark, kDriverRemoved);
  EXPECT_EQ(needed.nRemovalMark, kDriverLeftInPlace) << "an unpicked printer still needs it";
  EXPECT_EQ(old.nRemovalMark, kDriverRemoved);
  EXPECT_TRUE(run.result.restart) << "a scanner went";
  // The recorded readme.txt therefore never shows up as a DELETEFILE in the requests above.
  EXPECT_FALSE(run.result.cleaned_up) << "the unpicked printer is still there";
  EXPECT_EQ(tree.rows[0].image, kImageDone);
  EXPECT_EQ(tree.rows[1].image, kImageDone);
  // Each root entry carries its device's index or its driver's id; the steps' own entries none.
  EXPECT_EQ(tree.rows[0].id, 20000);
  EXPECT_EQ(tree.rows[1].id, 10002);
  // Rows 0 and 1 are the root entries; what follows was added by the steps during the run.
  for (size_t i = 2; i < tree.rows.size(); ++i)
    EXPECT_EQ(tree.rows[i].id, -1) << tree.rows[i].text;
}

// A network (WSD) device goes as in the product view: its printers, then the device and its
// scanners; the printers' driver is not taken along but goes with the remaining picked drivers,
// under an entry of its own.
TEST(DeviceRemoval, AWsdDevicesDriverGoesWithTheRemainingDrivers) {
  testing::FreshMachineRoot root;

  DeviceEntry device;
  device.wszDisplayName = u"Oramek MF (WSD)";
  device.wszContainerId = u"{C1}";
  device.nIndex = 20001;
  device.bSelected = 1;
  device.bWSD = 1;
  DriverEntry wsd_driver;
  wsd_driver.wszName = wsd_driver.wszDisplayName = u"Oramek WSD";
  wsd_driver.nID = 10005;
  wsd_driver.bSelected = 1;
  PrinterItem printer;
  printer.id = 1;
  printer.selected = 1;
  printer.name = u"Flur";
  printer.nDriverID = 10005;
  // The printer is tied to the device by this index; the network item below has none and is
  // matched by the container id {C1} they share.
  printer.nDeviceIndexID = 20001;
  WsdDeviceItem item;
  item.id = 4;
  item.selected = 1;
  item.name = u"Oramek MF";
  item.wszContainerId = u"{C1}";
  item.wszDeviceInstanceId = u"SWD\\DAFWSDProvider\\uuid:1";
  RemovalInventory inventory;
  inventory.items = {&printer, &item};
  inventory.drivers = {&wsd_driver};
  inventory.devices = {&device};

  RecordingTree tree;
  const DeviceRun run = RunDeviceRemoval(inventory, tree, 23);
  // The driver is picked but a printer uses it, so it gets no slot beforehand, unlike the unused
  // driver in the test above.
  ASSERT_EQ(run.slots, 1u);

  // The driver comes last, after the network device itself is gone. The device removal needs no
  // SETHWND, the driver removal does.
  const std::vector<std::string> expected = {
      R"(RMVPRN -p "Flur")",
      R"(SETUPDIREMOVEDEVICE -diid "SWD\DAFWSDProvider\uuid:1")",
      "SETHWND 65600",
      R"(RMVDRV -d "Oramek WSD" -rmdp)",
      "QUIT",
  };
  EXPECT_EQ(run.requests, expected);
  // Exactly one phase is logged; the driver pass that follows adds none.
  EXPECT_EQ(run.phases, std::vector<std::string>{"m_nTotalProcess 4[7]"}) << "the network device's printer";
  EXPECT_EQ(wsd_driver.nRemovalMark, kDriverRemoved);
  ASSERT_GE(tree.rows.size(), 3u);
  EXPECT_EQ(tree.rows[0].text, "Oramek MF (WSD)");
  EXPECT_EQ(tree.rows[0].id, 20001);
  EXPECT_EQ(tree.rows.back().text, "DeletePrinterDriver... Oramek WSD");
  // A row's parent is its one-based number, with 0 for no parent, so a parent of 3 means rows[2].
  // The heading text is the run's remove_driver_text.
  EXPECT_EQ(tree.rows[tree.rows.back().parent - 1].text, "Remove Driver");
  EXPECT_EQ(tree.rows[tree.rows.back().parent - 1].id, -1);
}

}  // namespace
}  // namespace zr::sweeper

namespace zr::sweeper {
namespace {

// Exact requests come before the patterns ending in *, which catch the rest. `once` lets the
// printing child name its USB parent the first time only; the second query falls through to the
// failure, as if the child were gone. One row spells the container {c1}, which must still match
// {C1}, and the {C9} rows belong to another device and must stay untouched. In the listing replies
// the second number equals the count of rows that follow.
constexpr char kContainerScript[] = R"(when SETHWND*
reply 0 0 ""
when ENUMDEVICES -c "ContainerID" -cid "{C1}"
reply 1 2 "ENUMDEVICES successful"
reply "Oramek MF","","USBPRINT\ORAMEKMF\1","Oramek","Printer","","0","","{C1}","USBPRINT\ORAMEKMF\7&1","USB001"
reply "Oramek MF Fax","Oramek","USB\VID_1&PID_2&MI_00","Oramek","USB","oem9.inf","0","","{C1}","USB\VID_1&PID_2&MI_00\6&1",""
reply EOF
when ENUMDEVICES -c "USBDevice"
reply 1 2 "ENUMDEVICES successful"
reply "Oramek MF USB","x","USB\VID_1","Oramek","USBDevice","","0","","{c1}","USB\VID_1&PID_2\SER1",""
reply "Other USB","x","USB\VID_9","Other","USBDevice","","0","","{C9}","USB\VID_9&PID_9\SER9",""
reply EOF
when ENUMDEVICES -c "USB"
reply 1 2 "ENUMDEVICES successful"
reply "Hub","USB Composite Device","USB\VID_1","Oramek","USB","usb.inf","0","","{C1}","USB\VID_1&PID_3\SER3",""
reply "Hub2","USB Composite Device","USB\VID_9","Other","USB","usb.inf","0","","{C9}","USB\VID_9&PID_3\SER9",""
reply EOF
when GETPARENTDEVICEINSTID -diid "USBPRINT\ORAMEKMF\7&1"
once
reply 1 0 "USB\VID_1&PID_2\SER1"
when GETPARENTDEVICEINSTID*
reply 1 13 "GETPARENTDEVICEINSTID failed"
when GETDEVICECHILDREN -diid "USB\VID_1&PID_2\SER1"
reply 1 1 "GETDEVICECHILDREN successful"
reply "USBPRINT\ORAMEKMF\7&1"
reply EOF
when GETDEVICECHILDREN*
reply 1 0 "GETDEVICECHILDREN successful"
reply EOF
when *
reply 1 0 "done"
)";

// On Windows 8 and later what is left in a picked device's container goes too, and only there.
TEST(DeviceRemoval, NewerWindowsAlsoClearThePickedDevicesContainers) {
  for (const int os_code : zr::testing::Rows({24, 23})) {
    // A new root for each row, so that the request log starts empty.
    testing::FreshMachineRoot root;
    testing::InstallEnginePeer(u"C:\\Sweeper");
    testing::WriteEnginePeerScript(kContainerScript);
    PKGAPI::SetEngineFolder(u"C:\\Sweeper");
    auto engine = std::make_unique<PKGAPI>();
    DeviceEntry device;
    device.wszDisplayName = u"Oramek MF";
    device.wszContainerId = u"{C1}";
    device.nIndex = 20000;
    device.bSelected = 1;
    RemovalInventory inventory;
    // No printers, scanners or drivers are listed, so whatever is sent comes from clearing the
    // container.
    inventory.devices = {&device};
    RecordingTree tree;
    RemovalSettings settings;
    RemovalSteps steps(*engine, tree, settings);
    std::vector<RemovalSlot> slots = BuildDeviceSlots(inventory, tree);
    RemovalRunContext run;
    run.steps = &steps;
    run.tree = &tree;
    run.engine = engine.get();
    // This field, not the one in the steps' settings, decides whether the container is cleared.
    run.os_code = os_code;
    RemoveByDevice(inventory, slots, run);
    engine.reset();
    PKGAPI::SetEngineFolder({});
    // The container's own listing comes first: the printing entry's USB parent goes before the
    // entry itself, then the fax entry. Next come the two USB listings, filtered by container.
    // SER1 still lists a child, but the query for that child's parent now fails, so SER1 is
    // removed again; SER3 has no children and goes at once.
    std::vector<std::string> expected = {
        R"(ENUMDEVICES -c "ContainerID" -cid "{C1}")",
        R"(GETPARENTDEVICEINSTID -diid "USBPRINT\ORAMEKMF\7&1")",
        R"(SETUPDIREMOVEDEVICE -diid "USB\VID_1&PID_2\SER1")",
        R"(SETUPDIREMOVEDEVICE -diid "USBPRINT\ORAMEKMF\7&1")",
        R"(SETUPDIREMOVEDEVICE -diid "USB\VID_1&PID_2&MI_00\6&1")",
        R"(ENUMDEVICES -c "USBDevice")",
        R"(GETDEVICECHILDREN -diid "USB\VID_1&PID_2\SER1")",
        R"(GETPARENTDEVICEINSTID -diid "USBPRINT\ORAMEKMF\7&1")",
        R"(SETUPDIREMOVEDEVICE -diid "USB\VID_1&PID_2\SER1")",
        R"(ENUMDEVICES -c "USB")",
        R"(GETDEVICECHILDREN -diid "USB\VID_1&PID_3\SER3")",
        R"(SETUPDIREMOVEDEVICE -diid "USB\VID_1&PID_3\SER3")",
        "QUIT",
    };
    // Below 24 the container is not even listed, and ending the client is the only request.
    if (os_code == 23) expected = {"QUIT"};
    EXPECT_EQ(testing::EnginePeerRequests(), expected) << os_code;
  }
}

}  // namespace
}  // namespace zr::sweeper
