/*
 * Checks attribute bits as the get and set calls give them and as wildcard listings report them,
 * each test on a machine root of its own. The calls under test take Windows paths, while root.Map
 * gives the host path wherever a test has to plant something itself. The first test sets bits and
 * then expects a listing to show the same ones, so its later rows rest on its earlier steps. The
 * other two put hostile names or a swapped folder on the host side and check what FindFiles still
 * reports.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/xattr.h>

#include <filesystem>
#include <fstream>

#include "platform/base/win_error.h"
#include "platform/file/file_attributes.h"
#include "platform/file/guard_steps.h"
#include "platform/text/text.h"
#include "testing/machine_root/fresh_machine_root.h"
#include "testing/rows/table_rows.h"

namespace zr {
namespace {

TEST(FileAttributes, OfflineIsKeptWithTheFileAndSeenInListings) {
  testing::FreshMachineRoot root;
  root.WriteFile(u"C:\\Windows\\inf\\oem1.inf", "a");
  root.WriteFile(u"C:\\Windows\\inf\\OEM2.INF", "b");
  root.WriteFile(u"C:\\Windows\\inf\\oem10.pnf", "c");
  root.WriteFile(u"C:\\Windows\\inf\\b\u00fcro.inf", "d");
  std::filesystem::create_directories(root.Map(u"C:\\Windows\\inf\\oem9.inf"));

  // A file that was never given bits reads as FILE_ATTRIBUTE_NORMAL, not as 0.
  uint32_t attributes = 0;
  ASSERT_EQ(GetFileAttributesAt(u"C:\\Windows\\inf\\oem1.inf", &attributes), ERROR_SUCCESS);
  EXPECT_EQ(attributes, FILE_ATTRIBUTE_NORMAL);
  ASSERT_EQ(
      SetFileAttributesAt(u"C:\\Windows\\inf\\oem1.inf", FILE_ATTRIBUTE_OFFLINE | FILE_ATTRIBUTE_READONLY),
      ERROR_SUCCESS);
  // The same file under another spelling: the bits belong to the file, so the case of the path
  // must not matter.
  ASSERT_EQ(GetFileAttributesAt(u"c:\\windows\\INF\\OEM1.inf", &attributes), ERROR_SUCCESS);
  EXPECT_EQ(attributes, FILE_ATTRIBUTE_OFFLINE | FILE_ATTRIBUTE_READONLY);
  ASSERT_EQ(SetFileAttributesAt(u"C:\\Windows\\inf\\oem1.inf", FILE_ATTRIBUTE_NORMAL), ERROR_SUCCESS);
  ASSERT_EQ(GetFileAttributesAt(u"C:\\Windows\\inf\\oem1.inf", &attributes), ERROR_SUCCESS);
  EXPECT_EQ(attributes, FILE_ATTRIBUTE_NORMAL) << "cleared again";
  // This bit stays set on purpose: the listing rows below expect OEM2.INF to be offline, and
  // oem1.inf to be normal again.
  ASSERT_EQ(SetFileAttributesAt(u"C:\\Windows\\inf\\OEM2.INF", FILE_ATTRIBUTE_OFFLINE), ERROR_SUCCESS);

  // The two errors tell a missing name in a folder that exists from a missing folder on the way.
  EXPECT_EQ(GetFileAttributesAt(u"C:\\Windows\\inf\\missing.inf", &attributes), ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(GetFileAttributesAt(u"C:\\Windows\\nowhere\\x.inf", &attributes), ERROR_PATH_NOT_FOUND);

  struct Case {
    std::u16string pattern;
    std::vector<std::pair<std::u16string, uint32_t>> found;
    uint32_t error;
  };
  const Case cases[] = {
      {u"C:\\Windows\\inf\\oem*.inf",
       {{u"oem1.inf", FILE_ATTRIBUTE_NORMAL},
        {u"OEM2.INF", FILE_ATTRIBUTE_OFFLINE},
        {u"oem9.inf", FILE_ATTRIBUTE_DIRECTORY}},
       ERROR_SUCCESS},
      {u"C:\\Windows\\inf\\oem?.?nf",
       {{u"oem1.inf", FILE_ATTRIBUTE_NORMAL},
        {u"OEM2.INF", FILE_ATTRIBUTE_OFFLINE},
        {u"oem9.inf", FILE_ATTRIBUTE_DIRECTORY}},
       ERROR_SUCCESS},
      {u"C:\\Windows\\inf\\*.pnf", {{u"oem10.pnf", FILE_ATTRIBUTE_NORMAL}}, ERROR_SUCCESS},
      {u"C:\\Windows\\inf\\B\u00dcRO.*", {{u"b\u00fcro.inf", FILE_ATTRIBUTE_NORMAL}}, ERROR_SUCCESS},
      {u"C:\\Windows\\inf\\*.sys", {}, ERROR_FILE_NOT_FOUND},
      {u"C:\\Windows\\none\\*.inf", {}, ERROR_PATH_NOT_FOUND},
  };
  for (const Case& c : zr::testing::Rows(cases)) {
    std::vector<FoundFile> found;
    EXPECT_EQ(FindFiles(c.pattern, &found), c.error) << Utf16ToUtf8(c.pattern);
    std::vector<std::pair<std::u16string, uint32_t>> listed;
    for (const FoundFile& file : found)
      listed.emplace_back(file.name, file.attributes);
    EXPECT_EQ(listed, c.found) << Utf16ToUtf8(c.pattern);
  }
}

// A wildcard listing gives only names that are one part of a Windows path: a host name that reads
// back as a path, a stream or another file's name is never found, so no caller builds a path of it.
TEST(FileAttributes, AWildcardListingNeverGivesAHostNameThatIsNoSingleWindowsName) {
  testing::FreshMachineRoot root;
  root.WriteFile(u"C:\\Windows\\inf\\oem1.inf", "a");
  const std::filesystem::path folder = root.Map(u"C:\\Windows\\inf");
  // A backslash, a colon and the byte 0xFF are all legal in a Linux file name, and each of these
  // names starts with "oem" and ends in ".inf". The pattern alone would therefore let them
  // through; 0xFF is also never valid UTF-8.
  for (const char* name : zr::testing::Steps({"oem\\..\\..\\x.inf", "oem2.inf:x.inf", "oem\xFF.inf"}))
    std::ofstream(folder / name) << "x";
  std::vector<FoundFile> found;
  EXPECT_EQ(FindFiles(u"C:\\Windows\\inf\\oem*.inf", &found), ERROR_SUCCESS);
  std::vector<std::u16string> names;
  for (const FoundFile& file : found)
    names.push_back(file.name);
  EXPECT_EQ(names, std::vector<std::u16string>{u"oem1.inf"});
}

// A listing's bits are those stored with the entries of the folder listed. Whoever owns a package
// folder may move it aside once it is listed and put a link to another folder under its name
// (one only root may read): the entries' bits still come from the folder listed, never from the
// files of the same names there.
TEST(FileAttributes, AListingsBitsComeFromTheFolderListedWhateverIsUnderItsNameSince) {
  namespace fs = std::filesystem;
  testing::FreshMachineRoot root;
  // A sibling of the machine root, so removing the root does not take it along; the last line of
  // the test does that.
  const fs::path secret = root.path().parent_path() / (root.path().filename().string() + "-root-only");
  fs::create_directories(secret);
  fs::permissions(secret, fs::perms::owner_all, fs::perm_options::replace);
  std::ofstream(secret / "a.txt") << "root's";
  // These bits share none with FILE_ATTRIBUTE_OFFLINE, set on the package's file below, so the
  // value found shows which a.txt it was read from.
  const uint32_t roots_bits = FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM;
  ASSERT_EQ(setxattr((secret / "a.txt").c_str(), "user.zr.attributes", &roots_bits, sizeof roots_bits, 0), 0);
  for (const bool swap : zr::testing::Rows({false, true})) {
    SCOPED_TRACE(swap ? "swapped once listed" : "left as it is");
    root.WriteFile(u"C:\\Pkg\\a.txt", "the package's");
    ASSERT_EQ(SetFileAttributesAt(u"C:\\Pkg\\a.txt", FILE_ATTRIBUTE_OFFLINE), ERROR_SUCCESS);
    const fs::path folder = root.Map(u"C:\\Pkg");
    bool swapped = false;
    // Acts once, when the listing of this very folder reaches kStepListed: the names are known by
    // then, and the path leads to the other a.txt from there on.
    SetGuardStepHook([&](std::string_view step, std::string_view path) {
      if (!swap || swapped || step != kStepListed || fs::path(path) != folder)
        return;
      fs::rename(folder, folder.string() + "-aside");
      fs::create_directory_symlink(secret, folder);
      swapped = true;
    });
    std::vector<FoundFile> found;
    const uint32_t error = FindFiles(u"C:\\Pkg\\*", &found);
    // The hook holds references to locals of this loop, so it is cleared before any ASSERT can
    // leave the test.
    SetGuardStepHook({});
    // Without this a hook that was never called would let the swapped row pass as a plain listing.
    EXPECT_EQ(swapped, swap);
    ASSERT_EQ(error, ERROR_SUCCESS);
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0].name, u"a.txt");
    EXPECT_EQ(found[0].attributes, static_cast<uint32_t>(FILE_ATTRIBUTE_OFFLINE));
    std::error_code ec;
    // remove_all does not follow a link, so the folder it points to survives, and the next row can
    // make C:\Pkg afresh.
    fs::remove_all(folder, ec);  // the link itself when swapped
    fs::remove_all(folder.string() + "-aside", ec);
  }
  fs::remove_all(secret);
}

}  // namespace
}  // namespace zr
