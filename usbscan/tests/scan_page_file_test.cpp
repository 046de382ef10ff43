/*
 * Checks how a scanned page travels from device blocks into a file on disk. A simulated page is
 * cut into transfers and fed to CScanPageFile, whose block state tells whether more data is
 * expected, the page or job has ended, or a block was bad. Colour and grey pages become BMP files,
 * while raw pages are stored byte for byte. The folder must exist before Create, and a page is
 * closed before its file is read back. Further tests cover access modes and the choice of page
 * ids.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <grp.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "platform/clock/clock.h"
#include "testing/machine_root/fresh_machine_root.h"
#include "testing/rows/table_rows.h"
#include "testing/usbsim/page_stream.h"
#include "usbscan/scan_page_file.h"

namespace oramektwain {
namespace {

using zr::usbsim::ScenarioPage;

// A page is tens of megabytes: read in one piece, not byte by byte through an iterator.
std::string ReadAll(const std::string& path) {
  // Opening at the end makes tellg return the file size. A missing file gives size 0 and so an
  // empty string, not an error.
  std::ifstream in(path, std::ios::binary | std::ios::ate);
  std::string bytes(in ? static_cast<size_t>(in.tellg()) : 0, '\0');
  in.seekg(0);
  in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  bytes.resize(static_cast<size_t>(in.gcount()));
  return bytes;
}

// Copies the bytes as they lie, so the result is right on a little-endian host. The caller makes
// sure that four bytes exist at the offset.
uint32_t Le32(const std::string& bytes, size_t at) {
  uint32_t value = 0;
  std::memcpy(&value, bytes.data() + at, 4);
  return value;
}

class PageFileTest : public ::testing::Test {
 protected:
  // Create does not make the folder itself, so every test in this fixture needs this first.
  void SetUp() override { ASSERT_TRUE(EnsurePageFolder("ZR_TWAIN")); }

  // Streams the page through the writer of its kind, piece by piece as the device cuts it.
  std::string Stream(const ScenarioPage& scenario_page, int32_t resolution = 300) {
    CScanPageFile page;
    EXPECT_TRUE(page.Create(resolution, "ZR_TWAIN"));
    zr::usbsim::PageStreamer streamer(scenario_page);
    // A new page starts in kBlockData, which lets the loop begin. It stops early when a block is
    // bad, and the check below then fails.
    while (!streamer.Done() && page.block_state() == kBlockData) {
      const zr::usbsim::Transfer piece = streamer.Next();
      Write(page, scenario_page.kind, piece.data(), piece.size());
    }
    EXPECT_EQ(page.block_state(), kBlockPageEnd);
    EXPECT_TRUE(page.Close());
    // The file outlives the page object, so callers can read it by its path.
    return page.path();
  }

  static void Write(CScanPageFile& page, ScenarioPage::Kind kind, const uint8_t* data, size_t size) {
    if (kind == ScenarioPage::Kind::kColor)
      page.WriteColor(data, size);
    else if (kind == ScenarioPage::Kind::kGray)
      page.WriteGray(data, size);
    else
      page.WriteRaw(data, size);
  }

  // Gives each test its own folder tree, so files and ids of one test never meet those of another.
  zr::testing::FreshMachineRoot root_;
};

// A row has 2479 * 3 = 7437 bytes and is padded to 7440, the next multiple of four. With the 54
// header bytes that makes 54 + 3508 * 7440 = 26099574.
TEST_F(PageFileTest, ColourPageDropsTheDevicePaddingAndPadsRowsToFourBytes) {
  ScenarioPage scenario_page;
  scenario_page.kind = ScenarioPage::Kind::kColor;
  scenario_page.width = 2479;
  scenario_page.height = 3508;
  const std::string path = Stream(scenario_page);
  const std::string file = ReadAll(path);
  ASSERT_EQ(file.size(), 26099574u);
  EXPECT_EQ(file.substr(0, 2), "BM");
  EXPECT_EQ(Le32(file, 2), 26099574u);
  EXPECT_EQ(Le32(file, 10), 54u);
  EXPECT_EQ(Le32(file, 18), 2479u);
  // A negative height marks a BMP stored from the top row down, so rows can be written in the
  // order they arrive.
  EXPECT_EQ(static_cast<int32_t>(Le32(file, 22)), -3508);
  // Resolution is kept in pixels per metre: 300 / 0.0254 gives 11811.
  EXPECT_EQ(Le32(file, 38), 11811u);
  for (uint32_t y : zr::testing::Rows({0u, 1u, 1234u, 3507u})) {
    const std::vector<uint8_t> row = zr::usbsim::ColorRow(2479, y);
    const size_t at = 54 + static_cast<size_t>(y) * 7440;
    EXPECT_EQ(file.compare(at, 7437, std::string(row.begin(), row.end())), 0) << "row " << y;
    EXPECT_EQ(file.substr(at + 7437, 3), std::string(3, '\0')) << "row " << y;
  }
}

// Pixels start at 1078 because a palette of 256 entries of four bytes follows the 54 header bytes.
// Width 1001 pads to 1004, while 1000 and 5000 are multiples of four and get no padding.
TEST_F(PageFileTest, GreyPagesPadRowsOnlyWhenTheWidthNeedsIt) {
  struct Case {
    uint32_t width, height;
    size_t file_size, row_size;
  };
  for (const Case& c :
       zr::testing::Rows({Case{1000, 1400, 1401078, 1000}, Case{1001, 20, 1078 + 20 * 1004, 1004},
                          Case{5000, 3, 1078 + 15000, 5000}})) {
    ScenarioPage scenario_page;
    scenario_page.kind = ScenarioPage::Kind::kGray;
    scenario_page.width = c.width;
    scenario_page.height = c.height;
    // A 5000-byte row does not fit evenly into 9000, so rows have to continue from one block into
    // the next.
    scenario_page.block_bytes = 9000;
    const std::string file = ReadAll(Stream(scenario_page, 200));
    ASSERT_EQ(file.size(), c.file_size) << c.width;
    EXPECT_EQ(Le32(file, 2), c.file_size);
    EXPECT_EQ(Le32(file, 10), 1078u);
    EXPECT_EQ(static_cast<uint8_t>(file[28]), 8);
    EXPECT_EQ(Le32(file, 42), 7874u);
    // Entry i holds i as blue, green and red, then a zero. The length 4 is given because the
    // string would otherwise end before that zero.
    EXPECT_EQ(file.substr(54 + 4 * 200, 4), std::string("\xC8\xC8\xC8\0", 4)) << "palette entry 200";
    // The last row lies in the right place only if all rows before it had the right length.
    const uint32_t last = c.height - 1;
    const std::vector<uint8_t> row = zr::usbsim::GrayRow(c.width, last);
    const size_t at = 1078 + last * c.row_size;
    EXPECT_EQ(file.compare(at, c.width, std::string(row.begin(), row.end())), 0) << c.width;
    EXPECT_EQ(file.substr(at + c.width, c.row_size - c.width), std::string(c.row_size - c.width, '\0'));
  }
}

// Python unpacks the 54 bytes by itself, so a mistaken offset shared by the writer and Le32 would
// still show. Colour rows of 210 bytes pad to 212 and give 54 + 5 * 212 = 1114; grey rows of 70
// pad to 72 and give 1078 + 5 * 72 = 1438.
TEST_F(PageFileTest, HeadersReadBackWithAnIndependentReader) {
  ScenarioPage colour;
  colour.kind = ScenarioPage::Kind::kColor;
  colour.width = 70;
  colour.height = 5;
  ScenarioPage grey = colour;
  grey.kind = ScenarioPage::Kind::kGray;
  const std::string script =
      "import struct,sys\n"
      "for p in sys.argv[1:]:\n"
      "  d=open(p,'rb').read()\n"
      "  f=struct.unpack('<2sIIIIiiHHIIiiII',d[:54])\n"
      "  print(f[0].decode(),f[1],f[3],f[4],f[5],f[6],f[7],f[8],f[11],f[12],len(d))\n";
  const std::string script_path = (root_.path() / "read_header.py").string();
  std::ofstream(script_path) << script;
  const std::string command = "python3 " + script_path + " " + Stream(colour, 600) + " " + Stream(grey, 90);
  FILE* pipe = popen(command.c_str(), "r");
  ASSERT_NE(pipe, nullptr);
  char line[256];
  std::string output;
  while (std::fgets(line, sizeof line, pipe) != nullptr)
    output += line;
  // Anything but 0 means that the interpreter was not found or the script failed.
  EXPECT_EQ(pclose(pipe), 0);
  EXPECT_EQ(output,
            "BM 1114 54 40 70 -5 1 24 23622 23622 1114\n"
            "BM 1438 1078 40 70 -5 1 8 3543 3543 1438\n");
}

TEST_F(PageFileTest, RawPageSurvivesAHeaderCutAtEveryOffset) {
  ScenarioPage scenario_page;
  scenario_page.raw.resize(300);
  // Neighbouring bytes differ and the pattern repeats only after 256 bytes, so a lost or doubled
  // byte changes the file.
  for (size_t i = 0; i < scenario_page.raw.size(); ++i)
    scenario_page.raw[i] = static_cast<uint8_t>(i * 13);
  scenario_page.block_bytes = 100;
  std::string stream;
  for (const zr::usbsim::Transfer& t : zr::usbsim::PageTransfers(scenario_page))
    stream.append(t.begin(), t.end());
  const std::string expected(scenario_page.raw.begin(), scenario_page.raw.end());
  // Both ends are included. Cut 0 starts with an empty write, and a cut at the full size leaves
  // nothing for the second one, which the state check then skips.
  for (size_t cut = 0; cut <= stream.size(); ++cut) {
    CScanPageFile page;
    ASSERT_TRUE(page.Create(300, "ZR_TWAIN"));
    const auto* bytes = reinterpret_cast<const uint8_t*>(stream.data());
    page.WriteRaw(bytes, cut);
    if (page.block_state() == kBlockData)
      page.WriteRaw(bytes + cut, stream.size() - cut);
    ASSERT_EQ(page.block_state(), kBlockPageEnd) << "cut at " << cut;
    ASSERT_TRUE(page.Close());
    ASSERT_EQ(ReadAll(page.path()), expected) << "cut at " << cut;
    // Removes the file of this round, so that the folder does not fill up with one page for each
    // offset.
    page.Remove();
  }
}

TEST_F(PageFileTest, RawPageFromSeededPieces) {
  for (uint32_t seed : zr::testing::Rows({1u, 2u, 99u})) {
    ScenarioPage scenario_page;
    scenario_page.raw.resize(200000);
    // The low byte alone would repeat every 256 bytes. Mixing in i >> 9 alters the pattern every
    // 512, so blocks that changed places can be noticed.
    for (size_t i = 0; i < scenario_page.raw.size(); ++i)
      scenario_page.raw[i] = static_cast<uint8_t>(i ^ (i >> 9));
    scenario_page.seed = seed;
    scenario_page.block_bytes = 7777;
    EXPECT_EQ(ReadAll(Stream(scenario_page)), std::string(scenario_page.raw.begin(), scenario_page.raw.end()))
        << "seed " << seed;
  }
}

// The length includes the class and code bytes, so 2 is the smallest valid value and 0x10000000
// the largest.
TEST_F(PageFileTest, BlockStatesOfHeaders) {
  struct Case {
    const char* what;
    std::vector<uint8_t> header;
    int32_t state;
  };
  const Case cases[] = {
      {"data", {0, 0, 0, 10, 0x82, 0x81}, kBlockData},
      {"page end", {0, 0, 0, 2, 0x82, 0x82}, kBlockPageEnd},
      {"job end", {0, 0, 0, 2, 0x82, 0x83}, kBlockJobEnd},
      {"longest block", {0x10, 0, 0, 0, 0x82, 0x81}, kBlockData},
      {"length one over the limit", {0x10, 0, 0, 1, 0x82, 0x81}, kBlockBad},
      {"data block of class 0x81", {0, 0, 0, 10, 0x81, 0x81}, kBlockBad},
      {"unknown code", {0, 0, 0, 2, 0x82, 0x84}, kBlockBad},
      {"length below the header's two bytes", {0, 0, 0, 1, 0x82, 0x81}, kBlockBad},
  };
  for (const Case& c : zr::testing::Rows(cases)) {
    // The three writers must judge a header alike, whatever they do with the data behind it.
    for (auto write : zr::testing::Rows(
             {&CScanPageFile::WriteRaw, &CScanPageFile::WriteColor, &CScanPageFile::WriteGray})) {
      CScanPageFile page;
      ASSERT_TRUE(page.Create(200, "ZR_TWAIN"));
      (page.*write)(c.header.data(), c.header.size());
      EXPECT_EQ(page.block_state(), c.state) << c.what;
      page.Remove();
    }
  }
  CScanPageFile page;
  const uint8_t job_end[] = {0, 0, 0, 2, 0x82, 0x83, 1, 2};
  // Works on a page that was never created, and the two bytes after the header do not disturb the
  // result.
  page.EndCheck(job_end, sizeof job_end);
  EXPECT_EQ(page.block_state(), kBlockJobEnd);
}

TEST_F(PageFileTest, ImpossibleBitmapSizesAreBadBlocks) {
  struct Case {
    const char* what;
    ScenarioPage::Kind kind;
    uint8_t size[4];
  };
  const Case cases[] = {
      {"colour width 0", ScenarioPage::Kind::kColor, {0, 0, 0, 10}},
      {"grey height 0", ScenarioPage::Kind::kGray, {0, 10, 0, 0}},
      {"colour over 4 GiB", ScenarioPage::Kind::kColor, {0xFF, 0xFF, 0xFF, 0xFF}},
  };
  for (const Case& c : zr::testing::Rows(cases)) {
    CScanPageFile page;
    ASSERT_TRUE(page.Create(200, "ZR_TWAIN"));
    // Length 6 covers the two code bytes and the four size bytes; no pixels follow.
    std::vector<uint8_t> block = {0, 0, 0, 6, 0x82, 0x81};
    block.insert(block.end(), c.size, c.size + 4);
    Write(page, c.kind, block.data(), block.size());
    EXPECT_EQ(page.block_state(), kBlockBad) << c.what;
    EXPECT_TRUE(page.Close());
    EXPECT_EQ(ReadAll(page.path()), "") << c.what << ": nothing written";
  }
}

mode_t ModeOf(const std::string& path) {
  struct stat info {};
  // A failed lstat returns 07777, which matches none of the expected modes, so a missing file
  // fails the check.
  return ::lstat(path.c_str(), &info) == 0 ? info.st_mode & 07777 : 07777;
}

// Whether the user `uid` can open the page `path` for reading, tried in a child that has become
// that user. The child starts in the folder above the page's folder, so that only the modes of the
// page and its folder decide, whatever the folders further up allow.
bool ReadableBy(uid_t uid, const std::filesystem::path& path) {
  const std::filesystem::path folder = path.parent_path();
  const std::filesystem::path below = folder.filename() / path.filename();
  const pid_t child = ::fork();
  if (child == 0) {
    // The order matters: groups and group id have to change while the process is still root,
    // because setuid gives up the right to do so.
    if (::chdir(folder.parent_path().c_str()) != 0 || ::setgroups(0, nullptr) != 0 || ::setgid(uid) != 0 ||
        ::setuid(uid) != 0)
      ::_exit(2);
    // The exit code carries the answer: 0 opened, 1 access denied, 2 could not become the user, 3
    // another error. _exit keeps the child from running the test program's exit handlers.
    const int fd = ::open(below.c_str(), O_RDONLY | O_CLOEXEC);
    ::_exit(fd >= 0 ? 0 : errno == EACCES ? 1 : 3);
  }
  int status = 0;
  ::waitpid(child, &status, 0);
  // Codes above 1 say nothing about access, so they are reported here and not passed off as "not
  // readable".
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) <= 1) << "the child could not try: " << status;
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

TEST_F(PageFileTest, PagesAndTheirFolderAreTheOwnersOnly) {
  // A folder left open by an earlier version is closed again; a new one is made closed.
  const std::string opened = PageFolderPath("Num\u00e9ris\u00e9s");
  std::filesystem::create_directories(opened);
  // The mode is set by itself because create_directories is subject to the process umask.
  ASSERT_EQ(::chmod(opened.c_str(), 0755), 0);
  for (const char* folder : zr::testing::Rows({"ZR_TWAIN", "Num\u00e9ris\u00e9s"})) {
    ASSERT_TRUE(EnsurePageFolder(folder)) << folder;
    EXPECT_EQ(ModeOf(PageFolderPath(folder)), 0700u) << folder;
    CScanPageFile page;
    ASSERT_TRUE(page.Create(200, folder)) << folder;
    // A data block of length 5, two code bytes and "abc". The literal is split because a, b and c
    // are hex digits and would join the \x81 escape. The count 9 is passed since the text contains
    // zero bytes.
    page.WriteRaw(reinterpret_cast<const uint8_t*>("\0\0\0\x05\x82\x81"
                                                   "abc"),
                  9);
    ASSERT_TRUE(page.Close());
    EXPECT_EQ(ModeOf(page.path()), 0600u) << folder;
    if (::geteuid() != 0)
      continue;  // told below: only root can become another user
    // Three steps separate the two protections. First the closed folder stops the other user, then
    // the folder is opened and the file's 0600 has to do it alone. Last the file is opened too,
    // which proves that the child can succeed at all.
    EXPECT_FALSE(ReadableBy(65534, page.path())) << folder;
    ::chmod(PageFolderPath(folder).c_str(), 0705);
    EXPECT_FALSE(ReadableBy(65534, page.path())) << folder << ": the file's own mode";
    ::chmod(page.path().c_str(), 0644);
    EXPECT_TRUE(ReadableBy(65534, page.path())) << folder << ": the check itself";
  }
  // The modes were looked at above; whether another user can read the pages could not be.
  if (::geteuid() != 0)
    GTEST_SKIP() << "needs root to become another user (CI runs as root); another user's reading not tried";
}

TEST_F(PageFileTest, AFolderOfAnotherUserIsNotUsed) {
  if (::geteuid() != 0)
    GTEST_SKIP() << "needs root to make a folder of another user";
  const std::string taken = PageFolderPath("Taken");
  std::filesystem::create_directories(taken);
  ASSERT_EQ(::chown(taken.c_str(), 65534, 65534), 0);
  // Root could change the mode of this folder, but the foreign owner alone is reason enough to
  // refuse it.
  EXPECT_FALSE(EnsurePageFolder("Taken"));
}

TEST_F(PageFileTest, IdsArePositiveUniqueAndNeverReplaceAFile) {
  zr::FakeClock clock;  // the tick count stands still
  CScanPageFile first;
  ASSERT_TRUE(first.Create(200, "ZR_TWAIN"));
  EXPECT_GT(first.id(), 0);
  // With the clock standing still, the next two ids are taken by these files. Create has to step
  // past both, to first + 3, and leave their content alone.
  std::ofstream(PageFilePath("ZR_TWAIN", first.id() + 1)) << "keep";
  std::ofstream(PageFilePath("ZR_TWAIN", first.id() + 2)) << "keep";
  CScanPageFile second;
  ASSERT_TRUE(second.Create(200, "ZR_TWAIN"));
  EXPECT_EQ(second.id(), first.id() + 3);
  EXPECT_EQ(ReadAll(PageFilePath("ZR_TWAIN", first.id() + 1)), "keep");
  CScanPageFile missing_folder;
  EXPECT_FALSE(missing_folder.Create(200, "NoSuchFolder"));
}

}  // namespace
}  // namespace oramektwain
