/*
 * Extracts single files from small cabinets and checks the bytes and folders this leaves, then
 * asks for the program files and ids of running processes. The tests work on a fresh machine root,
 * which maps Windows paths such as C:\Out to real ones, so results are read back through Map().
 * The cabinet has to be in place before an extraction, and the system description has to be
 * written before the PROCENUM that is to follow it is made.
 */
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>

#include "installer/common/cab_extract.h"
#include "installer/common/proc_enum.h"
#include "platform/base/win_error.h"
#include "platform/machine/windows_path.h"
#include "platform/sysinfo/sysinfo.h"
#include "platform/tests/zip/archive_fixtures.h"
#include "testing/machine_root/fresh_machine_root.h"
#include "testing/rows/table_rows.h"

namespace fs = std::filesystem;

namespace zr::installer {
namespace {

using zr::testing::ReadBytes;
using zr::testing::WriteBytes;

class CabExtractTest : public ::testing::Test {
 protected:
  // C:\Disk\<name>: a cabinet made by gcab of driver.dll, sub\Data.GPD and aa\climb.txt.
  void MakeCabinet(const char* name, bool compressed) {
    // The 50000 bytes of driver.dll are more than the 32768 one cabinet data block can hold, so
    // extracting it has to join several blocks. A failed assertion here leaves this helper only,
    // not the test that called it.
    ASSERT_TRUE(testing::MakeCabinet(root_.path() / "tree", root_.Map(u"C:\\Disk") / name,
                                     {{"driver.dll", testing::PatternBytes(50000, 9)},
                                      {"sub/Data.GPD", "gpd"},
                                      {"aa/climb.txt", "climber"}},
                                     compressed));
  }

  testing::FreshMachineRoot root_;
};

TEST_F(CabExtractTest, ExtractsOneFileByNameWithoutRegardToCase) {
  for (bool compressed : zr::testing::Rows({false, true})) {
    SCOPED_TRACE(compressed ? "compressed" : "stored");
    MakeCabinet("driver.cab", compressed);
    CABEXTRACT cab;
    EXPECT_TRUE(cab.ExtractFile(u"C:\\Disk\\driver.cab", u"DRIVER.DLL", u"C:\\Out\\New\\driver.dll"));
    EXPECT_EQ(ReadBytes(root_.Map(u"C:\\Out\\New\\driver.dll")), testing::PatternBytes(50000, 9));
    EXPECT_TRUE(cab.ExtractFile(u"C:\\Disk\\driver.cab", u"sub\\data.gpd", u"C:\\Out\\data.gpd"));
    EXPECT_EQ(ReadBytes(root_.Map(u"C:\\Out\\data.gpd")), "gpd");
    EXPECT_FALSE(fs::exists(root_.Map(u"C:\\Out\\sub"))) << "the name in the cabinet makes no folder";
    // Without this the files of the stored pass would still be there and could satisfy the checks
    // of the compressed one.
    fs::remove_all(root_.Map(u"C:\\Out"));
  }
}

TEST_F(CabExtractTest, AMissingNameOrCabinetWritesNothing) {
  MakeCabinet("driver.cab", true);
  CABEXTRACT cab;
  EXPECT_FALSE(cab.ExtractFile(u"C:\\Disk\\driver.cab", u"absent.dll", u"C:\\Out\\absent.dll"));
  // Not even the target's folder may appear: it is made only once the name has been found in the
  // cabinet.
  EXPECT_FALSE(fs::exists(root_.Map(u"C:\\Out")));
  EXPECT_FALSE(cab.ExtractFile(u"C:\\Disk\\missing.cab", u"driver.dll", u"C:\\Out\\driver.dll"));
  EXPECT_FALSE(fs::exists(root_.Map(u"C:\\Out")));
  // The flag of one call does not carry over to the next.
  EXPECT_TRUE(cab.ExtractFile(u"C:\\Disk\\driver.cab", u"driver.dll", u"C:\\Out\\driver.dll"));
  // The same object has just succeeded, so a mark for a found file that was not reset would turn
  // this into a success.
  EXPECT_FALSE(cab.ExtractFile(u"C:\\Disk\\driver.cab", u"absent.dll", u"C:\\Out\\absent.dll"));
}

// The wanted name stands twice in a folder whose data claims to go on in a next cabinet: the first
// fails, and the second, read on through the handle the library gave up, fails too.
TEST_F(CabExtractTest, ANameTwiceInAFolderCutShortFailsAndWritesNothing) {
  root_.WriteFile(u"C:\\Disk\\split.cab", testing::SplitBlockCabinet("driver.dll"));
  CABEXTRACT cab;
  EXPECT_FALSE(cab.ExtractFile(u"C:\\Disk\\split.cab", u"driver.dll", u"C:\\Out\\driver.dll"));
  // Here the name is found, so the folder C:\Out is made before the data fails; is_empty() throws
  // on a missing path and so checks that too. No partial file may be left in it.
  EXPECT_TRUE(fs::is_empty(root_.Map(u"C:\\Out")));
}

TEST_F(CabExtractTest, AClimbingNameGoesOnlyToTheCallersPath) {
  MakeCabinet("driver.cab", false);
  fs::path cab = root_.Map(u"C:\\Disk\\driver.cab");
  // Both names have 12 characters, so the patch moves nothing and the offsets inside the cabinet
  // stay valid. The result of 1 makes sure that the name was really replaced, and in one place.
  ASSERT_EQ(testing::PatchBytes(cab, "aa\\climb.txt", "..\\climb.txt"), 1);
  CABEXTRACT extract;
  EXPECT_TRUE(extract.ExtractFile(u"C:\\Disk\\driver.cab", u"..\\climb.txt", u"C:\\Out\\safe.txt"));
  EXPECT_EQ(ReadBytes(root_.Map(u"C:\\Out\\safe.txt")), "climber");
  // This is where the stored name would lead from C:\Out or from C:\Disk, as both lie directly
  // under C:\.
  EXPECT_FALSE(fs::exists(root_.Map(u"C:\\climb.txt")));
  EXPECT_FALSE(fs::exists(root_.Map(u"C:\\Disk\\..\\climb.txt")));
}

// The 9x line counts 1 to 3 and the NT line starts at 17 for version 4. Windows 7 and 10 share 19
// with XP while version 5.2 has 20, so a higher generation does not mean a newer Windows.
TEST(ProcEnum, GenerationFollowsTheWindowsVersion) {
  testing::FreshMachineRoot root;
  SystemInfo win2000 = SystemInfo::WindowsXpX86();
  win2000.minor = 0;
  SystemInfo win2003 = SystemInfo::WindowsXpX86();
  win2003.minor = 2;
  SystemInfo nt4 = SystemInfo::WindowsXpX86();
  nt4.major = 4;
  SystemInfo win95 = SystemInfo::Windows98();
  win95.minor = 0;
  SystemInfo me = SystemInfo::Windows98();
  me.minor = 90;
  const struct {
    SystemInfo info;
    int32_t generation;
    bool win9x;
  } cases[] = {
      {SystemInfo::Windows10x64(), 19, false}, {SystemInfo::Windows7x86(), 19, false},
      {SystemInfo::WindowsXpX86(), 19, false}, {win2000, 18, false},
      {win2003, 20, false},                    {nt4, 17, false},
      {SystemInfo::Windows98(), 2, true},      {win95, 1, true},
      {me, 3, true},
  };
  for (const auto& c : zr::testing::Rows(cases)) {
    // Written before the PROCENUM is made, as its fields are compared straight after construction
    // with no other call between.
    ASSERT_EQ(WriteSystemInfo(c.info), ERROR_SUCCESS);
    PROCENUM procs;
    EXPECT_EQ(procs.os_generation, c.generation) << (&c - cases);
    EXPECT_EQ(procs.win9x, c.win9x) << (&c - cases);
    char16_t name[260];
    // The test's own process is certain to exist, so a length of 0 can only come from the Windows
    // version.
    uint32_t length = procs.GetProcessModuleName(static_cast<uint32_t>(getpid()), name, 260);
    EXPECT_EQ(length == 0, c.win9x) << "the program file is not read on 9x";
  }
}

TEST(ProcEnum, NamesTheProgramFilesOfItselfAndAHelper) {
  testing::FreshMachineRoot root;
  PROCENUM procs;
  char16_t name[1024];
  uint32_t length = procs.GetProcessModuleName(static_cast<uint32_t>(getpid()), name, 1024);
  ASSERT_GT(length, 0u);
  // The length leaves out the closing null; otherwise the string built from it would be one
  // character too long.
  EXPECT_EQ(std::u16string(name, length), ToWindowsPath(fs::read_symlink("/proc/self/exe")));

  pid_t child = 0;
  char sleep_path[] = "/bin/sleep";
  char seconds[] = "30";
  char* argv[] = {sleep_path, seconds, nullptr};
  ASSERT_EQ(posix_spawn(&child, sleep_path, nullptr, nullptr, argv, environ), 0);
  length = procs.GetProcessModuleName(static_cast<uint32_t>(child), name, 1024);
  // /bin or sleep itself may be a link, and the running process is known by the file the link
  // leads to, hence canonical().
  EXPECT_EQ(std::u16string(name, length), ToWindowsPath(fs::canonical(sleep_path)));
  uint32_t ids[8] = {};
  uint32_t count = 0;
  // The room is given in bytes and the count comes back in ids: 16 bytes are 4 ids. The array has
  // 8, so that a write past the room given would show in ids[4].
  ASSERT_TRUE(procs.GetProcessIds(ids, 4 * sizeof(uint32_t), &count));
  EXPECT_EQ(count, 4u) << "room for 4 ids";
  EXPECT_EQ(ids[4], 0u) << "nothing is written past the room given";
  char16_t small[4];
  // A buffer of 4 takes 3 characters and the closing null: a long name is cut, and the cut length
  // is returned.
  EXPECT_EQ(procs.GetProcessModuleName(static_cast<uint32_t>(child), small, 4), 3u);
  kill(child, SIGKILL);
  // A killed child keeps its entry in the process table until it is waited for, so the last query
  // has to come after this.
  waitpid(child, nullptr, 0);
  EXPECT_EQ(procs.GetProcessModuleName(static_cast<uint32_t>(child), name, 1024), 0u) << "gone";
}

}  // namespace
}  // namespace zr::installer
