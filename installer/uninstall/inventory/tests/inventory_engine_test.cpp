// The inventory's device lists through an engine of its own, over the engine's pipe: the scripted
// engine peer answers in the engine's place and logs what it was asked.
#include "installer/uninstall/client/pkg_api.h"
#include "installer/uninstall/inventory/tests/inventory_fixture.h"
#include "testing/enginepeer/engine_peer_fixture.h"

namespace zr::sweeper {
namespace {

using ::testing::ElementsAre;

// The wildcard stands last and answers the lists not scripted above it with a failure. The Image
// row leaves its number and version unquoted while the SYSTEM row quotes them, so both forms have
// to parse. The Ü in the instance ids tests the text conversion in both directions.
constexpr char kEngineAnswers[] = R"(when ENUMDEVICES -c "SYSTEM"
reply 1 2 "ENUMDEVICES successful"
reply "Oramek Gerät","","SWD\ORAMEK","Oramek","System","","0","1.0.0.0","{c1}","SWD\WSDDEV\Ü1",""
reply "PCI bridge","","PCI\VEN_1","","System","machine.inf","0","1.0.0.0","","PCI\VEN_1\3",""
reply EOF
when ENUMDEVICES -c "Image"
reply 1 1 "ENUMDEVICES successful"
reply "Oramek Scanner","Oramek Scan","HWID","Oramek","Image","oem2.inf",0,1.0.0.0,"{c1}","SWD\WSDSCANNER\Ü&1","WSD-9"
reply EOF
when GETPARENTDEVICEINSTID -diid "SWD\WSDSCANNER\Ü&1"
reply 1 0 "SWD\WSDDEV\Ü1"
when ENUMDEVICES*
reply 1 0 "ENUMDEVICES failed"
reply EOF
)";

class InventoryOwnEngine : public InventoryTest {
 protected:
  InventoryOwnEngine() {
    zr::testing::InstallEnginePeer(kEngineFolder);
    PKGAPI::SetEngineFolder(kEngineFolder);
  }
  // The engine folder is set on PKGAPI itself rather than on an object, so it would outlast this
  // test if it were not reset.
  ~InventoryOwnEngine() override { PKGAPI::SetEngineFolder({}); }

  static constexpr char16_t kEngineFolder[] = u"C:\\Sweeper";
};

TEST_F(InventoryOwnEngine, DeviceListsComeFromTheInventorysOwnEngine) {
  Config("[Setup]\r\nCompanyName=Oramek\r\n");
  zr::testing::WriteEnginePeerScript(kEngineAnswers);
  {
    // No engine is passed, so the inventory starts its own. The inner block destroys the inventory
    // before the wait for "@quit" below.
    UNPKGMGR inventory(kConfigPath, 9, 0);
    inventory.LoadPackageInfo();
    ASSERT_THAT(ItemNames(inventory, kInventoryWsdDevice), ElementsAre(u"Oramek Ger\u00e4t"))
        << "a system device without manufacturer is nobody's";
    ASSERT_THAT(ItemNames(inventory, kInventoryScanner), ElementsAre(u"Oramek Scan"));
    const ScannerItem* scanner = AsScanner(inventory.GetItem(1));
    EXPECT_EQ(scanner->wszDeviceInstanceId, u"SWD\\WSDSCANNER\\\u00dc&1");
    // The scripted parent "SWD\WSDDEV\Ü1" is the instance id of the first SYSTEM row, which is
    // item 0.
    EXPECT_EQ(scanner->nWsdItemID, inventory.GetItem(0)->id)
        << "its parent, asked of the engine, is the device";
    ASSERT_EQ(inventory.GetDeviceCount(), 1) << "the scanner joins its device's container";
    EXPECT_EQ(inventory.GetDevice(0)->wszDisplayName, u"Oramek Ger\u00e4t ({c1})");
  }
  EXPECT_TRUE(zr::testing::WaitForEnginePeerEvent("@quit")) << "the inventory's engine ends with it";
  // The parent is asked for only after the Image list, and just once, since there is one scanner.
  EXPECT_THAT(
      zr::testing::EnginePeerRequests(),
      ElementsAre(R"(ENUMDEVICES -c "SYSTEM")", R"(ENUMDEVICES -c "SoftwareDevice")",
                  R"(ENUMDEVICES -c "WSDPrintDevice")", R"(ENUMDEVICES -c "PrintQueue")",
                  R"(ENUMDEVICES -c "Image")", R"(GETPARENTDEVICEINSTID -diid "SWD\WSDSCANNER\Ü&1")", "QUIT"))
      << "the texts reach the engine as UTF-16 and come back the same";
}

}  // namespace
}  // namespace zr::sweeper
