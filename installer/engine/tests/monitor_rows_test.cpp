// DELETEMONITORAPI and ADDTGPORT in this process, and the settings file of the WQ monitor.
#include <gtest/gtest.h>

#include <algorithm>

#include "installer/engine/pkg_main.h"
#include "installer/engine/port_device_commands.h"
#include "installer/engine/printer/tests/printer_fixture.h"
#include "installer/engine/tests/row_fixture.h"
#include "platform/clock/clock.h"
#include "platform/service/service.h"
#include "platform/spooler/port_list.h"
#include "platform/spooler/printers.h"
#include "testing/pnp_devices/pnp_fixtures.h"

namespace zr::installer::engine {
namespace {

// Checks the WQ monitor's settings and the two monitor requests by what they leave in the
// registry, the spooler and its service. WqPortSettings has WriteWqPortSettings turn an INI file
// into values below kWqMonitorKey and reads them back. MonitorRows sends requests to a PKGMAIN on
// a machine with two more monitors, a driver and two printers. That machine has no spooler service
// until a test calls RegisterSpooler, so each test decides whether a request meets no service, a
// stopped one or a running one.
const std::u16string kMonitor = kWqMonitorKey;
const std::u16string kIni = u"C:\\Setup\\WQPort.ini";

bool KeyExists(std::u16string_view path) {
  return OpenMachineKey(path).valid();
}

uint32_t Dword(std::u16string_view path, std::u16string_view name) {
  // A start value no test expects, so a value GetDword did not fill in is not mistaken for 0.
  uint32_t value = 0xDEADBEEF;
  OpenMachineKey(path).GetDword(name, &value);
  return value;
}

std::u16string Text(std::u16string_view path, std::u16string_view name) {
  std::u16string value;
  OpenMachineKey(path).GetString(name, &value);
  return value;
}

std::vector<std::u16string> Monitors() {
  std::vector<std::u16string> names;
  EnumPrintMonitorNames(u"", &names);
  return names;
}

class WqPortSettings : public ::testing::Test {
 protected:
  // The INI goes to disk as UTF-16LE, so names such as Büro and Drucker-Ü reach the reader
  // unchanged.
  void WriteIni(const std::string& text) { root_.WriteFile(kIni, testing::Utf16LeFile(U16(text))); }
  testing::FreshMachineRoot root_;
};

TEST_F(WqPortSettings, WritesTheMonitorOptionsAndEachPortUpToTheFirstIncompleteOne) {
  WriteIni(
      "[WQPort.info]\r\nRetryTime=7\r\nMonitorSequence=3\r\n"
      "[WQPort.port1]\r\nHostName=host1\r\nSharedPrinter=Büro\r\nOption=YES\r\n"
      "CandidateIP=10.0.0.1, 10.0.0.2\r\nDefaultPrinter=P1,P2\tDrucker-Ü\r\n"
      "[WQPort.port2]\r\nHostName=host2\r\nPortName=Named\r\nPortNumber=9200\r\nSharedPrinter=s2\r\n"
      "Option=off\r\nCandidateIP=10.0.0.9\r\n"
      "[WQPort.port3]\r\nHostName=host3\r\n"
      "[WQPort.port4]\r\nHostName=host4\r\nSharedPrinter=s4\r\n");
  ASSERT_TRUE(WriteWqPortSettings(kIni));
  const std::u16string options = kMonitor + u"\\Option";
  EXPECT_EQ(Dword(options, u"LoggingOption"), 1u) << "its default";
  EXPECT_EQ(Dword(options, u"RetryTime"), 7u);
  EXPECT_EQ(Dword(options, u"RetryNumber"), 5u) << "its default";
  EXPECT_EQ(Dword(options, u"MonitorSequence"), 3u);

  // Without a PortName the key is made of host, port number and share, with 60000 when no
  // PortNumber is given. Port 2 has a PortName, and its key is that name alone.
  const std::u16string port1 = kMonitor + u"\\Ports\\SPS:host1:60000/Büro";
  EXPECT_EQ(Text(port1, u"HostName"), u"host1");
  EXPECT_EQ(Dword(port1, u"PortNumber"), 60000u);
  EXPECT_EQ(Text(port1, u"SharedPrinter"), u"Büro");
  // "P1,P2, tab, Drucker-Ü" is split at the comma and at the tab. The type is a multi-string, but
  // the words are held apart by CR LF and not by NULs.
  const RegValue printers = RawValue(port1, u"DefaultPrinter");
  EXPECT_EQ(printers.type, kRegMultiSz);
  EXPECT_EQ(printers.data, Utf16Bytes(u"P1\r\nP2\r\nDrucker-Ü\r\n")) << "CR LF after each word, one NUL";
  // Option=YES gives the port an Option key of its own with the values from the info section, 7
  // and 3; port 2 says off and gets none.
  EXPECT_EQ(Dword(port1 + u"\\Option", u"RetryTime"), 7u);
  EXPECT_EQ(Dword(port1 + u"\\Option", u"MonitorSequence"), 3u);

  const std::u16string port2 = kMonitor + u"\\Ports\\Named";
  EXPECT_EQ(Dword(port2, u"PortNumber"), 9200u);
  EXPECT_FALSE(KeyExists(port2 + u"\\Option"));
  // CandidateIP lies on the Ports key that all ports share, so the list of port 2 replaces the two
  // addresses of port 1.
  const RegValue candidates = RawValue(kMonitor + u"\\Ports", u"CandidateIP");
  EXPECT_EQ(candidates.type, kRegMultiSz);
  EXPECT_EQ(candidates.data, Utf16Bytes(u"10.0.0.9\r\n")) << "the last port handled";

  EXPECT_FALSE(KeyExists(kMonitor + u"\\Ports\\SPS:host3:60000/")) << "a port without a share ends the list";
  // Port 4 is complete, but port 3 before it has no share and ends the reading. A gap in the INI
  // therefore hides everything after it.
  EXPECT_FALSE(KeyExists(kMonitor + u"\\Ports\\SPS:host4:60000/s4"));
  EXPECT_FALSE(WriteWqPortSettings(u"C:\\Setup\\none.ini"));
}

TEST_F(WqPortSettings, OptionWordsAndLongLists) {
  const char* words[] = {"1", "on", "YES", "0", "off", ""};
  // Goes by index with the words above: 1, on and YES switch the option on; 0, off and an empty
  // value do not.
  const bool on[] = {true, true, true, false, false, false};
  std::string ini = "[WQPort.info]\r\nLoggingOption=2\r\n";
  for (int i = 0; i < 6; ++i) {
    ini += "[WQPort.port" + std::to_string(i + 1) + "]\r\nHostName=h" + std::to_string(i) +
           "\r\nSharedPrinter=s\r\nOption=" + words[i] + "\r\n";
  }
  std::string many;
  // 10 addresses of 9 units, 90 of 10 and 50 of 11, spaces included, make 1540 units, more than
  // the 1024 the list may take.
  for (int i = 0; i < 150; ++i)
    many += "10.0.0." + std::to_string(i) + " ";
  // The long list belongs to the last port because the shared CandidateIP value keeps what the
  // last port wrote.
  ini += "[WQPort.port7]\r\nHostName=long\r\nSharedPrinter=s\r\nCandidateIP=" + many + "\r\n";
  WriteIni(ini);
  ASSERT_TRUE(WriteWqPortSettings(kIni));
  for (int i = 0; i < 6; ++i) {
    const std::u16string port = kMonitor + u"\\Ports\\SPS:h" + U16(std::to_string(i)) + u":60000/s";
    EXPECT_TRUE(KeyExists(port)) << words[i];
    EXPECT_EQ(KeyExists(port + u"\\Option"), on[i]) << "Option=" << words[i];
  }
  const RegValue candidates = RawValue(kMonitor + u"\\Ports", u"CandidateIP");
  // The tail below is taken 6 bytes from the end, which needs at least that many.
  ASSERT_GE(candidates.data.size(), 6u);
  EXPECT_LE(candidates.data.size(), 1024u * 2) << "the list fits its 1024-unit buffer";
  const std::vector<uint8_t> tail(candidates.data.end() - 6, candidates.data.end());
  EXPECT_EQ(tail, (std::vector<uint8_t>{'\r', 0, '\n', 0, 0, 0})) << "whole words only";
}

// The two monitors tell two cases apart: one has a port with a printer on it, the other has none.
// The printer on USB001 is there to show that a deletion leaves other ports' printers alone.
class MonitorRows : public PrinterFixture {
 protected:
  void SetUp() override {
    PrinterFixture::SetUp();
    ASSERT_EQ(AddPrintMonitor(u"", u"ZRprint Port", u"", u"zrport.dll"), 0u);
    ASSERT_EQ(AddPrintMonitor(u"", u"Unused Monitor", u"", u"unused.dll"), 0u);
    InstallDriver();
    ZRPRNAPI api(0, nullptr, nullptr, false);
    {
      // The block limits the fake clock to this call; the rest of the setup and the tests run
      // without it.
      FakeClock clock;  // the waits for a spooler this machine does not have yet
      ASSERT_EQ(api.AddZRprintPort(nullptr, u"10.0.0.5", nullptr), 1);
    }
    ASSERT_EQ(api.InstallPrinter(nullptr, u"Büro Drucker", u"ZR Laser 100", u"", u"10.0.0.5_9100", false, u"",
                                 false, u"", 0),
              1);
    ASSERT_EQ(
        api.InstallPrinter(nullptr, u"Other", u"ZR Laser 100", u"", u"USB001", false, u"", false, u"", 0), 1);
  }
  // Gives an empty name for a printer that cannot be opened, which no port check here expects.
  std::u16string PortOf(std::u16string_view printer) {
    PrinterHandle handle;
    PrinterInfo2 info;
    if (PrinterHandle::Open(printer, 0, &handle) == 0)
      handle.GetInfo2(&info);
    return info.port_name;
  }
  // Compares the exact spelling, while the requests find a monitor in any case.
  bool HasMonitor(std::u16string_view name) {
    const auto names = Monitors();
    return std::find(names.begin(), names.end(), name) != names.end();
  }
  Service RegisterSpooler() {
    Service spooler;
    RegisterStoppedSpooler(&spooler);
    return spooler;
  }
  uint32_t SpoolerState(const Service& spooler) {
    ServiceStatus status;
    spooler.QueryStatus(&status);
    return status.current_state;
  }
  PKGMAIN main;
};

TEST_F(MonitorRows, DeleteMonitorApiMovesItsPrintersToLpt1) {
  // Without -pm, and with -sim, the reply is "0 0 " and both monitors stay. The return value is 0
  // even for the real deletion, so success has to be read from the reply.
  RunRows(main, {
      {u"DELETEMONITORAPI", 0, "0 0 "},
      {u"DELETEMONITORAPI -pm \"ZRprint Port\" -sim", 0, "0 0 "},
      {u"DELETEMONITORAPI -pm \"Unused Monitor\"", 0, "1 0 DELETEMONITORAPI successful"},
  });
  EXPECT_FALSE(HasMonitor(u"Unused Monitor"));
  EXPECT_TRUE(HasMonitor(u"ZRprint Port"));
  EXPECT_EQ(PortOf(u"Büro Drucker"), u"10.0.0.5_9100") << "a monitor no printer uses only goes itself";

  // The monitor is named in lower case and still found. Its port goes with it, so the printer on
  // that port is moved to LPT1: and does not keep a port that is gone.
  EXPECT_EQ(main.HandleRequest(u"DELETEMONITORAPI -pm \"zrprint port\""), 0);
  EXPECT_EQ(ReplyOf(main), "1 0 DELETEMONITORAPI successful");
  EXPECT_EQ(PortOf(u"Büro Drucker"), u"LPT1:");
  EXPECT_EQ(PortOf(u"Other"), u"USB001");
  EXPECT_FALSE(HasMonitor(u"ZRprint Port"));
  std::vector<std::u16string> ports;
  EnumPortNames(u"", &ports);
  EXPECT_EQ(std::count(ports.begin(), ports.end(), u"10.0.0.5_9100"), 0);

  EXPECT_EQ(main.HandleRequest(u"DELETEMONITORAPI -pm Nobody"), 0);
  EXPECT_EQ(ReplyOf(main), "1 3000 DELETEMONITORAPI failed");
}

// Here the service is registered but stopped, unlike in the test above. The reply shows success
// and the service runs afterwards, so the request started it by itself.
TEST_F(MonitorRows, DeleteMonitorApiRestartsAStoppedSpoolerAndTriesAgain) {
  Service spooler = RegisterSpooler();
  ASSERT_EQ(SpoolerState(spooler), kServiceStopped);
  EXPECT_EQ(main.HandleRequest(u"DELETEMONITORAPI -pm \"Unused Monitor\""), 0);
  EXPECT_EQ(ReplyOf(main), "1 0 DELETEMONITORAPI successful");
  EXPECT_EQ(SpoolerState(spooler), kServiceRunning);
  EXPECT_FALSE(HasMonitor(u"Unused Monitor"));
}

TEST_F(MonitorRows, AddTgPortInstallsTheMonitorOnce) {
  Service spooler = RegisterSpooler();
  // The monitor's key in another case: installed already, as the spooler compares names.
  RegKey odd;
  RegKey(RegRoot::kLocalMachine)
      .Create(u"SYSTEM\\CurrentControlSet\\Control\\Print\\Monitors\\wq tcp/ip port", kKeyAllAccess, &odd);
  ASSERT_EQ(spooler.Start(), 0u);
  EXPECT_EQ(main.HandleRequest(u"ADDTGPORT"), 1);
  EXPECT_EQ(ReplyOf(main), "1 0 ADDTGPORT successful");
  EXPECT_EQ(SpoolerState(spooler), kServiceRunning) << "started again";

  // With the oddly spelled key gone the monitor counts as not installed, so the last ADDTGPORT
  // below has to add it.
  RegKey(RegRoot::kLocalMachine)
      .DeleteTree(u"SYSTEM\\CurrentControlSet\\Control\\Print\\Monitors\\wq tcp/ip port");
  ServiceStatus status;
  ASSERT_EQ(spooler.Control(kServiceControlStop, &status), 0u);
  // Even a simulated request asks the spooler, so a stopped one makes it fail.
  EXPECT_EQ(main.HandleRequest(u"ADDTGPORT -sim"), 0);
  EXPECT_EQ(ReplyOf(main), "1 1722 ADDTGPORT failed") << "the spooler's own error";
  ASSERT_EQ(spooler.Start(), 0u);
  EXPECT_EQ(main.HandleRequest(u"ADDTGPORT"), 1);
  // The key now has the monitor's own spelling, and Driver holds the full path of the DLL.
  EXPECT_EQ(Text(u"SYSTEM\\CurrentControlSet\\Control\\Print\\Monitors\\WQ TCP/IP Port", u"Driver"),
            u"C:\\Windows\\System32\\REDurOdu.dll");
}

}  // namespace
}  // namespace zr::installer::engine
