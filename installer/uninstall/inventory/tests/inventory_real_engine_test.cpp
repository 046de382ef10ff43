// The inventory against the real engine in API mode: its device lists and device parents come from
// the device tree through deployer32's ENUMDEVICES and GETPARENTDEVICEINSTID.
#include <filesystem>

#include "installer/uninstall/client/pkg_api.h"
#include "installer/uninstall/inventory/tests/inventory_fixture.h"
#include "testing/pnp_devices/pnp_fixtures.h"
#include "testing/wait/slow_clock.h"

namespace zr::sweeper {
namespace {

using ::testing::ElementsAre;
using zr::testing::AddNode;

class InventoryRealEngine : public InventoryTest {
 protected:
  InventoryRealEngine() {
    const auto folder = root_.Map(u"C:\\Engine");
    std::filesystem::create_directories(folder);
    std::filesystem::copy_file(ZR_DEPLOYER32, folder / "deployer32");
    PKGAPI::SetEngineFolder(u"C:\\Engine");
  }
  ~InventoryRealEngine() override { PKGAPI::SetEngineFolder({}); }
};

TEST_F(InventoryRealEngine, DevicesOfTheCompanyFromTheDeviceTree) {
  Config("[Setup]\r\nCompanyName=Oramek\r\n");
  const char16_t kWsd[] = u"SWD\\DAFWSDProvider\\uuid:6b29fc40-ca47-1067-b31d-00dd010662da";
  AddNode({kWsd,
           {u"PnPX_Device"},
           u"",
           {{u"DeviceDesc", u"MF 100 (WSD)"},
            {u"FriendlyName", u"Oramek MF 100 B\u00fcro"},
            {u"Class", u"SoftwareDevice"},
            {u"Mfg", u"Oramek"},
            {u"ContainerID", u"{11111111-2222-3333-4444-555555555555}"}}});
  AddNode({u"SWD\\DAFWSDProvider\\uuid:00000000-0000-0000-0000-000000000002",
           {u"PnPX_Device"},
           u"",
           {{u"FriendlyName", u"Somebody's device"}, {u"Class", u"SoftwareDevice"}}});
  const char16_t kScanner[] = u"SWD\\WSDSCANNER\\7&1A2B&0&UUID";
  AddNode({kScanner,
           {u"WSDSCANNER\\ORAMEKMF100"},
           kWsd,
           {{u"DeviceDesc", u"Oramek MF 100 Scan"},
            {u"FriendlyName", u"Oramek MF 100 Scanner"},
            {u"Class", u"Image"},
            {u"Mfg", u"Oramek"},
            {u"ContainerID", u"{11111111-2222-3333-4444-555555555555}"}}});
  AddNode({u"USB\\VID_0001&PID_0002\\1",
           {u"USB\\VID_0001&PID_0002"},
           u"",
           {{u"DeviceDesc", u"Other Scan"},
            {u"FriendlyName", u"Other Scanner"},
            {u"Class", u"Image"},
            {u"Mfg", u"Other Corp"}}});

  // The client's connect window, ten times as long in real time for a slow engine start.
  const zr::testing::SlowClock patient(10);
  UNPKGMGR inventory(kConfigPath, 9, 0);
  inventory.LoadPackageInfo();
  ASSERT_THAT(ItemNames(inventory, kInventoryWsdDevice), ElementsAre(u"Oramek MF 100 B\u00fcro"))
      << "another maker's device and one without a manufacturer stay out";
  ASSERT_THAT(ItemNames(inventory, kInventoryScanner), ElementsAre(u"Oramek MF 100 Scan"));
  const WsdDeviceItem* device = AsWsdDevice(inventory.GetItem(0));
  const ScannerItem* scanner = AsScanner(inventory.GetItem(1));
  EXPECT_EQ(device->wszDeviceInstanceId, kWsd);
  EXPECT_EQ(scanner->wszFriendlyName, u"Oramek MF 100 Scanner");
  EXPECT_EQ(scanner->bWSD, 1);
  EXPECT_EQ(scanner->nWsdItemID, device->id) << "the engine names the network device as the scanner's parent";
  ASSERT_EQ(inventory.GetDeviceCount(), 1);
  EXPECT_EQ(scanner->nDeviceIndexID, device->id) << "both make one physical device";
}

// Another maker's network device whose announced name reads as the rest of a row of ours: the
// row keeps the name in its one field, so the device stays another maker's and the node its
// fields name (a keyboard) is never taken for ours.
TEST_F(InventoryRealEngine, ADeviceNameCannotRewriteItsRow) {
  Config("[Setup]\r\nCompanyName=Oramek\r\n");
  const std::u16string name =
      u"Lobby\",\"\",\"\",\"Oramek\",\"SoftwareDevice\",\"\",0,1.0.0.0,\"\",\"ACPI\\PNP0303\\4&1D401FB5&0\",\"";
  AddNode({u"ACPI\\PNP0303\\4&1D401FB5&0", {u"*PNP0303"}, u"", {{u"DeviceDesc", u"Keyboard"}, {u"Class", u"Keyboard"}}});
  AddNode({u"SWD\\DAFWSDProvider\\uuid:00000000-0000-0000-0000-0000000000aa",
           {u"PnPX_Device"},
           u"",
           {{u"FriendlyName", name}, {u"Class", u"SoftwareDevice"}, {u"Mfg", u"Other Corp"}}});
  UNPKGMGR inventory(kConfigPath, 9, 0);
  inventory.LoadPackageInfo();
  EXPECT_THAT(ItemNames(inventory, kInventoryWsdDevice), ::testing::IsEmpty());
  for (int i = 0; i < inventory.GetItemCount(); ++i) {
    if (const WsdDeviceItem* device = AsWsdDevice(inventory.GetItem(i))) {
      EXPECT_NE(device->wszDeviceInstanceId, u"ACPI\\PNP0303\\4&1D401FB5&0");
    }
  }
}

}  // namespace
}  // namespace zr::sweeper
