// The port, monitor and device rows as separate deployer32 processes on one machine root: from
// the command line, and over the pipe as the uninstaller formats its requests.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>

#include "installer/engine/port_device_commands.h"
#include "installer/engine/printer/tests/printer_fixture.h"
#include "installer/engine/tests/deployer_runner.h"
#include "installer/engine/tests/engine_session.h"
#include "installer/engine/tests/row_fixture.h"
#include "platform/devices/device_setup.h"
#include "platform/devices/device_tree.h"
#include "platform/process/process.h"
#include "platform/spooler/printers.h"
#include "platform/sysinfo/sysinfo.h"
#include "testing/pnp_devices/pnp_fixtures.h"
#include "testing/rows/table_rows.h"

namespace zr::installer::engine {
namespace {

namespace fs = std::filesystem;
using testing::kCompositeId;
using testing::kScannerId;
using testing::kSoftwareDeviceId;
using testing::kUsbPrintId;

constexpr char16_t kModel[] = u"ZR Scanner 100";
// The first instance under ROOT\IMAGE. The tests count on no such device existing before their
// ADDWIA.
constexpr char16_t kRootDevice[] = u"ROOT\\IMAGE\\0000";

// A file that cannot be opened gives an empty string, so a comparison with expected text fails
// instead of throwing.
std::string ReadAll(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

class PortDeviceProcess : public PrinterFixture {
 protected:
  void SetUp() override {
    PrinterFixture::SetUp();
    // The base class has to be set up first, since the devices and the driver package go onto its
    // machine root.
    testing::AddScannerMachine();
    root_inf_ =
        testing::WriteImageDriverPackage(root_, u"C:\\Drivers\\Net", u"ZR_SCANNER_100", kModel, u"6.1");
  }
  // Runs one request as "deployer32 <words>" (or another copy of the program) and returns its exit code.
  uint32_t Run(std::vector<std::u16string> words, const fs::path& program = ZR_DEPLOYER32,
               std::u16string_view folder = u"") {
    ProcessOptions options;
    options.host_program = program;
    options.command_line = u"deployer32";
    // The words are handed over one by one, so a value with blanks, such as the model name, needs
    // no quotes from the test.
    options.arguments = std::move(words);
    options.current_folder = folder;
    Process process;
    // EXPECT and not ASSERT, because the function returns a value. After a failed start the exit
    // code means nothing.
    EXPECT_EQ(Process::Start(options, &process), 0u);
    EXPECT_EQ(process.Wait(60000), kWaitObject0);
    return process.ExitCode();
  }
  std::u16string root_inf_;
};

TEST_F(PortDeviceProcess, AddWiaRmvWiaAndSetDevModeFromTheCommandLine) {
  EXPECT_EQ(Run({u"ADDWIA", u"-i", root_inf_, u"-d", kModel, u"-p", u"Scanner", u"-ip", u"192.168.0.20"}),
            0u);
  ASSERT_TRUE(IsDevicePresent(kRootDevice)) << "the engine process has ended, the root device stays";
  // The exit code is 0 although -p matches no device and nothing is removed, so each RMVWIA is
  // followed by a look at the device itself.
  EXPECT_EQ(Run({u"RMVWIA", u"-d", kModel, u"-p", u"Another", u"-hid", u"ZR_SCANNER_100"}), 0u);
  EXPECT_TRUE(IsDevicePresent(kRootDevice));
  // The device goes by its model name here, not by the "Scanner" that ADDWIA was given as -p.
  EXPECT_EQ(Run({u"RMVWIA", u"-d", kModel, u"-p", kModel, u"-hid", u"ZR_SCANNER_100"}), 0u);
  EXPECT_FALSE(IsDevicePresent(kRootDevice));

  InstallDriver();
  ZRPRNAPI api(0, nullptr, nullptr, false);
  ASSERT_EQ(
      api.InstallPrinter(nullptr, u"Drucker Süd", u"ZR Laser 100", u"", u"LPT1:", false, u"", false, u"", 0),
      1);
  EXPECT_EQ(Run({u"SETDEVMODE", u"-p", u"Drucker Süd", u"-v", u"ORIENTATION:DMORIENT_LANDSCAPE;COPIES:3"}),
            0u);
  PrinterHandle handle;
  ASSERT_EQ(PrinterHandle::Open(u"Drucker Süd", 0, &handle), 0u);
  std::vector<uint8_t> bytes;
  ASSERT_EQ(handle.GetGlobalDevMode(&bytes), 0u);
  DEVMODEW dm{};
  // A driver may append private data to the public structure, so the block can be larger than
  // DEVMODEW but must not be smaller. The copy also spares a cast from a byte buffer.
  ASSERT_GE(bytes.size(), sizeof dm);
  std::memcpy(&dm, bytes.data(), sizeof dm);
  // DMORIENT_LANDSCAPE is 2, so the word in the request has to arrive as its number.
  EXPECT_EQ(dm.dmOrientation, 2);
  EXPECT_EQ(dm.dmCopies, 3);
}

TEST_F(PortDeviceProcess, UninstallerRequestsOverThePipe) {
  ASSERT_EQ(Run({u"ADDWIA", u"-i", root_inf_, u"-d", kModel, u"-p", u"Scanner", u"-ip", u"10.0.0.9"}), 0u);
  // The quotes in the name are there for the RMVWIA request at the end, which has to carry them
  // inside a quoted argument.
  ASSERT_EQ(SetDeviceProperty(kRootDevice, u"FriendlyName", u"Scanner \"Büro\""), 0u);
  WriteDevicePropertyKey(u"", kSoftwareDeviceId, kPKeyWsdPrintPortName, {u"WSD-Büro.0067"});

  EngineSession client(u"deployer32{Test-Pipe}");
  auto transact = [&](const std::u16string& request) { return U8(client.Reply(request)); };
  // Gathers all messages of one answer, for requests that reply with a list. transact takes the
  // single reply of the others.
  auto answer = [&](const std::u16string& request) {
    std::vector<std::string> messages;
    for (const std::u16string& text : client.Answer(request))
      messages.push_back(U8(text));
    return messages;
  };
  const std::string composite = U8(kCompositeId);
  EXPECT_EQ(transact(u"GETPARENTDEVICEINSTID -diid \"" + std::u16string(kScannerId) + u"\""),
            "1 0 \"" + composite + "\"");
  // The second number is the count of children, here 2. One message for each child follows, then
  // EOF. A device without children gives 0 and goes straight to EOF.
  EXPECT_EQ(answer(u"GETDEVICECHILDREN -diid \"" + std::u16string(kCompositeId) + u"\""),
            (std::vector<std::string>{"1 2 \"GETDEVICECHILDREN successful\"", "\"" + U8(kScannerId) + "\"",
                                      "\"" + U8(kUsbPrintId) + "\"", "EOF"}));
  EXPECT_EQ(answer(u"GETDEVICECHILDREN -diid \"" + std::u16string(kUsbPrintId) + u"\""),
            (std::vector<std::string>{"1 0 \"GETDEVICECHILDREN successful\"", "EOF"}));
  // Without -diid the numbers are the same as for a device without children, and just the word
  // "failed" tells the two apart.
  EXPECT_EQ(answer(u"GETDEVICECHILDREN"),
            (std::vector<std::string>{"1 0 \"GETDEVICECHILDREN failed\"", "EOF"}));
  EXPECT_EQ(answer(u"GETDEVICECHILDREN -diid \"" + std::u16string(kCompositeId) + u"\" -sim"),
            (std::vector<std::string>{"0 0 \"\"", "EOF"}))
      << "still ends with EOF";
  EXPECT_EQ(transact(u"GETWSDPORT -diid \"" + std::u16string(kSoftwareDeviceId) + u"\""),
            "1 0 \"WSD-Büro.0067\"");
  EXPECT_EQ(transact(u"GETWSDPORT"), "1 1 \"No Input\"");
  EXPECT_EQ(transact(u"GETWSDPORT -diid \"" + std::u16string(kSoftwareDeviceId) + u"\" -sim"), "0 0 \"\"");
  // Comes after the GETWSDPORT requests, because those read a property of the device that is
  // removed here.
  EXPECT_EQ(transact(u"SETUPDIREMOVEDEVICE -diid \"" + std::u16string(kSoftwareDeviceId) + u"\""),
            "1 0 \"\"");
  EXPECT_FALSE(IsDevicePresent(kSoftwareDeviceId));

  // RMVWIA names the caller window first; the device name's quotes travel as "&#034;".
  EXPECT_EQ(transact(u"SETHWND " + U16(std::to_string(recorder_.window()))), "0 0 \"\"");
  // -p now has to match the friendly name set above. The escapes are turned back into quotes for
  // the search, and the reply carries them bare inside its own quotes.
  EXPECT_EQ(transact(u"RMVWIA -d \"ZR Scanner 100\" -p \"Scanner &#034;Büro&#034;\" -hid \"ZR_SCANNER_100\""),
            "1 0 \"Scanner \"Büro\"\"");
  EXPECT_FALSE(IsDevicePresent(kRootDevice));
  EXPECT_TRUE(recorder_.WaitFor(2)) << "the removal's progress reached the caller window";
}

TEST_F(PortDeviceProcess, AddTgPortTakesItsFilesFromTheProgramsFolder) {
  // The program is copied into the root so that its folder can be filled with files, while the
  // process is started with C:\Elsewhere as its current folder.
  const fs::path program = root_.Map(u"C:\\Setup");
  fs::create_directories(program);
  fs::copy_file(ZR_DEPLOYER32, program / "deployer32.exe");
  // Each file's content names its bit width, so the installed copy shows which folder it came
  // from. The monitor file under C:\Elsewhere would show up as "not this one".
  for (const char* bits : zr::testing::Steps({"32", "64"})) {
    root_.WriteFile(u"C:\\Setup\\" + U16(bits) + u"\\REDurOdu.dll", std::string("monitor ") + bits);
    root_.WriteFile(u"C:\\Setup\\" + U16(bits) + u"\\REDurOduUI.dll", std::string("ui ") + bits);
    root_.WriteFile(u"C:\\Elsewhere\\" + U16(bits) + u"\\REDurOdu.dll", "not this one");
  }
  root_.WriteFile(u"C:\\Setup\\WQPort.ini",
                  testing::Utf16LeFile(u"[WQPort.port1]\r\nHostName=druckhaus\r\nSharedPrinter=Büro\r\n"));
  // A second ini file in the current folder, with other values, would produce a different port
  // name if it were read.
  root_.WriteFile(u"C:\\Elsewhere\\WQPort.ini",
                  testing::Utf16LeFile(u"[WQPort.port1]\r\nHostName=wrong\r\nSharedPrinter=wrong\r\n"));

  // ADDTGPORT reports success as 1, whereas the ADDWIA and RMVWIA runs above end with 0.
  ASSERT_EQ(Run({u"ADDTGPORT"}, program / "deployer32.exe", u"C:\\Elsewhere"), 1u);
  // The simulated machine decides which width is right, so the test asks it and does not assume
  // one.
  const bool x64 = ReadSystemInfo().architecture == Architecture::kX64;
  EXPECT_EQ(ReadAll(root_.Map(u"C:\\Windows\\System32\\REDurOdu.dll")), x64 ? "monitor 64" : "monitor 32");
  EXPECT_EQ(ReadAll(root_.Map(u"C:\\Windows\\System32\\REDurOduUI.dll")), x64 ? "ui 64" : "ui 32");
  const std::u16string ports = std::u16string(kWqMonitorKey) + u"\\Ports\\";
  // The port's name is built from the ini file: HostName druckhaus and SharedPrinter Büro give
  // SPS:druckhaus:60000/Büro.
  EXPECT_TRUE(OpenMachineKey(ports + u"SPS:druckhaus:60000/Büro").valid());
  EXPECT_FALSE(OpenMachineKey(ports + u"SPS:wrong:60000/wrong").valid());
  // Running it again on a machine that already has the monitor and the port counts as success too.
  EXPECT_EQ(Run({u"ADDTGPORT"}, program / "deployer32.exe", u"C:\\Elsewhere"), 1u) << "installed already";
}

}  // namespace
}  // namespace zr::installer::engine
