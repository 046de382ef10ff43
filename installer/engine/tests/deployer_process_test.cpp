/*
 * Tests the deployer as a separate process: its exit codes, its command files, DELETEDIR on
 * another computer's folders, and what its debug log says of overlong words. Most tests start the
 * program with a list of words and look at the exit code and the disk. The remote test instead
 * keeps one engine session open and compares its replies. Exit code 0 does not mean that the work
 * succeeded: failed and refused requests end with 0 too, so the tests also check files, replies or
 * log lines.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "installer/common/registry_utils.h"
#include "installer/engine/tests/deployer_runner.h"
#include "installer/engine/tests/engine_session.h"
#include "platform/base/environment.h"
#include "platform/machine/machine_root.h"
#include "platform/process/command_line.h"
#include "platform/process/process.h"
#include "platform/text/text.h"
#include "testing/machine_root/fresh_machine_root.h"
#include "testing/rows/table_rows.h"
#include "testing/run_program/run_program.h"

namespace zr::installer::engine {
namespace {

namespace fs = std::filesystem;

class Deployer : public ::testing::Test {
 protected:
  // Runs deployer32 with the words as its arguments; returns the exit code.
  uint32_t Run(std::vector<std::u16string> words) {
    Process process = StartDeployer(std::move(words));
    // A process still running after 60 seconds fails the test here without stopping it.
    EXPECT_EQ(process.Wait(60000), kWaitObject0);
    return process.ExitCode();
  }
  testing::FreshMachineRoot root;
};

TEST_F(Deployer, CommandLineExitCodes) {
  root.WriteFile(u"C:\\Work\\f.txt", "x");
  fs::create_directories(root.Map(u"C:\\Work\\d"));
  // An unknown word, no words at all and a CMDFILE without a file name all exit with 0. The
  // simulated request is the one that exits with 1.
  EXPECT_EQ(Run({u"NOSUCH"}), 0u);
  EXPECT_EQ(Run({}), 0u);
  EXPECT_EQ(Run({u"DELETEFILE", u"-i", u"C:\\Work\\f.txt", u"-sim"}), 1u);
  EXPECT_TRUE(fs::exists(root.Map(u"C:\\Work\\f.txt")));
  EXPECT_EQ(Run({u"DELETEFILE", u"-i", u"C:\\Work\\f.txt"}), 0u);
  EXPECT_FALSE(fs::exists(root.Map(u"C:\\Work\\f.txt")));
  EXPECT_EQ(Run({u"DELETEDIR", u"-i", u"C:\\Work\\d"}), 0u);
  EXPECT_FALSE(fs::exists(root.Map(u"C:\\Work\\d")));
  EXPECT_EQ(Run({u"CMDFILE", u"-i"}), 0u);
}

TEST_F(Deployer, CommandFiles) {
  const std::string ansi = "[CmdLines]\r\nDELETEFILE -i C:\\Work\\a.txt\r\nDELETEDIR -i \"C:\\Work\\Ordner ä\"\r\n";
  // The literal is UTF-8; converting it to code page 1252 makes the ä a single byte, so the folder
  // is found only if the file is read as ANSI.
  root.WriteFile(u"C:\\Cmd\\ansi.ini", Utf16ToAnsi(U16(ansi), 1252));
  // UTF-16LE with a byte-order mark.
  std::u16string wide = u"\xFEFF[CmdLines]\r\nDELETEFILE -i C:\\Work\\b.txt\r\n";
  root.WriteFile(u"C:\\Cmd\\wide.ini", std::string(reinterpret_cast<const char*>(wide.data()), wide.size() * 2));
  root.WriteFile(u"C:\\Cmd\\empty.ini", "[CmdLines]\r\n");
  // The first line is refused because C:\Windows is protected. That c.txt is gone afterwards shows
  // that the second line still ran.
  root.WriteFile(u"C:\\Cmd\\fails.ini", "[CmdLines]\r\nDELETEDIR -i C:\\Windows\r\nDELETEFILE -i C:\\Work\\c.txt\r\n");
  for (const char16_t* f : zr::testing::Steps({u"C:\\Work\\a.txt", u"C:\\Work\\b.txt", u"C:\\Work\\c.txt"}))
    root.WriteFile(f, "x");
  fs::create_directories(root.Map(u"C:\\Work\\Ordner ä"));

  EXPECT_EQ(Run({u"cmdfile", u"/I", u"C:\\Cmd\\ansi.ini"}), 0u);
  EXPECT_FALSE(fs::exists(root.Map(u"C:\\Work\\a.txt")));
  EXPECT_FALSE(fs::exists(root.Map(u"C:\\Work\\Ordner ä")));
  // empty.ini holds no commands, so the deletion of b.txt shows that wide.ini was the file taken.
  EXPECT_EQ(Run({u"CMDFILE", u"-i", u"C:\\Cmd\\empty.ini", u"-i", u"C:\\Cmd\\wide.ini"}), 0u) << "the last -i";
  EXPECT_FALSE(fs::exists(root.Map(u"C:\\Work\\b.txt")));
  EXPECT_EQ(Run({u"CMDFILE", u"-i", u"C:\\Cmd\\fails.ini"}), 0u) << "a failing line does not stop the file";
  EXPECT_TRUE(fs::exists(root.Map(u"C:\\Windows")));
  EXPECT_FALSE(fs::exists(root.Map(u"C:\\Work\\c.txt")));
  EXPECT_EQ(Run({u"CMDFILE", u"-i", u"C:\\Cmd\\none.ini"}), 0u);
}

// The system and profile folders of a remote computer are as protected as this computer's: the
// same refusal (5), whichever spelling reaches them, and an ordinary remote folder still goes.
TEST_F(Deployer, DeleteDirRefusesTheSystemFoldersOfTheComputerAUncPathReaches) {
  // PC1 is a second machine root inside the first. LayOut gives it the usual system folders, and
  // registering it lets UNC paths to PC1 reach it.
  const fs::path remote = root.path() / "remote-pc1";
  testing::FreshMachineRoot::LayOut(remote);
  RegisterRemoteMachine(u"PC1", remote);
  fs::create_directories(remote / "Users" / "Bob" / "Documents");
  fs::create_directories(remote / "Work" / "old");
  const char16_t* refused[] = {
      u"\\\\PC1\\C$\\Windows",         u"\\\\pc1\\c$\\WINDOWS\\System32", u"\\\\PC1\\ADMIN$",
      u"\\\\PC1\\C$\\Users",           u"\\\\PC1\\C$\\Users\\Bob",       u"\\\\PC1\\C$\\Program Files",
      u"\\\\PC1\\C$\\ProgramData",     u"\\\\PC1\\C$",                   u"\\\\?\\UNC\\PC1\\C$\\Users\\Bob",
      u"\\\\PC1\\C$\\Work\\..\\Users",
  };
  {
    // One engine answers all the requests, and the block destroys the session before PC1 is
    // unregistered.
    EngineSession engine(u"RemoteDeleteDir");
    for (const char16_t* folder : zr::testing::Rows(refused)) {
      EXPECT_EQ(U8(engine.Reply(u"DELETEDIR -f -i \"" + std::u16string(folder) + u"\"")),
                "1 5 \"DELETEDIR deleted failed\"")
          << U8(folder);
    }
    EXPECT_TRUE(fs::exists(remote / "Windows" / "System32"));
    EXPECT_TRUE(fs::exists(remote / "Users" / "Bob" / "Documents"));
    EXPECT_TRUE(fs::exists(remote / "ProgramData"));
    // This folder lies on the same share as the refused ones, so the refusals depend on the folder
    // and not on the path being remote.
    EXPECT_EQ(U8(engine.Reply(u"DELETEDIR -f -i \"\\\\PC1\\C$\\Work\\old\"")), "1 0 \"DELETEDIR deleted\"");
    EXPECT_FALSE(fs::exists(remote / "Work" / "old"));
  }
  UnregisterRemoteMachine(u"PC1");
}

// A request refused for an overlong word names the option the word was given to in the log, never
// the word itself: a credential passed on the command line stays out of the debug log altogether.
TEST_F(Deployer, AnOverlongValueIsLoggedByItsOptionNeverByItsText) {
  // Both switches are set before the runs: the Debug value in the registry of this machine root,
  // and the environment variable, which is removed again at the end.
  SetRegValueLongLocal(RegKey(RegRoot::kLocalMachine), u"Software\\Oramek Sulve\\deployer", u"Debug", 1,
                       kKeyWrite);
  zr::SetEnvironmentValue("ZR_DEBUG_OUTPUT", "1");
  // The value has a recognizable head and a long tail of k. Searching the log for both also finds
  // a value of which just one end was written.
  const std::string value = "Geheim\xC3\xA4" + std::string(1100, 'k');
  const struct {
    std::vector<std::string> words;
    const char* named;  // what the refusal line names
    bool credential;    // the value may appear nowhere in the log
  } cases[] = {
      {{"ADDTCPPORT", "-ip", "10.0.0.1", "-pwd", value}, "-pwd", true},
      {{"ADDTCPPORT", "-UID", value, "-ip", "10.0.0.1"}, "-UID", true},
      {{"ADDTCPPORT", "/dom", value}, "/dom", true},
      {{"ADDTCPPORT", "-snmpread", value}, "-snmpread", true},
      {{"ADDTCPPORT", "-mt", value}, "-mt", false},
      {{"ADDTCPPORT", value, "-ip", "10.0.0.1"}, "word 1", false},
  };
  for (const auto& c : zr::testing::Rows(cases)) {
    std::string log;
    const zr::testing::ProgramRun run = zr::testing::RunProgram(ZR_DEPLOYER32, c.words, {}, &log);
    EXPECT_EQ(run.exit_code, 0) << c.named;
    const size_t refusal = log.find("Request refused: ");
    ASSERT_NE(refusal, std::string::npos) << c.named << "\n" << log;
    // The line is taken up to its line break and compared whole, so text added after "too long"
    // would fail the test too.
    const std::string line = log.substr(refusal, log.find('\n', refusal) - refusal);
    EXPECT_EQ(line, std::string("Request refused: value of ") + c.named + " too long") << c.named;
    if (c.credential) {
      EXPECT_EQ(log.find("Geheim"), std::string::npos) << c.named << ": the value reached the log\n" << log;
      EXPECT_EQ(log.find("kkkk"), std::string::npos) << c.named << ": the value reached the log\n" << log;
    }
  }
  zr::SetEnvironmentValue("ZR_DEBUG_OUTPUT", std::nullopt);
}

TEST(CommandLine, QuotingRoundTrips) {
  // The words that are hard to quote: an empty one, which vanishes without quotes, an inner quote,
  // and a path with a space that ends in a backslash, which would escape the closing quote if it
  // were not doubled.
  const std::vector<std::u16string> words = {u"prog", u"plain", u"", u"two words", u"q\"uote", u"C:\\a b\\",
                                             u"tail\\\\", u"Grüße"};
  EXPECT_EQ(SplitCommandLine(JoinCommandLine(words)), words);
}

}  // namespace
}  // namespace zr::installer::engine
