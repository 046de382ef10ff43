/*
 * Checks adding, changing, listing and removing printers through ZRPRNAPI on a machine that
 * already has the driver. A test calls the API and then reads the outcome back by another route:
 * the spooler's own records, the default printer, or the status lines that reached the recorder
 * window. Failures are judged by the return value together with m_nErrorCode or m_tszResult, which
 * stay on the API object between calls and are therefore reset where a later check depends on
 * them. Tests that measure waiting compare readings of a FakeClock.
 */
#include <gtest/gtest.h>

#include "installer/engine/device/devdata.h"
#include "installer/engine/include/caller_messages.h"
#include "installer/engine/printer/tests/printer_fixture.h"
#include "platform/base/win_error.h"
#include "platform/clock/clock.h"
#include "platform/service/service.h"
#include "platform/spooler/printers.h"
#include "platform/text/text.h"
#include "testing/rows/table_rows.h"

namespace zr::installer::engine {
namespace {

// Umlaut, space and Japanese characters in one name: it has to stay UTF-16 all the way through the
// spooler and the status messages to compare equal.
constexpr char16_t kOffice[] = u"Büro Drucker スキャナ";

class PrintersTest : public PrinterFixture {
 protected:
  // The base goes first, since InstallDriver needs the INF and the driver files in place.
  void SetUp() override {
    PrinterFixture::SetUp();
    InstallDriver();
  }
  // Uses EXPECT because ASSERT needs a void function. If the open fails, the failure is recorded
  // and the checks that follow see whatever GetInfo2 left in the default-built record.
  PrinterInfo2 Info(std::u16string_view name) {
    PrinterHandle handle;
    PrinterInfo2 info;
    EXPECT_EQ(PrinterHandle::Open(name, 0, &handle), 0u) << Utf16ToUtf8(name);
    handle.GetInfo2(&info);
    return info;
  }
};

TEST_F(PrintersTest, AddsAPrinterWithItsHardwareIdAndMakesItTheDefault) {
  ZRPRNAPI api(recorder_.window(), nullptr, nullptr, false);
  // The two flags stand in front of what they concern: the first shares the printer under the name
  // that follows it, the second makes it the default printer.
  ASSERT_EQ(api.InstallPrinter(nullptr, kOffice, u"ZR Laser 100", u"USBPRINT\\ZRLaser100", u"USB001", true, u"Buero",
                               true, u"2. Stock", 0),
            1);
  const PrinterInfo2 info = Info(kOffice);
  EXPECT_EQ(info.port_name, u"USB001");
  EXPECT_EQ(info.share_name, u"Buero");
  EXPECT_EQ(info.print_processor, u"winprint");
  // Compared as a whole and not by mask, so an extra attribute would fail too. The shared and
  // default bits follow from the two flags; the first one is set without being asked for.
  EXPECT_EQ(info.attributes, PRINTER_ATTRIBUTE_DO_COMPLETE_FIRST | PRINTER_ATTRIBUTE_SHARED | PRINTER_ATTRIBUTE_DEFAULT);
  EXPECT_EQ(GetDefaultPrinterName(), kOffice);
  PrinterHandle handle;
  PrinterHandle::Open(kOffice, 0, &handle);
  uint32_t type = 0;
  std::vector<uint8_t> bytes;
  ASSERT_EQ(handle.GetData(u"PnPData", u"HardwareID", &type, &bytes), 0u);
  EXPECT_EQ(type, kRegSz);
  // 19 characters and the NUL make 20 units, which is 40 bytes.
  EXPECT_EQ(bytes.size(), (std::u16string(u"usbprint\\zrlaser100").size() + 1) * 2) << "lower case with its NUL";
  // A successful add sends exactly two lines, the start and the end, and both carry the printer
  // name.
  const std::vector<StatusLine> expected{{kKindPrinterAdded, kStatusStarting, kOffice},
                                         {kKindPrinterAdded, kStatusDone, kOffice}};
  EXPECT_EQ(StatusLines(), expected);
}

TEST_F(PrintersTest, AddResultsByTheSpoolersAnswer) {
  ZRPRNAPI api(recorder_.window(), nullptr, nullptr, false);
  // P1 takes both its name and the share name S, which sets up the two conflicts below.
  ASSERT_EQ(api.InstallPrinter(nullptr, u"P1", u"ZR Laser 100", u"", u"LPT1:", true, u"S", false, u"", 0), 1);

  EXPECT_EQ(api.InstallPrinter(nullptr, u"P1", u"ZR Laser 100", u"", u"LPT1:", false, u"", false, u"", 0), 0);
  EXPECT_EQ(api.m_tszResult, u"PRNEXIST");
  // For a taken printer name the closing line carries the spooler's error code in place of the
  // done status.
  EXPECT_EQ(StatusLines().back(), (StatusLine{kKindPrinterAdded, 1802, u"P1"}));

  // m_tszResult collects words across calls, separated by commas. After clearing it, the refused
  // P2 and P3 leave one word each.
  api.m_tszResult.clear();
  EXPECT_EQ(api.InstallPrinter(nullptr, u"P2", u"ZR Laser 100", u"", u"LPT1:", true, u"S", false, u"", 0), 0);
  EXPECT_EQ(api.InstallPrinter(nullptr, u"P3", u"ZR Laser 100", u"", u"LPT1:", true, u"S", false, u"", 0), 0);
  EXPECT_EQ(api.m_tszResult, u"SHAREEXIST,SHAREEXIST");
  // A taken share name is reported through m_tszResult alone. The last line is still P3's start,
  // so a caller must not wait for a closing one.
  EXPECT_EQ(StatusLines().back(), (StatusLine{kKindPrinterAdded, kStatusStarting, u"P3"})) << "no final line";

  // This port was not entered by the fixture, so the add fails with the spooler's code for an
  // unknown port.
  EXPECT_EQ(api.InstallPrinter(nullptr, u"P4", u"ZR Laser 100", u"", u"COM9:", false, u"", false, u"", 0), 0);
  EXPECT_EQ(api.m_nErrorCode, static_cast<int32_t>(kUnknownPort));

  // Bit 1 of the flags updates the printer that is there.
  recorder_.Messages();
  // Without the flag this name was refused above. With it the port, sharing and comment are
  // overwritten by the new arguments, and the lines come under the settings kind, not the added
  // kind.
  EXPECT_EQ(api.InstallPrinter(nullptr, u"P1", u"ZR Laser 100", u"", u"USB001", false, u"", false, u"neu", kDrvFlagForce), 1);
  const PrinterInfo2 info = Info(u"P1");
  EXPECT_EQ(info.port_name, u"USB001");
  EXPECT_EQ(info.attributes & PRINTER_ATTRIBUTE_SHARED, 0u) << "update clears sharing";
  EXPECT_EQ(info.comment, u"neu");
  EXPECT_EQ(StatusLines().back(), (StatusLine{kKindPrinterSettings, kStatusDone, u"P1"}));

  // The last constructor argument turns on simulation: the call reports success, yet the spooler
  // knows no P9 afterwards.
  ZRPRNAPI simulated(recorder_.window(), nullptr, nullptr, true);
  EXPECT_EQ(simulated.InstallPrinter(nullptr, u"P9", u"ZR Laser 100", u"", u"LPT1:", false, u"", false, u"", 0), 1);
  PrinterHandle none;
  EXPECT_EQ(PrinterHandle::Open(u"P9", 0, &none), kErrorInvalidPrinterName);
}

TEST_F(PrintersTest, ChangesRenamesAndWritesPrinterData) {
  ZRPRNAPI api(0, nullptr, nullptr, false);
  ASSERT_EQ(api.InstallPrinter(nullptr, u"Alt", u"ZR Laser 100", u"", u"LPT1:", false, u"", false, u"c", 0), 1);
  // The new name comes before the old one. The empty port and the empty comment mean "leave as it
  // is", which is why LPT1: and "c" survive the rename.
  ASSERT_EQ(api.ChangePrinter(nullptr, kOffice, u"Alt", u"", true, u"Share", true, u""), 1);
  const PrinterInfo2 info = Info(kOffice);
  EXPECT_EQ(info.port_name, u"LPT1:") << "an empty port keeps the port";
  EXPECT_EQ(info.comment, u"c");
  EXPECT_EQ(info.share_name, u"Share");
  EXPECT_EQ(GetDefaultPrinterName(), kOffice);
  // With no old name given, the first name has to exist already; the spooler's code for an invalid
  // name ends up in m_nErrorCode.
  EXPECT_EQ(api.ChangePrinter(nullptr, u"Nobody", u"", u"", false, u"", false, u""), 0);
  EXPECT_EQ(api.m_nErrorCode, static_cast<int32_t>(kErrorInvalidPrinterName));

  // Type 4 turns the text into a number from its leading digits: "3x" becomes 3, stored as the
  // bytes 3, 0, 0, 0.
  ASSERT_EQ(api.SetPrinterData(kOffice, u"Trays", 4, u"3x"), 1);
  ASSERT_EQ(api.SetPrinterData(kOffice, u"Owner", 1, u"Jürgen"), 1);
  // An unsupported type still returns 1 but stores nothing, so the result alone does not prove
  // that a value was written.
  EXPECT_EQ(api.SetPrinterData(kOffice, u"Ignored", 7, u"x"), 1);
  PrinterHandle handle;
  PrinterHandle::Open(kOffice, 0, &handle);
  uint32_t type = 0;
  std::vector<uint8_t> bytes;
  ASSERT_EQ(handle.GetData(u"PrinterDriverData", u"Trays", &type, &bytes), 0u);
  EXPECT_EQ(type, kRegDword);
  EXPECT_EQ(bytes, (std::vector<uint8_t>{3, 0, 0, 0}));
  ASSERT_EQ(handle.GetData(u"PrinterDriverData", u"Owner", &type, &bytes), 0u);
  // Six characters of two bytes each; a stored NUL would make it 14.
  EXPECT_EQ(bytes.size(), 12u) << "the text without its NUL";
  EXPECT_NE(handle.GetData(u"PrinterDriverData", u"Ignored", &type, &bytes), 0u);
}

TEST_F(PrintersTest, RemovingAPrinterKeepsADriverAnotherPrinterUses) {
  ZRPRNAPI api(0, nullptr, nullptr, false);
  // The removals may wait, and with this clock the test does not spend that time for real.
  FakeClock clock;
  ASSERT_EQ(api.InstallPrinter(nullptr, u"A", u"ZR Laser 100", u"", u"LPT1:", false, u"", false, u"", 0), 1);
  ASSERT_EQ(api.InstallPrinter(nullptr, u"B", u"ZR Laser 100", u"", u"USB001", false, u"", false, u"", 0), 1);
  // The last argument asks for the driver to be removed as well. A driver still in use does not
  // turn the result into a failure.
  ASSERT_EQ(api.RemovePrinter(nullptr, u"A", true), 1);
  std::vector<PrinterDriver> drivers;
  EnumPrinterDriverRecords(u"", u"", &drivers);
  EXPECT_EQ(drivers.size(), 1u) << "B still uses it";
  ASSERT_EQ(api.RemovePrinter(nullptr, u"B", true), 1);
  EnumPrinterDriverRecords(u"", u"", &drivers);
  EXPECT_TRUE(drivers.empty());
  // The printer is gone by now, so a second removal fails.
  EXPECT_EQ(api.RemovePrinter(nullptr, u"B", true), 0);
}

TEST_F(PrintersTest, RemovalWaitsForTheSpoolerOnTheClock) {
  ZRPRNAPI api(0, nullptr, nullptr, false);
  FakeClock clock;
  ASSERT_EQ(api.InstallPrinter(nullptr, u"Busy", u"ZR Laser 100", u"", u"LPT1:", false, u"", false, u"", 0), 1);
  // The queued job keeps the printer pending, so each check after the deletion still finds it
  // until the limit is reached.
  ASSERT_EQ(AddPrintJob(u"Busy", u"Bericht.pdf"), 0u);
  // Read after the install, so time spent there does not count.
  uint64_t start = clock.Milliseconds();
  // Giving up on the pending printer still counts as success: the deletion was accepted.
  ASSERT_EQ(api._RemovePrinter(nullptr, u"Busy"), 1);
  // 1000 ms plus 20 checks of 1000 ms make 21000 ms.
  EXPECT_EQ(clock.Milliseconds() - start, 1000u + 20 * 1000u) << "settled spooler, then 20 pending checks";
  ClearPrintJobs(u"Busy");

  ASSERT_EQ(api.InstallPrinter(nullptr, u"Fresh", u"ZR Laser 100", u"", u"LPT1:", false, u"", false, u"", 0), 1);
  // Without this key the printer looks as if the spooler had not finished setting it up, so the
  // wait before removal runs to its limit.
  RegKey(RegRoot::kLocalMachine).DeleteTree(u"SYSTEM\\CurrentControlSet\\Control\\Print\\Printers\\Fresh\\DsSpooler");
  start = clock.Milliseconds();
  ASSERT_EQ(api._RemovePrinter(nullptr, u"Fresh"), 1);
  // With no job queued nothing is pending after the deletion, so the 20000 ms all come from the
  // wait before it.
  EXPECT_EQ(clock.Milliseconds() - start, 20 * 1000u) << "a printer the spooler never settles costs 20 s";
}

TEST_F(PrintersTest, ListsPrintersWithTheirDriversData) {
  ZRPRNAPI api(0, nullptr, nullptr, false);
  ASSERT_EQ(api.InstallPrinter(nullptr, kOffice, u"ZR Laser 100", u"", u"USB001", false, u"", false, u"", 0), 1);
  PTRARRAY rows;
  ASSERT_EQ(api.EnumPrinterDevices(nullptr, &rows), 1);
  // Has to be an ASSERT, because the next line reads the first item.
  ASSERT_EQ(rows.count, 1);
  const auto* row = static_cast<const DEVDATA*>(rows.items[0].pointer);
  EXPECT_EQ(FieldText(row->wszDeviceName), kOffice);
  EXPECT_EQ(FieldText(row->wszPort), u"USB001");
  // The printer was added with an empty hardware ID, so this one comes from the driver, in the
  // INF's own spelling.
  EXPECT_EQ(FieldText(row->wszHardwareId), u"USBPRINT\\ZRLaser100");
  EXPECT_EQ(FieldText(row->wszMFG), u"ZR Maker");
  EXPECT_EQ(FieldText(row->wszClass), u"Printer");
  // The major number sits in the high word and the minor in the low: "3.0" gives 3 * 65536 + 0 =
  // 196608.
  EXPECT_EQ(row->dwDrvVerHigh, 3u << 16) << "the GPD's version";
}

TEST_F(PrintersTest, ConnectionsAreRemovedOnlyOnThisComputer) {
  testing::RemoteMachine pc1(u"pc1");
  ZRPRNAPI api(0, nullptr, nullptr, false);
  // Naming a server is refused as unsupported, even though that computer exists. A null server
  // means this computer, where the spooler's own answer is passed on.
  EXPECT_EQ(api.RemovePrinterConnection(u"\\\\pc1", u"\\\\pc1\\Office"), 0);
  EXPECT_EQ(api.m_nErrorCode, static_cast<int32_t>(ERROR_NOT_SUPPORTED));
  EXPECT_EQ(api.RemovePrinterConnection(nullptr, u"\\\\pc1\\Office"), 0) << "no such connection";
  EXPECT_EQ(api.m_nErrorCode, static_cast<int32_t>(kErrorInvalidPrinterName));
}

TEST_F(PrintersTest, AFailedRemovalKeepsTheFailingCallsCode) {
  FakeClock clock;
  ZRPRNAPI api(0, nullptr, nullptr, false);
  ASSERT_EQ(api.InstallPrinter(nullptr, kOffice, u"ZR Laser 100", u"", u"LPT1:", false, u"", false, u"", 0), 1);
  // Both removal paths must report the same code; m_nErrorCode is zeroed in each round so that a
  // leftover cannot pass for it.
  for (const bool with_driver : zr::testing::Rows({false, true})) {
    api.m_nErrorCode = 0;
    EXPECT_EQ(api.RemovePrinter(nullptr, u"Niemand", with_driver), 0) << with_driver;
    EXPECT_EQ(api.m_nErrorCode, static_cast<int32_t>(kErrorInvalidPrinterName)) << with_driver;
  }

  // A spooler that never answers: every round waits for it, then its code stays.
  Service spooler;
  // The printer was added before this point, because from here on the spooler refuses calls.
  RegisterStoppedSpooler(&spooler);
  api.m_nErrorCode = 0;
  const uint64_t start = clock.Milliseconds();
  EXPECT_EQ(api.RemovePrinter(nullptr, kOffice, false), 0);
  EXPECT_EQ(api.m_nErrorCode, static_cast<int32_t>(kRpcServerUnavailable));
  // Each round costs two waits of 1000 ms, so 30 rounds come to 60000 ms.
  EXPECT_EQ(clock.Milliseconds() - start, 30 * (1000u + 1000u)) << "30 rounds: the settled printer, then the retry";
  // Info opens the printer through the spooler, which has to answer again first.
  ASSERT_EQ(spooler.Start(), 0u);
  EXPECT_EQ(Info(kOffice).printer_name, kOffice) << "still there";
}

}  // namespace
}  // namespace zr::installer::engine
