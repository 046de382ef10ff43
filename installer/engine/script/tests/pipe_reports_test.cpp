// Package requests to the engine's pipe as another process sees them: the report rows of VERIFY2
// and PREREQUISITE, and the firewall rules an engine run leaves.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "installer/engine/script/driver_dependents.h"
#include "installer/engine/script/tests/verb_fixture.h"
#include "installer/engine/script/tests/versioned_program.h"
#include "platform/base/win_error.h"
#include "platform/firewall/firewall.h"
#include "platform/pipe/named_pipe.h"
#include "platform/process/process.h"
#include "platform/registry/registry.h"
#include "platform/spooler/spooler.h"
#include "testing/machine_root/fresh_machine_root.h"
#include "testing/rows/table_rows.h"
#include "testing/wait/wait.h"

namespace zr::installer::engine::testing {
namespace {

using Messages = std::vector<std::u16string>;

// Each test gets its own engine process on its own machine root. SetUp connects to the engine's
// pipe, Ask carries one request at a time over that connection, and TearDown ends the engine with
// QUIT, so a test must leave the pipe usable when it returns.
class PipeReports : public ::testing::Test {
 protected:
  void SetUp() override {
    ProcessOptions options;
    options.host_program = ZR_DEPLOYER32;
    options.command_line = u"deployer32";
    // The second word is the caller's window handle; 0 means there is none, so answers are read
    // from the pipe alone.
    options.arguments = {u"API", u"0", u"ReportPipe"};
    ASSERT_EQ(Process::Start(options, &engine), 0u);
    // The pipe exists only once the engine has got as far as serving it, so opening is tried again
    // until it succeeds.
    ASSERT_TRUE(
        zr::testing::WaitUntil([&] { return pipe.Open(u"\\\\.\\pipe\\ReportPipe") == ERROR_SUCCESS; }));
  }
  void TearDown() override {
    const std::u16string quit = u"QUIT";
    // Requests are UTF-16 with their NUL counted: QUIT is (4 + 1) * 2 = 10 bytes.
    pipe.Write(quit.c_str(), (quit.size() + 1) * 2);
    // Waiting for the exit keeps the engine from outliving the machine root, which is destroyed
    // after TearDown.
    EXPECT_EQ(engine.Wait(30000), kWaitObject0);
  }
  // Sends a request and reads its reply, or with `rows` the messages up to "EOF" (each message's
  // bytes as UTF-16LE with a NUL).
  Messages Ask(const std::u16string& request, bool rows = true) {
    const std::u16string bytes = request + u'\0';
    EXPECT_EQ(pipe.Write(bytes.data(), bytes.size() * 2), ERROR_SUCCESS);
    Messages messages;
    // Bounds the loop, so that a reply without an "EOF" row cannot keep it reading forever; 20 is
    // well above the four messages the longest reply here has.
    for (int i = 0; i < 20; ++i) {
      std::vector<uint8_t> buffer(4200);
      size_t got = 0;
      if (pipe.Read(buffer.data(), buffer.size(), &got) != ERROR_SUCCESS)
        break;
      EXPECT_TRUE(got >= 2 && got % 2 == 0 && buffer[got - 1] == 0 && buffer[got - 2] == 0);
      std::u16string text;
      // Stops before the closing NUL. "EOF" arrives as 8 bytes: offsets 0, 2 and 4 are taken, and
      // 6 is not, as 6 + 3 is not below 8. The bytes are joined low byte first.
      for (size_t at = 0; at + 3 < got; at += 2)
        text.push_back(static_cast<char16_t>(buffer[at] | buffer[at + 1] << 8));
      // Stored before the check for the end, so "EOF" is itself the last element and the expected
      // lists have to name it.
      messages.push_back(text);
      if (text == u"EOF" || !rows)
        break;
    }
    return messages;
  }

  zr::testing::FreshMachineRoot root;
  Process engine;
  NamedPipe pipe;
};

TEST_F(PipeReports, VerifyDriverRowsReachTheCaller) {
  // The INF is single-byte text, with \xE4 for the ä; the rows must come back with the same letter
  // in UTF-16. Both models share section A, so one config file in the package is compared with two
  // installed drivers.
  root.WriteFile(
      u"C:\\Pkg\\prn\\zr.inf",
      "[Version]\r\nSignature=\"$Windows NT$\"\r\nClass=Printer\r\nDriverVer=01/02/2024,2.5.0.0\r\n"
      "[Manufacturer]\r\n\"ZR\"=Models,NTamd64\r\n[Models.NTamd64]\r\n"
      "\"ZR L\xE4ser A\" = A, USBPRINT\\ZRA\r\n\"ZR L\xE4ser B\" = A, USBPRINT\\ZRB\r\n"
      "[A]\r\nCopyFiles=F\r\nDriverFile=zrdrv.dll\r\nDataFile=zr.dat\r\nConfigFile=zrui.dll\r\n"
      "[F]\r\nzrdrv.dll\r\nzr.dat\r\nzrui.dll\r\n[DestinationDirs]\r\nDefaultDestDir = 66000\r\n");
  // The package's side of the comparison, version 2.5; the installed copies below are 2.1, which
  // gives the two versions in each row.
  root.WriteFile(u"C:\\Pkg\\prn\\zrui.dll", VersionedProgram(2, 5));
  for (const char16_t* model : zr::testing::Rows({u"ZR Läser A", u"ZR Läser B"})) {
    const std::u16string folder = std::u16string(u"C:\\Drivers\\") + model + u"\\";
    root.WriteFile(folder + u"zrui.dll", VersionedProgram(2, 1));
    PrinterDriver driver;
    driver.name = model;
    driver.environment = NativePrinterEnvironment();
    driver.driver_path = folder + u"zrdrv.dll";
    driver.config_file = folder + u"zrui.dll";
    // The record ties the model name to its folder, through which the engine, another process,
    // finds the installed config file.
    ASSERT_EQ(AddPrinterDriverRecord(u"", driver), 0u);
  }
  root.WriteFile(u"C:\\Pkg\\setup.pnf", ScriptText("[Verify]\nVerifyDriver = Drv\n[Drv]\n"
                                                   "CompareVersion = VERIFY_PRN_CONFIG, prn\\zr.inf\n"));
  // Builds the row as exact text, so spacing and key order are part of what is checked.
  const auto row = [](const char16_t* model) {
    return u"{\"DriverName\": \"" + std::u16string(model) +
           u"\",\"DisplayVersion\": \"2.1 (zr)\",\"SourceDisplayVersion\": \"2.5 (zr)\"}";
  };
  // The second number in the head is the count of rows that follow: 2 here, and 1 below, where -d
  // names a single model.
  EXPECT_EQ(Ask(u"VERIFY2 -i C:\\Pkg\\setup.pnf"),
            (Messages{u"1 2 \"2\"", row(u"ZR Läser A"), row(u"ZR Läser B"), u"EOF"}));
  EXPECT_EQ(Ask(u"VERIFY2 -i C:\\Pkg\\setup.pnf -upd -d \"ZR Läser B\""),
            (Messages{u"1 1 \"2\"", row(u"ZR Läser B"), u"EOF"}));
}

TEST_F(PipeReports, PrerequisiteRowsReachTheCaller) {
  RegKey full;
  ASSERT_EQ(RegKey(RegRoot::kLocalMachine)
                .Create(u"Software\\Microsoft\\NET Framework Setup\\NDP\\v4\\Full", kKeyAllAccess, &full),
            0u);
  // Put in place before the request, as CHECK_DOTNET with "4.0, full" is asked about this key.
  full.SetDword(u"Install", 1);
  root.WriteFile(
      u"C:\\Pkg\\setup.pnf",
      ScriptText("[Prerequisite]\nVerifyPreqs = Net, Sql\n"
                 "[Net]\nCommand = CHECK_DOTNET, .NET 4 Vollversion, 4.0, full\nLink = http://zr.example/"
                 "net\nLinkName = Herunterladen\nAllowToInstall = no\n"
                 "[Sql]\nCommand = CHECK_SQLSERVER, SQL, Datenbank Ä\n"));
  // The two sections give rows of different shape: Net's carries its Link, LinkName and
  // AllowToInstall values, while Sql, which has none of these, answers "0 0" and the last argument
  // of its command. Both count towards the 2 in the head.
  EXPECT_EQ(
      Ask(u"PREREQUISITE -i C:\\Pkg\\setup.pnf"),
      (Messages{u"1 2 \"PREREQUISITE successful\"",
                u"{\"Result\": \"1\",\"Name\": \".NET 4 Vollversion\",\"Link\": \"http://zr.example/net\", "
                u"\"LinkName\": \"Herunterladen\", \"AllowToInstall\": \"no\"}",
                u"0 0 \"Datenbank Ä\"", u"EOF"}));
}

TEST_F(PipeReports, FirewallRulesOfAnEngineRunAreSeenByOtherProcesses) {
  // The two forms of FirewallAddPort end in different lists: PORT opens a port, a program path
  // adds an application. The Close section undoes both, naming the program with APP.
  root.WriteFile(
      u"C:\\Pkg\\setup.pnf",
      ScriptText("[Install]\nCallAPI = Open\n[Open]\nFirewallAddPort = PORT, UDP, Zr Suche, 5353\n"
                 "FirewallAddPort = C:\\Zr Büro\\scan.exe, Zr Scan\n"
                 "[Remove]\nCallAPI = Close\n[Close]\nFirewallRemovePort = PORT, UDP, Zr Suche, 5353\n"
                 "FirewallRemovePort = APP, C:\\Zr Büro\\scan.exe\n"));
  // INSTALL answers with a single message and no "EOF", so `rows` is false; otherwise Ask would go
  // on to read a second message.
  EXPECT_EQ(Ask(u"INSTALL -i C:\\Pkg\\setup.pnf -mt C:\\Target", false), (Messages{u"1 0 \"\""}));
  FirewallProfile profile;
  // Opened in the test's process, after the engine has answered, so what it shows was written by
  // another process.
  ASSERT_EQ(FirewallProfile::OpenCurrent(&profile), 0);
  FirewallOpenPort port;
  ASSERT_EQ(profile.FindPort(5353, kFirewallProtocolUdp, &port), 0);
  EXPECT_EQ(port.name, u"Zr Suche");
  ASSERT_EQ(profile.Applications().size(), 1u);
  EXPECT_EQ(profile.Applications()[0].image, u"C:\\Zr Büro\\scan.exe");
  EXPECT_EQ(Ask(u"REMOVE -i C:\\Pkg\\setup.pnf -mt C:\\Target", false), (Messages{u"1 0 \"\""}));
  // The same profile object is asked again, so it has to reflect the removal rather than the state
  // at the time it was opened.
  EXPECT_TRUE(profile.OpenPorts().empty());
  EXPECT_TRUE(profile.Applications().empty());
}

}  // namespace
}  // namespace zr::installer::engine::testing
