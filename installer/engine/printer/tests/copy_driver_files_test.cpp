/*
 * Checks how driver files named in a DRIVERINFO travel from a package folder or a cabinet to the
 * target folder and the spooler's driver directory. The fixture lays out the disk under root_; a
 * test then fills the folder and file lists, runs a ZRPRNAPI on them and looks at three outcomes:
 * the bytes on disk, the status lines the recorder received and the uninstall records in the
 * registry. File entries refer to folders by position, so the order of the AddFolder calls
 * matters. The recorder accumulates over a test, so later checks must allow for earlier messages.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "installer/engine/printer/tests/printer_fixture.h"
#include "platform/base/win_error.h"
#include "platform/file/file_ops.h"
#include "platform/power/power.h"
#include "platform/sysinfo/sysinfo.h"
#include "platform/tests/zip/archive_fixtures.h"
#include "platform/text/text.h"
// After the fixtures: its namespace would hide the machine root's for them.
#include "installer/common/tests/pe_builder.h"
#include "testing/rows/table_rows.h"

namespace zr::installer::engine {
namespace {

constexpr char16_t kCabFolder[] = u"C:\\Windows\\Driver Cache\\i386";
constexpr char16_t kTarget[] = u"C:\\Drivers\\Zr";
// The first test asserts that the engine arrives at this same path by itself; the other tests
// build their expectations on it.
constexpr char16_t kDriverDir[] = u"C:\\Windows\\System32\\spool\\drivers\\W32X86";

// An XP computer whose driver cache holds two cabinets with different copies of one file.
class CopyDriverFiles : public PrinterFixture {
 protected:
  void SetUp() override {
    PrinterFixture::SetUp();
    // Written before a test constructs its ZRPRNAPI, which is expected to come up with
    // m_bVistaOrLater false.
    ASSERT_EQ(WriteSystemInfo(SystemInfo::WindowsXpX86()), 0u);
    const std::filesystem::path cabs = root_.Map(kCabFolder);
    std::filesystem::create_directories(cabs);
    std::filesystem::create_directories(root_.Map(kTarget));
    std::filesystem::create_directories(root_.Map(kDriverDir));
    // unidrv.dll has different bytes in the two cabinets, so the copied content tells which
    // cabinet served it. pjlmon.dll is in sp2 alone, which forces the search past sp1.
    ASSERT_TRUE(zr::testing::MakeCabinet(root_.path() / "tree1", cabs / "sp1.cab", {{"unidrv.dll", "older"}}, true));
    ASSERT_TRUE(zr::testing::MakeCabinet(root_.path() / "tree2", cabs / "sp2.cab",
                                     {{"unidrv.dll", "newer"}, {"pjlmon.dll", "monitor"}}, false));
    // sp1 is the newer cabinet by its time, whatever its name says.
    const auto now = std::filesystem::file_time_type::clock::now();
    std::filesystem::last_write_time(cabs / "sp1.cab", now);
    // The cabinets are built moments apart, so their times are set by hand; a whole day between
    // them leaves no doubt about which is newer.
    std::filesystem::last_write_time(cabs / "sp2.cab", now - std::chrono::hours(24));
    root_.WriteFile(u"C:\\Pkg\\zrdrv.dll", "driver");
  }

  // The source and destination numbers are positions in the folder lists, 0 being the first
  // AddFolder call on that list. Entries are worked through in the order they were added, which
  // the expected status lines depend on.
  static void Add(DRIVERINFO* info, int32_t source, const char16_t* source_name, const char16_t* target_name,
                  int32_t destination = 0) {
    auto* entry = new DRVCOPYFILE{};
    entry->source_index = source;
    entry->destination_index = destination;
    CopyToField(std::u16string_view(source_name), entry->source_name, kDriverText);
    CopyToField(std::u16string_view(target_name), entry->destination_name, kDriverText);
    info->files.InsertAt(entry, 1, -1);
  }

  // The block has the fixed width of kDriverText characters and starts zeroed, whatever the length
  // of the folder's name. Adding the folders in another order changes what the indexes passed to
  // Add mean.
  static void AddFolder(PTRARRAY* list, const char16_t* folder) {
    auto* block = new char16_t[kDriverText]{};
    CopyToField(std::u16string_view(folder), block, kDriverText);
    list->InsertAt(block, static_cast<int32_t>(kDriverText), -1);
  }

  std::string Read(std::u16string_view path) const { return zr::testing::ReadBytes(root_.Map(path)); }
};

TEST_F(CopyDriverFiles, PlainAndCabinetSourcesLandInTheTargetAndTheDriverDirectory) {
  DRIVERINFO info;
  AddFolder(&info.source_folders, u"C:\\Pkg");
  // The fixture creates no driver.cab: naming it sends the engine to the cabinets that lie in the
  // same folder, here sp1.cab and sp2.cab, the newest first.
  AddFolder(&info.source_folders, u"C:\\Windows\\Driver Cache\\i386\\driver.cab");
  AddFolder(&info.destination_folders, kTarget);
  Add(&info, 0, u"zrdrv.dll", u"zrdrv.dll");
  // The cabinet stores this name in lower case, so the lookup has to ignore case; the file lands
  // under the destination name.
  Add(&info, 1, u"UNIDRV.DLL", u"unidrv.dll");
  Add(&info, 1, u"pjlmon.dll", u"pjlmon.dll");
  Add(&info, 1, u"absent.dll", u"absent.dll");
  UNINSTINFO records(nullptr, u"ZrTest", u"SOFTWARE\\Oramek Sulve\\Uninstall");
  ZRPRNAPI api(recorder_.window(), nullptr, &records, false);
  ASSERT_FALSE(api.m_bVistaOrLater);
  ASSERT_EQ(api.m_wszPrinterDriverDir, kDriverDir);
  // The result is 0 even though absent.dll cannot be found. A single missing file shows in its
  // status line and not in the return value.
  EXPECT_EQ(api._CopyDriverFiles(&info, false), 0);

  EXPECT_EQ(Read(u"C:\\Drivers\\Zr\\zrdrv.dll"), "driver");
  EXPECT_EQ(Read(std::u16string(kDriverDir) + u"\\zrdrv.dll"), "driver");
  EXPECT_EQ(Read(u"C:\\Drivers\\Zr\\unidrv.dll"), "older") << "the newest cabinet that holds it";
  EXPECT_EQ(Read(std::u16string(kDriverDir) + u"\\unidrv.dll"), "older");
  EXPECT_EQ(Read(u"C:\\Drivers\\Zr\\pjlmon.dll"), "monitor") << "found in the older cabinet";
  EXPECT_FALSE(std::filesystem::exists(root_.Map(u"C:\\Drivers\\Zr\\absent.dll")));

  // A file gives two lines, one at the start and one with the outcome. Success repeats the file
  // name, while failure carries the error code and an empty text.
  const std::vector<StatusLine> expected{
      {kKindFileCopied, kStatusStarting, u"zrdrv.dll"},  {kKindFileCopied, kStatusDone, u"zrdrv.dll"},
      {kKindFileCopied, kStatusStarting, u"unidrv.dll"}, {kKindFileCopied, kStatusDone, u"unidrv.dll"},
      {kKindFileCopied, kStatusStarting, u"pjlmon.dll"}, {kKindFileCopied, kStatusDone, u"pjlmon.dll"},
      {kKindFileCopied, kStatusStarting, u"absent.dll"}, {kKindFileCopied, ERROR_FILE_NOT_FOUND, u""},
  };
  EXPECT_EQ(StatusLines(), expected) << "a file no cabinet holds is reported failed, never done";

  RegKey files;
  ASSERT_EQ(RegKey(RegRoot::kLocalMachine).Open(u"SOFTWARE\\Oramek Sulve\\Uninstall\\ZrTest\\Files", kKeyRead, &files),
            0u);
  // The value is named after the file and holds the path in the target folder, not the one in the
  // driver directory.
  std::u16string path;
  EXPECT_EQ(files.GetString(u"zrdrv.dll", &path), 0u);
  EXPECT_EQ(path, u"C:\\Drivers\\Zr\\zrdrv.dll");
  EXPECT_EQ(files.GetString(u"unidrv.dll", &path), 0u);
  EXPECT_NE(files.GetString(u"pjlmon.dll", &path), 0u) << "the shared monitor stays with the system";
}

// A driver file whose installed copy is in use waits for the restart, whether the driver's folder
// holds it plain or only compressed (x.dl_), expanded from the source itself or through the
// temporary folder (the copy a long INF path asks for): each is reported done and recorded.
TEST_F(CopyDriverFiles, AFileInUseWaitsForTheRestartPlainOrCompressed) {
  // The entry asks for busy.dll in all rows; what differs is the one source file on disk.
  // LzLiterals packs the same text, so a correct expansion ends in the plain bytes "new driver" as
  // well.
  const struct {
    const char* what;
    const char16_t* present;
    std::string bytes;
    bool through_temp;
  } rows[] = {
      {"a plain source", u"C:\\Pkg\\busy.dll", "new driver", false},
      {"a source present only compressed", u"C:\\Pkg\\busy.dl_", zr::testing::LzLiterals("new driver"), false},
      {"a source present only compressed, through the temporary folder", u"C:\\Pkg\\busy.dl_",
       zr::testing::LzLiterals("new driver"), true},
  };
  for (const auto& row : zr::testing::Rows(rows)) {
    SCOPED_TRACE(row.what);
    // The rows share one disk. Without this the plain busy.dll of the first row would still be
    // there, and the later rows would never need the compressed one. Removing a file that does not
    // exist is no error.
    std::filesystem::remove(root_.Map(u"C:\\Pkg\\busy.dll"));
    std::filesystem::remove(root_.Map(u"C:\\Pkg\\busy.dl_"));
    root_.WriteFile(row.present, row.bytes);
    // The restart at the end of the previous row left "new driver" here, so both installed copies
    // are put back to the old bytes.
    root_.WriteFile(u"C:\\Drivers\\Zr\\busy.dll", "old driver");
    root_.WriteFile(std::u16string(kDriverDir) + u"\\busy.dll", "old driver");
    DRIVERINFO info;
    AddFolder(&info.source_folders, u"C:\\Pkg");
    AddFolder(&info.destination_folders, kTarget);
    Add(&info, 0, u"busy.dll", u"busy.dll");
    UNINSTINFO records(nullptr, u"ZrTest", u"SOFTWARE\\Oramek Sulve\\Uninstall");
    ZRPRNAPI api(recorder_.window(), nullptr, &records, false);
    {
      // Held just for the duration of the copy, and on the target folder's file alone. That is why
      // the driver directory's copy changes at once while this one waits. The block ends before
      // PerformRestart, so the file is free again when the replacement is due.
      FileInUse busy(u"C:\\Drivers\\Zr\\busy.dll");
      ASSERT_TRUE(busy.valid());
      EXPECT_EQ(api._CopyDriverFiles(&info, row.through_temp), 0);
    }
    // The lines of this row: the recorder keeps those of the rows before it.
    const std::vector<StatusLine> lines = StatusLines();
    // Guards the end() - 2 below, which would step before the start of a shorter vector.
    ASSERT_GE(lines.size(), 2u);
    EXPECT_EQ(std::vector<StatusLine>(lines.end() - 2, lines.end()),
              (std::vector<StatusLine>{{kKindFileCopied, kStatusStarting, u"busy.dll"},
                                       {kKindFileCopied, kStatusDone, u"busy.dll"}}));
    EXPECT_EQ(Read(std::u16string(kDriverDir) + u"\\busy.dll"), "new driver") << "the driver directory's copy";
    EXPECT_EQ(Read(u"C:\\Drivers\\Zr\\busy.dll"), "old driver") << "replaced only at the restart";
    RegKey files;
    std::u16string path;
    ASSERT_EQ(RegKey(RegRoot::kLocalMachine)
                  .Open(u"SOFTWARE\\Oramek Sulve\\Uninstall\\ZrTest\\Files", kKeyRead, &files),
              0u);
    EXPECT_EQ(files.GetString(u"busy.dll", &path), 0u);
    // Carries out the replacement that the copy left pending; the same path is read before and
    // after to show the change happens here.
    EXPECT_EQ(PerformRestart(), 0u);
    EXPECT_EQ(Read(u"C:\\Drivers\\Zr\\busy.dll"), "new driver");
  }
}

TEST_F(CopyDriverFiles, NamesThatLeaveTheirFolderAreSkippedAndReported) {
  root_.WriteFile(u"C:\\secret.txt", "secret");
  DRIVERINFO info;
  AddFolder(&info.source_folders, u"C:\\Pkg");
  AddFolder(&info.destination_folders, kTarget);
  // Pairs of source and destination name. They cover climbing with "..", a full path, a network
  // share, a drive without a backslash, and a climb hidden behind a subfolder: sub\..\..\evil.dll
  // below C:\Drivers\Zr would end as C:\Drivers\evil.dll.
  const char16_t* const names[][2] = {
      {u"..\\..\\secret.txt", u"stolen.txt"},   {u"zrdrv.dll", u"..\\..\\Windows\\evil.dll"},
      {u"zrdrv.dll", u"C:\\Windows\\evil.dll"}, {u"zrdrv.dll", u"\\\\pc9\\share\\evil.dll"},
      {u"C:secret.txt", u"stolen2.txt"},         {u"zrdrv.dll", u"sub\\..\\..\\evil.dll"},
  };
  for (const auto& pair : zr::testing::Steps(names))
    Add(&info, 0, pair[0], pair[1]);
  Add(&info, 0, u"zrdrv.dll", u"sub/zrdrv.dll");  // a folder below the target is the target's
  std::filesystem::create_directories(root_.Map(u"C:\\Drivers\\Zr\\sub"));
  // A section the INF sends nowhere (a DIRID no road knows, a subfolder that climbs out of its
  // DIRID's folder) has no folder: its file goes neither to the drive's root nor to the driver
  // directory.
  AddFolder(&info.destination_folders, u"");
  // Destination 1 is the empty folder just added, the second in the list; kTarget is 0.
  Add(&info, 0, u"zrdrv.dll", u"nowhere.dll", 1);
  ZRPRNAPI api(recorder_.window(), nullptr, nullptr, false);
  api._CopyDriverFiles(&info, false);

  // One line with ERROR_INVALID_NAME is expected for each refused entry: the six pairs plus
  // nowhere.dll make seven. nowhere.dll was added last, so its line comes last.
  std::vector<std::u16string> refused;
  for (const StatusLine& line : StatusLines())
    if (line.status == ERROR_INVALID_NAME) refused.push_back(line.text);
  EXPECT_EQ(refused.size(), std::size(names) + 1);
  EXPECT_EQ(refused.back(), u"nowhere.dll");
  EXPECT_FALSE(std::filesystem::exists(root_.Map(u"C:\\nowhere.dll")));
  EXPECT_FALSE(std::filesystem::exists(root_.Map(std::u16string(kDriverDir) + u"\\nowhere.dll")));
  EXPECT_FALSE(std::filesystem::exists(root_.Map(u"C:\\Drivers\\Zr\\stolen.txt")));
  EXPECT_FALSE(std::filesystem::exists(root_.Map(u"C:\\Windows\\evil.dll")));
  EXPECT_FALSE(std::filesystem::exists(root_.Map(u"C:\\Drivers\\evil.dll")));
  // The forward slash in sub/zrdrv.dll counts as a folder separator, and a subfolder that stays
  // below the target is allowed.
  EXPECT_EQ(Read(u"C:\\Drivers\\Zr\\sub\\zrdrv.dll"), "driver");
}

TEST_F(CopyDriverFiles, TheInstallCopiesFirstWhenAskedAndOnlyPretendsInSimulation) {
  {
    // The last argument turns simulation on. This run has to come before the real one, because the
    // real one creates the zrui.dll whose absence is checked here.
    ZRPRNAPI api(recorder_.window(), nullptr, nullptr, true);
    api.InstallPrinterDriver(nullptr, u"C:\\Pkg\\zr.inf", u"ZR Laser 100", 3, u"", kDrvFlagCopyFiles);
    EXPECT_FALSE(std::filesystem::exists(root_.Map(std::u16string(kDriverDir) + u"\\zrui.dll")));
  }
  ZRPRNAPI api(0, nullptr, nullptr, false);
  ASSERT_EQ(api.InstallPrinterDriver(nullptr, u"C:\\Pkg\\zr.inf", u"ZR Laser 100", 3, u"", kDrvFlagCopyFiles), 1);
  EXPECT_EQ(Read(std::u16string(kDriverDir) + u"\\zrui.dll"), "binary");
  EXPECT_EQ(Read(std::u16string(kDriverDir) + u"\\zrdrv.dll"), "driver");
}

TEST_F(CopyDriverFiles, AMonitorAlreadyThereAsksForARestartOnlyWhenTheInfBringsANewerOne) {
  // Writes a file whose version resource says 2.minor.0.0, so the copies differ in the second
  // number alone.
  auto write_pe = [&](std::u16string_view path, uint16_t minor) {
    zr::installer::testing::VersionFields fields;
    fields.file_version = {2, minor, 0, 0};
    const std::vector<uint8_t> pe = zr::installer::testing::BuildVersionPe(fields);
    root_.WriteFile(path, std::string(pe.begin(), pe.end()));
  };
  // The package has 2.5, the target folder 2.4 and the driver directory 2.5. Compared with the
  // target folder the package is newer; compared with the driver directory it would be equal and
  // no restart would be asked for.
  write_pe(u"C:\\Pkg\\zrlang.dll", 5);
  write_pe(u"C:\\Drivers\\Zr\\zrlang.dll", 4);
  write_pe(std::u16string(kDriverDir) + u"\\zrlang.dll", 5);
  DRIVERINFO info;
  CopyToField(std::u16string_view(u"ZR Lang"), info.language_monitor, kDriverText);
  CopyToField(std::u16string_view(u"zrlang.dll"), info.language_monitor_file, kDriverText);
  info.version_kind = 3;
  AddFolder(&info.source_folders, u"C:\\Pkg");
  AddFolder(&info.destination_folders, kTarget);
  Add(&info, 0, u"zrlang.dll", u"zrlang.dll");
  ZRPRNAPI api(recorder_.window(), nullptr, nullptr, false);
  ASSERT_EQ(api._AddLanguageMonitor(nullptr, &info), 1);
  ASSERT_EQ(api._AddLanguageMonitor(nullptr, &info), 1) << "already there";
  // Counts over all messages so far, since the recorder is not cleared. An unchanged total
  // therefore means that the last call asked for no restart.
  auto restarts = [&] {
    int count = 0;
    for (const auto& m : recorder_.Messages())
      if (m.message == WM_UNINST_INFO && m.wparam == 0 && m.lparam == kRestartNeeded) ++count;
    return count;
  };
  EXPECT_EQ(restarts(), 1) << "newer than the target folder's copy, not than the driver directory's";
  // Now the package is at 2.4, no higher than the installed copies.
  write_pe(u"C:\\Pkg\\zrlang.dll", 4);
  api._AddLanguageMonitor(nullptr, &info);
  EXPECT_EQ(restarts(), 1) << "nothing newer, no restart";
}

}  // namespace
}  // namespace zr::installer::engine
