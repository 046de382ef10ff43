/*
 * Checks PKGAPI's commands from both ends: the exact lines that reach a scripted engine peer, and
 * what the client makes of the replies. A test writes the peer's script before it constructs
 * PKGAPI, runs commands, and compares results, error fields, log lines and the requests gathered
 * since the last look. Further tests follow the record's copy that Remove deletes from the main
 * target, including folders owned by another user or swapped during the call, and the choice of
 * engine program. The peer's log, the debug log and the machine root last for a whole test, so
 * rows of one table share them.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>

#include "installer/engine/request_options.h"
#include "installer/uninstall/client/pkg_api.h"
#include "installer/uninstall/client/pkg_pipe.h"
#include "installer/uninstall/client/request_values.h"
#include "installer/uninstall/client/tests/engine_client_fixture.h"
#include "platform/base/win_error.h"
#include "platform/file/file_ops.h"
#include "platform/process/process.h"
#include "platform/sysinfo/sysinfo.h"
#include "platform/text/text.h"
#include "testing/races/swap_after_removal_judgement.h"
#include "testing/rows/table_rows.h"
#include "testing/wait/slow_clock.h"
#include "testing/wait/wait.h"

namespace zr::sweeper {
namespace {

// The specific rules stand before the catch-all `when *`, which answers commands whose reply text
// does not matter here. SETHWND gets an unhandled status, and the commands behind it are still
// expected to go out and succeed.
constexpr char kAnswers[] = R"(when SETHWND*
reply 0 0 ""
when ENUMDEVICES*
reply 1 2 "ENUMDEVICES successful"
reply "Oramek MF1","Oramek PCL6","USBPRINT\ORAMEKMF1","Oramek","Printer","oem7.inf","0","1.0","{0}","USBPRINT\ORAMEKMF1\7&1","USB001"
reply "Oramek MF2"
reply EOF
when GETDEVICECHILDREN*
reply 1 1 "GETDEVICECHILDREN successful"
reply "SWD\PRINTENUM\{5F}"
reply EOF
when GETPARENTDEVICEINSTID*
reply 1 0 "USB\VID_1234&PID_0001\5&2"
when REMOVECMDARP*
reply 1 0 "REMOVECMDARP successful"
when *
reply 1 0 "done"
)";

using Operation = std::function<int(PKGAPI&)>;

// One command with the full list of lines it must cause, so an additional line or a missing
// SETHWND fails the row as surely as a wrong byte.
struct RequestCase {
  const char* name;
  Operation run;
  int result;
  std::vector<std::string> requests;  // UTF-8, as the engine receives them
};

TEST_F(EngineClientTest, EachCommandSendsItsRequestByteForByte) {
  zr::testing::WriteEnginePeerScript(kAnswers);
  PKGAPI api;
  // Stops here if there is no connection, since otherwise the rows below would fail one after
  // another for the same reason.
  ASSERT_TRUE(api.pipe() && api.pipe()->connected());
  // The last two fields are the language and the UI language: 9 is sent as `-l 9`, while a UI
  // language of 0 leaves `-ul` out.
  const RemovalRequest plain{u"C:\\Program Files\\Oramek\\Grüße\\ZRPrint.pnf", u"C:\\Program Files\\Oramek\\Grüße",
                             u"C:\\ProgramData\\Menu", 9, 0};
  RemovalRequest with_ui = plain;
  with_ui.ui_language = 17;
  // Shared by three listing rows and not cleared between them, so it shows that a listing appends
  // to the caller's vector: 2 + 2 + 1 = 5 rows at the end.
  std::vector<std::u16string> rows;
  std::u16string parent;
  // RemoveCmdArp returns an error code, so 0 is its success where the other commands give 1. The
  // window handle goes out in decimal: 0x10002 is 65536 + 2 = 65538. RMVPRN's printer name has a
  // form of its own, in which a blank travels as `#\` besides the usual quote escape, while
  // RMVWIA's `-p` keeps its blanks.
  const RequestCase cases[] = {
      {"remove without UI language", [&](PKGAPI& a) { return a.Remove(0, plain); }, 1,
       {"SETHWND 0", R"(REMOVE -i "C:\Program Files\Oramek\Grüße\ZRPrint.pnf" -mt "C:\Program Files\Oramek\Grüße" -ml "C:\ProgramData\Menu" -l 9)"}},
      {"remove with UI language", [&](PKGAPI& a) { return a.Remove(0x10002, with_ui); }, 1,
       {"SETHWND 65538", R"(REMOVE -i "C:\Program Files\Oramek\Grüße\ZRPrint.pnf" -mt "C:\Program Files\Oramek\Grüße" -ml "C:\ProgramData\Menu" -l 9 -ul 17)"}},
      {"ARP product, no options", [](PKGAPI& a) { return a.RemoveCmdArp(0, u"Oramek Utility", u"", u""); }, 0,
       {"SETHWND 0", R"(REMOVECMDARP -m "Oramek Utility")"}},
      {"ARP product with quotes and options",
       [](PKGAPI& a) { return a.RemoveCmdArp(0, u"X\" -arprmvopt \"Y", u"/quiet", u"-x"); }, 0,
       {"SETHWND 0", R"(REMOVECMDARP -m "X&#034; -arprmvopt &#034;Y" -arpaddiopt "/quiet" -arprmvopt "-x")"}},
      {"printer with quotes and blanks", [](PKGAPI& a) { return a.RemovePrinter(u"Office \"A\" 2", false); }, 1,
       {R"(RMVPRN -p "Office#\&#034;A&#034;#\2")"}},
      {"connection", [](PKGAPI& a) { return a.RemovePrinter(u"\\\\srv\\Büro Drucker", true); }, 1,
       {R"(RMVPRN -p "\\srv\Büro#\Drucker" -conn)"}},
      {"driver with environment", [](PKGAPI& a) { return a.RemoveDriver(u"Oramek PCL6", u"Windows x64"); }, 1,
       {R"(RMVDRV -d "Oramek PCL6" -env "Windows x64" -v3 -rmdp)"}},
      {"driver without environment", [](PKGAPI& a) { return a.RemoveDriver(u"Oramek PCL6", u""); }, 1,
       {R"(RMVDRV -d "Oramek PCL6" -rmdp)"}},
      {"parent", [&](PKGAPI& a) { return a.GetParentDeviceInstId(u"USBPRINT\\ORAMEKMF1\\7&1", &parent); }, 1,
       {R"(GETPARENTDEVICEINSTID -diid "USBPRINT\ORAMEKMF1\7&1")"}},
      {"devices without container", [&](PKGAPI& a) { return a.EnumDevices(u"Image", u"", &rows); }, 1,
       {R"(ENUMDEVICES -c "Image")"}},
      {"devices of a container",
       [&](PKGAPI& a) { return a.EnumDevices(u"PrintQueue", u"{0DA3C2F1-0000-4E6B-9E0D-1B2C3D4E5F60}", &rows); }, 1,
       {R"(ENUMDEVICES -c "PrintQueue" -cid "{0DA3C2F1-0000-4E6B-9E0D-1B2C3D4E5F60}")"}},
      {"children", [&](PKGAPI& a) { return a.GetDeviceChildren(u"SWD\\DAFWSDProvider\\uuid:1", &rows); }, 1,
       {R"(GETDEVICECHILDREN -diid "SWD\DAFWSDProvider\uuid:1")"}},
      {"file", [](PKGAPI& a) { return a.DeleteFile(u"C:\\Program Files\\Oramek\\Grüße\\core.dll"); }, 1,
       {R"(DELETEFILE -i "C:\Program Files\Oramek\Grüße\core.dll")"}},
      {"folder", [](PKGAPI& a) { return a.DeleteDir(u"C:\\Program Files\\Oramek\\Old"); }, 1,
       {R"(DELETEDIR -i "C:\Program Files\Oramek\Old" -f)"}},
      {"scanner", [](PKGAPI& a) { return a.RemoveWia(0, u"Oramek WIA", u"Scanner \"A\"", u"USB\\VID_1234&PID_0001"); }, 1,
       {"SETHWND 0", R"(RMVWIA -d "Oramek WIA" -p "Scanner &#034;A&#034;" -hid "USB\VID_1234&PID_0001")"}},
      {"device", [](PKGAPI& a) { return a.SetupDiRemoveDevice(u"SWD\\DAFWSDProvider\\uuid:1"); }, 1,
       {R"(SETUPDIREMOVEDEVICE -diid "SWD\DAFWSDProvider\uuid:1")"}},
  };
  // Drops whatever the peer received before the table, so that the first row is compared with its
  // own lines only.
  NewRequests();
  for (const RequestCase& c : zr::testing::Rows(cases)) {
    EXPECT_EQ(c.run(api), c.result) << c.name;
    EXPECT_EQ(NewRequests(), c.requests) << c.name;
  }
  EXPECT_EQ(U8(parent), R"(USB\VID_1234&PID_0001\5&2)");
  ASSERT_EQ(rows.size(), 5u) << "two rows from each listing and one child";
  // 26 characters cover the first two quoted fields with their comma: 12 + 1 + 13.
  EXPECT_EQ(U8(rows[0]).substr(0, 26), R"("Oramek MF1","Oramek PCL6")");
  EXPECT_EQ(U8(rows[4]), R"("SWD\PRINTENUM\{5F}")");
  EXPECT_EQ(api.GetDeviceChildren(u"SWD\\X", &rows), 1);
  EXPECT_EQ(api.m_nErrorCode, 1) << "a listing's error field is its row count";
}

// The uninstaller keeps its own list of the engine's option words (the two programs share no code
// at run time): every word the engine's parser reads, in any case and with '/', is one it refuses
// to send as a value.
TEST(EngineOptionWords, EveryWordTheEngineReadsIsRefusedAsAValue) {
  const std::vector<std::u16string_view> words = installer::engine::OptionWords();
  ASSERT_FALSE(words.empty());
  for (const std::u16string_view word : words) {
    // The parser's words carry their '-', so they go to QuoteValue as they are. The second check
    // below cuts it off and tries the other spelling, so "-m" is also tested as "/M".
    ASSERT_EQ(word.substr(0, 1), u"-");
    std::u16string quoted;
    EXPECT_FALSE(QuoteValue(word, &quoted)) << U8(std::u16string(word));
    EXPECT_TRUE(ReadsAsOptionWord(u"/" + ToUpper(word.substr(1)))) << U8(std::u16string(word));
  }
}

// Values that would change the request are never sent: the step fails and says why in the log.
TEST_F(EngineClientTest, ValuesThatWouldChangeTheRequestAreNotSent) {
  zr::testing::WriteEnginePeerScript(kAnswers);
  PKGAPI api;
  std::vector<std::u16string> rows;
  // Only the third value is bad, in upper case. The two good ones before it must not cause a
  // partial request.
  const RemovalRequest simulated{u"C:\\P\\x.pnf", u"C:\\P", u"-SIM", 9, 0};
  // The expected result is the command's own failure value: 0 for most, but an error code for
  // RemoveCmdArp, where 0 would mean success. The NUL row passes the length 6 explicitly, because
  // a string built from the literal alone would stop at the NUL and be an ordinary path.
  struct Case {
    const char* name;
    Operation run;
    int result;
  } cases[] = {
      {"printer named as an option", [](PKGAPI& a) { return a.RemovePrinter(u"-conn", false); }, 0},
      {"environment as an option with '/'", [](PKGAPI& a) { return a.RemoveDriver(u"D", u" /V0 "); }, 0},
      {"line break", [](PKGAPI& a) { return a.DeleteFile(u"C:\\a\r\nQUIT"); }, 0},
      {"NUL", [](PKGAPI& a) { return a.DeleteDir(std::u16string(u"C:\\a\0b", 6)); }, 0},
      {"container as an option", [&](PKGAPI& a) { return a.EnumDevices(u"Image", u"-cid", &rows); }, 0},
      {"quoted option word", [](PKGAPI& a) { return a.RemoveCmdArp(0, u"\"-arprmvopt\"", u"", u""); },
       ERROR_INVALID_PARAMETER},
      {"escaped option word", [](PKGAPI& a) { return a.RemoveCmdArp(0, u"&#034;-m&#034;", u"", u""); },
       ERROR_INVALID_PARAMETER},
      {"main link as an option", [&](PKGAPI& a) { return a.Remove(0, simulated); }, 0},
      {"too long for the engine", [](PKGAPI& a) { return a.DeleteFile(std::u16string(1100, u'a')); }, 0},
  };
  // From here on an empty list means that the row sent nothing, so values have to be checked
  // before SETHWND goes out.
  NewRequests();
  for (const Case& c : zr::testing::Rows(cases)) {
    EXPECT_EQ(c.run(api), c.result) << c.name;
    EXPECT_TRUE(NewRequests().empty()) << c.name << ": nothing reaches the engine, not even SETHWND";
  }
  EXPECT_TRUE(rows.empty());
  // Nine rows in total: eight are refused for a value, and the ninth, with its 1100 characters,
  // for passing the limit of 1023.
  EXPECT_EQ(LogLinesWith("value not sent"), 8u);
  EXPECT_EQ(LogLinesWith("request too long"), 1u);
  // Look-alikes of option words are ordinary values.
  EXPECT_FALSE(ReadsAsOptionWord(u"-"));
  EXPECT_FALSE(ReadsAsOptionWord(u"-Büro"));
  EXPECT_FALSE(ReadsAsOptionWord(u"Office -p"));
  // Goes through to the engine and is answered by the catch-all, which shows that the refusals
  // above left the connection usable.
  EXPECT_EQ(api.DeleteFile(u"-x.txt"), 1);
}

TEST_F(EngineClientTest, RepliesAreParsedIntoCodeAndText) {
  // The same request is sent seven times, and the `once` rules answer it in the order written. The
  // table below has to keep that order.
  zr::testing::WriteEnginePeerScript(R"(when RMVPRN -p "A"
once
reply 1 0 "RMVPRN successful"
when RMVPRN -p "A"
once
reply 1 5 "RMVPRN failed"
when RMVPRN -p "A"
once
reply 0 0 ""
when RMVPRN -p "A"
once
reply 
when RMVPRN -p "A"
once
reply garbage
when RMVPRN -p "A"
once
reply 1 0 "Grüße ✓ fertig"
when RMVPRN -p "A"
once
reply 1
when REMOVECMDARP*
once
reply 1 1603 "REMOVECMDARP failed"
when REMOVECMDARP*
once
reply 0 7 ""
when REMOVECMDARP*
once
reply 1
)");
  PKGAPI api;
  // The rows build on each other, because api keeps its error code and text between calls. The
  // second row sets 5 and "RMVPRN failed", and the next three expect to find them still there. The
  // last row's single item counts as handled, so it resets both to 0 and empty although the call
  // itself returns 0.
  struct Case {
    const char* reply;
    int result;
    int code;
    const char* text;
  } cases[] = {
      {"1 0 text", 1, 0, "RMVPRN successful"},
      {"1 5 text", 0, 5, "RMVPRN failed"},
      {"0 0 empty: unchanged", 0, 5, "RMVPRN failed"},
      {"empty reply: unchanged", 0, 5, "RMVPRN failed"},
      {"not a number: unchanged", 0, 5, "RMVPRN failed"},
      {"text beyond ASCII", 1, 0, "Grüße ✓ fertig"},
      {"one item: handled, too short to succeed", 0, 0, ""},
  };
  for (const Case& c : zr::testing::Rows(cases)) {
    EXPECT_EQ(api.RemovePrinter(u"A", false), c.result) << c.reply;
    EXPECT_EQ(api.m_nErrorCode, c.code) << c.reply;
    EXPECT_EQ(U8(api.m_wszResult), c.text) << c.reply;
  }
  EXPECT_EQ(api.RemoveCmdArp(0, u"P", u"", u""), 1603);
  EXPECT_EQ(api.RemoveCmdArp(0, u"P", u"", u""), 7) << "the second field, handled or not";
  EXPECT_EQ(api.RemoveCmdArp(0, u"P", u"", u""), 0) << "fewer than two items";
  // Once only, although the code stays 5 for three more calls: replies that leave the fields
  // unchanged do not log it again.
  EXPECT_EQ(LogLinesWith("RMVPRN m_nErrorCode returns [5]"), 1u);
  EXPECT_EQ(LogLinesWith("REMOVECMDARP return 1 1603 \"REMOVECMDARP failed\""), 1u);
}

TEST_F(EngineClientTest, RemoveDeletesTheRecordCopyOnlyOnSuccess) {
  // The rule for Good.pnf has to come before the general one, which would match its request as
  // well.
  zr::testing::WriteEnginePeerScript(R"(when REMOVE -i "C:\Records\Good.pnf"*
reply 1 0 "REMOVE successful"
when REMOVE*
reply 1 1603 "REMOVE failed"
)");
  // The copy has the record's file name and lies in the main target: C:\Records\Good.pnf with the
  // target C:\Program Files\Oramek gives this path.
  const auto good = root.WriteFile(u"C:\\Program Files\\Oramek\\Good.pnf", "copy");
  const auto bad = root.WriteFile(u"C:\\Program Files\\Oramek\\Bad.pnf", "copy");
  PKGAPI api;
  EXPECT_EQ(api.Remove(0, {u"C:\\Records\\Good.pnf", u"C:\\Program Files\\Oramek", u"", 9, 0}), 1);
  EXPECT_EQ(api.Remove(0, {u"C:\\Records\\Bad.pnf", u"C:\\Program Files\\Oramek", u"", 9, 0}), 0);
  EXPECT_FALSE(std::filesystem::exists(good));
  EXPECT_TRUE(std::filesystem::exists(bad));
  // Left by the second call, whose reply was `1 1603`. A handled reply with a nonzero code makes
  // Remove return 0.
  EXPECT_EQ(api.m_nErrorCode, 1603);
}

// The main target is a path remembered since the install: the record's copy goes from it only where
// nobody else could change the folder. In a main target another user owns, the file of theirs at the
// copy's name stays though REMOVE succeeded; in the run's own it goes.
TEST_F(EngineClientTest, RemoveLeavesTheRecordCopyInAnotherUsersMainTarget) {
  if (geteuid() != 0)
    GTEST_SKIP() << "needs root to give a folder to another user (CI runs as root)";
  // A plain number is enough for lchown, so no account with this id has to exist.
  constexpr uid_t kOther = 4323;
  zr::testing::WriteEnginePeerScript("when REMOVE*\nreply 1 0 \"REMOVE successful\"\n");
  // The run's own folder comes first, because the second row gives the folder away and nothing
  // takes it back.
  for (const bool theirs : zr::testing::Rows({false, true})) {
    SCOPED_TRACE(theirs ? "another user's main target" : "the run's own main target");
    const auto copy = root.WriteFile(u"C:\\Shared\\Pkg\\Good.pnf", "theirs");
    if (theirs) {
      // Folder and file both change owner, so the row stands for a target that belongs to the
      // other user as a whole.
      ASSERT_EQ(::lchown(copy.parent_path().c_str(), kOther, kOther), 0);
      ASSERT_EQ(::lchown(copy.c_str(), kOther, kOther), 0);
    }
    PKGAPI api;
    // The result is 1 in both rows: leaving the copy behind does not turn a successful REMOVE into
    // a failure.
    EXPECT_EQ(api.Remove(0, {u"C:\\Records\\Good.pnf", u"C:\\Shared\\Pkg", u"", 9, 0}), 1);
    EXPECT_EQ(std::filesystem::exists(copy), theirs);
  }
}

// The record's copy goes from the main target it judged, though the folder is moved aside and
// another user's folder, a link to it, or nothing takes its name right after the judgement: their
// file of the same name stays, and nothing is put off to the restart.
TEST_F(EngineClientTest, RemoveDeletesTheRecordCopyInTheFolderItJudged) {
  if (geteuid() != 0)
    GTEST_SKIP() << "needs root to give a folder to another user (CI runs as root)";
  constexpr uid_t kOther = 4323;
  namespace fs = std::filesystem;
  zr::testing::WriteEnginePeerScript("when REMOVE*\nreply 1 0 \"REMOVE successful\"\n");
  for (const zr::testing::RemovalSwap& swap : zr::testing::Rows(zr::testing::kRemovalSwaps)) {
    SCOPED_TRACE(swap.name);
    // Both files are written anew for each swap, since the previous row deleted the copy.
    const fs::path copy = root.WriteFile(u"C:\\Shared\\Pkg\\Good.pnf", "copy");
    const fs::path theirs = root.WriteFile(u"C:\\Users\\Victim\\Pkg\\Good.pnf", "theirs");
    ASSERT_EQ(::lchown(theirs.parent_path().c_str(), kOther, kOther), 0);
    ASSERT_EQ(::lchown(theirs.c_str(), kOther, kOther), 0);
    // Declared outside the block so that the report outlives `swapped`. The file checks then run
    // after both the client and the swap have ended.
    std::string missed;
    {
      // Set up before the client, so it is in place when Remove judges the folder and goes away
      // only after the client has.
      zr::testing::SwapAfterRemovalJudgement swapped(swap, copy.parent_path(), theirs.parent_path());
      PKGAPI api;
      EXPECT_EQ(api.Remove(0, {u"C:\\Records\\Good.pnf", u"C:\\Shared\\Pkg", u"", 9, 0}), 1);
      missed = swapped.Missed();
    }
    EXPECT_EQ(missed, "");
    // symlink_status does not follow a link at the file's own name, so a dangling one there would
    // still count as present.
    EXPECT_FALSE(fs::exists(fs::symlink_status(copy)));
    EXPECT_TRUE(PendingRestartOperations().empty());
    std::ifstream in(theirs);
    // Compares the content as well, so a file emptied or written anew under the same name would
    // not pass as untouched.
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "theirs");
  }
}

TEST_F(EngineClientTest, StartsTheEngineOfItsOwnFolderAndBitness) {
  for (const bool wow64 : zr::testing::Rows({false, true})) {
    // The setting belongs to the process and not to the client, so it is put back before the first
    // ASSERT that could leave the test early.
    SetProcessIs32Bit(wow64);
    Process engine;
    {
      // The client's connect window, ten times as long in real time for a slow engine start.
      const zr::testing::SlowClock patient(10);
      PKGAPI api;
      EXPECT_TRUE(api.pipe()->connected());
      // Copied out so that the process can still be waited for once the client is gone; the
      // client's destruction is what ends it.
      engine = api.pipe()->engine();
    }
    SetProcessIs32Bit(false);
    ASSERT_TRUE(zr::testing::WaitForExit(engine)) << "QUIT ends the engine";  // its log is complete then
    const auto events = zr::testing::EnginePeerLog();
    ASSERT_FALSE(events.empty());
    // A client running as a 32-bit process on a 64-bit system starts deployer64.exe, otherwise
    // deployer32.exe. The pipe name begins with "deployer32" either way.
    const std::string program = wow64 ? "deployer64.exe" : "deployer32.exe";
    EXPECT_EQ(events.back().text, "@quit") << "destruction sends QUIT";
    size_t starts = 0;
    for (const auto& event : events)
      if (event.text.rfind("@start ", 0) == 0) {
        ++starts;
        // The peer's log covers both passes, so the first pass looks at start 1 and the second at
        // start 2.
        if (starts == (wow64 ? 2u : 1u)) {
          EXPECT_EQ(event.text, "@start " + program + " 0");
          EXPECT_EQ(event.pipe.substr(0, 11), "deployer32{");
          // 10 characters of "deployer32" and 38 of a GUID in braces (36 + 2).
          EXPECT_EQ(event.pipe.size(), 10u + 38u) << event.pipe;
        }
      }
  }
  EXPECT_EQ(LogLinesWith("LoadApiLib - [C:\\Sweeper\\deployer64.exe]"), 1u);
}

}  // namespace
}  // namespace zr::sweeper
