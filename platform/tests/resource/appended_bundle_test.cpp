/*
 * Checks how resources are loaded from a zip appended to a program file. The fixture writes a
 * small resource tree, packs it with the zip tool or takes a zip built entry by entry, and puts it
 * behind bytes that stand in for an executable. LoadProgramResources turns the result into a
 * module handle, 0 meaning no resources, through which strings, dialogs and raw data are then
 * looked up. A module that was loaded is given back with FreeResourceLibrary.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "platform/resource/resource_bundle.h"
#include "platform/tests/zip/archive_fixtures.h"
#include "testing/rows/table_rows.h"

namespace zr {
namespace {

namespace fs = std::filesystem;
using testing::PatternBytes;
using testing::ReadBytes;
using testing::WriteBytes;

class AppendedBundle : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id keeps test processes that run side by side apart. Tests within one process
    // share the name, so the folder is emptied before and after each of them.
    folder_ = fs::path(::testing::TempDir()) / ("appended_" + std::to_string(::getpid()));
    fs::remove_all(folder_);
    fs::create_directories(folder_);
  }
  void TearDown() override { fs::remove_all(folder_); }

  // A program: some bytes standing in for the executable, the zip appended to them.
  fs::path Program(const fs::path& zip) {
    const fs::path program = folder_ / "selfextract";
    // The zip was made as a file of its own, so its offsets count from its first byte, which here
    // lies 4 + 5000 = 5004 bytes into the program; the reader has to allow for that. The literal
    // is split because E and F are hex digits and would be taken into the escape.
    WriteBytes(program, std::string("\x7f" "ELF") + PatternBytes(5000, 7) + ReadBytes(zip));
    return program;
  }
  // A tree made into a zip by Info-ZIP's zip, run inside `tree` on `what`.
  fs::path ZipTree(const fs::path& tree, const std::string& what) {
    // Lies outside the packed tree, so the archive cannot include itself. With "." as `what` the
    // entries sit at the top of the zip; with a folder's name they all sit below that folder.
    const fs::path zip = folder_ / "tree.zip";
    EXPECT_EQ(testing::RunInFolder(tree, "/usr/bin/zip", {"-r", "-q", zip.string(), what}), 0);
    return zip;
  }
  void WriteTree(const fs::path& tree) {
    for (const auto& [name, data] : zr::testing::Steps(files_)) {
      fs::create_directories((tree / name).parent_path());
      WriteBytes(tree / name, data);
    }
  }

  fs::path folder_;
  // 3 MiB, or 48 pieces of 64 KiB, so streaming has to deliver it in several parts. It must stay
  // declared before files_, whose initialiser copies it, because members are initialised in the
  // order of declaration.
  const std::string payload_ = PatternBytes(3 << 20, 11);
  // The folder gives the resource type and the file name its number or name. strings.txt differs:
  // it holds one string per line as number, tab and UTF-8 text.
  const std::vector<std::pair<std::string, std::string>> files_ = {
      {"strings.txt", "1006\tAbbrechen\n107\tZ\xC3\xBC" "rich\n"},
      {"dialog/104.json", R"({"controls":[]})"},
      {"RCDATA/PRJ_FILE", "[Options]\r\n"},
      {"RCDATA/1", payload_},
      {"PNG/106", "\x89PNG"},
  };
};

TEST_F(AppendedBundle, ResourcesOfAZippedTreeAppendedToTheProgram) {
  const fs::path tree = folder_ / "tree";
  WriteTree(tree);
  const ResourceModule module = LoadProgramResources(Program(ZipTree(tree, ".")));
  ASSERT_NE(module, 0u);
  EXPECT_EQ(LoadResourceString(module, 1006), u"Abbrechen");
  EXPECT_EQ(LoadResourceString(module, 107), u"Z\u00fcrich");
  const ResourceHandle dialog = FindResourceExW(module, kRtDialog, 104);
  ASSERT_NE(dialog, 0u);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(LoadResourceBytes(module, dialog)), SizeofResource(module, dialog)),
            R"({"controls":[]})");
  // Stored as PRJ_FILE: names are found regardless of case. The next line shows that a type may
  // also be a folder name with no constant of its own.
  EXPECT_NE(FindResourceExW(module, kRtRcData, u"prj_file"), 0u);
  EXPECT_NE(FindResourceExW(module, u"PNG", 106), 0u);

  const ResourceHandle block = FindResourceExW(module, kRtRcData, 1);
  ASSERT_NE(block, 0u);
  EXPECT_EQ(SizeofResource(module, block), payload_.size());
  std::string streamed;
  // Keeps the size of the biggest piece, to show that the limit of 64 << 10 = 65,536 bytes is kept
  // and the payload is not handed over in one go.
  size_t largest = 0;
  ASSERT_TRUE(StreamResource(module, block, [&](const uint8_t* data, size_t n) {
    streamed.append(reinterpret_cast<const char*>(data), n);
    largest = std::max(largest, n);
    return true;
  }, 64 << 10));
  // Compared inside EXPECT_TRUE so that a failure does not print two strings of 3 MiB.
  EXPECT_TRUE(streamed == payload_) << "the payload comes out whole and unchanged";
  EXPECT_LE(largest, size_t{64} << 10);
  EXPECT_EQ(FindResourceExW(module, kRtRcData, 2), 0u);
  EXPECT_TRUE(FreeResourceLibrary(module));
}

TEST_F(AppendedBundle, ACommonTopFolderIsTakenOff) {
  // The zip is run one level above this folder, so each entry name begins with "selfextract.res/".
  // The lookups below use the same numbers as without that folder.
  const fs::path tree = folder_ / "tree" / "selfextract.res";
  WriteTree(tree);
  const ResourceModule module = LoadProgramResources(Program(ZipTree(tree.parent_path(), "selfextract.res")));
  ASSERT_NE(module, 0u);
  EXPECT_EQ(LoadResourceString(module, 1006), u"Abbrechen");
  EXPECT_NE(FindResourceExW(module, kRtDialog, 104), 0u);
  EXPECT_TRUE(FreeResourceLibrary(module));
}

TEST_F(AppendedBundle, OnlyATopFolderNamedLikeABundleIsTakenOff) {
  const fs::path zip = folder_ / "rcdata.zip";
  // RCDATA is the common top folder of both entries, but it is also their type. Taking it off
  // would leave "1" and "2" with no type to be found under.
  ASSERT_TRUE(testing::WriteZip(zip, {{"RCDATA/1", "first"}, {"RCDATA/2", "second"}}));
  const ResourceModule module = LoadProgramResources(Program(zip));
  ASSERT_NE(module, 0u);
  EXPECT_NE(FindResourceExW(module, kRtRcData, 2), 0u) << "a bundle of RCDATA entries alone keeps its folder";
  EXPECT_TRUE(FreeResourceLibrary(module));
}

TEST_F(AppendedBundle, EntriesThatWouldLeaveTheBundleAreNotResources) {
  const fs::path zip = folder_ / "hostile.zip";
  // The first entry is the control that shows the zip as a whole still loads. The others leave
  // their folder through "..", lie one level too deep, use a backslash as separator or, with mode
  // 0120777, are a symbolic link whose contents are its target.
  ASSERT_TRUE(testing::WriteZip(zip, {{"RCDATA/ok", "ok"},
                                      {"RCDATA/../strings.txt", "1\tx\n"},
                                      {"../RCDATA/2", "up"},
                                      {"RCDATA/3/deeper", "deep"},
                                      {"RCDATA\\4", "backslash"},
                                      {"RCDATA/5", "/etc/passwd", 0120777}}));
  const ResourceModule module = LoadProgramResources(Program(zip));
  ASSERT_NE(module, 0u);
  EXPECT_NE(FindResourceExW(module, kRtRcData, u"ok"), 0u);
  // If "RCDATA/../strings.txt" were resolved to the string table, string 1 would be "x".
  EXPECT_EQ(LoadResourceString(module, 1), std::nullopt);
  // Numbers 2 to 5 match the refused entries above one by one, and ".." makes sure that the folder
  // reference itself does not become a name.
  for (const ResourceId& name :
       zr::testing::Rows({ResourceId(2), ResourceId(3), ResourceId(4), ResourceId(5), ResourceId(u"..")}))
    EXPECT_EQ(FindResourceExW(module, kRtRcData, name), 0u) << name.FileName();
  EXPECT_TRUE(FreeResourceLibrary(module));
}

// A folder "<program>.res" beside a program that carries its own bundle is never looked at, not
// even when the bundle carried is damaged; only a program that carries none takes it.
TEST_F(AppendedBundle, AProgramThatCarriesItsBundleTakesNoFolderBesideIt) {
  const fs::path tree = folder_ / "tree";
  WriteTree(tree);
  // Program also leaves a file behind, but only its bytes are needed: every row below writes the
  // program file anew.
  const std::string carried = ReadBytes(Program(ZipTree(tree, ".")));
  // The end record of a zip without a comment closes with a 4-byte offset and a 2-byte comment
  // length, so the offset begins 6 bytes before the end. The new bytes read in little-endian order
  // as 2,147,483,647.
  std::string damaged = carried;
  // The end record's central directory offset, pointed past the file's end.
  damaged.replace(damaged.size() - 6, 4, "\xff\xff\xff\x7f");
  const struct {
    const char* name;
    std::string program;
    std::optional<std::u16string> text;  // string 1006; nothing: no resources at all
  } cases[] = {
      {"the program carries its bundle", carried, u"Abbrechen"},
      {"the bundle it carries is damaged", damaged, std::nullopt},
      {"the program carries none", "\x7f" "ELF" + PatternBytes(5000, 7), u"Beside"},
  };
  for (const auto& c : zr::testing::Rows(cases)) {
    SCOPED_TRACE(c.name);
    const fs::path program = folder_ / "selfextract";
    WriteBytes(program, c.program);
    // The folder is there in all three rows, and its string 1006 differs from the carried one. The
    // text returned therefore tells which source was used, and in the damaged row "Beside" would
    // mean that the loader had fallen back to the folder.
    WriteBytes(folder_ / "selfextract.res" / "strings.txt", "1006\tBeside\n");
    const ResourceModule module = LoadProgramResources(program);
    EXPECT_EQ(module != 0, c.text.has_value());
    if (module != 0) {
      EXPECT_EQ(LoadResourceString(module, 1006), c.text);
      EXPECT_TRUE(FreeResourceLibrary(module));
    }
  }
}

TEST_F(AppendedBundle, ProgramsWithoutAWholeZipHaveNoResources) {
  const fs::path plain = folder_ / "plain";
  WriteBytes(plain, "\x7f" "ELF" + PatternBytes(10000, 3));
  EXPECT_EQ(LoadProgramResources(plain), 0u);
  const fs::path tree = folder_ / "tree";
  WriteTree(tree);
  const fs::path program = Program(ZipTree(tree, "."));
  const std::string bytes = ReadBytes(program);
  // The end record is 22 bytes long, so its signature is still in the file but the record breaks
  // off after 12 bytes. Finding the signature alone must not be enough.
  WriteBytes(program, bytes.substr(0, bytes.size() - 10));
  EXPECT_EQ(LoadProgramResources(program), 0u) << "the end record is cut";
  // A program file that does not exist gives the same 0 as one without a bundle.
  EXPECT_EQ(LoadProgramResources(folder_ / "missing"), 0u);
}

}  // namespace
}  // namespace zr
