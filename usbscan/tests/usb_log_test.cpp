/*
 * Checks where the USB log sends its lines and how it finds its mode. The mode is a DebugMode
 * value in the simulated registry: 0x01 writes to the log file, 0x10 to the debugger, 0x11 to
 * both. Each run sets up the registry, loads the log, writes through it, closes it and then looks
 * at the file and the captured debugger output. InitUsbLog reads the mode, so the value must be
 * stored before it is called. A last test maps system versions to codes.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include "platform/debug/debug_output.h"
#include "platform/registry/registry.h"
#include "platform/sysinfo/sysinfo.h"
#include "testing/machine_root/fresh_machine_root.h"
#include "testing/rows/table_rows.h"
#include "usbscan/usb_log.h"

namespace oramektwain {
namespace {

// A file that does not exist reads as an empty string, so a run with file logging off needs no
// case of its own.
std::string LogFile(const zr::testing::FreshMachineRoot& root) {
  std::ifstream in(root.Map(u"C:\\Windows\\TWAIN_32\\ZDQTWAIN\\usbacquire.log"), std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void SetDword(std::u16string_view key, uint32_t value) {
  zr::RegKey opened;
  ASSERT_EQ(zr::RegKey(zr::RegRoot::kLocalMachine).Create(key, zr::kKeyAllAccess, &opened), 0u);
  ASSERT_EQ(opened.SetDword(u"DebugMode", value), 0u);
}

struct LogRun {
  std::string file;
  bool debugger_has_line = false;
  bool debugger_has_trace = false;
};

// Loads the log as the library does at process attach, writes one job line and one trace line.
LogRun LoadAndWrite(const zr::testing::FreshMachineRoot& root) {
  // Made for every mode, so that a missing log line is due to the mode and not to a missing
  // folder.
  std::filesystem::create_directories(root.Map(u"C:\\Windows\\TWAIN_32\\ZDQTWAIN"));
  // Capturing starts before the log is loaded, so output written during loading is caught too.
  zr::DebugCapture debugger;
  InitUsbLog();
  WriteUsbLog("=== SendUSBScanStatus [%d] send", 15);
  UsbTrace("CUsbAcquireCom::%s\n", "PageDataReq");
  CloseUsbLog();
  // WriteUsbLog adds "\r\n" to its text itself, whereas UsbTrace passes on the line end that the
  // caller wrote.
  return {LogFile(root), debugger.Contains("SendUSBScanStatus [15] send\r\n"),
          debugger.Contains("CUsbAcquireCom::PageDataReq\n")};
}

TEST(UsbLog, ModeOnAnXpRootComesFromTheServiceParameters) {
  struct Case {
    uint32_t mode;
    bool file, debugger;
  };
  for (const Case& c : zr::testing::Rows({Case{0x11, true, true}, Case{0x10, false, true},
                                          Case{0x01, true, false}, Case{0, false, false}})) {
    // A new root for each row, because a log file left by an earlier mode would make the next
    // check wrong.
    zr::testing::FreshMachineRoot root;
    zr::WriteSystemInfo(zr::SystemInfo::WindowsXpX86());
    SetDword(u"System\\CurrentControlSet\\Services\\USBACQUIRE\\Parameters", c.mode);
    const LogRun run = LoadAndWrite(root);
    EXPECT_EQ(run.file.find("SendUSBScanStatus [15] send\r\n") != std::string::npos, c.file) << c.mode;
    EXPECT_EQ(run.debugger_has_line, c.debugger) << c.mode;
    EXPECT_TRUE(run.debugger_has_trace) << "the trace always reaches the debugger";
    EXPECT_EQ(run.file.find("PageDataReq"), std::string::npos) << "and never the file";
  }
}

TEST(UsbLog, ModeOnWindowsTenComesFromTheMatchingImageSubkey) {
  zr::testing::FreshMachineRoot root;
  EXPECT_EQ(ReadUsbLogMode(), 0u) << "no Image key";
  const std::u16string image = u"System\\CurrentControlSet\\Services\\Class\\Image\\";
  zr::RegKey key;
  ASSERT_EQ(zr::RegKey(zr::RegRoot::kLocalMachine).Create(image + u"0000", zr::kKeyAllAccess, &key), 0u);
  // The id is in lower case and still matches. The later key with PID_032C matches too, so more
  // than one product counts.
  key.SetString(u"MatchingDeviceId", u"usb\\vid_f5a1&pid_032b&mi_02");
  SetDword(image + u"0000\\Parameters", 0x10);
  ASSERT_EQ(zr::RegKey(zr::RegRoot::kLocalMachine).Create(image + u"0001", zr::kKeyAllAccess, &key), 0u);
  key.SetString(u"MatchingDeviceId", u"USB\\VID_9999&PID_0001");
  SetDword(image + u"0001\\Parameters", 0x01);
  // Still 0x10: the 0x01 of the foreign device is neither taken nor combined into 0x11.
  EXPECT_EQ(ReadUsbLogMode(), 0x10u) << "only matching subkeys count";
  ASSERT_EQ(zr::RegKey(zr::RegRoot::kLocalMachine).Create(image + u"0002", zr::kKeyAllAccess, &key), 0u);
  key.SetString(u"MatchingDeviceId", u"USB\\VID_F5A1&PID_032C&MI_02");
  SetDword(image + u"0002\\Parameters", 0x11);
  EXPECT_EQ(ReadUsbLogMode(), 0x11u) << "the last match wins";
  const LogRun run = LoadAndWrite(root);
  EXPECT_EQ(run.file.substr(0, 1), "\n") << "a separator line at load";
  EXPECT_TRUE(run.debugger_has_line);
}

TEST(UsbLog, LongMessagesAreCutButKeepTheirLineEnd) {
  zr::testing::FreshMachineRoot root;
  zr::WriteSystemInfo(zr::SystemInfo::WindowsXpX86());
  SetDword(u"System\\CurrentControlSet\\Services\\USBACQUIRE\\Parameters", 0x01);
  std::filesystem::create_directories(root.Map(u"C:\\Windows\\TWAIN_32\\ZDQTWAIN"));
  InitUsbLog();
  const std::string long_text(2000, 'x');
  // 2,000 characters are cut to 1,021, and the line end is added after the cut, so it is never
  // lost.
  WriteUsbLog("%s", long_text.c_str());
  CloseUsbLog();
  const std::string file = LogFile(root);
  // "\n" separator, 25-character stamp, 1,021 characters, "\r\n".
  ASSERT_EQ(file.size(), 1u + 25 + 1021 + 2);
  EXPECT_EQ(file.substr(file.size() - 3), "x\r\n");
  // Index 0 is the separator, so index 5 is the fifth character of the stamp, the slash after its
  // first four.
  EXPECT_EQ(file[5], '/');
}

TEST(UsbLog, SystemProbe) {
  struct Case {
    zr::SystemInfo system;
    uint32_t code;
  };
  auto nine_x = [](uint32_t minor, uint32_t build) {
    zr::SystemInfo s = zr::SystemInfo::Windows98();
    s.minor = minor;
    s.build = build;
    return s;
  };
  auto nt = [](uint32_t major, uint32_t minor) {
    // A default SystemInfo belongs to the NT line, so only the version numbers have to be set.
    zr::SystemInfo s;
    s.major = major;
    s.minor = minor;
    return s;
  };
  const Case cases[] = {{nine_x(0, 950), 1}, {nine_x(10, 1998), 2}, {nine_x(90, 3000), 3},
                        {nine_x(10, 0x045A0000), 3}, {nt(4, 0), 0x11}, {nt(3, 51), 0x11}, {nt(5, 0), 0x12},
                        {nt(5, 1), 0x13}, {nt(5, 2), 0x14}, {nt(6, 1), 0}, {nt(10, 0), 0}};
  for (const Case& c : zr::testing::Rows(cases))
    EXPECT_EQ(ProbeSystemCode(c.system), c.code) << c.system.major << "." << c.system.minor;
}

}  // namespace
}  // namespace oramektwain
