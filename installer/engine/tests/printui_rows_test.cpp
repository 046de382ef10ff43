// The rows that start printui through rundll32: PRINTTESTPAGE, and ADDDRV on embedded Windows.
// The rundll32 of the machine root writes down the words it got, so the tests see exactly what a
// printer name or a path became on its way through the command line.
#include <atomic>
#include <filesystem>
#include <thread>

#include "installer/engine/printer_commands.h"
#include "installer/engine/tests/rows_fixture.h"
#include "platform/process/command_line.h"
#include "platform/process/process.h"
#include "platform/spooler/printers.h"
#include "platform/spooler/spooler_queries.h"
#include "platform/sysinfo/sysinfo.h"
#include "testing/rows/table_rows.h"
#include "testing/wait/wait.h"

namespace zr::installer::engine {
namespace {

constexpr char16_t kLab[] = u"Lab \"7\" @ Büro";
// Must decode to exactly kLab: "#\" gives a blank and "&#034;" a quote, so
// Lab#\&#034;7&#034;#\@#\Büro becomes Lab "7" @ Büro. The @ is not escaped at this stage; that
// happens later, on the way to printui.
constexpr char16_t kLabOption[] = u"\"Lab#\\&#034;7&#034;#\\@#\\Büro\"";  // as the uninstaller escapes it

class PrintUiRows : public RowsFixture {
 protected:
  void AddPrinter(std::u16string_view name) {
    // The driver goes in first, because the printer record below refers to it by name.
    InstallDriver();
    PrinterInfo2 info;
    info.printer_name = name;
    info.driver_name = u"ZR Laser 100";
    info.port_name = u"LPT1:";
    ASSERT_EQ(AddPrinterRecord(u"", info), 0u);
  }
  static std::vector<PrintJob> Jobs(std::u16string_view printer) {
    std::vector<PrintJob> jobs;
    // EXPECT and not ASSERT, since a gtest ASSERT can only leave a function that returns nothing.
    // After a failure the list is still handed back.
    EXPECT_EQ(EnumPrintJobs(printer, 0, 99, &jobs), 0u);
    return jobs;
  }
};

TEST(PrintUiCommandLine, ValuesComeBackWholeThroughTheWindowsRules) {
  const struct {
    std::u16string value;
    std::u16string quoted;
  } cases[] = {
      {u"", u"\"\""},
      {u"Windows x64", u"\"Windows x64\""},
      {u"C:\\Pkg\\", u"\"C:\\Pkg\\\\\""},            // a trailing backslash cannot end the quotes
      {u"a\"b", u"\"a\\\"b\""},
      {u"a\\\"b", u"\"a\\\\\\\"b\""},                // a backslash before a quote is doubled
      {u"\\\\pc1\\Ü\\x", u"\"\\\\pc1\\Ü\\x\""},      // other backslashes stay as they are
  };
  for (const auto& c : zr::testing::Rows(cases)) {
    EXPECT_EQ(U8(QuotedCommandValue(c.value)), U8(c.quoted));
    // The words on both sides show that the value stays one word. If its last backslash escaped
    // the closing quote, " next" would be drawn into the value and the count would not be 3. The
    // empty value must count as a word too.
    const std::vector<std::u16string> words = SplitCommandLine(u"prog " + QuotedCommandValue(c.value) + u" next");
    ASSERT_EQ(words.size(), 3u) << U8(c.value);
    EXPECT_EQ(U8(words[1]), U8(c.value));
  }
  // Only the @ and the quote get a backslash in front; the backslash at the end stays single, as
  // doubling it is the job of the command-line quoting.
  EXPECT_EQ(U8(PrintUiEscapedName(u"a@b\"c\\")), "a\\@b\\\"c\\");
  EXPECT_FALSE(PrintUiValueAllowed(u"a\"b"));
  EXPECT_FALSE(PrintUiValueAllowed(u"a\rb"));
  EXPECT_FALSE(PrintUiValueAllowed(u"a\nb"));
  // The length 3 is given because a string built from the bare literal would end at the zero
  // character and test only "a".
  EXPECT_FALSE(PrintUiValueAllowed(std::u16string(u"a\0b", 3)));
  EXPECT_TRUE(PrintUiValueAllowed(u"C:\\Ü ö\\"));
}

TEST_F(PrintUiRows, PrintTestPageHandsPrintUiTheEscapedNameAndReportsItsEnd) {
  AddPrinter(kLab);
  PKGMAIN main;
  Expect(main, {u"PRINTTESTPAGE -p " + std::u16string(kLabOption), 1, 0, u"PRINTTESTPAGE Success", 0});
  // The recorded words are tab-separated and already split, so the command-line quoting is gone
  // and only printui's own escapes are left before the quotes and the @.
  EXPECT_EQ(Recorded(u"rundll32"), "printui.dll,PrintUIEntry\t/k\t/n\tLab \\\"7\\\" \\@ Büro\n");
  ASSERT_EQ(Jobs(kLab).size(), 1u) << "printui queued the page on the printer of that name";

  const RowCase failures[] = {
      {u"PRINTTESTPAGE -wait 1", 0, 0, u"PRINTTESTPAGE failed", 0},
      {u"PRINTTESTPAGE -p Nobody", 1, 1801, u"PRINTTESTPAGE failed", 0},  // printui ends with its error
  };
  for (const RowCase& c : zr::testing::Rows(failures))
    Expect(main, c);
  // Makes rundll32 end with 5, and that exit code must come back as the row's number even though
  // the printer exists.
  ArmRundll32(5);
  Expect(main, {u"PRINTTESTPAGE -p " + std::u16string(kLabOption), 1, 5, u"PRINTTESTPAGE failed", 0});
  // With the system's rundll32 gone, the row must fail with 2 and not fall back on the program of
  // the same name in another folder.
  std::filesystem::remove(root_.Map(u"C:\\Windows\\System32\\rundll32.exe"));
  root_.WriteFile(u"C:\\Work\\rundll32.exe", "not the system's");
  Expect(main, {u"PRINTTESTPAGE -p " + std::u16string(kLabOption), 1, 2, u"PRINTTESTPAGE failed", 0});
}

TEST_F(PrintUiRows, PrintTestPageWaitsUntilThePagePrinted) {
  AddPrinter(kLab);
  std::atomic<bool> printed{false};
  std::chrono::steady_clock::time_point printed_at;
  // Must be running before the request, because with -wait 1 the request returns only after the
  // page has printed. The thread polls until a job shows up and then marks it as printed.
  std::thread print_processor([&] {
    zr::testing::WaitUntil([&] {
      std::vector<PrintJob> jobs;
      if (EnumPrintJobs(kLab, 0, 99, &jobs) == 0 && !jobs.empty()) {
        // Taken before the status is set, so it is never later than the moment the engine can see
        // the page as printed. It needs no lock: the main thread reads it only after the join.
        printed_at = std::chrono::steady_clock::now();
        printed = SetPrintJobStatus(kLab, jobs[0].id, JOB_STATUS_PRINTED) == 0;
      }
      return printed.load();
    });
  });
  PKGMAIN main;
  Expect(main, {u"PRINTTESTPAGE -p " + std::u16string(kLabOption) + u" -wait 1", 1, 0, u"PRINTTESTPAGE Success", 0});
  const auto returned = std::chrono::steady_clock::now();
  // Joined before the first ASSERT, since leaving the test with a joinable std::thread ends the
  // whole process. The return time was taken earlier, so the join is not part of it.
  print_processor.join();
  ASSERT_TRUE(printed);
  // Rounds are a second apart: the answer comes within a round or two of the page, not after 29.
  EXPECT_LT(returned - printed_at, std::chrono::seconds(5)) << "the wait ended with the page";
  ASSERT_EQ(Jobs(kLab).size(), 1u);
  EXPECT_EQ(Jobs(kLab)[0].status, JOB_STATUS_PRINTED);
}

TEST_F(PrintUiRows, EmbeddedAddDrvInstallsThroughPrintUiAndReadsItsExitCode) {
  SystemInfo info = ReadSystemInfo();
  // Adds one bit to the suite mask and keeps the rest of the system record; with it set, ADDDRV
  // takes the road through printui.
  info.suite_mask |= 0x40;
  ASSERT_EQ(WriteSystemInfo(info), 0u);
  // The target folder's name has a blank and an umlaut, so the first row shows that such a path
  // reaches printui as one word.
  std::filesystem::create_directories(root_.Map(u"C:\\Pkg Ü"));
  std::filesystem::copy(root_.Map(u"C:\\Pkg"), root_.Map(u"C:\\Pkg Ü"));
  PKGMAIN main;
  // In the third row "&#034;" turns into a quote, so the driver name could end its own quoting and
  // add a second /f. It is refused with 87 before rundll32 starts. The row with -r passes the
  // computer on as /c\\pc1.
  const RowCase cases[] = {
      {u"ADDDRV -d \"ZR Laser 100\" -i \"C:\\Pkg Ü\\zr.inf\" -env \"Windows x64\"", 1, 0, u"ADDDRV driver installed.", 0},
      {u"ADDDRV -d \"ZR Laser 9\" -i C:\\Pkg\\zr.inf -env \"Windows x64\"", 1, 1797, u"ADDDRV installation failed", 0},
      {u"ADDDRV -d \"ZR&#034; /f C:\\x.inf\" -i C:\\Pkg\\zr.inf -env \"Windows x64\"", 1, 87,
       u"ADDDRV installation failed", 0},
      {u"ADDDRV -d \"ZR Laser 100\" -i C:\\Pkg\\zr.inf -env \"Windows x64\" -r pc1", 1, kAnyError,
       u"ADDDRV installation failed", 0},
  };
  for (const RowCase& c : zr::testing::Rows(cases))
    Expect(main, c);
  // Four rows but three recorded lines, in row order. The 3 after /v is there although no row gave
  // a version.
  EXPECT_EQ(Recorded(u"rundll32"),
            "printui.dll,PrintUIEntry\t/ia\t/K\t/m\tZR Laser 100\t/h\tWindows x64\t/v\t3\t/f\tC:\\Pkg Ü\\zr.inf\n"
            "printui.dll,PrintUIEntry\t/ia\t/K\t/m\tZR Laser 9\t/h\tWindows x64\t/v\t3\t/f\tC:\\Pkg\\zr.inf\n"
            "printui.dll,PrintUIEntry\t/ia\t/K\t/c\\\\pc1\t/m\tZR Laser 100\t/h\tWindows x64\t/v\t3\t/f\tC:\\Pkg\\zr.inf\n")
      << "the refused value never reached a command line";
  std::vector<PrinterDriver> drivers;
  ASSERT_EQ(EnumPrinterDriverRecords(u"", kEnvironmentX64, &drivers), 0u);
  ASSERT_EQ(drivers.size(), 1u);
  EXPECT_EQ(U8(drivers[0].name), "ZR Laser 100");
  // The driver is already installed by now, yet the exit code alone decides: 3 means failure.
  ArmRundll32(3);
  Expect(main, {u"ADDDRV -d \"ZR Laser 100\" -i C:\\Pkg\\zr.inf", 1, 3, u"ADDDRV installation failed", 0});
}

}  // namespace
}  // namespace zr::installer::engine
