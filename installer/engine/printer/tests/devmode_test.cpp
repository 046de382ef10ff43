/*
 * Checks how printer settings given as keyword and value text end up in the spooler's global
 * DEVMODE, and how users' own copies of them are removed. The settings tests first add printer "P"
 * on a freshly installed driver, then send one pair through SetDevModeData and read the stored
 * bytes back through a PrinterHandle. The removal test works on the registry alone: loaded user
 * hives, the RunOnce key and the key that marks a remote request.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "installer/engine/device/devdata.h"
#include "installer/engine/printer/tests/printer_fixture.h"
#include "platform/spooler/printers.h"
#include "platform/sysinfo/sysinfo.h"
#include "platform/text/text.h"
#include "testing/rows/table_rows.h"

namespace zr::installer::engine {
namespace {

class DevModeTest : public PrinterFixture {
 protected:
  // Installs the driver (by record before Vista) and adds printer "P".
  void AddPrinter(uint32_t supported_fields = 0) {
    ZRPRNAPI api(0, nullptr, nullptr, false);
    // The version kind depends on the simulated system, so a test that wants another Windows must
    // write its system info before calling AddPrinter.
    const int kind = api.m_bVistaOrLater ? -1 : 3;
    ASSERT_EQ(api.InstallPrinterDriver(nullptr, u"C:\\Pkg\\zr.inf", u"ZR Laser 100", kind, u"", 0), 1);
    // Zero leaves the driver's field mask unwritten. A mask is tried under both environments, and
    // one where the driver has no key is passed over because its Open fails.
    if (supported_fields != 0) {
      for (const char16_t* env : zr::testing::Steps({u"Windows x64", u"Windows NT x86"})) {
        RegKey key;
        if (RegKey(RegRoot::kLocalMachine)
                .Open(std::u16string(u"SYSTEM\\CurrentControlSet\\Control\\Print\\Environments\\") + env +
                          u"\\Drivers\\Version-3\\ZR Laser 100",
                      kKeyAllAccess, &key) == 0)
          key.SetDword(u"ZrDevModeFields", supported_fields);
      }
    }
    ASSERT_EQ(api.InstallPrinter(nullptr, u"P", u"ZR Laser 100", u"", u"LPT1:", false, u"", false, u"", 0), 1);
  }

  // Sends a single pair through a new ZRPRNAPI, so no object state carries over between calls. The
  // result is that of SetDevModeData: 0 when the printer was handled, even if the keyword is
  // unknown, and -1 when there is no such printer.
  int Apply(std::u16string_view keyword, std::u16string_view value) {
    PTRARRAY pairs;
    auto* pair = new DEVMODEPAIR{};
    SetField(pair->wszName, keyword);
    SetField(pair->wszValue, value);
    pairs.InsertAt(pair, 1, -1);
    ZRPRNAPI api(0, nullptr, nullptr, false);
    return api.SetDevModeData(u"P", &pairs);
  }

  // Returns the whole stored block, the driver's private bytes included. Errors are not passed on,
  // so a test that depends on the size has to check it.
  std::vector<uint8_t> Global() {
    PrinterHandle handle;
    std::vector<uint8_t> bytes;
    PrinterHandle::Open(u"P", 0, &handle);
    handle.GetGlobalDevMode(&bytes);
    return bytes;
  }

  // Takes the public part alone. A block shorter than DEVMODEW gives a structure of zeros, and the
  // copy avoids reading a structure in place from a byte buffer.
  DEVMODEW GlobalPublic() {
    DEVMODEW dm{};
    const auto bytes = Global();
    if (bytes.size() >= sizeof dm) std::memcpy(&dm, bytes.data(), sizeof dm);
    return dm;
  }
};

TEST_F(DevModeTest, KeywordsSetTheirFieldsByExactName) {
  AddPrinter();
  // dmFormName has room for 32 characters including the terminator, so 31 of these 40 remain.
  const std::u16string form40(40, u'F');
  // Keywords and symbolic values must match in exact case; a mismatch leaves the field at 0.
  // Numbers are read from their leading digits, so "3x" gives 3 and "x" gives 0. The second row
  // expects 0 although the first asks for landscape on the same printer: a row must show the
  // effect of its own pair alone. The readers widen to int32_t, which keeps the -4 of DMRES_HIGH
  // negative.
  const struct {
    const char16_t* keyword;
    std::u16string value;
    int32_t (*read)(const DEVMODEW&);
    int32_t expected;
  } cases[] = {
      {u"ORIENTATION", u"DMORIENT_LANDSCAPE", [](const DEVMODEW& d) -> int32_t { return d.dmOrientation; }, 2},
      {u"orientation", u"DMORIENT_LANDSCAPE", [](const DEVMODEW& d) -> int32_t { return d.dmOrientation; }, 0},
      {u"ORIENTATION", u"dmorient_landscape", [](const DEVMODEW& d) -> int32_t { return d.dmOrientation; }, 0},
      {u"PAPERSIZE", u"DMPAPER_A4", [](const DEVMODEW& d) -> int32_t { return d.dmPaperSize; }, 9},
      {u"PAPERSIZE", u"DMPAPER_B6_JIS", [](const DEVMODEW& d) -> int32_t { return d.dmPaperSize; }, 88},
      {u"DEFAULTSOURCE", u"DMBIN_LAST", [](const DEVMODEW& d) -> int32_t { return d.dmDefaultSource; }, 15},
      {u"DEFAULTSOURCE", u"DMBIN_ONLYONE", [](const DEVMODEW& d) -> int32_t { return d.dmDefaultSource; }, 1},
      {u"COPIES", u"3x", [](const DEVMODEW& d) -> int32_t { return d.dmCopies; }, 3},
      {u"COPIES", u"x", [](const DEVMODEW& d) -> int32_t { return d.dmCopies; }, 0},
      {u"PRINTQUALITY", u"DMRES_HIGH", [](const DEVMODEW& d) -> int32_t { return d.dmPrintQuality; }, -4},
      {u"COLOR", u"DMCOLOR_MONOCHROME", [](const DEVMODEW& d) -> int32_t { return d.dmColor; }, 1},
      {u"DUPLEX", u"DMDUP_VERTICAL", [](const DEVMODEW& d) -> int32_t { return d.dmDuplex; }, 2},
      {u"YRESOLUTION", u"1200", [](const DEVMODEW& d) -> int32_t { return d.dmYResolution; }, 1200},
      {u"TTOPTION", u"DMTT_DOWNLOAD_OUTLINE", [](const DEVMODEW& d) -> int32_t { return d.dmTTOption; }, 4},
      {u"COLLATE", u"DMCOLLATE_TRUE", [](const DEVMODEW& d) -> int32_t { return d.dmCollate; }, 1},
      {u"MEDIATYPE", u"DMMEDIA_GLOSSY", [](const DEVMODEW& d) -> int32_t { return static_cast<int32_t>(d.dmMediaType); }, 3},
      {u"FORMNAME", form40, [](const DEVMODEW& d) -> int32_t { return static_cast<int32_t>(FieldText(d.dmFormName).size()); }, 31},
      {u"NOSUCHKEY", u"1", [](const DEVMODEW& d) -> int32_t { return d.dmCopies; }, 0},
  };
  for (const auto& c : zr::testing::Rows(cases)) {
    // An unknown keyword or value is ignored and not treated as an error, so 0 is expected for
    // those rows too.
    ASSERT_EQ(Apply(c.keyword, c.value), 0);
    EXPECT_EQ(c.read(GlobalPublic()), c.expected) << Utf16ToUtf8(c.keyword) << " = " << Utf16ToUtf8(c.value);
  }
}

TEST_F(DevModeTest, AFieldTheDriverLacksIsLeftAlone) {
  // The mask names paper size and copies but not orientation, so the pair sent next has no field
  // to go to. The call still succeeds, and dmFields must equal the mask exactly.
  AddPrinter(DM_PAPERSIZE | DM_COPIES);
  ASSERT_EQ(Apply(u"ORIENTATION", u"DMORIENT_LANDSCAPE"), 0);
  const DEVMODEW dm = GlobalPublic();
  EXPECT_EQ(dm.dmOrientation, 1) << "the driver's own value stays";
  EXPECT_EQ(dm.dmFields, DM_PAPERSIZE | DM_COPIES);
  ZRPRNAPI api(0, nullptr, nullptr, false);
  PTRARRAY none;
  // The printer is looked for even when there is nothing to set, so an empty list does not hide an
  // unknown name.
  EXPECT_EQ(api.SetDevModeData(u"Nobody", &none), -1);
}

TEST_F(DevModeTest, EachWindowsGenerationStoresTheSettingsItsWay) {
  // Windows 2000 is version 5.0 and XP is 5.1, so the XP description with minor 0 serves for it.
  SystemInfo windows2000 = SystemInfo::WindowsXpX86();
  windows2000.minor = 0;
  windows2000.product_name = u"Windows 2000 Professional";
  const struct {
    const char* name;
    SystemInfo system;
    // The public structure takes 220 bytes. With the driver's 16 private bytes the block is 236;
    // without them it is 220 and dmDriverExtra is 0.
    size_t stored_bytes;
    uint16_t driver_extra;
  } cases[] = {
      {"Windows 10", SystemInfo::Windows10x64(), 236, 16},
      {"Windows 7", SystemInfo::Windows7x64(), 236, 16},
      {"Windows XP", SystemInfo::WindowsXpX86(), 220, 0},  // the driver's private bytes are not sent
      {"Windows 2000", windows2000, 236, 16},
  };
  for (const auto& c : zr::testing::Rows(cases)) {
    SCOPED_TRACE(c.name);
    // A root for each row keeps the previous row's driver and printer out of this one. The system
    // info is written after SetUp and before AddPrinter, which picks the version kind by it.
    testing::FreshMachineRoot root;
    PrinterFixture::SetUp();
    ASSERT_EQ(WriteSystemInfo(c.system), 0u);
    AddPrinter();
    ASSERT_EQ(Apply(u"ORIENTATION", u"DMORIENT_LANDSCAPE"), 0);
    const auto bytes = Global();
    ASSERT_EQ(bytes.size(), c.stored_bytes);
    const DEVMODEW dm = GlobalPublic();
    EXPECT_EQ(dm.dmOrientation, 2);
    EXPECT_EQ(dm.dmDriverExtra, c.driver_extra);
    if (c.driver_extra != 0) {
      // The private bytes follow directly after the 220 public ones; the 13 characters compared
      // fit within the 16.
      EXPECT_EQ(std::memcmp(bytes.data() + 220, "ZRPRIVATEDATA", 13), 0);
    }
  }
}

TEST_F(DevModeTest, UsersCopiesGoOrWaitForTheNextLogon) {
  ZRPRNAPI api(0, nullptr, nullptr, false);
  const RegKey users(RegRoot::kUsers);
  RegKey per_user, run_once;
  const char16_t kRunOnce[] = u"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\RunOnce";
  // No user logged on: no user's hive is loaded.
  std::u16string loaded;
  while (users.EnumKey(0, &loaded) == 0) users.DeleteTree(loaded);

  // With no hive loaded there is no copy to delete, so the result is -1 and the removal is left as
  // a RunOnce command for a later logon.
  EXPECT_EQ(api.RemoveUserDevMode(u"Büro P"), -1);
  ASSERT_EQ(RegKey(RegRoot::kLocalMachine).Open(kRunOnce, kKeyRead, &run_once), 0u);
  std::u16string line;
  ASSERT_EQ(run_once.GetString(u"Quillap1", &line), 0u);
  EXPECT_NE(line.find(u" delDM \"Büro P\""), std::u16string::npos) << Utf16ToUtf8(line);
  // This is the next free number: 2 once Quillap1 is written, and 3 after Quillap2.
  EXPECT_EQ(api.GetRunOnceIndex(), 2);
  EXPECT_EQ(api.RemoveUserDevMode(u"Q"), -1);
  EXPECT_EQ(run_once.GetString(u"Quillap2", &line), 0u);

  // The name is placed between double quotes in the RunOnce command, where a quote would end it
  // early and a line break would split it. The error code is cleared first so that 87,
  // ERROR_INVALID_PARAMETER, belongs to this call.
  for (const char16_t* refused : zr::testing::Rows({u"Bad\"Name", u"Line\nBreak"})) {
    api.m_nErrorCode = 0;
    EXPECT_EQ(api.RemoveUserDevMode(refused), -1);
    EXPECT_EQ(api.m_nErrorCode, 87);
  }
  EXPECT_EQ(api.GetRunOnceIndex(), 3) << "nothing written for a refused name";

  // A key under kUsers stands for a logged-on user; the settings copy is a value named after the
  // printer.
  const std::u16string hive = u"S-1-5-21-1111111111-2222222222-3333333333-1001";
  ASSERT_EQ(users.Create(hive + u"\\Printers\\DevModePerUser", kKeyAllAccess, &per_user), 0u);
  const uint8_t bytes[4] = {1, 2, 3, 4};
  per_user.SetValue(u"Büro P", kRegBinary, bytes, 4);
  RegKey remote;
  RegKey(RegRoot::kLocalMachine).Create(u"SOFTWARE\\Oramek Sulve\\RemoteInstall", kKeyAllAccess, &remote);
  remote.SetDword(u"delDM", 1);
  EXPECT_EQ(api.RemoveUserDevMode(u"Büro P"), 101) << "a remote request counts from 100";
  RegValue gone;
  EXPECT_NE(per_user.QueryValue(u"Büro P", &gone), 0u);
  EXPECT_EQ(api.GetRunOnceIndex(), 3) << "a logged-on user needs no logon entry";
  // The hive is still loaded but the value has already been deleted, so nothing is found this
  // time.
  EXPECT_EQ(api.RemoveUserDevMode(u"Büro P"), -1);
}

}  // namespace
}  // namespace zr::installer::engine
