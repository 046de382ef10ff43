/*
 * Checks ZipArchive from opening an archive to streaming its entries, on good, damaged and lying
 * input. The fixture gives each test a temporary folder, where archives are made by the Info-ZIP
 * tool or by WriteZip and then sometimes patched. ReadEntry hands data to a callback in pieces,
 * and the tests gather these and compare them with what was packed. Opening and reading fail
 * separately: a broken directory stops the opening, while wrong sizes or data show only when the
 * entry is read.
 */
#include "platform/zip/zip_archive.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <map>

#include "platform/tests/zip/archive_fixtures.h"
#include "testing/rows/table_rows.h"

namespace fs = std::filesystem;
using zr::ZipArchive;
using zr::ZipStatus;
using namespace zr::testing;

namespace {

// Declares half the compressed size in the one entry's local and central headers.
bool HalveCompressedSize(const fs::path& path) {
  std::string bytes = ReadBytes(path);
  int patched = 0;
  // The two numbers are where the compressed size lies in each kind of header. Only the first hit
  // of each signature is changed, which is enough for an archive with one entry.
  for (const auto& [signature, size_at] :
       zr::testing::Steps({std::pair{"PK\x03\x04", 18}, std::pair{"PK\x01\x02", 20}})) {
    const size_t at = bytes.find(signature, 0, 4);
    if (at == std::string::npos || at + size_at + 4 > bytes.size()) continue;
    uint32_t size = 0;
    for (int i = 0; i < 4; ++i) size |= static_cast<uint32_t>(static_cast<uint8_t>(bytes[at + size_at + i])) << (8 * i);
    // Only the declared number changes and the data stays whole. A stored entry of 20000 bytes
    // then declares 10000, and a reader that keeps to the header stops halfway.
    size /= 2;
    for (int i = 0; i < 4; ++i) bytes[at + size_at + i] = static_cast<char>((size >> (8 * i)) & 0xFF);
    ++patched;
  }
  WriteBytes(path, bytes);
  return patched == 2;
}

class ZipArchiveTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // An array and not a pointer to a literal, because mkdtemp writes the final name into it.
    char pattern[] = "/tmp/zr_zip_XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    dir_ = pattern;
  }
  void TearDown() override { fs::remove_all(dir_); }

  // An Info-ZIP archive of a small tree: a deflated file, a stored one, a folder with a file, an
  // empty file, an executable.
  fs::path MakeInfoZip() {
    fs::path tree = dir_ / "tree";
    WriteBytes(tree / "big.txt", PatternBytes(300000, 1));
    WriteBytes(tree / "tiny.bin", "xy");
    WriteBytes(tree / "sub" / "inner.txt", "inner text\n");
    WriteBytes(tree / "empty.txt", "");
    WriteBytes(tree / "run.sh", "#!/bin/sh\n");
    // Replaces the mode whatever the umask gave the file, so the archive holds exactly 0740 for
    // the test that looks at it.
    fs::permissions(tree / "run.sh", fs::perms::owner_all | fs::perms::group_read, fs::perm_options::replace);
    fs::path archive = dir_ / "tree.zip";
    // The option -n .bin stores files with that ending instead of deflating them. Run inside the
    // tree, zip records names such as "sub/inner.txt", and the archive lies beside the tree so
    // that it does not pack itself.
    EXPECT_EQ(RunInFolder(tree, "/usr/bin/zip", {"-q", "-r", "-n", ".bin", archive.string(), "."}), 0);
    return archive;
  }

  // Keyed by name, so two archives can be compared without regard to the order of their entries.
  // Folders are read as well, and a failed read is recorded without ending the loop.
  static std::map<std::string, std::string> ReadAll(ZipArchive& archive) {
    std::map<std::string, std::string> contents;
    for (size_t i = 0; i < archive.entry_count(); ++i) {
      std::string data;
      ZipStatus status = archive.ReadEntry(i, [&](const uint8_t* p, size_t n) {
        data.append(reinterpret_cast<const char*>(p), n);
        return true;
      });
      EXPECT_EQ(status, ZipStatus::kOk) << archive.entry(i)->raw_name;
      contents[archive.entry(i)->raw_name] = data;
    }
    return contents;
  }

  fs::path dir_;
};

TEST_F(ZipArchiveTest, ListsAndReadsEveryEntryOfAnInfoZipArchive) {
  fs::path path = MakeInfoZip();
  // Starts with a value other than the expected one, so the check below proves that a successful
  // opening sets it.
  ZipStatus status = ZipStatus::kCorrupt;
  auto archive = ZipArchive::OpenFile(path, &status);
  ASSERT_TRUE(archive) << zr::ZipStatusName(status);
  EXPECT_EQ(status, ZipStatus::kOk);

  std::map<std::string, const zr::ZipEntryInfo*> by_name;
  for (size_t i = 0; i < archive->entry_count(); ++i) {
    EXPECT_EQ(archive->entry(i)->index, i);
    by_name[archive->entry(i)->raw_name] = archive->entry(i);
  }
  // The count is the first index past the end, and asking for it gives null.
  EXPECT_EQ(archive->entry(archive->entry_count()), nullptr);
  ASSERT_TRUE(by_name.count("sub/"));
  EXPECT_TRUE(by_name["sub/"]->is_directory());
  EXPECT_FALSE(by_name["sub/inner.txt"]->is_directory());
  EXPECT_EQ(by_name["big.txt"]->method, 8u);
  EXPECT_EQ(by_name["big.txt"]->uncompressed_size, 300000u);
  EXPECT_LT(by_name["big.txt"]->compressed_size, 300000u);
  EXPECT_EQ(by_name["tiny.bin"]->method, 0u);
  EXPECT_EQ(by_name["run.sh"]->host_system, zr::kZipHostUnix);
  // The mask leaves out the file type, which is kept in the same field as the permissions.
  EXPECT_EQ(by_name["run.sh"]->unix_mode() & 0777, 0740u);
  EXPECT_FALSE(by_name["run.sh"]->is_symlink());

  auto contents = ReadAll(*archive);
  EXPECT_EQ(contents["big.txt"], PatternBytes(300000, 1));
  EXPECT_EQ(contents["tiny.bin"], "xy");
  EXPECT_EQ(contents["sub/inner.txt"], "inner text\n");
  EXPECT_EQ(contents["empty.txt"], "");
}

TEST_F(ZipArchiveTest, StreamsAnEntryInChunksNoLargerThanAsked) {
  fs::path path = MakeInfoZip();
  auto archive = ZipArchive::OpenFile(path);
  ASSERT_TRUE(archive);
  size_t index = 0;
  while (archive->entry(index)->raw_name != "big.txt") ++index;
  for (size_t chunk : zr::testing::Rows({size_t{1}, size_t{4096}, size_t{65536}, size_t{1} << 20})) {
    std::string data;
    size_t largest = 0;
    int calls = 0;
    EXPECT_EQ(archive->ReadEntry(index, [&](const uint8_t* p, size_t n) {
      largest = std::max(largest, n);
      ++calls;
      data.append(reinterpret_cast<const char*>(p), n);
      return true;
    }, chunk), ZipStatus::kOk);
    EXPECT_LE(largest, chunk);
    EXPECT_EQ(data, PatternBytes(300000, 1)) << "chunk " << chunk;
    // With no piece larger than the chunk, at least 300000 / chunk calls are needed: 73 for 4096
    // and 4 for 65536. For the largest chunk the division gives 0 and the line demands nothing.
    EXPECT_GE(calls, static_cast<int>(300000 / chunk));
  }
  int calls = 0;
  // The callback agrees to the first piece and declines the second. The count of 2 shows that it
  // is not called again after saying no.
  EXPECT_EQ(archive->ReadEntry(index, [&](const uint8_t*, size_t) { return ++calls < 2; }, 4096),
            ZipStatus::kStopped);
  EXPECT_EQ(calls, 2);
  EXPECT_EQ(archive->ReadEntry(archive->entry_count(), [](const uint8_t*, size_t) { return true; }),
            ZipStatus::kBadIndex);
}

// zlib may take the last compressed bytes while it still holds output: the rest of a long match
// and the codes after it. That output must still come out when the chunk fills before it does,
// be the chunk the default one (entries a little over 64 KiB) or a small one.
TEST_F(ZipArchiveTest, ReadsTheOutputZlibHoldsAfterTheLastInput) {
  std::vector<ZipItem> items;
  // The sizes run from 65537 to 65576, so between 1 and 40 bytes are left over once 64 KiB have
  // been handed out.
  for (size_t extra = 1; extra <= 40; ++extra)
    items.push_back({"x" + std::to_string(extra), std::string(65536 + extra, 'x')});
  items.push_back({"xy", std::string(70000, 'x') + std::string(70000, 'y')});
  fs::path path = dir_ / "runs.zip";
  ASSERT_TRUE(WriteZip(path, items));
  auto archive = ZipArchive::OpenFile(path);
  ASSERT_TRUE(archive);
  ASSERT_EQ(archive->entry_count(), items.size());
  // Zero asks for the default chunk size; 7 and 255 make the output buffer fill many times within
  // one long match.
  for (size_t chunk : zr::testing::Rows({size_t{0}, size_t{7}, size_t{255}})) {
    for (size_t i = 0; i < items.size(); ++i) {
      std::string data;
      const ZipStatus status = archive->ReadEntry(i, [&](const uint8_t* p, size_t n) {
        data.append(reinterpret_cast<const char*>(p), n);
        return true;
      }, chunk);
      const std::string what = items[i].name + ", chunk " + std::to_string(chunk);
      EXPECT_EQ(status, ZipStatus::kOk) << what << ": " << zr::ZipStatusName(status);
      // Compared as a condition, so a failure prints the number of bytes and not tens of thousands
      // of letters.
      EXPECT_TRUE(data == items[i].data) << what << ": " << data.size() << " bytes";
    }
  }
}

TEST_F(ZipArchiveTest, OpensFromMemoryBorrowedAndOwned) {
  fs::path path = MakeInfoZip();
  auto from_file = ZipArchive::OpenFile(path);
  ASSERT_TRUE(from_file);
  std::string bytes = ReadBytes(path);
  // This archive reads from `bytes` without a copy, so the string has to live and stay unchanged
  // as long as the archive is used. The second form receives a vector of its own.
  auto borrowed = ZipArchive::OpenMemory(bytes.data(), bytes.size());
  auto owned = ZipArchive::OpenMemory(std::vector<uint8_t>(bytes.begin(), bytes.end()));
  ASSERT_TRUE(borrowed);
  ASSERT_TRUE(owned);
  EXPECT_EQ(ReadAll(*borrowed), ReadAll(*from_file));
  EXPECT_EQ(ReadAll(*owned), ReadAll(*from_file));
}

TEST_F(ZipArchiveTest, OpensAZipAppendedToAProgram) {
  fs::path zip = MakeInfoZip();
  std::string program = ReadBytes("/bin/true");
  std::string archive = ReadBytes(zip);
  fs::path combined = dir_ / "program.exe";
  WriteBytes(combined, program + archive + "trailing bytes after the archive");

  ZipStatus status;
  // The window covers exactly the zip: it starts where the program ends and stops before the
  // trailing text. The offsets inside the zip count from its own start, so they only fit when the
  // window begins there.
  auto windowed = ZipArchive::OpenFileAt(combined, program.size(), archive.size(), &status);
  ASSERT_TRUE(windowed) << zr::ZipStatusName(status);
  auto reference = ZipArchive::OpenFile(zip);
  EXPECT_EQ(ReadAll(*windowed), ReadAll(*reference));

  // Without the window the trailing bytes hide the directory's end record.
  EXPECT_FALSE(ZipArchive::OpenFileAt(combined, program.size() + 1, archive.size()));
  // Starts ten bytes behind the end of the file, where there is nothing to read.
  EXPECT_FALSE(ZipArchive::OpenFileAt(combined, fs::file_size(combined) + 10));
}

TEST_F(ZipArchiveTest, RefusesWhatIsNotAReadableArchive) {
  fs::path good = MakeInfoZip();
  std::string bytes = ReadBytes(good);
  // The end record of a zip without a comment is 22 bytes long. Cutting 30 bytes removes it and 8
  // bytes of the directory; keeping only the last 22 leaves a record whose directory is not there.
  struct Case {
    const char* what;
    std::string contents;
    ZipStatus expected;
  } cases[] = {
      {"empty file", "", ZipStatus::kNotAnArchive},
      {"text", "this is not a zip archive at all, just some words", ZipStatus::kNotAnArchive},
      {"cut in the directory", bytes.substr(0, bytes.size() - 30), ZipStatus::kNotAnArchive},
      {"end record only", bytes.substr(bytes.size() - 22), ZipStatus::kNotAnArchive},
  };
  for (const Case& c : zr::testing::Rows(cases)) {
    fs::path path = dir_ / "bad.zip";
    WriteBytes(path, c.contents);
    ZipStatus status = ZipStatus::kOk;
    EXPECT_FALSE(ZipArchive::OpenFile(path, &status)) << c.what;
    EXPECT_EQ(status, c.expected) << c.what;
    // The same bytes must be refused from memory as well, so the result does not depend on where
    // they come from.
    EXPECT_FALSE(ZipArchive::OpenMemory(c.contents.data(), c.contents.size())) << c.what;
  }
  ZipStatus status = ZipStatus::kOk;
  EXPECT_FALSE(ZipArchive::OpenFile(dir_ / "missing.zip", &status));
  EXPECT_EQ(status, ZipStatus::kCannotOpen);
  // A folder exists but cannot be read as a file, so it counts as not opened and not as a bad
  // archive.
  EXPECT_FALSE(ZipArchive::OpenFile(dir_, &status));
  EXPECT_EQ(status, ZipStatus::kCannotOpen);
}

TEST_F(ZipArchiveTest, DamagedOrLyingEntriesFailTheirRead) {
  const std::string text = PatternBytes(20000, 7);
  // With 100 bytes declared, reading stops after 100 of the 20000 and their checksum does not fit.
  // With 40000 declared, the data ends early and the size is wrong. Cut data gives a wrong size
  // when stored, but a deflate stream that breaks off is corrupt.
  struct Case {
    const char* what;
    bool store;
    int patch;  // 0 flip a data byte, 1 declare fewer bytes, 2 declare more bytes, 3 cut the data
    ZipStatus expected;
  } cases[] = {
      {"flipped stored byte", true, 0, ZipStatus::kCrcMismatch},
      {"stored, declares fewer", true, 1, ZipStatus::kCrcMismatch},
      {"stored, declares more", true, 2, ZipStatus::kSizeMismatch},
      {"deflated, declares fewer", false, 1, ZipStatus::kCrcMismatch},
      {"deflated, declares more", false, 2, ZipStatus::kSizeMismatch},
      {"stored, data cut", true, 3, ZipStatus::kSizeMismatch},
      {"deflated, data cut inside its stream", false, 3, ZipStatus::kCorrupt},
  };
  for (const Case& c : zr::testing::Rows(cases)) {
    fs::path path = dir_ / "lying.zip";
    ASSERT_TRUE(WriteZip(path, {{"data.txt", text, 0, false, c.store}}));
    if (c.patch == 0) {
      std::string bytes = ReadBytes(path);
      // The text can be found in the file because this case stores it without compression.
      size_t at = bytes.find(text.substr(100, 16));
      ASSERT_NE(at, std::string::npos);
      // The new letter differs from the old one in either case. The length stays the same, so only
      // the checksum can tell.
      bytes[at] = bytes[at] == 'a' ? 'b' : 'a';
      WriteBytes(path, bytes);
    } else if (c.patch == 3) {
      ASSERT_TRUE(HalveCompressedSize(path));
    } else {
      ASSERT_TRUE(PatchDeclaredSize(path, "data.txt", c.patch == 1 ? 100 : 40000));
    }
    auto archive = ZipArchive::OpenFile(path);
    // Opening must succeed even so, since the directory itself can still be read; the fault
    // belongs to the read that follows.
    ASSERT_TRUE(archive) << c.what;
    uint64_t seen = 0;
    ZipStatus status = archive->ReadEntry(0, [&](const uint8_t*, size_t n) {
      seen += n;
      return true;
    });
    EXPECT_EQ(status, c.expected) << c.what << ": " << zr::ZipStatusName(status);
    // Also on a failed read, the callback must not receive more bytes than the entry declares.
    EXPECT_LE(seen, archive->entry(0)->uncompressed_size) << c.what;
  }
}

TEST_F(ZipArchiveTest, ReportsNameFlagsAndUnixTypes) {
  fs::path path = dir_ / "kinds.zip";
  // The second name is split after \x81 because the b and e that follow are hexadecimal digits.
  // The octal modes carry the file type in front of the permissions: 0120000 is a symbolic link
  // and 040000 a folder.
  ASSERT_TRUE(WriteZip(path, {{"gr\xc3\xbc\xc3\x9f.txt", "x", 0, true},
                              {"\x81" "ber.txt", "y"},
                              {"link", "target", 0120777},
                              {"folder", "", 040755}}));
  auto archive = ZipArchive::OpenFile(path);
  ASSERT_TRUE(archive);
  ASSERT_EQ(archive->entry_count(), 4u);
  EXPECT_TRUE(archive->entry(0)->utf8_name);
  EXPECT_EQ(archive->entry(0)->raw_name, "gr\xc3\xbc\xc3\x9f.txt");
  EXPECT_FALSE(archive->entry(1)->utf8_name);
  EXPECT_EQ(archive->entry(1)->raw_name, "\x81" "ber.txt");
  EXPECT_TRUE(archive->entry(2)->is_symlink());
  EXPECT_FALSE(archive->entry(2)->is_directory());
  // The name "folder" has no closing slash, so here the Unix mode alone makes the entry a
  // directory.
  EXPECT_TRUE(archive->entry(3)->is_directory());
}

}  // namespace
