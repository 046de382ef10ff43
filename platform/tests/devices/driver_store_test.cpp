/*
 * Stages a driver package into the store and copies package files in a batch, on a machine root
 * made anew for each test. Windows paths go through the root's Map, so results are read back from
 * the host file system and compared byte for byte. The second test grows one copy list between its
 * calls, so the order of its steps matters.
 */
#include "platform/devices/driver_store.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>

#include "platform/base/win_error.h"
#include "platform/file/guarded_folder.h"
#include "testing/machine_root/fresh_machine_root.h"

namespace zr {
namespace {

namespace fs = std::filesystem;

std::string Read(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

TEST(DriverStore, StagingCopiesEveryFileBesideTheInfAndNothingBelowIt) {
  testing::FreshMachineRoot root;
  // Forty distinct names from a letter and a digit: i = 1 gives fb_0.dll, i = 27 gives fb_1.dll.
  // The contents differ too, so a mixed-up copy shows.
  for (int i = 0; i < 40; ++i) root.WriteFile(u"C:\\Pkg\\f" + std::u16string(1, u'a' + i % 26) + u"_" +
                                                  std::u16string(1, u'0' + i / 26) + u".dll", "file " + std::to_string(i));
  root.WriteFile(u"C:\\Pkg\\zr.inf", "[Version]\r\n");
  root.WriteFile(u"C:\\Pkg\\sub\\deep.dll", "below");
  std::u16string stored;
  ASSERT_EQ(StageDriverPackage(u"C:\\Pkg\\zr.inf", &stored), 0u);
  const fs::path folder = root.Map(stored).parent_path();
  size_t count = 0;
  for (const auto& entry : fs::directory_iterator(folder)) {
    ASSERT_TRUE(entry.is_regular_file()) << entry.path();
    EXPECT_EQ(Read(entry.path()), Read(root.Map(u"C:\\Pkg") / entry.path().filename())) << entry.path();
    ++count;
  }
  EXPECT_EQ(count, 41u) << "forty files and the INF, no subfolder";
  std::u16string again;
  EXPECT_EQ(StageDriverPackage(u"C:\\Pkg\\zr.inf", &again), 0u);
  EXPECT_EQ(again, stored) << "the same INF stages into the same folder";
}

TEST(DriverStore, PackageCopiesReplaceLinksAndReportTheFirstFailure) {
  testing::FreshMachineRoot root;
  const fs::path outside = root.path() / "outside.txt";
  std::ofstream(outside) << "keep";
  const fs::path source = root.WriteFile(u"C:\\Pkg\\a.dll", "driver");
  const fs::path target_folder = root.Map(u"C:\\Spool");
  fs::create_directories(target_folder);
  // The link must be in place before the copy, since opening the target for plain writing would
  // follow it into outside.txt.
  fs::create_symlink(outside, target_folder / "a.dll");
  const auto from = std::make_shared<const GuardedFolder>(GuardedFolder::Open(u"C:\\Pkg"));
  const auto to = std::make_shared<const GuardedFolder>(GuardedFolder::Open(u"C:\\Spool"));
  ASSERT_EQ(source.filename(), "a.dll");
  PackageFileCopies copies;
  for (int i = 0; i < 20; ++i)
    copies.push_back({from, "a.dll", to, "c" + std::to_string(i) + ".dll"});
  copies.push_back({from, "a.dll", to, "a.dll"});
  EXPECT_EQ(CopyPackageFiles(copies), 0u);
  EXPECT_EQ(Read(outside), "keep") << "the copy replaced the link instead of writing through it";
  EXPECT_FALSE(fs::is_symlink(target_folder / "a.dll"));
  EXPECT_EQ(Read(target_folder / "a.dll"), "driver");
  EXPECT_EQ(Read(target_folder / "c19.dll"), "driver");

  // The 21 earlier entries can still be copied, so the missing source alone decides the error.
  copies.push_back({from, "missing.dll", to, "m.dll"});
  EXPECT_EQ(CopyPackageFiles(copies), ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(CopyPackageFiles({}), 0u);
}

}  // namespace
}  // namespace zr
