/*
 * Checks the file work of the printer API in a machine root made for the test: INFs copied into
 * the Windows inf folder, copied .in2 files turned into INFs, and the port and property dialogs.
 * Windows paths pass through root_.Map to reach the files that are looked up afterwards. Dialog
 * answers are scripted as registry values, and status lines come back through the recorder's
 * window.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "installer/engine/printer/tests/printer_fixture.h"
#include "platform/spooler/spooler.h"
#include "platform/text/text.h"
#include "testing/rows/table_rows.h"

namespace fs = std::filesystem;

namespace zr::installer::engine {
namespace {

class FilesTest : public PrinterFixture {};

TEST_F(FilesTest, OemInfCopiesGoToTheNextFreeNumberOnce) {
  ZRPRNAPI api(0, nullptr, nullptr, false);
  // Numbers 0 to 3 are taken by other contents, so 4 is the next free one. The gap before 7 shows
  // that the search goes by content over all the copies first, and by free number only after that.
  for (int n = 0; n < 4; ++n) root_.WriteFile(u"C:\\Windows\\inf\\oem" + Utf8ToUtf16(std::to_string(n)) + u".inf", "other " + std::to_string(n));
  root_.WriteFile(u"C:\\Windows\\inf\\oem7.inf", kPrinterInf);
  EXPECT_EQ(api.CopyInfFileToSystem(nullptr, u"C:\\Pkg\\zr.inf"), 0);
  EXPECT_FALSE(fs::exists(root_.Map(u"C:\\Windows\\inf\\oem4.inf"))) << "oem7.inf holds its bytes";
  // Different bytes from any installed copy, so this one does get a new file, at the free number
  // 4.
  root_.WriteFile(u"C:\\Pkg\\new.inf", "[Version]\r\nSignature=\"$Windows NT$\"\r\nClass=Printer\r\n");
  EXPECT_EQ(api.CopyInfFileToSystem(nullptr, u"C:\\Pkg\\new.inf"), 0);
  EXPECT_TRUE(fs::exists(root_.Map(u"C:\\Windows\\inf\\oem4.inf")));
}

TEST_F(FilesTest, In2FilesOfTheTargetFolderBecomeInfs) {
  root_.WriteFile(u"C:\\Src\\a.in2", "[Version]\r\nSignature=\"$Windows NT$\"\r\nClass=Printer\r\n");
  // Two near misses: an extension that merely begins with .in2, and a real .in2 file one folder
  // down. Both are copied but keep their names.
  root_.WriteFile(u"C:\\Src\\notes.in2x", "x");
  root_.WriteFile(u"C:\\Src\\Sub\\c.in2", "c");
  UNINSTINFO records(nullptr, u"Test", u"SOFTWARE\\Oramek Sulve\\Records");
  ZRPRNAPI api(recorder_.window(), nullptr, &records, false);
  ASSERT_EQ(api.RenameIn2Files(u"C:\\Src", u"C:\\Program Files\\Oramek\\Drv", true), 1);
  EXPECT_TRUE(fs::exists(root_.Map(u"C:\\Program Files\\Oramek\\Drv\\a.inf")));
  EXPECT_FALSE(fs::exists(root_.Map(u"C:\\Program Files\\Oramek\\Drv\\a.in2")));
  EXPECT_TRUE(fs::exists(root_.Map(u"C:\\Program Files\\Oramek\\Drv\\notes.in2x")));
  EXPECT_TRUE(fs::exists(root_.Map(u"C:\\Program Files\\Oramek\\Drv\\Sub\\c.in2"))) << "only the target folder";
  EXPECT_TRUE(fs::exists(root_.Map(u"C:\\Windows\\inf\\oem0.inf"))) << "pre-installed";
  const auto lines = StatusLines();
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines.front().kind, 3);
  EXPECT_EQ(lines.front().status, kStatusStarting);

  recorder_.Messages();
  ZRPRNAPI simulated(recorder_.window(), nullptr, nullptr, true);
  // A simulated run reports the same success as a real one but must not even create the target
  // folder.
  ASSERT_EQ(simulated.RenameIn2Files(u"C:\\Src", u"C:\\Elsewhere", true), 1);
  EXPECT_FALSE(fs::exists(root_.Map(u"C:\\Elsewhere")));
  ASSERT_TRUE(recorder_.WaitFor(3));
}

// The target folder is a link to System32, where an ".in2" file lies: nothing there is renamed; on a
// plain folder the copied ".in2" file becomes its INF.
TEST_F(FilesTest, In2RenamesStayOutOfAFolderReachedThroughALink) {
  root_.WriteFile(u"C:\\Src\\Grüße.in2", "[Version]\r\nSignature=\"$Windows NT$\"\r\nClass=Printer\r\n");
  const fs::path system32 = root_.Map(u"C:\\Windows\\System32");
  const fs::path target = root_.path() / "ProgramData" / "Drv";
  for (const bool linked : zr::testing::Rows({false, true})) {
    SCOPED_TRACE(linked ? "target a link to System32" : "plain target");
    // Clears what another pass left, since a link cannot be created over an existing folder. If
    // the target is a link, remove_all deletes the link itself and leaves System32 behind it
    // alone.
    fs::remove_all(target);
    root_.WriteFile(u"C:\\Windows\\System32\\zrconf.in2", "system");
    if (linked) {
      fs::create_directories(target.parent_path());
      fs::create_directory_symlink(system32, target);
    }
    ZRPRNAPI api(0, nullptr, nullptr, false);
    // The call answers 1 in both passes, so the return value does not tell whether a rename was
    // held back; only the files do.
    ASSERT_EQ(api.RenameIn2Files(u"C:\\Src", u"C:\\ProgramData\\Drv", false), 1);
    EXPECT_TRUE(fs::exists(system32 / "zrconf.in2"));
    EXPECT_FALSE(fs::exists(system32 / "zrconf.inf"));
    EXPECT_FALSE(fs::exists(system32 / "Grüße.inf"));
    if (!linked) {
      EXPECT_TRUE(fs::is_regular_file(target / "Grüße.inf"));
    }
  }
}

TEST_F(FilesTest, PortAndPropertyDialogsAnswerByScript) {
  ZRPRNAPI api(0, nullptr, nullptr, false);
  EXPECT_EQ(api.AddPortApi(u"Local Port"), 1223u) << "the user cancels";
  RegKey armed;
  RegKey(RegRoot::kLocalMachine).Create(u"SOFTWARE\\ZrPlatform\\Armed\\spooler", kKeyAllAccess, &armed);
  // The value's name is the call plus the monitor, and its text is the port the dialog hands back.
  // Until it is set, the same call ends as cancelled.
  armed.SetString(u"AddPort Local Port", u"C:\\Drucken\\Büro.prn");
  EXPECT_EQ(api.AddPortApi(u"Local Port"), 0u);
  std::vector<std::u16string> ports;
  EnumPortNames(u"", &ports);
  EXPECT_NE(std::find(ports.begin(), ports.end(), u"C:\\Drucken\\Büro.prn"), ports.end());
  // The script still gives the same port name, which the call before has added, so this is
  // "already exists".
  EXPECT_EQ(api.AddPortApi(u"Local Port"), 183u);
  EXPECT_EQ(api.AddPortApi(u"No Such Monitor"), 3000u);
  EXPECT_EQ(api.m_nErrorCode, 0) << "not stored";
  armed.SetDword(u"PrinterProperties", 5);
  // The scripted 5 must not come back for this printer name.
  EXPECT_EQ(api.PrinterPropertiesApi(0, u"Nobody"), 0);
}

}  // namespace
}  // namespace zr::installer::engine
