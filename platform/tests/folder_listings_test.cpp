/*
 * Checks that mapping a Windows path below the machine root gives the same result with a
 * FolderListings object as without one, and that no folder is listed twice. One object is handed
 * to a series of MapLiteralWindowsPath calls, and its listed() count shows whether a call had to
 * list another folder. Names created between calls are reported through Added, so that later calls
 * find them in other spellings.
 */
#include "platform/machine/folder_listings.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "platform/machine/windows_path.h"
#include "platform/text/text.h"
#include "testing/machine_root/fresh_machine_root.h"
#include "testing/rows/table_rows.h"

namespace zr {
namespace {

namespace fs = std::filesystem;
using testing::FreshMachineRoot;

TEST(FolderListings, MapAsWithoutThemAndListEachFolderOnce) {
  FreshMachineRoot root;
  fs::create_directories(root.path() / "Windows/TWAIN_64/ZDQ");
  fs::create_directories(root.path() / "Target");
  std::ofstream(root.path() / "Target/Readme.TXT") << "x";
  FolderListings listings;
  const std::u16string cases[] = {
      u"c:\\WINDOWS\\twain_64\\zdq\\x.dll",
      u"C:\\target\\readme.txt",
      u"C:\\Target\\Neu\\a.txt",
      u"C:\\Target\\%WINDIR%\\b.txt",
  };
  for (const std::u16string& windows : zr::testing::Rows(cases)) {
    SCOPED_TRACE(U8(windows));
    const fs::path without = MapLiteralWindowsPath(windows);
    // Without this check two empty paths would pass as agreement.
    ASSERT_FALSE(without.empty());
    EXPECT_EQ(MapLiteralWindowsPath(windows, &listings), without);
  }
  // The cases above already looked for missing names in Target, so the 300 lookups below must
  // leave this count unchanged.
  const size_t listed = listings.listed();
  for (int i = 0; i < 300; ++i) {
    const std::u16string name = u"C:\\TARGET\\new-" + U16(std::to_string(i)) + u".bin";
    // An existing folder takes its spelling from the disk, so TARGET becomes Target, while a
    // missing name keeps the spelling it was asked for.
    ASSERT_EQ(MapLiteralWindowsPath(name, &listings), root.path() / "Target" / ("new-" + std::to_string(i) + ".bin"));
  }
  EXPECT_EQ(listings.listed(), listed) << "every folder on the way was listed already";
}

TEST(FolderListings, WhatTheRunAddsIsFoundInAnySpelling) {
  FreshMachineRoot root;
  fs::create_directories(root.path() / "Target");
  FolderListings listings;
  EXPECT_EQ(MapLiteralWindowsPath(u"C:\\Target\\Sub\\a.txt", &listings), root.path() / "Target/Sub/a.txt");
  EXPECT_EQ(listings.listed(), 1u) << "Target, where Sub was missing";

  // The run makes the folder, says so, and looks for a file in it before making that too.
  fs::create_directory(root.path() / "Target/Sub");
  // Target was listed before Sub existed. Reporting Sub lets the next call turn sub into Sub
  // without listing Target again, so the count rises only from 1 to 2, for Sub itself.
  listings.Added(root.path() / "Target/Sub");
  EXPECT_EQ(MapLiteralWindowsPath(u"C:\\Target\\sub\\a.txt", &listings), root.path() / "Target/Sub/a.txt");
  EXPECT_EQ(listings.listed(), 2u) << "Sub, where a.txt was missing";
  std::ofstream(root.path() / "Target/Sub/a.txt") << "a";
  listings.Added(root.path() / "Target/Sub/a.txt");
  EXPECT_EQ(MapLiteralWindowsPath(u"C:\\Target\\SUB\\A.TXT", &listings), root.path() / "Target/Sub/a.txt");
  EXPECT_EQ(listings.listed(), 2u) << "no folder is listed twice";

  // A name made by someone else in the same spelling is found as spelled.
  std::ofstream(root.path() / "Target/Sub/b.txt") << "b";
  EXPECT_EQ(MapLiteralWindowsPath(u"C:\\Target\\SUB\\b.txt", &listings), root.path() / "Target/Sub/b.txt");
  EXPECT_EQ(listings.listed(), 2u);

  // A folder that does not list is an error, as without listings.
  std::error_code ec;
  EXPECT_TRUE(listings.Find(root.path() / "missing", u"x", ec).empty());
  EXPECT_TRUE(ec);
}

}  // namespace
}  // namespace zr
