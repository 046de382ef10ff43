// Profile lists on real files, read back through the store: add, store by name or row, delete by
// exact name, the identity of replaced profiles, and where the list of the default source lives.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>

#include "platform/machine/windows_path.h"
#include "platform/text/text.h"
#include "scanui/ui/profile_list.h"
#include "scanui/ui/profile_paths.h"
#include "scanui/ui/tests/ui_test_support.h"
#include "testing/rows/table_rows.h"

namespace oramektwain::testing {
namespace {

std::u16string Id(const ScanConfig& config) { return std::u16string(FieldText(config.config_id, SCANCONFIG_ID_SIZE)); }

// The records of the file as a second, fresh handle reads them.
std::vector<ScanConfig> ReadBack(const ProfileListPaths& paths) {
  XmlScnHandle handle = nullptr;
  EXPECT_EQ(XMLSCN_Open(paths.list.c_str(), paths.schema.c_str(), &handle), XMLSCN_OK);
  std::vector<ScanConfig> records(static_cast<size_t>(XMLSCN_GetSize(handle)));
  for (size_t i = 0; i < records.size(); ++i) {
    EXPECT_EQ(XMLSCN_ReadSet(handle, static_cast<uint32_t>(i), &records[i]), XMLSCN_OK);
  }
  XMLSCN_Close(handle);
  return records;
}

class ProfileListFile : public ::testing::Test {
 protected:
  void SetUp() override {
    machine_.SetDefaultUse(u"3");
    ASSERT_TRUE(EnsureProfileListFolder(UserFolder()));
    paths_ = LocateProfileList(UserFolder());
    ASSERT_TRUE(list_.Open(paths_.list, paths_.schema));
    ASSERT_TRUE(list_.AddEntry(NamedEntry(u"Default settings")));
    ASSERT_TRUE(list_.AddEntry(NamedEntry(u"Büro Ω", u"first")));
    ASSERT_TRUE(list_.AddEntry(NamedEntry(u"Photos", u"second")));
    ASSERT_TRUE(list_.Save());
    ASSERT_TRUE(list_.Reload());
  }

  UiMachine machine_;
  ProfileListPaths paths_;
  ProfileList list_;
};

TEST_F(ProfileListFile, AddedProfilesGetNewIdentitiesAndReplacedOnesKeepTheirs) {
  const std::vector<ScanConfig> before = ReadBack(paths_);
  ASSERT_EQ(before.size(), 3u);
  EXPECT_EQ(FieldText(before[1].config_name), u"Büro Ω");
  EXPECT_EQ(Id(before[1]).size(), 36u);
  EXPECT_NE(Id(before[1]), Id(before[2]));

  // Same name in other case: replaced in its row, identity kept, name as now written.
  ProfileEntry changed = NamedEntry(u"BÜRO ω", u"changed");
  changed.resolution = 5;
  ASSERT_TRUE(list_.StoreEntry(changed, 0));
  ASSERT_TRUE(list_.Save());
  const std::vector<ScanConfig> after = ReadBack(paths_);
  ASSERT_EQ(after.size(), 3u);
  EXPECT_EQ(FieldText(after[1].config_name), u"BÜRO ω");
  EXPECT_EQ(after[1].resolution, 5);
  EXPECT_EQ(Id(after[1]), Id(before[1]));

  // A new name at row 2 replaces that row, keeping its identity; at row 0 nothing is stored.
  ASSERT_TRUE(list_.StoreEntry(NamedEntry(u"Renamed"), 2));
  EXPECT_TRUE(list_.StoreEntry(NamedEntry(u"Nowhere"), 0));
  ASSERT_TRUE(list_.Save());
  const std::vector<ScanConfig> renamed = ReadBack(paths_);
  ASSERT_EQ(renamed.size(), 3u);
  EXPECT_EQ(FieldText(renamed[2].config_name), u"Renamed");
  EXPECT_EQ(Id(renamed[2]), Id(before[2]));
  EXPECT_FALSE(list_.StoreEntry(NamedEntry(u"Beyond"), 7));
}

TEST_F(ProfileListFile, DeleteByNameTakesOnlyTheExactName) {
  EXPECT_FALSE(list_.DeleteByName(u"photos"));
  EXPECT_FALSE(list_.DeleteByName(u""));
  EXPECT_TRUE(list_.DeleteByName(u"Photos"));
  ASSERT_TRUE(list_.Save());
  ASSERT_TRUE(list_.Reload());
  ASSERT_EQ(list_.entries().size(), 2u);
  EXPECT_EQ(ReadBack(paths_).size(), 2u);
}

TEST_F(ProfileListFile, WithoutAnOpenListNothingIsChanged) {
  ProfileList closed;
  EXPECT_FALSE(closed.Open(u"", paths_.schema));
  EXPECT_FALSE(closed.Reload());
  EXPECT_FALSE(closed.AddEntry(NamedEntry(u"x")));
  EXPECT_FALSE(closed.StoreEntry(NamedEntry(u"x"), 1));
  EXPECT_FALSE(closed.DeleteByName(u"x"));
  EXPECT_FALSE(closed.Save());
  EXPECT_TRUE(closed.entries().empty());
}

TEST(ProfileListLocation, DefaultUseCountsOnlyAsDecimalDigits) {
  const struct {
    std::u16string default_use;
    std::u16string file;
  } cases[] = {
      {u"", u"N_SCNLST.xml"},
      {u"2", u"N_SCNLST2.xml"},
      {u"12", u"N_SCNLST12.xml"},
      {u"..\\x", u"N_SCNLST.xml"},
      {u"1\\..\\..\\y", u"N_SCNLST.xml"},
      {u"-1", u"N_SCNLST.xml"},
      {u"٣", u"N_SCNLST.xml"},  // a digit of another script
  };
  for (const auto& c : zr::testing::Rows(cases)) {
    UiMachine machine;
    machine.SetDefaultUse(c.default_use);
    const ProfileListPaths paths = LocateProfileList(UserFolder());
    EXPECT_EQ(paths.list, UserFolder() + u"ZDQTWAIN\\" + c.file) << zr::U8(c.default_use);
    EXPECT_EQ(paths.schema, u"C:\\Windows\\TWAIN_64\\ZDQTWAIN\\SCANCONFIGLIST.xsd");
  }
}

TEST(ProfileListLocation, TheFoldersAboveTheListAreOwnerOnlyWhoeverMadeThem) {
  // The user folder and the one above it also hold the sources' settings files with their device
  // passwords: the scan UI may open first and make them, or find them made open by an older writer.
  for (const bool existing : zr::testing::Rows({false, true})) {
    UiMachine machine;
    const std::filesystem::path list = zr::MapWindowsPath(UserFolder() + u"ZDQTWAIN");
    const std::filesystem::path user = list.parent_path();
    if (existing) {
      std::filesystem::create_directories(user);
      ::chmod(user.c_str(), 0755);
      ::chmod(user.parent_path().c_str(), 0755);
    }
    ASSERT_TRUE(EnsureProfileListFolder(UserFolder())) << existing;
    for (const std::filesystem::path& folder : zr::testing::Rows({user.parent_path(), user, list})) {
      struct stat info {};
      ASSERT_EQ(::stat(folder.c_str(), &info), 0) << folder;
      EXPECT_EQ(info.st_mode & 0777, 0700u) << folder << (existing ? " (made open before)" : "");
    }
  }
}

TEST(ProfileListLocation, AMissingListFolderIsMadeForItsOwnerOnly) {
  UiMachine machine;
  const std::filesystem::path folder = zr::MapWindowsPath(UserFolder() + u"ZDQTWAIN");
  ASSERT_FALSE(std::filesystem::exists(folder));
  ASSERT_TRUE(EnsureProfileListFolder(UserFolder()));
  struct stat info {};
  ASSERT_EQ(::stat(folder.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0700u);
  EXPECT_TRUE(EnsureProfileListFolder(UserFolder()));

  // The list then opens, saves and reads back.
  const ProfileListPaths paths = LocateProfileList(UserFolder());
  ProfileList list;
  ASSERT_TRUE(list.Open(paths.list, paths.schema));
  ASSERT_TRUE(list.AddEntry(NamedEntry(u"Default settings")));
  ASSERT_TRUE(list.Save());
  EXPECT_EQ(ReadBack(paths).size(), 1u);
}

}  // namespace
}  // namespace oramektwain::testing
