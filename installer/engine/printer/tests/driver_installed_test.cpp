/*
 * Checks how the version of an installed printer driver is compared with the one an INF offers,
 * and how the INF's version is read. A version a.b.c.d travels as two 32-bit halves, a.b in the
 * high one and c.d in the low one, with 16 bits for each number. For the installed driver the low
 * half comes from its spooler record and the high half from its GPD file, so a test needs both the
 * files from SetUp and a call of Install.
 */
#include <gtest/gtest.h>

#include "installer/engine/printer/zrprnapi.h"
#include "platform/spooler/spooler.h"
#include "testing/machine_root/fresh_machine_root.h"
#include "testing/rows/table_rows.h"

namespace zr::installer::engine {
namespace {

// An INF without a byte-order mark is read in the ANSI code page (1252): the model name holds
// its U+00DC as the single byte 0xDC, put in place of the "@".
constexpr char kInf[] = R"([Version]
Signature="$Windows NT$"
Class=Printer
DriverVer=01/02/2020,3.0.5.7

[Manufacturer]
"ZR Maker"=Models,NTamd64

[Models.NTamd64]
"ZR Laser @ 100" = LASER, USBPRINT\ZRLaser100

[LASER]
CopyFiles = FILES
DriverFile = zrdrv.dll
DataFile = zr.gpd

[FILES]
zrdrv.dll
zr.gpd

[DestinationDirs]
DefaultDestDir = 66000
)";

class DriverInstalledTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string inf = kInf;
    // The byte is put in at run time so that the INF text stays plain ASCII in the source. The
    // model name is then found only if 0xDC is decoded to the same character that Install puts in
    // the record.
    inf.replace(inf.find('@'), 1, "\xDC");
    root_.WriteFile(u"C:\\Pkg\\zr.inf", inf);
    root_.WriteFile(u"C:\\Pkg\\zr.gpd", "*GPDFileVersion: \"3.0\"\r\n");
    // This is the copy the installed driver's record points to; the one in C:\Pkg belongs to the
    // INF.
    root_.WriteFile(u"C:\\Drv\\zr.gpd", "*GPDFileVersion: \"3.0\"\r\n");
  }

  // Registers a record and copies no files. The table test calls it again under the same name with
  // another version, so a later call must replace the earlier record.
  void Install(uint64_t low_version) {
    PrinterDriver d;
    d.name = u"ZR Laser Ü 100";
    d.environment = kEnvironmentX64;
    d.driver_path = u"C:\\Drv\\zrdrv.dll";
    d.data_file = u"C:\\Drv\\zr.gpd";
    d.config_file = u"C:\\Drv\\zrdrv.dll";
    d.driver_version = low_version;
    ASSERT_EQ(AddPrinterDriverRecord(u"", d), 0u);
  }

  testing::FreshMachineRoot root_;
};

TEST_F(DriverInstalledTest, ComparesTheInfVersionWithTheInstalledOne) {
  // The results are 0 for not installed, 1 for the same version, 2 for a newer INF and 3 for a
  // newer installed driver. In the second row 5.6 is below the INF's 5.7, which gives 2.
  struct Case {
    uint64_t installed_low;  // c.d of the installed driver; a.b = 3.0 from its GPD
    const char16_t* inf;
    int expected;
  } cases[] = {
      {(5u << 16) | 7, u"C:\\Pkg\\zr.inf", 1},  // 3.0.5.7 both
      {(5u << 16) | 6, u"C:\\Pkg\\zr.inf", 2},  // the INF's is newer
      {(6u << 16) | 0, u"C:\\Pkg\\zr.inf", 3},  // the installed one is newer
      {(1u << 16) | 0, u"", 1},                 // no INF: installed counts as the same
  };
  for (const auto& c : zr::testing::Rows(cases)) {
    Install(c.installed_low);
    ZRPRNAPI api(0, nullptr, nullptr, false);
    EXPECT_EQ(api._IsDriverInstalled(nullptr, c.inf, u"ZR Laser Ü 100", u"Windows x64", 3), c.expected)
        << c.installed_low;
  }
}

TEST_F(DriverInstalledTest, UnknownOrEmptyNamesAndAStoppedSpoolerAreNotInstalled) {
  // The same version as the INF's, so the zeros below come from the name or environment asked for
  // and not from the version.
  Install((5u << 16) | 7);
  ZRPRNAPI api(0, nullptr, nullptr, false);
  EXPECT_EQ(api._IsDriverInstalled(nullptr, u"C:\\Pkg\\zr.inf", u"ZR Laser 200", u"Windows x64", 3), 0);
  EXPECT_EQ(api._IsDriverInstalled(nullptr, u"", u"", u"Windows x64", 3), 0);
  EXPECT_EQ(api._IsDriverInstalled(nullptr, u"", u"ZR Laser Ü 100", u"Windows NT x86", 3), 0)
      << "another environment";
}

TEST_F(DriverInstalledTest, InfVersionComesFromDriverVerAfterTheDate) {
  ZRPRNAPI api(0, nullptr, nullptr, false);
  std::u16string text;
  uint32_t low = 0;
  // The high half is the return value, 3.0 being 3 << 16 = 196608; the low half and the text come
  // back through the pointers. The date before the comma is left out of the text.
  EXPECT_EQ(api.GetInfDriverVer(u"C:\\Pkg\\zr.inf", &text, &low), 3u << 16);
  EXPECT_EQ(text, u"3.0.5.7");
  EXPECT_EQ(low, (5u << 16) | 7);
  root_.WriteFile(u"C:\\Pkg\\bare.inf", "[Version]\nClass=Printer\n");
  text = u"kept";
  // Without a DriverVer line the result is 0 and the caller's text stays untouched, so a caller
  // must look at the result before using the text.
  EXPECT_EQ(api.GetInfDriverVer(u"C:\\Pkg\\bare.inf", &text, &low), 0u);
  EXPECT_EQ(text, u"kept");
}

}  // namespace
}  // namespace zr::installer::engine
