/*
 * Checks the command-number parser and the Windows family mapping by direct calls, and
 * installation, removal and help by running the setup program as a process. A fixture test chooses
 * the Windows version first, since that decides which way the program takes, then lays out files,
 * registry keys and device nodes on its own machine root. RunSetup hands back the exit code and
 * the debugger lines, which serve as a trace of the install walk. Removal leaves no such trace, so
 * it is judged by the files and keys that remain.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "installer/usbdriver/usb_driver_setup.h"
#include "platform/base/environment.h"
#include "platform/devices/pnp_entries.h"
#include "platform/file/file_attributes.h"
#include "platform/loader/module_loader.h"
#include "platform/loader/system_modules.h"
#include "platform/registry/registry.h"
#include "platform/registry/registry_protection.h"
#include "platform/sysinfo/sysinfo.h"
#include "platform/text/text.h"
#include "testing/machine_root/fresh_machine_root.h"
#include "testing/pnp_devices/pnp_fixtures.h"
#include "testing/rows/table_rows.h"
#include "testing/run_program/run_program.h"

namespace zr::usbdriver {
namespace {

namespace fs = std::filesystem;

constexpr char16_t kServiceKey[] = u"SYSTEM\\CurrentControlSet\\Services\\USBACQUIRE";
constexpr char16_t kInterfaceKey[] =
    u"SYSTEM\\CurrentControlSet\\Control\\DeviceClasses\\{c8e89a2a-bb0c-4a11-b0b8-344a636998b9}";
constexpr char16_t kImageClassKey[] =
    u"SYSTEM\\CurrentControlSet\\Control\\Class\\{6BDD1FC6-810F-11D0-BEC7-08002BE2092F}";
constexpr char16_t kDevice032a[] = u"SYSTEM\\CurrentControlSet\\Enum\\USB\\Vid_F5A1&Pid_032a&MI_02";
constexpr char16_t kDevice030c[] = u"SYSTEM\\CurrentControlSet\\Enum\\USB\\Vid_F5A1&Pid_030c&MI_02";
// Must equal the path that InstallDriver builds; the expected debugger lines below begin with it.
constexpr char16_t kInfPath[] = u"C:\\Windows\\TWAIN_32\\ZRTWAIN\\usbacquire.inf";

// The debugger lines of a run, in order.
struct SetupRun {
  // Stays -1 until a run has filled it in, so an unused result cannot pass for the exit code 0.
  int exit_code = -1;
  std::vector<std::string> lines;
  // Counts whole lines that are equal, not lines that contain the text.
  size_t Count(const std::string& line) const {
    return static_cast<size_t>(std::count(lines.begin(), lines.end(), line));
  }
};

// False stands for any failed open with read access, not just for a missing key.
bool KeyExists(std::u16string_view path) {
  RegKey key;
  return RegKey(RegRoot::kLocalMachine).Open(path, kKeyRead, &key) == 0;
}

// Missing parent keys are created along the way, which the tests use to build a whole branch in
// one call. A failed assertion leaves just this helper; the calling test runs on.
void CreateKey(std::u16string_view path,
               std::initializer_list<std::pair<std::u16string, std::u16string>> values = {}) {
  RegKey key;
  ASSERT_EQ(RegKey(RegRoot::kLocalMachine).Create(path, kKeyAllAccess, &key), 0u) << Utf16ToUtf8(path);
  for (const auto& [name, text] : values)
    key.SetString(name, text);
}

class UsbDriverSetup : public ::testing::Test {
 protected:
  // The debugger lines that RunSetup collects are asked for through this variable, so it has to be
  // set before the program starts.
  void SetUp() override { zr::SetEnvironmentValue("ZR_DEBUG_OUTPUT", "1"); }
  // The environment belongs to the whole test process, so the setting is taken back for the tests
  // that follow.
  void TearDown() override { zr::SetEnvironmentValue("ZR_DEBUG_OUTPUT", std::nullopt); }

  // Stores the version on the machine root, where the started program reads it with
  // ReadSystemInfo. It therefore has to come before RunSetup.
  void UseWindows(SystemInfo info) { ASSERT_EQ(WriteSystemInfo(info), 0u); }

  SetupRun RunSetup(const std::vector<std::string>& args) {
    std::string errors;
    const zr::testing::ProgramRun run = zr::testing::RunProgram(ZR_USBDRVSETUP, args, {}, &errors);
    SetupRun result;
    result.exit_code = run.exit_code;
    std::istringstream in(errors);
    // A closing line break adds no empty entry, and empty text gives an empty list, so
    // `lines.empty()` means that nothing was written.
    for (std::string line; std::getline(in, line);)
      result.lines.push_back(line);
    return result;
  }

  // A scanner interface plugged in for good, with the driver's hardware id.
  void PlugScanner(const std::u16string& device) {
    // The instance part "7&2F1&0&2" is repeated in ServiceOf and has to stay the same in both. The
    // first hardware id is the one the program looks for.
    zr::testing::AddNode(
        {u"USB\\" + device + u"\\7&2F1&0&2", {u"USB\\" + device, u"USB\\Class_FF"}, u"", {}});
  }

  // The driver package: usbacquire.inf for the scanner interfaces it binds to, with its file.
  void WriteDriverPackage() {
    // Becomes one line per id, such as "%DeviceDesc%=Usd.Install,USB\VID_F5A1&PID_032b&MI_02".
    std::u16string models;
    for (const char16_t* id :
         zr::testing::Steps({u"USB\\VID_F5A1&PID_032b&MI_02", u"USB\\VID_F5A1&PID_0306&MI_02"}))
      models += u"%DeviceDesc%=Usd.Install," + std::u16string(id) + u"\r\n";
    // The model lines stand under both NTamd64 and NTx86, so the package binds on either
    // architecture. Its AddService line names USBACQUIRE, the service that ServiceOf then finds on
    // a device the driver was installed on.
    const std::u16string inf =
        u"[Version]\r\nSignature=\"$Windows NT$\"\r\nClass=Image\r\n"
        u"ClassGUID={6BDD1FC6-810F-11D0-BEC7-08002BE2092F}\r\nProvider=%Mfg%\r\n"
        u"DriverVer=03/04/2024,2.1.0.0\r\n\r\n"
        u"[Manufacturer]\r\n%Mfg%=Models,NTamd64,NTx86\r\n\r\n"
        u"[Models.NTamd64]\r\n" +
        models + u"\r\n[Models.NTx86]\r\n" + models +
        u"\r\n[Usd.Install.NT]\r\nCopyFiles=Usd.Files\r\n\r\n"
        u"[Usd.Install.NT.Services]\r\nAddService=USBACQUIRE,0x2,Usd.Service\r\n\r\n"
        u"[Usd.Service]\r\nServiceType=1\r\nStartType=3\r\nServiceBinary=%12%\\USBACQUIRE.sys\r\n\r\n"
        u"[Usd.Files]\r\nUSBACQUIRE.sys\r\n\r\n[DestinationDirs]\r\nDefaultDestDir=12\r\n\r\n"
        u"[Strings]\r\nMfg=\"Oramek Sulve\"\r\nDeviceDesc=\"ZR USB Scan\"\r\n";
    root_.WriteFile(kInfPath, zr::testing::Utf16LeFile(inf));
    // Usd.Files lists this file for copying, so it lies next to the INF.
    root_.WriteFile(u"C:\\Windows\\TWAIN_32\\ZRTWAIN\\USBACQUIRE.sys", "kernel driver");
  }

  // Reads which service the device node is bound to. The tests take an empty result as "no driver
  // was installed here".
  std::u16string ServiceOf(const std::u16string& device) {
    RegKey node;
    std::u16string service;
    RegKey(RegRoot::kLocalMachine)
        .Open(u"SYSTEM\\CurrentControlSet\\Enum\\USB\\" + device + u"\\7&2F1&0&2", kKeyRead, &node);
    node.GetString(u"Service", &service);
    return service;
  }

  // gtest builds a new fixture object for every test, so no files, keys or devices carry over from
  // one test to the next.
  zr::testing::FreshMachineRoot root_;
};

TEST(UsbDriverCommandLine, ReadsOneDecimalNumber) {
  // Blanks and one sign may lead, and reading stops at the first character that is no digit:
  // "12abc" gives 12, "+" gives 0. Numbers out of range stop at the limits of 32 bits instead of
  // wrapping. The lowest is written as -2147483647 - 1 because 2147483648 itself does not fit an
  // int.
  const std::pair<const char*, int32_t> cases[] = {
      {"1", 1},
      {"-1", -1},
      {"0", 0},
      {"", 0},
      {"abc", 0},
      {"  +1", 1},
      {"\t-7", -7},
      {"12abc", 12},
      {"+", 0},
      {"99999999999", 2147483647},
      {"-99999999999", -2147483647 - 1},
  };
  for (const auto& [text, number] : zr::testing::Rows(cases))
    EXPECT_EQ(ParseCommandNumber(text), number) << '"' << text << '"';
}

TEST(UsbDriverOsFamily, TellsTheWindowsFamilies) {
  struct Case {
    // The rows fill these in this order. All five share one type, so the compiler would not notice
    // two swapped columns.
    uint32_t platform, major, minor, build, family;
  };
  // Versions 3.51 and 4.0 on the NT platform share 0x11, and 5.0, 5.1 and 5.2 follow as 0x12 to
  // 0x14. From NT 6.0 on the family is 0, the same as for an unknown platform. On 9x the minor
  // number is not all that counts: 4.20 with build 3010 is expected as 3, while 4.3 with build
  // 1200 gives 0.
  const Case cases[] = {
      {kPlatformWin9x, 4, 0, 950, 1},
      {kPlatformWin9x, 4, 10, 2222, 2},
      {kPlatformWin9x, 4, 90, 3000, 3},
      {kPlatformWin9x, 4, 20, 3010, 3},
      {kPlatformWin9x, 4, 3, 1200, 0},
      {kPlatformNt, 3, 51, 1057, 0x11},
      {kPlatformNt, 4, 0, 1381, 0x11},
      {kPlatformNt, 5, 0, 2195, 0x12},
      {kPlatformNt, 5, 1, 2600, 0x13},
      {kPlatformNt, 5, 2, 3790, 0x14},
      {kPlatformNt, 6, 0, 6002, 0},
      {kPlatformNt, 10, 0, 19045, 0},
      {3, 10, 0, 0, 0},
  };
  for (const Case& c : zr::testing::Rows(cases)) {
    SystemInfo info;
    info.platform_id = c.platform;
    info.major = c.major;
    info.minor = c.minor;
    info.build = c.build;
    EXPECT_EQ(GetOsFamily(info), c.family)
        << c.platform << " " << c.major << "." << c.minor << "." << c.build;
  }
}

TEST_F(UsbDriverSetup, TheCommandLineChoosesInstallRemovalOrNothing) {
  UseWindows(SystemInfo::WindowsXpX86());
  struct Case {
    std::vector<std::string> args;
    // Both false stands for a run that must change nothing.
    bool installs, removes;
  };
  // "0", "abc" and a missing argument all come out as the number 0, which starts neither way.
  const Case cases[] = {
      {{"1"}, true, false}, {{"  +1"}, true, false}, {{"0"}, false, false},
      {{}, false, false},   {{"abc"}, false, false}, {{"-1"}, false, true},
  };
  for (const Case& c : zr::testing::Rows(cases)) {
    // Made anew for each row, so the key's absence afterwards can be put down to that row's run.
    CreateKey(kServiceKey, {{u"ImagePath", u"System32\\drivers\\USBACQUIRE.sys"}});
    const SetupRun run = RunSetup(c.args);
    const std::string label = c.args.empty() ? "(empty)" : '"' + c.args[0] + '"';
    EXPECT_EQ(run.exit_code, 0) << label;
    // No scanner is plugged in, so the walk goes from entry to entry to its end and writes this
    // line six times.
    EXPECT_EQ(run.Count("NOT Find Device"), c.installs ? 6u : 0u) << label << ": XP without the devices";
    // Neither doing nothing nor removing writes a debugger line; an install writes at least the
    // INF path.
    EXPECT_EQ(!run.lines.empty(), c.installs) << label;
    EXPECT_EQ(KeyExists(kServiceKey), !c.removes) << label;
  }
}

TEST_F(UsbDriverSetup, InstallsOnTheFirstPresentInterfaceOrTheNextAfterAFailure) {
  UseWindows(SystemInfo::WindowsXpX86());
  WriteDriverPackage();
  // Both interfaces are present, so the order of the table decides which one gets the driver.
  PlugScanner(u"VID_F5A1&PID_032b&MI_02");
  PlugScanner(u"VID_F5A1&PID_0306&MI_02");
  SetupRun run = RunSetup({"1"});
  // The walk meets an absent interface first, then finds 032b and stops at its success, so 0306 is
  // never asked about.
  const std::vector<std::string> first = {"C:\\Windows\\TWAIN_32\\ZRTWAIN\\usbacquire.inf", "NOT Find Device",
                                          "Find Device(^^)v", "success!!v(^^)v...RebootRequired[0]"};
  EXPECT_EQ(run.lines, first);
  EXPECT_EQ(ServiceOf(u"VID_F5A1&PID_032b&MI_02"), u"USBACQUIRE");
  EXPECT_EQ(ServiceOf(u"VID_F5A1&PID_0306&MI_02"), u"") << "the install ends at the first success";

  // The update for 032b is made to fail with this error from here on. The id is given in lower
  // case and still has to match the device.
  ASSERT_EQ(ArmDriverUpdateResult(u"usb\\vid_f5a1&pid_032b&mi_02", 0xE0000235), 0u);
  run = RunSetup({"1"});
  // Same start as before, but the failure sends the walk on: another absent interface, then 0306,
  // where the update succeeds.
  const std::vector<std::string> second = {"C:\\Windows\\TWAIN_32\\ZRTWAIN\\usbacquire.inf",
                                           "NOT Find Device",
                                           "Find Device(^^)v",
                                           "fail!!(;;) Err = ERROR_IN_WOW64[e0000235]",
                                           "NOT Find Device",
                                           "Find Device(^^)v",
                                           "success!!v(^^)v...RebootRequired[0]"};
  EXPECT_EQ(run.lines, second);
  EXPECT_EQ(ServiceOf(u"VID_F5A1&PID_0306&MI_02"), u"USBACQUIRE");

  // The line expected below can only be written if 032b fails in this run too, since a success
  // there would end the walk before 0306.
  ASSERT_EQ(ArmDriverUpdateResult(u"USB\\VID_F5A1&PID_0306&MI_02", 0x5B4), 0u);
  run = RunSetup({"1"});
  // The code 0x5B4 has three hex digits, so five spaces fill the field of eight.
  EXPECT_EQ(run.Count("fail!!(;;) Err = [     5b4] RebootRequired = [0]"), 1u)
      << "an error without a name of its own";
}

TEST_F(UsbDriverSetup, AMissingNewdevEndsTheInstall) {
  UseWindows(SystemInfo::WindowsXpX86());
  WriteDriverPackage();
  PlugScanner(u"VID_F5A1&PID_032a&MI_02");
  ASSERT_TRUE(HideSystemEntry(u"newdev.dll", ""));
  const SetupRun run = RunSetup({"1"});
  EXPECT_EQ(run.exit_code, 0);
  // InstallDriver returns before it writes the INF path, so not even that first line appears.
  EXPECT_TRUE(run.lines.empty());
  EXPECT_EQ(ServiceOf(u"VID_F5A1&PID_032a&MI_02"), u"");
}

TEST_F(UsbDriverSetup, OnWindows10OneReenumeratesTheRootHubs) {
  UseWindows(SystemInfo::Windows10x64());
  // The tree built here is controller, below it hub3, below that a scanner, with hub2 and a
  // look-alike beside the controller.
  const std::u16string controller = u"PCI\\VEN_8086&DEV_A36D\\3&11583659&0&A0";
  const std::u16string hub3 = u"USB\\ROOT_HUB30\\4&2B6E0B0E&0&0";
  const std::u16string hub2 = u"USB\\ROOT_HUB\\4&1D0A0C&0";
  zr::testing::AddNode({controller, {u"PCI\\VEN_8086&DEV_A36D"}, u"", {}});
  zr::testing::AddNode({hub3, {u"USB\\ROOT_HUB30"}, controller, {}});
  zr::testing::AddNode({u"USB\\VID_F5A1&PID_032A\\SER1", {u"USB\\VID_F5A1&PID_032A"}, hub3, {}});
  zr::testing::AddNode({hub2, {u"USB\\ROOT_HUB"}, u"", {}});
  // A near miss: the id matches "ROOT_HUB" only if letter case is ignored, so it must not be among
  // the recorded hubs.
  zr::testing::AddNode({u"USB\\Root_Hub_Like\\1", {u"USB\\Other"}, u"", {}});
  root_.WriteFile(u"C:\\Windows\\inf\\drvidx.bin", "index");
  // Package and scanner are both in place, so an update tried by mistake would leave debugger
  // lines and a service on the device.
  WriteDriverPackage();
  PlugScanner(u"VID_F5A1&PID_032b&MI_02");

  const SetupRun run = RunSetup({"1"});
  EXPECT_EQ(run.exit_code, 0);
  EXPECT_TRUE(run.lines.empty()) << "no driver update on Windows 10";
  // The controller's branch is finished before its siblings are visited, which puts hub3 ahead of
  // hub2.
  EXPECT_EQ(RecordedReenumerations(), (std::vector<std::u16string>{hub3, hub2}))
      << "depth first, case-sensitive";
  // The driver index goes before the hubs are re-enumerated, and it goes only if at least one hub
  // was found.
  EXPECT_FALSE(fs::exists(root_.Map(u"C:\\Windows\\inf\\drvidx.bin")));
  EXPECT_EQ(ServiceOf(u"VID_F5A1&PID_032b&MI_02"), u"");
}

// A re-enumeration the machine could not record did not happen, and the entry says so.
TEST_F(UsbDriverSetup, AReenumerationThatCannotBeRecordedFails) {
  // This test calls the configuration manager entries in its own process, without starting the
  // setup program.
  ModuleHandle cfgmgr = LoadModule(u"cfgmgr32.dll");
  ASSERT_TRUE(cfgmgr);
  const auto locate = GetModuleFunction<CmLocateDevNodeAFunction>(cfgmgr, "CM_Locate_DevNodeA");
  const auto reenumerate = GetModuleFunction<CmReenumerateDevNodeFunction>(cfgmgr, "CM_Reenumerate_DevNode");
  ASSERT_TRUE(locate && reenumerate);
  DevInst root = 0;
  ASSERT_EQ(locate(&root, nullptr, CM_LOCATE_DEVNODE_NORMAL), CR_SUCCESS);
  // The first call succeeds and leaves one record, which is the baseline for the refused call
  // below.
  EXPECT_EQ(reenumerate(root, CM_REENUMERATE_SYNCHRONOUS), CR_SUCCESS);
  EXPECT_EQ(RecordedReenumerations(), (std::vector<std::u16string>{kDeviceTreeRoot}));
  // Asks for the 64-bit view by name, so the same key is opened whatever the bitness of the test.
  RegKey locked;
  ASSERT_EQ(RegKey(RegRoot::kLocalMachine)
                .Open(u"SOFTWARE\\ZrPlatform\\Recorded\\cfgmgr32", kKeyAllAccess | kKeyWow64_64Key, &locked),
            0u);
  ASSERT_EQ(locked.SetSecurity(kProtectedKeySecurity), 0u);
  // With the key locked the call has to report the registry error, and the list must still hold
  // just the first record.
  EXPECT_EQ(reenumerate(root, CM_REENUMERATE_SYNCHRONOUS), CR_REGISTRY_ERROR);
  EXPECT_EQ(RecordedReenumerations(), (std::vector<std::u16string>{kDeviceTreeRoot}));
  FreeModule(cfgmgr);
}

TEST_F(UsbDriverSetup, OnWindows10MinusOneRemovesTheLegacyWay) {
  UseWindows(SystemInfo::Windows10x64());
  // oem4.inf is the control: the legacy way deletes INF files by fixed names and does not search
  // for OEM copies.
  for (const char16_t* file :
       zr::testing::Steps({u"C:\\Windows\\inf\\USBACQUIRE.inf", u"C:\\Windows\\inf\\USBACQUIRE.pnf",
                           u"C:\\Windows\\system32\\drivers\\USBACQUIRE.sys", u"C:\\Windows\\inf\\oem4.inf"}))
    root_.WriteFile(file, "x");
  // The old layout keeps its device keys directly under "Enum" at the top of the hive. A nested
  // key is created here, so removing the device takes a recursive delete.
  CreateKey(u"Enum\\USB\\Vid_F5A1&Pid_032a&MI_02\\7&1&0&2", {{u"Driver", u"Image\\0000"}});
  CreateKey(u"Enum\\USB\\Vid_F5A1&Pid_030c&MI_02");
  // InfPath is in capitals to show that it is compared without regard to letter case. The
  // neighbour 0001 names another INF and has to stay.
  CreateKey(u"SYSTEM\\CurrentControlSet\\Services\\Class\\Image\\0000", {{u"InfPath", u"USBACQUIRE.INF"}});
  CreateKey(u"SYSTEM\\CurrentControlSet\\Services\\Class\\Image\\0001", {{u"InfPath", u"other.inf"}});
  CreateKey(std::u16string(kInterfaceKey) + u"\\##?#USB#Vid_F5A1&Pid_032a&MI_02");
  // RemoveNtDriver would delete this key, so its survival shows which of the two ways was taken.
  CreateKey(kServiceKey);

  EXPECT_EQ(RunSetup({"-1"}).exit_code, 0);
  for (const char16_t* file :
       zr::testing::Rows({u"C:\\Windows\\inf\\USBACQUIRE.inf", u"C:\\Windows\\inf\\USBACQUIRE.pnf",
                          u"C:\\Windows\\system32\\drivers\\USBACQUIRE.sys"}))
    EXPECT_FALSE(fs::exists(root_.Map(file))) << Utf16ToUtf8(file);
  EXPECT_TRUE(fs::exists(root_.Map(u"C:\\Windows\\inf\\oem4.inf")));
  EXPECT_FALSE(KeyExists(u"Enum\\USB\\Vid_F5A1&Pid_032a&MI_02"));
  EXPECT_FALSE(KeyExists(u"Enum\\USB\\Vid_F5A1&Pid_030c&MI_02"));
  EXPECT_FALSE(KeyExists(u"SYSTEM\\CurrentControlSet\\Services\\Class\\Image\\0000"));
  EXPECT_TRUE(KeyExists(u"SYSTEM\\CurrentControlSet\\Services\\Class\\Image\\0001"));
  EXPECT_FALSE(KeyExists(kInterfaceKey));
  EXPECT_TRUE(KeyExists(kServiceKey)) << "the legacy removal leaves the NT service key";
}

TEST_F(UsbDriverSetup, NtRemovalTakesTheMarkedInfsTheirClassKeysAndTheDriversKeys) {
  UseWindows(SystemInfo::WindowsXpX86());
  // The removal reads nothing but DeviceDesc from the [Strings] section, so a stub with that entry
  // is enough.
  const auto inf = [](const char* description) {
    return std::string("[Version]\r\nClass=Image\r\n\r\n[Strings]\r\nDeviceDesc=\"") + description + "\"\r\n";
  };
  // Each INF tests one rule. oem1 has the marker in lower case and a compiled twin, OEM2 has its
  // name in capitals and no twin, oem7 is marked but will be offline, and oem3 merely begins with
  // the marker: "ZR USB Scanner" is not equal to "ZR USB Scan".
  root_.WriteFile(u"C:\\Windows\\inf\\oem1.inf", inf("zr usb scan"));
  root_.WriteFile(u"C:\\Windows\\inf\\oem1.pnf", "compiled");
  root_.WriteFile(u"C:\\Windows\\inf\\OEM2.INF", inf("ZR USB Scan"));
  root_.WriteFile(u"C:\\Windows\\inf\\oem7.inf", inf("ZR USB Scan"));
  root_.WriteFile(u"C:\\Windows\\inf\\oem3.inf", inf("ZR USB Scanner"));
  // Set after the file is written; the attribute alone makes the removal pass over an INF that is
  // otherwise marked.
  ASSERT_EQ(SetFileAttributesAt(u"C:\\Windows\\inf\\oem7.inf", FILE_ATTRIBUTE_OFFLINE), 0u);
  root_.WriteFile(u"C:\\Windows\\system32\\drivers\\USBACQUIRE.sys", "driver");
  // Class keys follow their INF: 0000 names oem1 and goes with it, 0001 names oem3 and stays.
  CreateKey(std::u16string(kImageClassKey) + u"\\0000", {{u"InfPath", u"oem1.inf"}});
  CreateKey(std::u16string(kImageClassKey) + u"\\0001", {{u"InfPath", u"oem3.inf"}});
  // Creating the child also creates 0002, so this class key has a subkey that must be deleted
  // before it.
  CreateKey(std::u16string(kImageClassKey) + u"\\0002\\DeviceData", {{u"Model", u"MF 100"}});
  RegKey class_key;
  RegKey(RegRoot::kLocalMachine).Open(std::u16string(kImageClassKey) + u"\\0002", kKeyAllAccess, &class_key);
  // Written as "OEM2.inf" while the file is "OEM2.INF", so the match has to ignore letter case.
  class_key.SetString(u"InfPath", u"OEM2.inf");
  CreateKey(std::u16string(kDevice032a) + u"\\7&1&0&2\\Device Parameters", {{u"Port", u"1"}});
  CreateKey(kDevice030c);
  CreateKey(std::u16string(kInterfaceKey) + u"\\##?#USB#Vid_F5A1&Pid_032a&MI_02\\#",
            {{u"SymbolicLink", u"x"}});
  CreateKey(std::u16string(kServiceKey) + u"\\Enum", {{u"Count", u"1"}});

  EXPECT_EQ(RunSetup({"-1"}).exit_code, 0);
  EXPECT_FALSE(fs::exists(root_.Map(u"C:\\Windows\\inf\\oem1.inf"))) << "the marker in lower case matches";
  EXPECT_FALSE(fs::exists(root_.Map(u"C:\\Windows\\inf\\oem1.pnf")));
  EXPECT_FALSE(fs::exists(root_.Map(u"C:\\Windows\\inf\\OEM2.INF")));
  EXPECT_TRUE(fs::exists(root_.Map(u"C:\\Windows\\inf\\oem7.inf"))) << "an offline INF is skipped";
  EXPECT_TRUE(fs::exists(root_.Map(u"C:\\Windows\\inf\\oem3.inf")));
  EXPECT_FALSE(fs::exists(root_.Map(u"C:\\Windows\\system32\\drivers\\USBACQUIRE.sys")));
  EXPECT_FALSE(KeyExists(std::u16string(kImageClassKey) + u"\\0000"));
  EXPECT_TRUE(KeyExists(std::u16string(kImageClassKey) + u"\\0001"));
  EXPECT_FALSE(KeyExists(std::u16string(kImageClassKey) + u"\\0002"));
  for (const char16_t* key : zr::testing::Rows({kDevice032a, kDevice030c, kInterfaceKey, kServiceKey}))
    EXPECT_FALSE(KeyExists(key)) << Utf16ToUtf8(key);
}

// A host name in the INF folder that reads as a path ("oem\..\..\Stash\x.inf") is no INF of the
// folder: the removal never reads or deletes the file that path would name.
TEST_F(UsbDriverSetup, NtRemovalTakesNoFileAHostNameInTheInfFolderLeadsTo) {
  UseWindows(SystemInfo::WindowsXpX86());
  const std::string marked = "[Version]\r\nClass=Image\r\n\r\n[Strings]\r\nDeviceDesc=\"ZR USB Scan\"\r\n";
  // The target carries the marker, so it would be deleted if the removal ever followed the odd
  // name to it.
  root_.WriteFile(u"C:\\Windows\\Stash\\victim.inf", marked);
  root_.WriteFile(u"C:\\Windows\\Stash\\victim.pnf", "compiled");
  // An ordinary marked INF as the control: its deletion proves that the removal did run over the
  // folder.
  root_.WriteFile(u"C:\\Windows\\inf\\oem1.inf", marked);
  // One host file whose name contains backslashes. Read as a Windows path from C:\Windows\inf,
  // "oem\..\.." climbs to C:\Windows and the rest leads to Stash\victim.inf.
  std::ofstream(root_.Map(u"C:\\Windows\\inf") / "oem\\..\\..\\Stash\\victim.inf", std::ios::binary)
      << marked;

  EXPECT_EQ(RunSetup({"-1"}).exit_code, 0);
  EXPECT_FALSE(fs::exists(root_.Map(u"C:\\Windows\\inf\\oem1.inf"))) << "the folder's own INF goes";
  EXPECT_TRUE(fs::exists(root_.Map(u"C:\\Windows\\Stash\\victim.inf")));
  // The compiled twin is checked too, because the removal derives a .pnf name from each INF it
  // deletes.
  EXPECT_TRUE(fs::exists(root_.Map(u"C:\\Windows\\Stash\\victim.pnf")));
  EXPECT_TRUE(fs::exists(root_.Map(u"C:\\Windows\\inf") / "oem\\..\\..\\Stash\\victim.inf"));
}

// Whether a descriptor lets Everyone change the key.
bool GrantsEveryoneWrites(const std::u16string& sddl) {
  // WD is Everyone; KA, KW and GA are full key access, key write and generic all. The search is
  // for these exact spellings, with and without the inheritance flags.
  for (const char16_t* ace : zr::testing::Steps({u"(A;;KA;;;WD)", u"(A;OICI;KA;;;WD)", u"(A;;KW;;;WD)",
                                                 u"(A;OICI;KW;;;WD)", u"(A;;GA;;;WD)", u"(A;OICI;GA;;;WD)"}))
    if (sddl.find(ace) != std::u16string::npos)
      return true;
  return false;
}

TEST_F(UsbDriverSetup, AProtectedSubkeyKeepsItsParentWithItsOwnDescriptor) {
  UseWindows(SystemInfo::WindowsXpX86());
  // Unlike the descriptor used for deletion, this one lets Users read and has no entry for
  // Administrators, so the comparison at the end shows whether it was put back.
  const std::u16string original = u"O:BAD:P(A;OICI;KA;;;SY)(A;OICI;KR;;;BU)";
  CreateKey(kServiceKey, {{u"ImagePath", u"System32\\drivers\\USBACQUIRE.sys"}});
  CreateKey(std::u16string(kServiceKey) + u"\\Enum", {{u"0", u"USB\\x"}});
  CreateKey(std::u16string(kServiceKey) + u"\\Parameters", {{u"Debug", u"0"}});
  RegKey service, locked;
  RegKey(RegRoot::kLocalMachine).Open(kServiceKey, kKeyAllAccess, &service);
  ASSERT_EQ(service.SetSecurity(original), 0u);
  RegKey(RegRoot::kLocalMachine).Open(std::u16string(kServiceKey) + u"\\Enum", kKeyAllAccess, &locked);
  // From now on Enum resists deletion. Because a key with a subkey cannot be deleted, the service
  // key has to stay as well, and that is the case in which its descriptor must be restored.
  ASSERT_EQ(locked.SetSecurity(kProtectedKeySecurity), 0u);

  EXPECT_EQ(RunSetup({"-1"}).exit_code, 0);
  EXPECT_TRUE(KeyExists(std::u16string(kServiceKey) + u"\\Enum")) << "the protected key stays";
  // A subkey that stays does not stop the loop over its siblings.
  EXPECT_FALSE(KeyExists(std::u16string(kServiceKey) + u"\\Parameters")) << "its siblings go";
  ASSERT_TRUE(KeyExists(kServiceKey)) << "so does its parent";
  std::u16string sddl;
  RegKey readable;
  RegKey(RegRoot::kLocalMachine).Open(kServiceKey, kKeyRead, &readable);
  ASSERT_EQ(readable.GetSecurity(&sddl), 0u);
  // Compared as text with what was set above, so owner, flags and the order of the entries all
  // have to agree.
  EXPECT_EQ(sddl, original) << "the parent's descriptor is put back";
  EXPECT_FALSE(GrantsEveryoneWrites(sddl));
  for (const char16_t* key : zr::testing::Rows({kDevice032a, kInterfaceKey}))
    EXPECT_FALSE(KeyExists(key));
}

TEST_F(UsbDriverSetup, AnswersHelp) {
  // RunProgram is called directly because the usage text goes to standard output, while RunSetup
  // keeps just the debugger lines.
  const zr::testing::ProgramRun run = zr::testing::RunProgram(ZR_USBDRVSETUP, {"--help"});
  EXPECT_EQ(run.exit_code, 0);
  EXPECT_NE(run.output.find("usage: usbdrvsetup"), std::string::npos);
}

}  // namespace
}  // namespace zr::usbdriver
