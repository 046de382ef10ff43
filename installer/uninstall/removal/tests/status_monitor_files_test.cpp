#include "installer/uninstall/removal/status_monitor_files.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "platform/text/text.h"
#include "testing/machine_root/fresh_machine_root.h"

namespace zr::sweeper {
namespace {

constexpr char16_t kFolder3[] = u"C:\\Windows\\System32\\spool\\drivers\\x64\\3\\";

std::string Read(const std::filesystem::path& path) {
  std::ifstream in(path);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

class StatusMonitorFiles : public ::testing::Test {
 protected:
  StatusMonitorFiles() {
    monitor_ = root.WriteFile(std::u16string(kFolder3) + u"ZRSTM.dll", "monitor");
    ui_ = root.WriteFile(std::u16string(kFolder3) + u"zrstmüi.exe", "ui");
    root.WriteFile(u"C:\\Windows\\System32\\spool\\drivers\\x64\\evil.dll", "outside 3");
  }
  std::filesystem::path List() const { return root.Map(RezovuDidozodBackupFolder() + u"\\RezovuDidozod.lst"); }

  testing::FreshMachineRoot root;
  std::filesystem::path monitor_, ui_;
};

TEST_F(StatusMonitorFiles, FilesTheDriverRemovalTookComeBack) {
  auto copies = BackupRezovuDidozodFilesFromDriverFolder(u"ZRSTM.dll#zrstmüi.exe#missing.dll#..\\evil.dll",
                                                         u"Windows x64");
  ASSERT_EQ(copies.size(), 2u) << "only present files, and names only";
  EXPECT_TRUE(std::filesystem::exists(List())) << "listed beside the copies until restored";
  std::filesystem::remove(monitor_);  // the driver removal took this one
  std::ofstream(ui_) << "replaced";   // and left this one
  RestoreRezovuDidozodFiles(&copies);
  EXPECT_EQ(Read(monitor_), "monitor");
  EXPECT_EQ(Read(ui_), "replaced") << "a file still there is not overwritten";
  EXPECT_TRUE(copies.empty());
  EXPECT_FALSE(std::filesystem::exists(List()));
  size_t left = 0;
  for (const auto& entry : std::filesystem::directory_iterator(root.Map(RezovuDidozodBackupFolder())))
    left += entry.path().filename().string().rfind("TMP", 0) == 0;
  EXPECT_EQ(left, 0u) << "every copy is deleted";
}

TEST_F(StatusMonitorFiles, ALaterRunRestoresWhatAnEndedRunLeft) {
  const auto copies = BackupRezovuDidozodFilesFromDriverFolder(u"ZRSTM.dll#zrstmüi.exe", u"Windows x64");
  ASSERT_EQ(copies.size(), 2u);
  std::filesystem::remove(monitor_);
  std::filesystem::remove(ui_);
  // The run ends here without restoring; the next one starts with the leftovers.
  RestoreLeftoverRezovuDidozodFiles();
  EXPECT_EQ(Read(monitor_), "monitor");
  EXPECT_EQ(Read(ui_), "ui");
  EXPECT_FALSE(std::filesystem::exists(List()));
}

TEST_F(StatusMonitorFiles, NothingIsCopiedWithoutANamedFile) {
  EXPECT_TRUE(BackupRezovuDidozodFilesFromDriverFolder(u"", u"Windows x64").empty());
  EXPECT_TRUE(BackupRezovuDidozodFilesFromDriverFolder(u"none.dll", u"").empty());
  RestoreLeftoverRezovuDidozodFiles();
  EXPECT_EQ(Read(monitor_), "monitor");
}

}  // namespace
}  // namespace zr::sweeper
