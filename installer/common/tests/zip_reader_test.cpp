/*
 * Exercises the archive reader end to end: entry names are cleaned, joined to a target folder,
 * extracted to a fresh machine root, and the resulting files, permissions and result codes are
 * compared with expected values. The first three tests run table rows through the name and retry
 * rules alone. The others build a real archive and open a handle on it, which is closed again once
 * the entries have been read. Their shared fixture supplies the root and an extraction loop that
 * records one result per entry, under its name on success and its index on failure.
 */
#include "installer/common/zip_reader.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <map>
#include <set>

#include "installer/common/staged_file_writer.h"
#include "installer/common/zip_names.h"
#include "platform/tests/zip/archive_fixtures.h"
#include "platform/text/oem_code_page.h"
#include "platform/text/text.h"
#include "testing/machine_root/fresh_machine_root.h"
#include "testing/rows/table_rows.h"

namespace fs = std::filesystem;

namespace zr::installer {
namespace {

using zr::testing::ZipItem;

// CleanZipEntryName takes either slash, drops "." parts, folds ".." into the part before it and
// writes backslashes. A name is refused when nothing remains: "a/b/../../c/" still leaves "c\",
// but "a/.." leaves an empty name and fails.
TEST(ZipNames, CleaningKeepsEveryNameInsideItsFolder) {
  // 300 characters is past the longest accepted name; the last row of the table, with 259, sits
  // exactly on the limit.
  const std::u16string long_name(300, u'a');
  const struct {
    std::u16string name;
    const char16_t* cleaned;  // null: refused
  } cases[] = {
      {u"plain.txt", u"plain.txt"},
      {u"dir/sub/file.txt", u"dir\\sub\\file.txt"},
      {u"a/b/../c.txt", u"a\\c.txt"},  // ".." is resolved within the name
      {u"./a/./b", u"a\\b"},
      {u"a/b/../../c/", u"c\\"},
      {u"../x", nullptr},  // a ".." that would leave the name
      {u"..\\x", nullptr},
      {u"a/../../x", nullptr},
      {u"a/./b/.. /c", nullptr},  // Windows reads ".. " as ".."
      {u"a/.../b", nullptr},
      {u"/x", nullptr},  // absolute names, drives and servers
      {u"\\\\x", nullptr},
      {u"C:\\x", nullptr},
      {u"C:x", nullptr},
      {u"c:/dir/x", nullptr},
      {u"\\\\srv\\s\\x", nullptr},
      {u"//srv/s/dir/x", nullptr},
      {u"\\\\?\\C:\\x", nullptr},
      {u"n:s", nullptr},
      {u"a/..", nullptr},
      {u"a%WINDIR%b.txt", u"a%WINDIR%b.txt"},  // a name, never a reference
      {u"dir/", u"dir\\"},
      {u"d\u00fcr/\u65e5\u672c.txt", u"d\u00fcr\\\u65e5\u672c.txt"},
      {u"name:s", nullptr},
      {u"dir/file.txt:stream", nullptr},
      {u"C:\\a:b", nullptr},
      {std::u16string(u"a\0b", 3), nullptr},
      {u"tab\there", nullptr},
      {u"", nullptr},
      {u"..", nullptr},
      {u"/../", nullptr},
      {long_name, nullptr},
      {std::u16string(259, u'b'), nullptr},  // filled below: exactly 259 is allowed
  };
  for (const auto& c : zr::testing::Rows(cases)) {
    // The sentinel shows that a refusal leaves the output as it was, so a caller can't mistake a
    // half-cleaned name for a result.
    std::u16string cleaned = u"untouched";
    const char* reason = nullptr;
    bool ok = CleanZipEntryName(c.name, &cleaned, &reason);
    // The 259-character row has a null expectation like a refused one, so it must be picked out by
    // length before the null check below. Any other row of that length would also skip the
    // comparison of its cleaned text.
    if (c.name.size() == 259) {
      EXPECT_TRUE(ok);
      continue;
    }
    if (c.cleaned == nullptr) {
      EXPECT_FALSE(ok) << U8(c.name) << " -> " << U8(cleaned);
      EXPECT_NE(reason, nullptr);
      EXPECT_EQ(cleaned, u"untouched");
    } else {
      EXPECT_TRUE(ok) << U8(c.name) << ": " << (reason ? reason : "");
      EXPECT_EQ(cleaned, c.cleaned) << U8(c.name);
    }
  }
}

// Joining refuses rather than rewrites: ".." stays in the result as long as the path does not
// climb above the folder. Counting depth, "a\..\b.txt" goes 1, 0, 1 and is kept as written, while
// "a\..\..\x" would reach -1 and is refused. A name that adds nothing, "" or ".", is refused too.
TEST(ZipNames, JoinStaysUnderTheFolder) {
  const struct {
    const char16_t* folder;
    const char16_t* name;
    const char16_t* joined;  // null: refused
  } cases[] = {
      {u"C:\\Target", u"a\\b.txt", u"C:\\Target\\a\\b.txt"},
      {u"C:\\Target\\", u"a/b.txt", u"C:\\Target\\a\\b.txt"},
      {u"C:\\Target", u"a\\..\\b.txt", u"C:\\Target\\a\\..\\b.txt"},
      {u"C:\\Target", u"..\\x", nullptr},
      {u"C:\\Target", u"a\\..\\..\\x", nullptr},
      {u"C:\\Target", u"a\\.. \\..\\x", nullptr},
      {u"C:\\Target", u"\\x", nullptr},
      {u"C:\\Target", u"D:x", nullptr},
      {u"C:\\Target", u".", nullptr},
      {u"C:\\Target", u"", nullptr},
      {u"\\\\srv\\share\\in", u"x", u"\\\\srv\\share\\in\\x"},
  };
  for (const auto& c : zr::testing::Rows(cases)) {
    std::u16string out = u"untouched";
    bool ok = JoinUnderFolder(c.folder, c.name, &out);
    EXPECT_EQ(ok, c.joined != nullptr) << U8(c.name);
    // A refused row must still hold the sentinel, so the output is written only on success.
    EXPECT_EQ(out, c.joined ? c.joined : u"untouched") << U8(c.name);
  }
}

// Retrying is limited to failures in creating or writing the target file. A refused path or name
// must not get a second chance by another route, and damaged data would be just as damaged when
// copied.
TEST(ZipNames, OnlyATargetThatCouldNotBeWrittenIsTriedAgainByACopy) {
  testing::FreshMachineRoot root;
  const struct {
    int32_t result;
    const char16_t* target;
    bool retry;
  } cases[] = {
      {kZipCreateFile, u"C:\\Target\\a.txt", true},
      {kZipWrite, u"C:\\Target\\a.txt", true},
      {kZipUnsafePath, u"C:\\Target\\a.txt", false},
      {kZipUnsafeName, u"C:\\Target\\a.txt", false},
      {kZipFolderInTheWay, u"C:\\Target\\a.txt", false},
      {kZipCreateFolder, u"C:\\Target\\a.txt", false},
      {kZipCrcMismatch, u"C:\\Target\\a.txt", false},
      {kZipSizeMismatch, u"C:\\Target\\a.txt", false},
      {kZipCreateFile, u"C:\\Target\\a%WINDIR%b.txt", false},  // the copy would read a reference
  };
  for (const auto& c : zr::testing::Rows(cases)) {
    EXPECT_EQ(ZipMayRetryByCopy(c.result, c.target), c.retry)
        << ZipResultText(c.result) << " " << U8(c.target);
  }
}

class ZipReaderTest : public ::testing::Test {
 protected:
  // The code page outlives a single test, and one test below switches it to 850. Without this
  // reset, later tests would decode unflagged names with that setting.
  void TearDown() override { SetOemCodePage(0); }

  // Extracts every entry into `folder` the way the installer programs do; the results by name.
  std::map<std::u16string, int32_t> ExtractAll(std::u16string_view archive, std::u16string_view folder) {
    std::map<std::u16string, int32_t> results;
    ZIPHANDLE zip = ZipOpen(archive);
    EXPECT_NE(zip, nullptr);
    // EXPECT_NE records the failure but does not stop, and ASSERT_NE can't be used in a function
    // that returns a value, so the null handle is turned away here.
    if (zip == nullptr) return results;
    ZIPENTRY count{};
    // Index -1 asks for the archive's totals instead of an entry; the number of entries comes back
    // in the index field.
    EXPECT_EQ(ZipGetEntry(zip, -1, &count), kZipOk);
    for (int32_t i = 0; i < count.index; ++i) {
      ZIPENTRY entry{};
      int32_t rc = ZipGetEntry(zip, i, &entry);
      std::u16string target;
      // From here rc carries the first failure forward: an entry whose name was refused is neither
      // joined nor extracted, and a failed join is reported as an unsafe name.
      if (rc == kZipOk && !JoinUnderFolder(folder, entry.name, &target)) rc = kZipUnsafeName;
      if (rc == kZipOk) rc = ZipUnzipEntry(zip, i, target);
      // An entry that failed may have no usable name, so it is keyed by position, such as "#3".
      // This covers extraction failures as well: a checksum error in entry 12 is found under
      // "#12". Two extracted entries with the same name would share one key, the later result
      // replacing the earlier.
      results[rc == kZipOk ? std::u16string(entry.name) : u"#" + U16(std::to_string(i))] = rc;
    }
    ZipClose(zip);
    return results;
  }

  // Folders are listed along with files. The iterator does not descend through symbolic links to
  // folders, so a link shows up as itself and not as the contents it leads to.
  static std::set<fs::path> FilesUnder(const fs::path& root) {
    std::set<fs::path> files;
    for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator(); ++it) {
      files.insert(it->path());
    }
    return files;
  }

  testing::FreshMachineRoot root_;
};

TEST_F(ZipReaderTest, ExtractsAnInfoZipArchiveWithFoldersEmptyFilesAndTheExecuteBit) {
  fs::path tree = root_.path() / "tree";
  testing::WriteBytes(tree / "big.txt", testing::PatternBytes(100000, 3));
  testing::WriteBytes(tree / "stored.bin", "stored data");
  testing::WriteBytes(tree / "Sub" / "Deeper" / "inner.txt", "inner");
  testing::WriteBytes(tree / "empty.txt", "");
  fs::create_directories(tree / "emptydir");
  testing::WriteBytes(tree / "tool.sh", "#!/bin/sh\n");
  fs::permissions(tree / "tool.sh", fs::perms(0775), fs::perm_options::replace);
  fs::permissions(tree / "big.txt", fs::perms(0666), fs::perm_options::replace);
  fs::path archive = root_.Map(u"C:\\Disk\\pack.zip");
  fs::create_directories(archive.parent_path());
  // The -n option stores files with the suffix .bin uncompressed, so one archive covers both
  // stored and deflated data. -r adds entries for the folders, which is how the empty one gets in.
  ASSERT_EQ(testing::RunInFolder(tree, "/usr/bin/zip", {"-q", "-r", "-n", ".bin", archive.string(), "."}), 0);

  auto results = ExtractAll(u"C:\\Disk\\pack.zip", u"C:\\Program Files\\Out");
  for (const auto& [name, rc] : results) EXPECT_EQ(rc, kZipOk) << U8(name) << ": " << ZipResultText(rc);
  fs::path out = root_.Map(u"C:\\Program Files\\Out");
  EXPECT_EQ(testing::ReadBytes(out / "big.txt"), testing::PatternBytes(100000, 3));
  EXPECT_EQ(testing::ReadBytes(out / "stored.bin"), "stored data");
  EXPECT_EQ(testing::ReadBytes(out / "Sub" / "Deeper" / "inner.txt"), "inner");
  EXPECT_TRUE(fs::is_regular_file(out / "empty.txt"));
  EXPECT_EQ(fs::file_size(out / "empty.txt"), 0u);
  EXPECT_TRUE(fs::is_directory(out / "emptydir"));
  // 0775 becomes 0744: the base 0644 plus the owner-execute bit 0100. The group-write and the
  // other execute bits are dropped.
  EXPECT_EQ(static_cast<unsigned>(fs::status(out / "tool.sh").permissions()), 0744u)
      << "the owner-execute bit is kept, group and other bits are not";
  EXPECT_EQ(static_cast<unsigned>(fs::status(out / "big.txt").permissions()), 0644u);
  // Names starting with ".zr-" must not remain once extraction has finished.
  std::set<std::string> leftovers;
  for (const fs::path& p : FilesUnder(out)) {
    if (p.filename().string().rfind(".zr-", 0) == 0) leftovers.insert(p.string());
  }
  EXPECT_TRUE(leftovers.empty());
}

TEST_F(ZipReaderTest, AHostileArchiveWritesNothingOutsideTheTarget) {
  fs::path archive = root_.Map(u"C:\\hostile.zip");
  // The position of a row is its entry index, and the checks below refer to failures by that
  // index, so a row inserted in the middle shifts every later "#" key. Mode 0120777 marks "link"
  // as a symbolic link whose data is the path it points to.
  ASSERT_TRUE(testing::WriteZip(archive, {
      {"../x1", "climb"},
      {"..\\x2", "climb"},
      {"/x3", "absolute"},
      {"C:\\x4", "drive"},
      {"C:x5", "drive relative"},
      {"\\\\srv\\s\\x6", "unc"},
      {"a/../../x7", "climb through a folder"},
      {"dir/", ""},
      {"file:stream", "stream"},
      {"link", "/etc/passwd", 0120777},
      {"nulXname", "nul"},
      {std::string(300, 'L'), "long"},
      {"lying.txt", "this text is longer than it says", 0, false, true},
      {"ok.txt", "fine"},
      {"n:s", "drive n"},
  }));
  // The archive holds each name twice, in the local header and in the central directory, hence 2
  // replacements. The explicit length of 8 keeps the embedded NUL and matches the length of
  // "nulXname", so no offset in the archive moves.
  ASSERT_EQ(testing::PatchBytes(archive, "nulXname", std::string("nul\0name", 8)), 2);
  // The entry now claims 4 bytes while its data holds 32.
  ASSERT_TRUE(testing::PatchDeclaredSize(archive, "lying.txt", 4));
  // Taken after the archive is written and patched, so whatever appears beyond this set was made
  // by the extraction.
  std::set<fs::path> before = FilesUnder(root_.path());

  auto results = ExtractAll(u"C:\\hostile.zip", u"C:\\Target");

  fs::path target = root_.Map(u"C:\\Target");
  for (const fs::path& p : FilesUnder(root_.path())) {
    if (before.count(p) || p == target) continue;
    // A path outside the target has a relative form that begins with "..", so the first component
    // is enough to tell. Listing the whole root catches files put on another drive or server as
    // well.
    EXPECT_EQ(p.lexically_relative(target).begin()->string().substr(0, 2) == "..", false)
        << "written outside the target: " << p;
  }
  // Climbing, absolute, drive and server names are refused rather than put somewhere else.
  for (const char16_t* refused :
       zr::testing::Rows({u"#0", u"#1", u"#2", u"#3", u"#4", u"#5", u"#6", u"#14"})) {
    // The -1 stands for a missing key, which is also what happens when an entry was wrongly
    // extracted and so recorded under its name.
    EXPECT_EQ(results.count(refused) ? results[refused] : -1, kZipUnsafeName) << U8(refused);
  }
  // Keys are cleaned names, so "dir/" is found as "dir\"; the trailing backslash is what marks a
  // folder entry.
  EXPECT_EQ(results.count(u"dir\\") ? results[u"dir\\"] : -1, kZipOk);
  EXPECT_EQ(results.count(u"ok.txt") ? results[u"ok.txt"] : -1, kZipOk);
  EXPECT_TRUE(fs::is_directory(target / "dir"));
  EXPECT_EQ(testing::ReadBytes(target / "ok.txt"), "fine");
  EXPECT_EQ(results[u"#8"], kZipUnsafeName) << "file:stream";
  // The name itself is harmless; it is the link mode of the entry that gets it refused, with the
  // same code as a bad name.
  EXPECT_EQ(results[u"#9"], kZipUnsafeName) << "link";
  EXPECT_EQ(results[u"#10"], kZipUnsafeName) << "NUL";
  EXPECT_EQ(results[u"#11"], kZipUnsafeName) << "300 characters";
  // Only the declared size was altered, yet the result expected is the checksum error, and the
  // next check requires that no partial file stays behind.
  EXPECT_EQ(results[u"#12"], kZipCrcMismatch) << "lying size";
  EXPECT_FALSE(fs::exists(target / "lying.txt"));
  EXPECT_FALSE(fs::exists(target / "link"));
  for (const fs::path& p : FilesUnder(target)) {
    EXPECT_NE(p.filename().string().rfind(".zr-", 0), 0u) << p;
  }
}

TEST_F(ZipReaderTest, ExtractionRefusesALinkOnTheWay) {
  fs::path outside = root_.path() / "outside";
  fs::create_directories(outside);
  fs::create_directories(root_.Map(u"C:\\Target"));
  fs::create_symlink(outside, root_.Map(u"C:\\Target") / "sub");
  fs::path archive = root_.Map(u"C:\\a.zip");
  ASSERT_TRUE(testing::WriteZip(archive, {{"sub/x.txt", "data"}, {"sub/deeper/", ""}}));
  ZIPHANDLE zip = ZipOpen(u"C:\\a.zip");
  ASSERT_NE(zip, nullptr);
  // The target is well formed as text, so JoinUnderFolder would have no reason to refuse it. The
  // link can only be noticed on disk, which makes this check the job of ZipUnzipEntry. The second
  // entry tests the same for creating a folder.
  EXPECT_EQ(ZipUnzipEntry(zip, 0, u"C:\\Target\\sub\\x.txt"), kZipUnsafePath);
  EXPECT_EQ(ZipUnzipEntry(zip, 1, u"C:\\Target\\sub\\deeper"), kZipUnsafePath);
  ZipClose(zip);
  EXPECT_TRUE(fs::is_empty(outside));
}

TEST_F(ZipReaderTest, FindsEntriesByNameAndDecodesNamesByTheirFlag) {
  fs::path archive = root_.Map(u"C:\\names.zip");
  // The second name is UTF-8 and flagged as such; the third has no flag, so its first byte 0x9B
  // has to be read through the OEM code page.
  ASSERT_TRUE(testing::WriteZip(archive, {
      {"Folder/Readme.TXT", "readme"},
      {"gr\xc3\xbc\xc3\x9f.txt", "utf8", 0, true},
      {"\x9b" "oem.txt", "oem"},
  }));
  ZIPHANDLE zip = ZipOpen(u"C:\\names.zip");
  ASSERT_NE(zip, nullptr);
  int32_t index = -5;
  ZIPENTRY entry{};
  // The forward slash is not what fails here: the same text is found on the next line once case is
  // ignored. The entry comes back under its stored spelling.
  EXPECT_EQ(ZipFindEntry(zip, u"folder/readme.txt", false, &index, &entry), kZipNotFound);
  EXPECT_EQ(ZipFindEntry(zip, u"folder/readme.txt", true, &index, &entry), kZipOk);
  EXPECT_EQ(index, 0);
  EXPECT_EQ(std::u16string(entry.name), u"Folder\\Readme.TXT");
  EXPECT_EQ(entry.uncompressed_size, 6u);
  // Either slash works in the name looked up, and the entry output may be null when only the index
  // is wanted.
  EXPECT_EQ(ZipFindEntry(zip, u"Folder\\Readme.TXT", false, &index, nullptr), kZipOk);
  EXPECT_EQ(ZipFindEntry(zip, u"gr\u00fc\u00df.txt", false, &index, &entry), kZipOk);
  EXPECT_EQ(index, 1);
  EXPECT_EQ(ZipFindEntry(zip, u"\u00a2oem.txt", false, &index, &entry), kZipOk) << "code page 437";
  // The handle stays open across the change, so unflagged names must follow the code page in force
  // at the lookup and not the one at opening: the same byte now reads as U+00F8 instead of U+00A2.
  SetOemCodePage(850);
  EXPECT_EQ(ZipFindEntry(zip, u"\u00f8oem.txt", false, &index, &entry), kZipOk) << "code page 850";
  // With three entries the valid indices are 0 to 2. Of the negative ones tried, -1 asks for
  // totals and -2 is an error.
  EXPECT_EQ(ZipGetEntry(zip, 3, &entry), kZipBadIndex);
  EXPECT_EQ(ZipGetEntry(zip, -2, &entry), kZipBadIndex);
  EXPECT_EQ(ZipUnzipEntry(zip, 7, u"C:\\x"), kZipBadIndex);
  ZipClose(zip);
  EXPECT_EQ(ZipGetEntry(nullptr, -1, &entry), kZipBadHandle);
  int32_t rc = kZipOk;
  EXPECT_EQ(ZipOpen(u"C:\\missing.zip", nullptr, &rc), nullptr);
  EXPECT_EQ(rc, kZipCannotOpen);
  // The text is longer than the 22-byte end record a zip file needs at least, so it is turned down
  // for its content and not for its length.
  root_.WriteFile(u"C:\\text.zip", "not a zip at all, only words, and more words to be long enough");
  EXPECT_EQ(ZipOpen(u"C:\\text.zip", nullptr, &rc), nullptr);
  EXPECT_EQ(rc, kZipNotAnArchive);
}

TEST_F(ZipReaderTest, OneWriterForARunListsEachFolderOnceAndKeepsTheFirstSpellingOfAFolder) {
  // Target is listed (for y.txt) before Dir is made: Dir must join its listing to be found as dir.
  std::vector<ZipItem> items = {
      {"x.txt", "x"}, {"y.txt", "y"}, {"Dir/a.txt", "a"}, {"dir/B.txt", "b"}, {"DIR/Sub/c.txt", "c"}};
  // Many files in one folder make a listing per file show up clearly in the count checked below.
  for (int i = 0; i < 200; ++i) items.push_back({"many/f" + std::to_string(i) + ".txt", std::to_string(i)});
  fs::path archive = root_.Map(u"C:\\run.zip");
  ASSERT_TRUE(testing::WriteZip(archive, items));
  ZIPHANDLE zip = ZipOpen(u"C:\\run.zip");
  ASSERT_NE(zip, nullptr);
  {
    StagedFileWriter writer(false);
    for (const ZipItem& item : zr::testing::Rows(items)) {
      // The index is the distance of the row from the start of the vector, which holds only while
      // the loop variable refers to the vector's own elements and not to copies.
      const int32_t i = static_cast<int32_t>(&item - items.data());
      ZIPENTRY entry{};
      std::u16string target;
      ASSERT_EQ(ZipGetEntry(zip, i, &entry), kZipOk);
      ASSERT_TRUE(JoinUnderFolder(u"C:\\Target", entry.name, &target));
      // Passing the same writer to each call lets what it has learned about folders carry over
      // from one entry to the next.
      ASSERT_EQ(ZipUnzipEntry(zip, i, target, 0, &writer), kZipOk) << U8(target);
    }
    // Only the drive (Target missing) is listed: every other folder is one the run made, so what
    // it holds is known without a listing.
    EXPECT_EQ(writer.listings().listed(), 1u);
  }
  ZipClose(zip);
  const fs::path target = root_.Map(u"C:\\Target");
  std::set<std::string> top;
  for (const auto& entry : fs::directory_iterator(target)) top.insert(entry.path().filename().string());
  // "dir/B.txt" and "DIR/Sub/c.txt" must land in the existing "Dir"; on a case-sensitive disk a
  // plain path lookup would have made three folders.
  EXPECT_EQ(top, (std::set<std::string>{"Dir", "many", "x.txt", "y.txt"})) << "dir and DIR are the Dir made first";
  EXPECT_EQ(testing::ReadBytes(target / "Dir" / "B.txt"), "b");
  EXPECT_EQ(testing::ReadBytes(target / "Dir" / "Sub" / "c.txt"), "c");
  EXPECT_EQ(testing::ReadBytes(target / "many" / "f199.txt"), "199");
}

// What is taken out of an archive a package names is readable by no one the archive itself shuts
// out (an archive only its owner may read, or another's private archive a link at the name leads
// to); an open archive still gives 0644, and the owner-execute bit of an entry is kept.
TEST_F(ZipReaderTest, WhatIsExtractedIsReadableByNoOneTheArchiveShutsOut) {
  fs::path tree = root_.path() / "tree";
  testing::WriteBytes(tree / "a.txt", "alpha");
  testing::WriteBytes(tree / "tool.sh", "#!/bin/sh\n");
  fs::permissions(tree / "a.txt", fs::perms(0666), fs::perm_options::replace);
  fs::permissions(tree / "tool.sh", fs::perms(0775), fs::perm_options::replace);
  const fs::path disk = root_.Map(u"C:\\Disk");
  fs::create_directories(disk);
  ASSERT_EQ(testing::RunInFolder(tree, "/usr/bin/zip", {"-q", "-r", (disk / "made.zip").string(), "."}), 0);
  // The expected modes are 0644 limited to the read and write bits the archive has, plus 0100 for
  // the tool: 0640 gives 0640 and 0740. The set-user-ID and execute bits of 04755 do not pass to
  // a.txt, which stays at 0644.
  const struct {
    const char* what;
    mode_t archive;
    bool at_a_link;
    mode_t text, tool;
  } cases[] = {
      {"an open archive", 0644, false, 0644, 0744},
      {"an owner-only archive", 0600, false, 0600, 0700},
      {"an archive its group may read", 0640, false, 0640, 0740},
      {"a set-user-ID archive", 04755, false, 0644, 0744},
      {"a link to an owner-only archive", 0600, true, 0600, 0700},
  };
  // A fixed umask keeps the expected modes independent of the environment the tests run in; the
  // old value is put back after the loop.
  const mode_t old_umask = umask(022);
  for (const auto& c : zr::testing::Rows(cases)) {
    SCOPED_TRACE(c.what);
    // Each case starts without the files of the previous one. Removing pack.zip when it is a link
    // removes the link and not the archive behind it.
    fs::remove(disk / "pack.zip");
    fs::remove(disk / "private.zip");
    fs::remove_all(root_.Map(u"C:\\Out"));
    const fs::path real = disk / (c.at_a_link ? "private.zip" : "pack.zip");
    fs::copy_file(disk / "made.zip", real);
    // The copy takes over the mode of made.zip, so the mode under test is set afterwards; chmod is
    // not subject to the umask.
    ASSERT_EQ(chmod(real.c_str(), c.archive), 0);
    if (c.at_a_link) {
      fs::create_symlink(real, disk / "pack.zip");
      // A link at the archive's name is no archive: nothing of the file it leads to comes out.
      EXPECT_EQ(ZipOpen(u"C:\\Disk\\pack.zip"), nullptr);
      EXPECT_FALSE(fs::exists(root_.Map(u"C:\\Out\\a.txt")));
      continue;
    }
    auto results = ExtractAll(u"C:\\Disk\\pack.zip", u"C:\\Out");
    for (const auto& [name, rc] : results)
      EXPECT_EQ(rc, kZipOk) << U8(name);
    EXPECT_EQ(static_cast<unsigned>(fs::status(root_.Map(u"C:\\Out\\a.txt")).permissions()), c.text);
    EXPECT_EQ(static_cast<unsigned>(fs::status(root_.Map(u"C:\\Out\\tool.sh")).permissions()), c.tool);
  }
  umask(old_umask);
}

TEST_F(ZipReaderTest, ReadsAnArchiveInMemory) {
  fs::path archive = root_.Map(u"C:\\mem.zip");
  ASSERT_TRUE(testing::WriteZip(archive, {{"a.txt", "alpha"}}));
  std::string bytes = testing::ReadBytes(archive);
  ZIPHANDLE zip = ZipOpenMemory(bytes.data(), bytes.size());
  ASSERT_NE(zip, nullptr);
  // The target is the caller's choice and need not resemble the entry's name: a.txt is written
  // under a non-ASCII name, in a folder that extraction has to create.
  EXPECT_EQ(ZipUnzipEntry(zip, 0, u"C:\\Out\\\u00e4.txt"), kZipOk);
  ZipClose(zip);
  EXPECT_EQ(testing::ReadBytes(root_.Map(u"C:\\Out\\\u00e4.txt")), "alpha");
}

}  // namespace
}  // namespace zr::installer
