/*
 * Runs INF and DRVINF against small INF texts written into a machine root made new for a test, and
 * checks what they read back. InfTest covers the lower layer: which decorated form of a section is
 * read, how line indexes carry over between forms, and what a reader that failed to open returns.
 * DrvinfTest lays out a printer package and checks what is built on that: the driver record, model
 * lookups, server folders, driver version kinds and destination folders. Files and system settings
 * have to be in place before the reader is constructed, since the tests check is_open straight
 * after construction.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "installer/common/drvinf.h"
#include "installer/common/inf.h"
#include "installer/common/tests/pe_builder.h"
#include "platform/base/win_error.h"
#include "platform/machine/windows_path.h"
#include "platform/sysinfo/sysinfo.h"
#include "platform/text/text.h"
#include "testing/machine_root/fresh_machine_root.h"
#include "testing/machine_root/remote_machine.h"
#include "testing/rows/table_rows.h"

namespace fs = std::filesystem;

namespace zr::installer {
namespace {

// Put in front of the INF texts below, so they share one [Version] section. Provider names the
// string %Maker%, which kPrinterInf alone defines in [Strings]; the driver record test relies on
// that to see "ZR Maker" as the provider.
constexpr char kVersion[] = "[Version]\nSignature=\"$Windows NT$\"\nClass=Printer\nProvider=%Maker%\n";

class InfTest : public ::testing::Test {
 protected:
  // The text starts right after the newline that ends kVersion, so it has to open with a section
  // header; a bare key line would land in [Version].
  void Write(std::u16string_view path, const std::string& text) { root_.WriteFile(path, kVersion + text); }

  // The first field of the line that FindFirstLine finds, or "-" when none.
  static std::u16string Found(const INF& inf, const char16_t* section, const char16_t* key) {
    INFCONTEXT context;
    // The "-" lets a table row tell a missing line from a line whose first field is empty.
    std::u16string value = u"-";
    if (inf.FindFirstLine(section, key, &context)) inf.GetStringField(&context, 1, &value);
    return value;
  }

  zr::testing::FreshMachineRoot root_;
};

TEST_F(InfTest, DecorationsOfTheManufacturerLineComeFirstEverySecondOne) {
  // Four decorations follow the section name Models on the manufacturer line. The section contents
  // name their own origin ("from NTx86", "amd", "nt"), so a value read back shows which form was
  // chosen.
  Write(u"C:\\Drv\\deco.inf",
        "[Manufacturer]\nMaker=Models,NTx86,NTamd64,NTamd64.10.0,NTamd64.6.1\n"
        "[Models.NTx86]\nm=from NTx86\n[Models.NTamd64]\nm=from NTamd64\n"
        "[OnlyAmd.ntamd64]\nm=amd\n[OnlyX86.ntx86]\nm=x86\n[Plain]\nm=plain\n[Plain.nt]\nm=nt\n");
  INF x64(u"C:\\Drv\\deco.inf", INF::kPlatformX64);
  ASSERT_TRUE(x64.is_open());
  // Of the four decorations written, NTamd64.10.0 is not in the expected list. The positions in
  // this shorter list matter for the forms checked next.
  EXPECT_EQ(x64.decorations(), (std::vector<std::u16string>{u"NTx86", u"NTamd64", u"NTamd64.6.1"}));
  // Positions 0 and 2 of the decorations, NTx86 and NTamd64.6.1, lead the list, while NTamd64 at
  // position 1 is passed over. The fixed suffixes follow, and the undecorated name comes last as
  // the fallback.
  EXPECT_EQ(x64.SectionForms(u"S"),
            (std::vector<std::u16string>{u"S.NTx86", u"S.NTamd64.6.1", u"S.ntamd64", u"S.ntx64", u"S.ntx86", u"S.nt",
                                         u"S.x86", u"S"}));
  INF x86(u"C:\\Drv\\deco.inf", 1);
  // The first form that holds the key wins. Models gives "from NTx86" even to the x64 reader
  // because S.NTx86 leads its forms, and OnlyX86 is still found on x64 through the later S.ntx86.
  // OnlyAmd has no form the x86 reader looks at. Plain shows .nt being taken before the bare
  // section.
  const struct {
    const char16_t* section;
    const char16_t* on_x64;
    const char16_t* on_x86;
  } cases[] = {
      {u"Models", u"from NTx86", u"from NTx86"},
      {u"OnlyAmd", u"amd", u"-"},
      {u"OnlyX86", u"x86", u"x86"},
      {u"Plain", u"nt", u"nt"},
      {u"Missing", u"-", u"-"},
  };
  for (const auto& c : zr::testing::Rows(cases)) {
    EXPECT_EQ(Found(x64, c.section, u"m"), c.on_x64) << U8(c.section);
    EXPECT_EQ(Found(x86, c.section, u"m"), c.on_x86) << U8(c.section);
  }
  EXPECT_EQ(x64.GetLineCount(u"OnlyAmd"), 1);
  // A section with no form for this platform counts as -1, not 0, so callers can tell absent from
  // empty.
  EXPECT_EQ(x86.GetLineCount(u"OnlyAmd"), -1);
  EXPECT_EQ(x64.GetClass(), u"Printer");
}

TEST_F(InfTest, ALineIndexPastOneFormGoesOnToTheNext) {
  Write(u"C:\\Drv\\copy.inf", "[Copy.ntamd64]\na\nb\n[Copy]\nc\nd\ne\n");
  INF inf(u"C:\\Drv\\copy.inf", INF::kPlatformX64);
  std::u16string seen;
  for (uint32_t i = 0; i < 4; ++i) {
    INFCONTEXT context;
    std::u16string value = u"-";
    if (inf.GetLineByIndex(u"Copy", i, &context)) inf.GetStringField(&context, 1, &value);
    seen += value;
  }
  EXPECT_EQ(seen, u"abe-") << "lines 0-1 of the decorated form, then line 2 of the plain one";
  // The count covers the decorated form alone, so a loop bounded by it reads a and b and does not
  // reach e.
  EXPECT_EQ(inf.GetLineCount(u"Copy"), 2);
}

TEST_F(InfTest, AMissingIn2FileOpensItsInfNameAndAFailureLeavesAnEmptyReader) {
  Write(u"C:\\Drv\\pkg.inf", "[Manufacturer]\nMaker=Models\n");
  // No pkg.in2 is written, so the open has to fall back to pkg.inf, and path() reports the name
  // that was really opened.
  INF renamed(u"C:\\Drv\\pkg.in2", 1);
  EXPECT_TRUE(renamed.is_open());
  EXPECT_EQ(renamed.path(), u"C:\\Drv\\pkg.inf");
  INF missing(u"C:\\Drv\\none.inf", 1);
  EXPECT_FALSE(missing.is_open());
  EXPECT_EQ(missing.GetLineCount(u"Manufacturer"), -1);
  EXPECT_EQ(missing.GetClass(), u"");
  INFCONTEXT context;
  EXPECT_FALSE(missing.FindFirstLine(u"Manufacturer", nullptr, &context));
  uint32_t line = 0;
  // pkg.inf exists and opens on its own, as shown above; the append fails because there is no open
  // INF to append it to.
  EXPECT_FALSE(missing.OpenAppendInf(u"C:\\Drv\\pkg.inf", &line));
}

// A printer INF with two manufacturers sharing a model, a .gpd data file, shared cab sources,
// registry lines, monitors, an Include from the Windows INF folder and a Needs cycle.
constexpr char kPrinterInf[] = R"(
[Manufacturer]
%Maker%=Maker,NTamd64
"Other Maker"=Other

[Maker.NTamd64]
"ZR Laser 100" = LASER100, USBPRINT\ZRLaser100, LPTENUM\ZRLaser100
"ZR Laser 100" = LASER100_WSD, WSDPRINT\ZRLaser100
"ZR Plain" = PLAIN
"ZR Vendor" = VENDOR
"ZR Needs" = NEEDY

[Maker]
"ZR x86 Only" = X86ONLY

[Other]
"ZR Laser 100" = LASER100

[LASER100]
CopyFiles = LASER_FILES, @zrhelp.hlp
DriverFile = zrdrv.dll
PortMonitor = "ZR Port Monitor,zrmon.dll"
LanguageMonitor = "ZR Lang", zrlang.dll
AddReg = LASER_REG
DelReg = LASER_DEL
VendorSetup = zrsetup.dll
DataSection = LASER_DATA

[LASER_DATA]
HelpFile = zr.hlp
DefaultDataType = RAW
CopyFiles = IGNORED

[LASER_FILES]
zrdrv.dll
ZRLASER.GPD
zrui.dll,zrui.dl_,,0x10
inbox.dll

[LASER_REG]
HKR,"Printer",Model,0x00010001,100
HKCC,"Config",Value,,x
HKLM,"Software\ZR",,,
HKCU,Software\ZR\User,Name,,"a, b"

[LASER_DEL]
HKR,"Old"

[PLAIN]
CopyFiles = PLAIN_FILES
[PLAIN_FILES]
plain.dll

[VENDOR]
DriverFile = v.dll
DataFile = v.ppd
VendorSetup = vsetup.dll, Entry
Include = zrcore.inf
Needs = CORE_SECTION

[NEEDY]
DriverFile = needy.dll
Needs = NEEDY, OTHER_NEEDY
[OTHER_NEEDY]
Needs = NEEDY
CopyFiles = @needy.ini

[DestinationDirs]
DefaultDestDir = 66000
LASER_FILES = 66000, sub
PLAIN_FILES = 10, Plain\

[SourceDisksNames]
1 = %Disk%,,,\src
2 = %Disk%,,,

[SourceDisksFiles]
zrdrv.dll = 1, x64
inbox.dll = 2

[Strings]
Maker = "ZR Maker"
Disk = "Driver disk"
)";

// Puts files where kPrinterInf's source entries lead. zrdrv.dll lies in \src of disk 1 plus its
// own subfolder x64, and zrui.dll is there just under its compressed name zrui.dl_. ZRLASER.GPD,
// inbox.dll and zrhelp.hlp are left out on purpose of the source folder checks. zrcore.inf goes to
// the Windows INF folder, where the Include of VENDOR has to find it.
class DrvinfTest : public ::testing::Test {
 protected:
  void SetUp() override {
    root_.WriteFile(u"C:\\Pkg\\zr.inf", kVersion + std::string(kPrinterInf));
    root_.WriteFile(u"C:\\Pkg\\src\\x64\\zrdrv.dll", "driver");
    root_.WriteFile(u"C:\\Pkg\\zrui.dl_", "compressed ui");
    root_.WriteFile(u"C:\\Windows\\inf\\zrcore.inf",
                    std::string(kVersion) + "[CORE_SECTION]\nCopyFiles = @core.dll\nLanguageMonitor = Core,core.dll\n");
  }

  // Serves for other string lists too: the manufacturer and model tests read their names through
  // it.
  static std::vector<std::u16string> Folders(const PTRARRAY& list) {
    std::vector<std::u16string> out;
    for (int32_t i = 0; i < list.count; ++i) out.emplace_back(FolderAt(list, i));
    return out;
  }
  // Keeps list order and repeats, since the tests check both.
  static std::vector<std::u16string> FileNames(const DRIVERINFO& info) {
    std::vector<std::u16string> out;
    for (int32_t i = 0; i < info.files.count; ++i) out.emplace_back(ItemAt<DRVCOPYFILE>(info.files, i)->destination_name);
    return out;
  }

  zr::testing::FreshMachineRoot root_;
};

TEST_F(DrvinfTest, FillsTheRecordOfAModelListedUnderTwoManufacturers) {
  DRVINF inf(u"C:\\Pkg\\zr.inf", u"Windows x64");
  ASSERT_TRUE(inf.is_open());
  DRIVERINFO info;
  ASSERT_TRUE(inf.GetDriverInfo(u"ZR Laser 100", &info));
  EXPECT_EQ(std::u16string(info.driver_file), u"zrdrv.dll");
  EXPECT_EQ(std::u16string(info.config_file), u"zrdrv.dll") << "no ConfigFile: the driver file";
  EXPECT_EQ(std::u16string(info.data_file), u"zrlaser.gpd") << "the .gpd file, in small letters";
  // The quoted value "ZR Port Monitor,zrmon.dll" is one INF field, so it has to be split at its
  // comma. LanguageMonitor below is written as two fields and must give the same kind of pair.
  EXPECT_EQ(std::u16string(info.port_monitor), u"ZR Port Monitor");
  EXPECT_EQ(std::u16string(info.port_monitor_file), u"zrmon.dll");
  EXPECT_EQ(std::u16string(info.language_monitor), u"ZR Lang");
  EXPECT_EQ(std::u16string(info.language_monitor_file), u"zrlang.dll");
  EXPECT_EQ(std::u16string(info.vendor_setup), u"") << "VendorSetup with one field stores nothing";
  // HelpFile and DefaultDataType stand in LASER_DATA, not in LASER100, so these two values show
  // that DataSection is followed.
  EXPECT_EQ(std::u16string(info.help_file), u"zr.hlp");
  EXPECT_EQ(std::u16string(info.default_data_type), u"RAW");
  EXPECT_EQ(std::u16string(info.provider), u"ZR Maker");
  EXPECT_EQ(std::u16string(info.environment), u"Windows x64");
  EXPECT_EQ(std::u16string(info.class_name), u"Printer");
  EXPECT_EQ(std::u16string(info.model_name), u"ZR Laser 100");
  EXPECT_EQ(info.version_kind, 3) << "no such driver file here: user mode on Windows 10";

  // Read once per manufacturer: every file twice. Without a DataFile the records read so far take
  // small letters while the data file is looked for; the second manufacturer's find it set.
  EXPECT_EQ(FileNames(info), (std::vector<std::u16string>{u"zrdrv.dll", u"zrlaser.gpd", u"zrui.dll", u"inbox.dll",
                                                          u"zrhelp.hlp", u"zrdrv.dll", u"ZRLASER.GPD", u"zrui.dll",
                                                          u"inbox.dll", u"zrhelp.hlp"}));
  // Folders are listed once, in order of first use: zrdrv.dll adds src\x64 as 0, the absent
  // ZRLASER.GPD adds driver.cab as 1, and zrui.dl_ adds C:\Pkg as 2. inbox.dll and zrhelp.hlp then
  // reuse entry 1.
  EXPECT_EQ(Folders(info.source_folders),
            (std::vector<std::u16string>{u"C:\\Pkg\\src\\x64", u"driver.cab", u"C:\\Pkg"}))
      << "files absent from the INF's folder share one \"driver.cab\" entry; a compressed file counts";
  const std::u16string drivers = KnownFolderPath(KnownFolder::kSystem) + u"\\spool\\drivers\\x64";
  // LASER_FILES is 66000 with "sub", giving entry 0. The @zrhelp.hlp copy belongs to no file
  // section and takes DefaultDestDir, plain 66000, as entry 1.
  EXPECT_EQ(Folders(info.destination_folders), (std::vector<std::u16string>{drivers + u"\\sub", drivers}));
  // Item 2 comes from the line "zrui.dll,zrui.dl_,,0x10": destination name, source name, an empty
  // field, flags. Its source_index of 2 points at C:\Pkg in the folder list above.
  const DRVCOPYFILE* ui = ItemAt<DRVCOPYFILE>(info.files, 2);
  EXPECT_EQ(std::u16string(ui->source_name), u"zrui.dl_");
  EXPECT_EQ(ui->flags, 0x10u);
  EXPECT_EQ(ui->source_index, 2);
  EXPECT_EQ(ItemAt<DRVCOPYFILE>(info.files, 4)->destination_index, 1) << "@file goes to DefaultDestDir";

  // LASER_REG has four lines; without HKCC three remain, and reading the section for both
  // manufacturers makes 3 * 2 = 6.
  ASSERT_EQ(info.added_registry.count, 6) << "HKCC is dropped; two manufacturers";
  const DRVREGENTRY* first = ItemAt<DRVREGENTRY>(info.added_registry, 0);
  EXPECT_EQ(first->root, RegRoot::kLocalMachine) << "HKR is recorded as HKLM";
  EXPECT_EQ(std::u16string(first->subkey), u"Printer");
  EXPECT_EQ(std::u16string(first->value_name), u"Model");
  EXPECT_EQ(first->flags, 0x10001u);
  EXPECT_EQ(std::u16string(first->value_data), u"100");
  // Entry 2 is the HKCU line, as the dropped HKCC line leaves no gap: HKR is 0, HKLM 1, HKCU 2.
  // Its data "a, b" is quoted, so the comma stays inside one field.
  EXPECT_EQ(ItemAt<DRVREGENTRY>(info.added_registry, 2)->root, RegRoot::kCurrentUser);
  EXPECT_EQ(std::u16string(ItemAt<DRVREGENTRY>(info.added_registry, 2)->value_data), u"a, b");
  // One DelReg line, read once for each of the two manufacturers.
  EXPECT_EQ(info.deleted_registry.count, 2);
}

TEST_F(DrvinfTest, DataFileFallsBackAndIncludesComeFromTheWindowsInfFolder) {
  DRVINF inf(u"C:\\Pkg\\zr.inf", u"Windows x64");
  DRIVERINFO plain;
  ASSERT_TRUE(inf.GetDriverInfo(u"ZR Plain", &plain));
  EXPECT_EQ(std::u16string(plain.data_file), u"PLAIN") << "neither DataFile nor .ppd/.gpd: the section's name";
  // PLAIN_FILES is directory 10 with "Plain\" unquoted, and the folder comes out without a
  // trailing backslash. The quoted "sub\" in the directory test further down keeps its own.
  EXPECT_EQ(Folders(plain.destination_folders),
            (std::vector<std::u16string>{KnownFolderPath(KnownFolder::kWindows) + u"\\Plain"}));

  DRIVERINFO vendor;
  ASSERT_TRUE(inf.GetDriverInfo(u"ZR Vendor", &vendor));
  EXPECT_EQ(std::u16string(vendor.data_file), u"v.ppd");
  // With two fields, VendorSetup is stored as file and entry point; compare LASER100, whose single
  // field leaves it empty.
  EXPECT_EQ(std::u16string(vendor.vendor_setup), u"vsetup.dll");
  EXPECT_EQ(std::u16string(vendor.vendor_setup_entry), u"Entry");
  // v.dll and v.ppd are named by DriverFile and DataFile but by no CopyFiles, so they fill the
  // record without joining the copy list.
  EXPECT_EQ(FileNames(vendor), (std::vector<std::u16string>{u"core.dll"})) << "Needs into the included INF";
  EXPECT_EQ(std::u16string(vendor.language_monitor_file), u"core.dll");

  DRIVERINFO needy;
  EXPECT_TRUE(inf.GetDriverInfo(u"ZR Needs", &needy)) << "a Needs cycle ends";
  // NEEDY needs itself and OTHER_NEEDY, which needs NEEDY again. The file is listed once, so the
  // cycle must neither run on nor copy twice.
  EXPECT_EQ(FileNames(needy), (std::vector<std::u16string>{u"needy.ini"}));

  DRIVERINFO missing;
  EXPECT_FALSE(inf.GetDriverInfo(u"No Such Model", &missing));
}

TEST_F(DrvinfTest, ListsManufacturersModelsAndHardwareIdsByPortClass) {
  DRVINF inf(u"zr.inf", u"");  // a bare name is looked for in the Windows INF folder
  EXPECT_FALSE(inf.is_open());
  // Written after the first reader failed, so a second reader is constructed to find it. The
  // fixture's copy in C:\Pkg did not satisfy the bare name.
  root_.WriteFile(u"C:\\Windows\\INF\\zr.inf", kVersion + std::string(kPrinterInf));
  DRVINF local(u"zr.inf", u"");
  ASSERT_TRUE(local.is_open());
  EXPECT_EQ(local.environment(), u"Windows x64") << "an empty environment takes the local machine's";
  PTRARRAY makers;
  EXPECT_EQ(local.GetManufacturers(&makers), 2);
  EXPECT_EQ(Folders(makers), (std::vector<std::u16string>{u"ZR Maker", u"Other Maker"}));
  PTRARRAY models;
  // Maker.NTamd64 has five lines, but "ZR Laser 100" stands on two of them, which leaves four
  // names. The undecorated [Maker] with "ZR x86 Only" adds nothing.
  EXPECT_EQ(local.GetModels(u"ZR Maker", &models), 4);
  // The same list is passed again. The result is the number of names added, not the list's length:
  // the one model here is already in it, so 0 comes back while the list still holds four.
  EXPECT_EQ(local.GetModels(u"Other Maker", &models), 0) << "no duplicates";
  EXPECT_EQ(Folders(models)[0], u"ZR Laser 100");

  // The port class is matched against the hardware ID in the requested field. Class 1 fits LPTENUM
  // in field 3, but field 2 holds USBPRINT or WSDPRINT, so {1, 2} finds nothing. Class -1 accepts
  // the first line for the model, and field 1 yields its install section.
  const struct {
    int32_t port_class;
    uint32_t field;
    const char16_t* expected;  // null: not found
  } cases[] = {
      {0, 2, u"USBPRINT\\ZRLaser100"}, {-1, 2, u"USBPRINT\\ZRLaser100"}, {2, 2, u"WSDPRINT\\ZRLaser100"},
      {1, 3, u"LPTENUM\\ZRLaser100"},  {1, 2, nullptr},                  {5, 2, nullptr},
      {-1, 1, u"LASER100"},
  };
  for (const auto& c : zr::testing::Rows(cases)) {
    std::u16string out = u"untouched";
    EXPECT_EQ(local.FindModelField(u"ZR Laser 100", c.port_class, &out, c.field), c.expected != nullptr)
        << c.port_class;
    if (c.expected != nullptr) {
      EXPECT_EQ(out, c.expected) << c.port_class;
    }
  }
  std::u16string version;
  EXPECT_TRUE(local.GetField(u"Version", u"Signature", 1, &version));
  EXPECT_EQ(version, u"$Windows NT$");
  // kVersion has no DriverVer line, so a missing key reports false.
  EXPECT_FALSE(local.GetField(u"Version", u"DriverVer", 2, &version));
}

TEST_F(DrvinfTest, AServerNameGetsItsBackslashesAndItsOwnFolders) {
  zr::testing::RemoteMachine server(u"PRINTSRV");
  // Both spellings must lead to the same server() value, so a name that already has its
  // backslashes gets no second pair.
  for (const char16_t* name : zr::testing::Rows({u"PRINTSRV", u"\\\\PRINTSRV"})) {
    auto inf = DRVINF::DRVINFOnServer(name, u"C:\\Pkg\\zr.inf", u"");
    EXPECT_EQ(inf->server(), u"\\\\PRINTSRV");
    EXPECT_EQ(inf->system_folder(), u"\\\\PRINTSRV\\admin$\\System32");
    EXPECT_EQ(inf->windows_folder(), u"\\\\PRINTSRV\\admin$");
    EXPECT_EQ(inf->environment(), u"Windows NT x86") << "no kernel32.dll to read: an old 32-bit server";
    EXPECT_EQ(inf->driver_folder(), u"\\\\PRINTSRV\\print$\\W32X86");
  }
  // A 64-bit server: kernel32.dll of major version 6 in its SysWOW64.
  testing::VersionFields fields;
  fields.file_version = {6, 1, 7601, 0};
  std::vector<uint8_t> pe = testing::BuildVersionPe(fields);
  fs::path kernel32 = server.root() / "Windows" / "SysWOW64" / "kernel32.dll";
  fs::create_directories(kernel32.parent_path());
  zr::testing::FreshMachineRoot::LayOut(server.root());
  // The stream is a temporary, closed at the end of this statement, so the bytes are on disk
  // before the next DRVINF looks for them.
  std::ofstream(kernel32, std::ios::binary).write(reinterpret_cast<const char*>(pe.data()),
                                                  static_cast<std::streamsize>(pe.size()));
  // Same server name and same empty environment as in the loop. With kernel32.dll now in SysWOW64
  // the answer moves from "Windows NT x86" to "Windows x64", and the driver folder from W32X86 to
  // x64.
  auto wide = DRVINF::DRVINFOnServer(u"PRINTSRV", u"C:\\Pkg\\zr.inf", u"");
  EXPECT_EQ(wide->environment(), u"Windows x64");
  EXPECT_EQ(wide->driver_folder(), u"\\\\PRINTSRV\\print$\\x64");
}

TEST_F(DrvinfTest, DriverVersionKindFollowsTheFileOrTheSystem) {
  DRVINF inf(u"C:\\Pkg\\zr.inf", u"Windows x64");
  EXPECT_EQ(inf.GetDriverVersion(u""), -1);
  EXPECT_EQ(inf.GetDriverVersion(u"C:\\Pkg\\absent.dll"), 3);
  testing::VersionFields fields;
  for (uint16_t major : zr::testing::Rows({0, 2, 3, 5})) {
    // The kind is taken from the second number of the file version: {0, 3, 0, 0} gives 3. The
    // server check above depends on the first number instead.
    fields.file_version = {0, major, 0, 0};
    std::vector<uint8_t> pe = testing::BuildVersionPe(fields);
    // The same path is overwritten in each round, so an answer remembered by file name would fail
    // the next row.
    root_.WriteFile(u"C:\\Pkg\\drv.dll", std::string(pe.begin(), pe.end()));
    // 0, 2 and 3 come back as they are; 5 is no known kind and gives -1, as the empty file name
    // does.
    EXPECT_EQ(inf.GetDriverVersion(u"C:\\Pkg\\drv.dll"), major == 5 ? -1 : major) << major;
  }
  // An absent file takes its kind from the system, so with Windows 98 recorded the 3 seen above
  // becomes 0. The reader is constructed after the change.
  ASSERT_EQ(WriteSystemInfo(SystemInfo::Windows98()), ERROR_SUCCESS);
  DRVINF old(u"C:\\Pkg\\zr.inf", u"Windows NT x86");
  EXPECT_EQ(old.GetDriverVersion(u"C:\\Pkg\\absent.dll"), 0);
}

}  // namespace
}  // namespace zr::installer

namespace zr::installer {
namespace {

TEST_F(DrvinfTest, DestinationFoldersByDirectoryId) {
  // The last entry holds a NUL byte, so its length is given: 16 characters up to "..", then NUL, x
  // and newline make 19. Without the count the string would end at the NUL and the bytes after it
  // would not reach the file. Change the number along with the text.
  root_.WriteFile(u"C:\\Pkg\\dirs.inf", std::string(kVersion) +
                                            "[DestinationDirs]\nK10 = 10\nK11 = 11, \"sub\\\"\nK66002 = 66002\n"
                                            "K16422 = 16422, App\nK66003 = 66003\nK0 = 0\nK99 = 99\nK99Sub = 99, Windows\n"
                                            "K24 = 24, Users\\Public\nKUp = 16422, App\\..\\..\\Users\n"
                                            "K12 = 12\nK17 = 17\nK18 = 18, zr\nK20 = 20\nK12Up = 12, ..\n"
                                            "KRooted = 10, \\Users\nKDrive = 10, C:\\Users\n"
                                            "DefaultDestDir = 11, def\n" +
                                            std::string("KNul = 16422, ..\0x\n", 19));
  root_.WriteFile(u"C:\\Pkg\\nodirs.inf", std::string(kVersion) + "[Manufacturer]\nM=Models\n");
  DRVINF inf(u"C:\\Pkg\\dirs.inf", u"Windows NT x86");
  const std::u16string system = KnownFolderPath(KnownFolder::kSystem);
  const std::u16string program_files = KnownFolderPath(KnownFolder::kProgramFiles);
  QVAPI api;
  // The returned number and the folder are separate answers: K99 returns 99 with an empty folder,
  // so callers must test the folder before using it. K0 and a missing key both fall back to
  // DefaultDestDir, 11 with "def". KUp goes one level down into App and two up, ending above
  // Program Files, so it is refused although C:\Users exists in the path's terms.
  const struct {
    const char16_t* key;
    int32_t dirid;
    std::u16string folder;
  } cases[] = {
      {u"K10", 10, KnownFolderPath(KnownFolder::kWindows)},
      {u"K11", 11, system + u"\\sub\\"},
      {u"K66002", 66002, system},
      {u"K16422", 16422, program_files + u"\\App"},
      {u"K66003", 66003, api.GetColorDirectory()},
      {u"K0", 11, system + u"\\def"},
      {u"Missing", 11, system + u"\\def"},
      {u"K99", 99, u""},
      // Derived as the driver install derives it: the install copies nothing to an unknown DIRID or
      // out of its DIRID's folder, and the removal reaches nothing there either.
      {u"K99Sub", 99, u""},
      {u"K24", 24, u"C:\\Users\\Public"},
      // The folders below System32 and the Windows folder, each its own; ".." never climbs from
      // the drivers' folder back to System32.
      {u"K12", 12, system + u"\\drivers"},
      {u"K17", 17, KnownFolderPath(KnownFolder::kWindows) + u"\\inf"},
      {u"K18", 18, KnownFolderPath(KnownFolder::kWindows) + u"\\help\\zr"},
      {u"K20", 20, KnownFolderPath(KnownFolder::kWindows) + u"\\Fonts"},
      {u"K12Up", 12, u""},
      // A Windows path ends at a NUL: ".." before one climbs out of Program Files to the drive.
      {u"KNul", 16422, u""},
      {u"KUp", 16422, u""},
      {u"KRooted", 10, u""},
      {u"KDrive", 10, u""},
  };
  for (const auto& c : zr::testing::Rows(cases)) {
    // Starts non-empty, so the rows that expect an empty folder prove that the call cleared the
    // output.
    std::u16string folder = u"untouched";
    EXPECT_EQ(inf.GetDestinationDir(c.key, &folder), c.dirid) << U8(c.key);
    EXPECT_EQ(folder, c.folder) << U8(c.key);
  }
  DRVINF bare(u"C:\\Pkg\\nodirs.inf", u"Windows NT x86");
  std::u16string folder;
  // With no [DestinationDirs] at all there is no default entry to fall back to; the driver
  // directory of the reader's environment is used, here W32X86.
  EXPECT_EQ(bare.GetDestinationDir(u"Any", &folder), DRVINF::kDirIdDriver);
  EXPECT_EQ(folder, system + u"\\spool\\drivers\\W32X86");
}

}  // namespace
}  // namespace zr::installer
