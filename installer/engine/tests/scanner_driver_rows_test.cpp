// The rows that take a scanner's image-class INF: ADDDRV creates the scanner's root device with
// its network address, ISDRIVERINSTALLED asks for the device, and ENUMDRIVERS lists the image
// devices by name.
#include "installer/engine/tests/engine_session.h"
#include "installer/engine/tests/rows_fixture.h"
#include "platform/devices/device_setup.h"
#include "platform/registry/registry.h"
#include "testing/pnp_devices/pnp_fixtures.h"
#include "testing/rows/table_rows.h"

namespace zr::installer::engine {
namespace {

class ScannerDriverRows : public RowsFixture {
 protected:
  void SetUp() override {
    RowsFixture::SetUp();
    inf_ = testing::WriteImageDriverPackage(root_, u"C:\\Scan Ü", u"ZRSCAN\\MF100", u"ZR Scanner Ü", u"2.1.0.5");
  }
  // The ScannerAddress value of the first root-enumerated image device, empty when there is none.
  static std::u16string ScannerAddress() {
    RegKey classes;
    if (RegKey(RegRoot::kLocalMachine)
            .Open(std::u16string(u"SYSTEM\\CurrentControlSet\\Control\\Class\\") + testing::kImageClassGuid, kKeyRead,
                  &classes) != 0) {
      return u"";
    }
    std::u16string subkey;
    for (uint32_t i = 0; classes.EnumKey(i, &subkey) == 0; ++i) {
      RegKey data;
      std::u16string address;
      if (classes.Open(subkey + u"\\DeviceData", kKeyRead, &data) == 0 && data.GetString(u"ScannerAddress", &address) == 0)
        return address;
    }
    return u"";
  }
  std::u16string inf_;
};

TEST_F(ScannerDriverRows, AddDrvMakesTheScannersDeviceWithItsAddress) {
  PKGMAIN main;
  const std::u16string inf = u" -i \"" + inf_ + u"\"";
  const RowCase cases[] = {
      {u"ISDRIVERINSTALLED -d \"ZR Scanner 100\"" + inf, 1, 0, u"ISDRIVERINSTALLED successful", 0},
      {u"ADDDRV -d \"ZR Scanner 9\"" + inf + u" -ip 10.0.0.9", 1, kAnyError, u"ADDDRV installation failed", 0},
      {u"ADDDRV -d \"ZR Scanner 100\"" + inf + u" -ip 10.0.0.9", 1, 0, u"ADDDRV driver installed.", 0},
      {u"ISDRIVERINSTALLED -d \"ZR Scanner 100\"" + inf, 1, 1, u"ISDRIVERINSTALLED successful", 0},
  };
  for (const RowCase& c : zr::testing::Rows(cases))
    Expect(main, c);
  EXPECT_EQ(U8(ScannerAddress()), "10.0.0.9");

  EngineSession engine(u"Scanners");
  const std::vector<std::u16string> rows = engine.Answer(u"ENUMDRIVERS" + inf);
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_EQ(U8(rows[0]), "1 1 \"ENUMDRIVERS successful\"");
  EXPECT_EQ(U8(rows[1]), "ZR Scanner 100") << "image rows name the device alone";
  EXPECT_EQ(U8(rows[2]), "EOF");
}

}  // namespace
}  // namespace zr::installer::engine
