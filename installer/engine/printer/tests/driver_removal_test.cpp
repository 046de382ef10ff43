/*
 * Checks the removal of printer drivers together with what hangs on them: printers, driver store
 * packages and copied oem INF files, along with the model lookups and the driver listing. Tests
 * install a driver through the fixture, act through ZRPRNAPI and then ask the spooler's records,
 * the disk or the recorder what is left. RemovePrinterDriver returns 1 also when nothing had to be
 * or could be removed, so that result alone does not prove that a driver is gone.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "installer/engine/device/devdata.h"
#include "installer/engine/printer/tests/printer_fixture.h"
#include "platform/service/service.h"
#include "platform/spooler/printers.h"
#include "platform/text/text.h"
#include "testing/rows/table_rows.h"

namespace zr::installer::engine {
namespace {

class DriverRemovalTest : public PrinterFixture {
 protected:
  // The empty server and environment put no limit on the listing. Tests compare the whole list, so
  // an unexpected extra driver shows up as well.
  std::vector<std::u16string> DriverNames() {
    std::vector<PrinterDriver> drivers;
    EnumPrinterDriverRecords(u"", u"", &drivers);
    std::vector<std::u16string> names;
    for (const auto& d : drivers) names.push_back(d.name);
    return names;
  }
};

TEST_F(DriverRemovalTest, UnknownInUseAndSimulatedRemovalsCountAsDone) {
  ZRPRNAPI api(recorder_.window(), nullptr, nullptr, false);
  EXPECT_EQ(api.RemovePrinterDriver(nullptr, u"Never Installed", u"", false, false), 1);

  InstallDriver();
  ASSERT_EQ(api.InstallPrinter(nullptr, u"P", u"ZR Laser 100", u"", u"LPT1:", false, u"", false, u"", 0), 1);
  ZRPRNAPI simulated(recorder_.window(), nullptr, nullptr, true);
  // Both flags ask for the full removal, printers and package included, yet in simulation the
  // driver must still be listed afterwards.
  EXPECT_EQ(simulated.RemovePrinterDriver(nullptr, u"ZR Laser 100", u"", true, true), 1);
  EXPECT_EQ(DriverNames(), std::vector<std::u16string>{u"ZR Laser 100"});

  // Printer P uses the driver and the call does not ask for printers to be removed, so the driver
  // stays. The result is still 1; the caller learns the reason from the kRestartDriverInUse
  // message.
  EXPECT_EQ(api.RemovePrinterDriver(nullptr, u"ZR Laser 100", u"", false, false), 1);
  ASSERT_TRUE(recorder_.WaitFor(1));
  const auto messages = recorder_.Messages();
  ASSERT_FALSE(messages.empty());
  EXPECT_EQ(messages.back().message, WM_UNINST_INFO);
  EXPECT_EQ(messages.back().lparam, kRestartDriverInUse);
  EXPECT_EQ(DriverNames(), std::vector<std::u16string>{u"ZR Laser 100"}) << "in use: it stays";
}

TEST_F(DriverRemovalTest, AFailedRemovalKeepsTheFailingCallsCode) {
  InstallDriver();
  FakeClock clock;
  ZRPRNAPI api(recorder_.window(), nullptr, nullptr, false);
  EXPECT_EQ(api.RemovePrinterDriver(u"\\\\nowhere", u"ZR Laser 100", u"", false, false), 0);
  EXPECT_EQ(api.m_nErrorCode, static_cast<int32_t>(kRpcServerUnavailable)) << "no spooler answers there";

  Service spooler;
  RegisterStoppedSpooler(&spooler);
  // With the spooler stopped both ways of removal must fail with the same code. It is reset on
  // each pass so that a value left by the first cannot satisfy the second.
  for (const bool with_printers : zr::testing::Rows({false, true})) {
    api.m_nErrorCode = 0;
    EXPECT_EQ(api.RemovePrinterDriver(nullptr, u"ZR Laser 100", u"", with_printers, false), 0) << with_printers;
    EXPECT_EQ(api.m_nErrorCode, static_cast<int32_t>(kRpcServerUnavailable)) << with_printers;
  }
  // The spooler runs again before the names are read, to show that the failed removals left the
  // driver in place.
  ASSERT_EQ(spooler.Start(), 0u);
  EXPECT_EQ(DriverNames(), std::vector<std::u16string>{u"ZR Laser 100"});
}

TEST_F(DriverRemovalTest, RemovesPrintersDriverAndPackage) {
  InstallDriver();
  ZRPRNAPI api(0, nullptr, nullptr, false);
  FakeClock clock;
  ASSERT_EQ(api.InstallPrinter(nullptr, u"P", u"ZR Laser 100", u"", u"LPT1:", false, u"", false, u"", 0), 1);
  std::u16string store_inf;
  // The path is fetched before the removal, because it is looked up by the name of a driver that
  // is gone afterwards.
  ASSERT_EQ(api._GetDriverStoreInf(nullptr, u"ZR Laser 100", &store_inf), 1);
  ASSERT_TRUE(std::filesystem::exists(root_.Map(store_inf)));
  EXPECT_TRUE(api._IsAnyPrinterOnDriver(nullptr, u"zr laser 100"));

  ASSERT_EQ(api.RemovePrinterDriver(nullptr, u"ZR Laser 100", u"", true, true), 1);
  EXPECT_TRUE(DriverNames().empty());
  EXPECT_FALSE(api._IsAnyPrinterOnDriver(nullptr, u"ZR Laser 100"));
  EXPECT_FALSE(std::filesystem::exists(root_.Map(store_inf))) << "the package left the driver store";
  // A path that climbs out of the repository with ".." is refused, although it begins with the
  // repository's folder.
  EXPECT_EQ(api._DeleteDriverPackage(nullptr, u"C:\\Windows\\System32\\DriverStore\\FileRepository\\..\\x.inf"), 0);
}

TEST_F(DriverRemovalTest, FindsModelsByShortNameAndPortClass) {
  ZRPRNAPI api(0, nullptr, nullptr, false);
  root_.WriteFile(u"C:\\Pkg\\brand.inf", R"([Version]
Signature="$Windows NT$"
Class=Printer
[Manufacturer]
"Brand"=Models
[Models]
"Brand X 100 Pro" = X, USBPRINT\BrandX100P
"Brand X 1000" = X, USBPRINT\BrandX1000
"Brand X 100 Pro Fax" = X, USBPRINT\BrandX100F
)");
  // The words in strip are blanked out of the INF's model names, the ends are trimmed, and the
  // rest must equal the short name without regard to case. "Brand X 100 Pro" becomes "X 100"; in
  // "Brand X 100 Pro Fax" the three letters of "Pro" and the blanks on either side leave five
  // blanks before "Fax". "X 10" finds nothing because a mere beginning does not count. A filter
  // that is not empty must also occur in the full name, so "fax" rules out "Brand X 100 Pro".
  const struct {
    const char16_t* short_name;
    const char16_t* strip;
    const char16_t* filter;
    const char16_t* model;  // null: none
  } cases[] = {
      {u"X 100", u"Brand,Pro", u"", u"Brand X 100 Pro"},
      {u"x 1000", u"Brand", u"", u"Brand X 1000"},
      {u"X 100", u"Brand,Pro", u"fax", nullptr},
      {u"X 100", u"Brand,Pro", u"pro", u"Brand X 100 Pro"},
      {u"X 100     Fax", u"Brand,Pro", u"", u"Brand X 100 Pro Fax"},  // blanks inside stay
      {u"X 10", u"Brand,Pro", u"", nullptr},
  };
  for (const auto& c : zr::testing::Rows(cases)) {
    std::u16string model;
    EXPECT_EQ(api.GetFullModelName(u"C:\\Pkg\\brand.inf", c.short_name, c.strip, &model, c.filter), c.model != nullptr)
        << Utf16ToUtf8(c.short_name);
    if (c.model) {
      EXPECT_EQ(model, c.model);
    }
  }
  std::u16string id;
  // The model is matched without regard to case, and the port name USB001 leads to the USBPRINT
  // hardware ID.
  EXPECT_TRUE(api.FindModelPortClass(u"C:\\Pkg\\zr.inf", u"zr laser 100", &id, u"USB001"));
  EXPECT_EQ(id, u"USBPRINT\\ZRLaser100");
  EXPECT_FALSE(api.FindModelPortClass(u"C:\\Pkg\\zr.inf", u"ZR Laser 7", &id, u"USB001"));
}

TEST_F(DriverRemovalTest, OemInfsGoOnlyWhenNoneOfTheirModelsIsInstalled) {
  InstallDriver(u"ZR Laser 100");
  InstallDriver(u"ZR Laser 100 Pro");
  root_.WriteFile(u"C:\\Windows\\inf\\oem3.inf", kPrinterInf);
  // The model's name stands here in a comment of an INF of another class, so a search for the bare
  // text would hit this file; the class has to keep it.
  root_.WriteFile(u"C:\\Windows\\inf\\oem4.inf", "[Version]\nSignature=\"$Windows NT$\"\nClass=Image\n; ZR Laser 100\n");
  ZRPRNAPI api(0, nullptr, nullptr, false);
  ASSERT_EQ(api.RemovePrinterDriver(nullptr, u"ZR Laser 100", u"", false, false), 1);
  EXPECT_EQ(api.RemovePrinterInfs(nullptr, u"ZR Laser 100"), 0) << "ZR Laser 100 Pro shares oem3.inf";
  EXPECT_TRUE(std::filesystem::exists(root_.Map(u"C:\\Windows\\inf\\oem3.inf")));
  ASSERT_EQ(api.RemovePrinterDriver(nullptr, u"ZR Laser 100 Pro", u"", false, false), 1);
  // The same call that returned 0 now returns 1: the name asked for is unchanged, but no model of
  // oem3.inf is installed any more.
  EXPECT_EQ(api.RemovePrinterInfs(nullptr, u"ZR Laser 100"), 1);
  EXPECT_FALSE(std::filesystem::exists(root_.Map(u"C:\\Windows\\inf\\oem3.inf")));
  EXPECT_TRUE(std::filesystem::exists(root_.Map(u"C:\\Windows\\inf\\oem4.inf"))) << "not a printer INF";
  // An empty name must not match every INF, so it removes nothing.
  EXPECT_EQ(api.RemovePrinterInfs(nullptr, u""), 0);
}

TEST_F(DriverRemovalTest, ListsDriversWithTheirVersions) {
  ZRPRNAPI api(0, nullptr, nullptr, false);
  PTRARRAY rows;
  // The return value is the number of drivers listed, and with none installed the list stays
  // empty.
  EXPECT_EQ(api.EnumDrivers(nullptr, u"", &rows), 0);
  EXPECT_EQ(rows.count, 0);
  InstallDriver();
  ASSERT_EQ(api.EnumDrivers(nullptr, u"", &rows), 1);
  const auto* row = static_cast<const DEVDATA*>(rows.items[0].pointer);
  EXPECT_EQ(FieldText(row->wszDriverName), u"ZR Laser 100");
  EXPECT_EQ(FieldText(row->wszHardwareId), u"USBPRINT\\ZRLaser100");
  // 3 << 16 is version 3.0 in the high half, in line with the "3.0" expected for the data file.
  EXPECT_EQ(row->dwDrvVerHigh, 3u << 16);
  EXPECT_EQ(FieldText(row->wszDataFileVersion), u"3.0");
}

}  // namespace
}  // namespace zr::installer::engine
