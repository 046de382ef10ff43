/*
 * Exercises the requests that the engine cannot carry out from here and hands to a temporary
 * service on a second computer. The engine copies the service and its helper files from its own
 * folder into pc1's driver share, starts the service there and passes it a request line. The
 * service logs each line in requests.txt under pc1's root, and a test can script its answer
 * through a file beside that log. Tests therefore check both ends: the engine's result and error
 * fields here, and the logged requests, staged files, services and registry there. Anything that
 * alters pc1 or the clock has to precede Api(), whose constructor already looks at the server.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <memory>
#include <string>
#include <vector>

#include "installer/common/qvsvc.h"
#include "installer/engine/printer/tests/addon_fixture.h"
#include "installer/engine/printer/tests/printer_fixture.h"
#include "installer/engine/printer/tests/remote_install_computer.h"
#include "platform/base/win_error.h"
#include "platform/clock/clock.h"
#include "platform/registry/registry.h"
#include "platform/service/service.h"
#include "platform/sysinfo/sysinfo.h"
#include "platform/text/text.h"
#include "testing/rows/table_rows.h"

namespace zr::installer::engine {
namespace {

constexpr char16_t kServer[] = u"\\\\pc1";
// The service takes its request from a value under this key on the other computer.
constexpr char16_t kRequestKey[] = u"SOFTWARE\\Oramek Sulve\\ZaZarEdu";

// A second computer "pc1" (its remote registry service stopped until a test starts it) and this
// engine's folder holding the temporary service and its files.
class RemoteInstall : public PrinterFixture {
 protected:
  // The base goes first for the printer package; pc1_ then needs root_ to put the service program
  // into the local engine folder.
  void SetUp() override {
    PrinterFixture::SetUp();
    pc1_.SetUp(root_);
    // Stand-ins for the engine's own two builds; a test that runs the staged engine puts it there.
    PlaceInEngineFolder(root_, ZR_RECORDER, "deployer32.exe");
    PlaceInEngineFolder(root_, ZR_RECORDER, "deployer64.exe");
    PlaceInEngineFolder(root_, ZR_RECORDER, "Quillap.exe");
    for (const char* module :
         zr::testing::Steps({"RuDiroVozu", "RuDiroVozu64", "VuRedeDere", "VuRedeDere64"}))
      PlaceModule(root_, module, module);
  }

  void StartRemoteRegistry() { pc1_.StartRemoteRegistry(); }

  std::unique_ptr<ZRPRNAPI> Api(WindowHandle window = 0) {
    auto api = std::make_unique<ZRPRNAPI>(window, kServer, nullptr, false);
    // Points the engine at the folder filled by SetUp, since that is where it takes the files to
    // stage from.
    api->m_wszOwnDir = kEngineFolder;
    return api;
  }

  // An empty name gives the share folder itself.
  std::filesystem::path Share(const std::string& name = "") const { return pc1_.Share() / name; }

  // Control 129 is answered from answer129.txt. The file stays, so the same answer holds for later
  // requests with that code until it is rewritten.
  void ScriptAnswer(int control, const std::string& answer) {
    std::filesystem::create_directories(pc1_.root() / "ZaZarEdu");
    std::ofstream(pc1_.root() / "ZaZarEdu" / ("answer" + std::to_string(control) + ".txt")) << answer;
  }

  // What the service was asked, one line per control code it handled.
  std::vector<std::string> Requests() const {
    std::vector<std::string> lines;
    std::istringstream in(ReadAll(pc1_.root() / "ZaZarEdu/requests.txt"));
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
  }

  // The service is gone from pc1 once a run has ended, whichever way it ended.
  void ExpectServiceRemoved() {
    // Status 0 could stand for other failures too, so the last error has to say that the service
    // does not exist. It is read straight after the call, before anything can replace it.
    QVSVC svc;
    EXPECT_EQ(svc.GetServiceStatus(kServer, u"ZaZarEdu"), 0u);
    EXPECT_EQ(GetLastError(), ERROR_SERVICE_DOES_NOT_EXIST);
  }

  std::vector<std::string> StagedFiles() const {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(Share())) names.push_back(entry.path().filename());
    // Directory iteration has no fixed order, so the names are sorted to be comparable.
    std::sort(names.begin(), names.end());
    return names;
  }

  // Upper case here and lower case in kServer: the computer has to be found whatever the case.
  RemoteInstallComputer pc1_{u"PC1"};
};

TEST_F(RemoteInstall, DriverInstallRunsTheStagedEngineAndCleansUp) {
  StartRemoteRegistry();
  // Replaces the recorder with the real 32-bit engine, so that the service has something to run
  // and a reply to bring back.
  PlaceInEngineFolder(root_, ZR_DEPLOYER32, "deployer32.exe");
  auto api = Api(recorder_.window());
  const int result = api->InstallPrinterDriverViaSvc(kServer, u"C:\\Pkg\\zr.inf", u"ZR Laser 100", 2, u"", 5);

  const std::vector<std::string> requests = Requests();
  ASSERT_EQ(requests.size(), 1u);
  // Stops at QVTMP because the rest of that folder's name is left open; the search below picks up
  // again at the INF name.
  const std::string prefix = "129\tADDDRV -d \"ZR Laser 100\" -i \"\\\\pc1\\print$\\x64\\QVTMP";
  ASSERT_EQ(requests[0].rfind(prefix, 0), 0u) << requests[0];
  // The empty environment argument appears as "Windows x64", option 5 as -opt 5 and version kind 2
  // as -v2.
  const size_t rest = requests[0].find("\\zr.inf\" -env \"Windows x64\" -opt 5 -v2\t");
  ASSERT_NE(rest, std::string::npos) << requests[0];
  // The engine's reply, as the service handed it back.
  const std::string reply = requests[0].substr(requests[0].find('\t', rest) + 1);
  ASSERT_FALSE(reply.empty()) << "the staged engine answered over its pipe";
  // The reply's first digit tells whether the request was handled, the number after it is the
  // error code. Only "1 0 " counts as success.
  const bool handled = reply[0] != '0';
  // The expected result is derived from the reply itself, so the check holds for whatever the
  // staged engine answers.
  EXPECT_EQ(result, handled && reply.rfind("1 0 ", 0) == 0 ? 1 : 0) << reply;
  if (!handled) {
    EXPECT_EQ(api->m_nErrorCode, 0) << "an unhandled answer leaves the error as it was";
  }

  ExpectServiceRemoved();
  // The share must be empty again, unlike after the plug-in and profile requests.
  EXPECT_EQ(StagedFiles(), std::vector<std::string>{}) << "the engine copies, the INF copy and the service go";
  // The step is the low word, the result the high word of wParam.
  const std::vector<std::pair<uint32_t, uint32_t>> progress{
      {kProgressStart, 0}, {kProgressEnd | (static_cast<uint32_t>(result) << 16), 0}};
  std::vector<std::pair<uint32_t, uint32_t>> seen;
  for (const auto& m : recorder_.Messages())
    if (m.message == WM_PKG_PROGRESS) seen.emplace_back(static_cast<uint32_t>(m.wparam), static_cast<uint32_t>(m.lparam));
  EXPECT_EQ(seen, progress);
}

TEST_F(RemoteInstall, TheServicesAnswerDecidesTheResult) {
  StartRemoteRegistry();
  // A handled answer replaces both the error and the text, with its quotes removed: code 0 gives
  // result 1, code 1603 gives result 0. An unhandled answer, no answer and a crashed service all
  // give 0 and leave both fields alone, even though the unhandled one carries a 5.
  struct Case {
    const char* answer;
    int result;
    int32_t error;
    std::u16string text;
  } cases[] = {
      {"1 0 \"ADDDRV driver installed.\"", 1, 0, u"ADDDRV driver installed."},
      {"1 1603 \"ADDDRV installation failed\"", 0, 1603, u"ADDDRV installation failed"},
      {"0 5 \"not handled\"", 0, 77, u"before"},
      {"none", 0, 77, u"before"},
      {"crash", 0, 77, u"before"},
  };
  for (const Case& c : zr::testing::Rows(cases)) {
    ScriptAnswer(129, c.answer);
    auto api = Api();
    // The values 77 and "before" come from no answer, so finding them afterwards proves that the
    // fields were not touched.
    api->m_nErrorCode = 77;
    api->m_tszResult = u"before";
    EXPECT_EQ(api->InstallPrinterDriverViaSvc(kServer, u"C:\\Pkg\\zr.inf", u"ZR Laser 100", -1, u"", 0), c.result)
        << c.answer;
    EXPECT_EQ(api->m_nErrorCode, c.error) << c.answer;
    EXPECT_EQ(api->m_tszResult, c.text) << c.answer;
    // Cleanup has to happen on the failing paths too, including the one where the service crashed.
    ExpectServiceRemoved();
    EXPECT_EQ(StagedFiles(), std::vector<std::string>{}) << c.answer;
  }
}

TEST_F(RemoteInstall, TheRequestLineCarriesVersionKindAndQuotedNames) {
  StartRemoteRegistry();
  // One fixed answer for the whole test; what matters here is the line that was sent.
  ScriptAnswer(129, "1 0 \"\"");
  // Version kind 0 becomes -v0, while -1 falls back to -v3. An empty environment becomes "Windows
  // x64". Quotes inside a driver name are sent as character references, so they cannot end the
  // quoted argument.
  struct Case {
    const char16_t* driver;
    int version_kind;
    const char16_t* env;
    std::string line_part;
  } cases[] = {
      {u"ZR Laser 100", 0, u"Windows 4.0", "-env \"Windows 4.0\" -opt 9 -v0"},
      {u"ZR Laser 100", 1, u"Windows NT x86", "-env \"Windows NT x86\" -opt 9"},
      {u"ZR Laser 100", -1, u"", "-env \"Windows x64\" -opt 9 -v3"},
      {u"ZR \"Laser\" 100", 3, u"", "ADDDRV -d \"ZR &#034;Laser&#034; 100\" -i"},
  };
  for (const Case& c : zr::testing::Rows(cases)) {
    auto api = Api();
    api->InstallPrinterDriverViaSvc(kServer, u"C:\\Pkg\\zr.inf", c.driver, c.version_kind, c.env, 9);
    // The log keeps the earlier rounds, so this round's request is the last line.
    const std::string line = Requests().back();
    EXPECT_NE(line.find(c.line_part), std::string::npos) << line;
    // Kind 1 adds no version switch at all. The expected part cannot show that, as it would match
    // with something after it.
    if (c.version_kind == 1) {
      EXPECT_EQ(line.find(" -v"), std::string::npos) << line;
    }
  }
  // Counted beforehand, so the check below shows that the refused call added no line. A line break
  // cannot be quoted the way a double quote can here, so the call fails with 87.
  const size_t asked = Requests().size();
  auto api = Api();
  EXPECT_EQ(api->InstallPrinterDriverViaSvc(kServer, u"C:\\Pkg\\zr.inf", u"Two\nLines", 3, u"", 0), 0);
  EXPECT_EQ(api->m_nErrorCode, 87);
  EXPECT_EQ(Requests().size(), asked) << "a name that would break the line is not sent";
}

TEST_F(RemoteInstall, AStoppedRemoteRegistryIsStartedForTheDefaultPrinter) {
  auto api = Api();
  // The remote registry is deliberately not started, so the engine has to do it before it can
  // write the request. The call returns 0 for the accepted name as well as for the refused one
  // below; the error code and the log tell them apart.
  EXPECT_EQ(api->SetDefaultPrinterInRemote(kServer, u"Büro Drucker"), 0);
  EXPECT_EQ(Requests(), std::vector<std::string>{"128\tSETDEF \"Büro Drucker\" "});
  ServiceStatus status;
  ASSERT_EQ(pc1_.remote_registry().QueryStatus(&status), 0u);
  EXPECT_EQ(status.current_state, kServiceRunning);
  ExpectServiceRemoved();
  EXPECT_EQ(StagedFiles(), std::vector<std::string>{}) << "the service and the settings helper go";

  // Unlike a driver name, a printer name containing a quote is refused and not rewritten.
  EXPECT_EQ(api->SetDefaultPrinterInRemote(kServer, u"Bad\"Name"), 0);
  EXPECT_EQ(api->m_nErrorCode, 87);
  EXPECT_EQ(Requests().size(), 1u) << "nothing is written for a name that cannot be quoted";
}

// Before Vista the driver cache is read from the other computer's registry: a stopped remote
// registry service is started and the registry asked again.
TEST_F(RemoteInstall, AnXpComputersRemoteRegistryIsStartedForItsDriverCache) {
  // Must come before Api(), which has settled version and driver cache folder by the time it
  // returns.
  pc1_.MakeWindowsXp();
  FakeClock clock;  // the wait for the service
  auto api = Api();
  // Version 5.1 lies below Vista's 6.0.
  EXPECT_FALSE(api->m_bVistaOrLater);
  EXPECT_EQ(U8(api->m_wszDriverCacheDir), "\\\\pc1\\admin$\\Driver Cache");
  ServiceStatus status;
  ASSERT_EQ(pc1_.remote_registry().QueryStatus(&status), 0u);
  EXPECT_EQ(status.current_state, kServiceRunning);
}

// A port of the maker's monitor for another computer goes into that computer's registry, where its
// spooler reads it, and is found among that computer's ports; a stopped remote registry service is
// started for it and the registry asked again.
TEST_F(RemoteInstall, AMakerPortForAnotherComputerIsWrittenThere) {
  FakeClock clock;  // the wait for the service
  auto api = Api();
  // With no port name given, the name is made from the host and the port number, which is why the
  // key ends in _9100.
  EXPECT_EQ(api->AddZRprintPort(kServer, u"10.0.0.9", nullptr), 1);
  ServiceStatus status;
  ASSERT_EQ(pc1_.remote_registry().QueryStatus(&status), 0u);
  EXPECT_EQ(status.current_state, kServiceRunning);
  const std::u16string key = u"SYSTEM\\CurrentControlSet\\Control\\Print\\Monitors\\ZRprint Port\\Ports\\10.0.0.9_9100";
  RegKey remote, port;
  ASSERT_EQ(RegKey::Connect(u"pc1", RegRoot::kLocalMachine, &remote), 0u);
  ASSERT_EQ(remote.Open(key, kKeyRead, &port), 0u);
  std::u16string host;
  EXPECT_EQ(port.GetString(u"HostName", &host), 0u);
  EXPECT_EQ(host, u"10.0.0.9");
  // The same path is tried locally, to catch a port written to the wrong computer.
  EXPECT_NE(RegKey(RegRoot::kLocalMachine).Open(key, kKeyRead, &port), 0u) << "nothing on this computer";
}

TEST_F(RemoteInstall, PlugInAndProfileRequestsGoThroughSetPrn) {
  StartRemoteRegistry();
  root_.WriteFile(u"C:\\Profiles\\Büro.qvp", "ZR Laser 100\nOffice\n");
  auto api = Api();
  // The return values differ: the plug-in calls and SetDefaultProfile give 0 for success and the
  // error code otherwise, while AddProfiles gives 1 for success and 0 for failure.
  EXPECT_EQ(api->EnablePlugin(kServer, u"Büro Drucker", u"zrplug.dll"), 0);
  EXPECT_EQ(api->DisablePlugin(kServer, u"Büro Drucker", u"ZrStapler"), 0);
  EXPECT_EQ(api->SetDefaultProfile(kServer, u"Büro Drucker", u"C:\\Profiles\\Büro.qvp", u"Duplex"), 0);
  EXPECT_EQ(api->AddProfiles(kServer, u"Büro Drucker", u"C:\\Profiles\\Büro.qvp"), 1);
  // Scripted only now, so the same AddProfiles call is seen once accepted and once refused. Both
  // attempts appear in the log.
  ScriptAnswer(128, "OK 0");
  EXPECT_EQ(api->AddProfiles(kServer, u"Büro Drucker", u"C:\\Profiles\\Büro.qvp"), 0) << "the service said no";
  // Profiles are named without their folder: the file is staged in the share, and the local path
  // would mean nothing on the other computer.
  const std::vector<std::string> expected{
      "128\tENABLEPLUGIN \"Büro Drucker\" \"zrplug.dll\"",
      "128\tDISABLEPLUGIN \"Büro Drucker\" \"ZrStapler\"",
      "128\tSETPROFILE \"Büro Drucker\" \"Büro.qvp\" \"Duplex\"",
      "128\tADDPROFILE \"Büro Drucker\" \"Büro.qvp\"",
      "128\tADDPROFILE \"Büro Drucker\" \"Büro.qvp\"",
  };
  EXPECT_EQ(Requests(), expected);
  ExpectServiceRemoved();
  // These requests leave their files in the share for the remote modules.
  const std::vector<std::string> staged{"Büro.qvp",           "Quillap.exe",          "ZaZarEdu.exe",
                                        "deployer32.exe",     "deployer64.exe",       "libRuDiroVozu.so",
                                        "libRuDiroVozu64.so", "libVuRedeDere.so",     "libVuRedeDere64.so"};
  std::vector<std::string> seen = StagedFiles();
  // Two modules may appear with a lower-case d in their names. They are brought to one spelling by
  // length: the plain name has 16 characters, the one with 64 in it has 18.
  for (auto& name : seen)
    if (EqualsNoCase(name, "libRudiroVozu.so") || EqualsNoCase(name, "libRudiroVozu64.so"))
      name = name.size() > 16 ? "libRuDiroVozu64.so" : "libRuDiroVozu.so";
  EXPECT_EQ(seen, staged);
  EXPECT_EQ(ReadAll(Share("Büro.qvp")), "ZR Laser 100\nOffice\n");

  for (const char16_t* refused : zr::testing::Rows({u"Bad\"Name", u"Line\nBreak"})) {
    // AddProfiles returns no code of its own, so the field is zeroed to show that this round set
    // it to 87.
    api->m_nErrorCode = 0;
    EXPECT_EQ(api->EnablePlugin(kServer, refused, u""), 87);
    EXPECT_EQ(api->SetDefaultProfile(kServer, u"P", u"C:\\Profiles\\Büro.qvp", refused), 87);
    EXPECT_EQ(api->AddProfiles(kServer, refused, u"C:\\Profiles\\Büro.qvp"), 0);
    EXPECT_EQ(api->m_nErrorCode, 87);
  }
  EXPECT_EQ(Requests().size(), expected.size()) << "nothing is written for a refused value";
}

TEST_F(RemoteInstall, AThirtyTwoBitEngineWritesIntoTheRemoteSixtyFourBitView) {
  StartRemoteRegistry();
  SystemInfo local = ReadSystemInfo();
  // Both the recorded architecture and the process flag are switched, so that the engine sees
  // itself as 32-bit on a 32-bit computer while pc1 stays 64-bit.
  local.architecture = Architecture::kX86;
  ASSERT_EQ(WriteSystemInfo(local), 0u);
  SetProcessIs32Bit(true);
  auto api = Api();
  api->SetDefaultPrinterInRemote(kServer, u"P1");
  // Switched back before the checks, so that they do not run under the 32-bit setting themselves.
  SetProcessIs32Bit(false);
  EXPECT_EQ(Requests(), std::vector<std::string>{"128\tSETDEF \"P1\" "}) << "the service found its request";
  RegKey remote, key;
  ASSERT_EQ(RegKey::Connect(kServer, RegRoot::kLocalMachine, &remote), 0u);
  std::u16string line;
  // Both views are named explicitly, because the default view depends on the bitness of the
  // process. The request value has to be in the 64-bit view and its key missing from the other.
  ASSERT_EQ(remote.Open(kRequestKey, kKeyRead | kKeyWow64_64Key, &key), 0u);
  EXPECT_EQ(key.GetString(u"SetPrn", &line), 0u);
  EXPECT_NE(remote.Open(kRequestKey, kKeyRead | kKeyWow64_32Key, &key), 0u) << "nothing in the 32-bit view";
}

TEST_F(RemoteInstall, AStagedFileThatIsNotItsSourcesCopyKeepsTheServiceFromStarting) {
  StartRemoteRegistry();
  // Something else holds the service program's name in the share.
  std::filesystem::create_directories(Share("ZaZarEdu.exe"));
  auto api = Api();
  EXPECT_EQ(api->InstallPrinterDriverViaSvc(kServer, u"C:\\Pkg\\zr.inf", u"ZR Laser 100", 3, u"", 0), 0);
  // An empty log shows that the service never handled a request, and the check below that no
  // registration was left behind.
  EXPECT_EQ(Requests(), std::vector<std::string>{});
  ExpectServiceRemoved();
}

}  // namespace
}  // namespace zr::installer::engine
