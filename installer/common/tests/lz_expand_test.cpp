/*
 * Checks that SZDD data is expanded, first from bytes in memory through ExpandLz and then from
 * files on a fresh machine root through QVAPI. The inputs come from CompressLiterals or are
 * written out by hand, and several tests patch the header's announced length, which sits
 * little-endian in bytes 10 to 13. The file tests store only x.dl_ and ask for x.dll, so they also
 * depend on the compressed name being found.
 */
#include "installer/common/lz_expand.h"

#include <gtest/gtest.h>

#include <fstream>

#include "installer/common/qvapi.h"
#include "installer/common/tests/pe_builder.h"
#include "installer/common/tests/szdd_bytes.h"
#include "platform/base/win_error.h"
#include "testing/machine_root/fresh_machine_root.h"

namespace zr::installer {
namespace {

TEST(LzExpand, LiteralsBackReferencesAndPlainFiles) {
  const std::vector<uint8_t> text = {'h', 'e', 'l', 'l', 'o', ' ', 'w', 'o', 'r', 'l', 'd'};
  std::vector<uint8_t> out;
  ASSERT_TRUE(ExpandLz(CompressLiterals(text), &out));
  EXPECT_EQ(out, text);
  // "abc" then a match of 6 bytes at window position 4080 (where output started): "abcabc".
  const std::vector<uint8_t> repeat = {'S', 'Z', 'D', 'D', 0x88, 0xF0, 0x27, 0x33, 'A',  'x',
                                       9,   0,   0,   0,   0x07, 'a',  'b',  'c',  0xF0, 0xF3};
  // Flag byte 0x07 marks three literals, then a match. Its bytes F0 F3 give position 0xFF0 = 4080
  // and length 3 + 3 = 6. Only three bytes exist when the match starts, so it must read bytes it
  // has just written itself.
  ASSERT_TRUE(ExpandLz(repeat, &out));
  EXPECT_EQ(std::string(out.begin(), out.end()), "abcabcabc");
  ASSERT_TRUE(ExpandLz(text, &out));
  EXPECT_EQ(out, text) << "a file without the header is copied as it is";
  std::vector<uint8_t> short_file = CompressLiterals(text);
  // The header still announces 11 bytes, so the missing end must be noticed rather than returned
  // as a shorter result.
  short_file.resize(short_file.size() - 3);
  EXPECT_FALSE(ExpandLz(short_file, &out)) << "a cut file is damaged";
  std::vector<uint8_t> huge = CompressLiterals(text);
  // Byte 13 is the top byte of the length, so 11 becomes 0x7F00000B, nearly 2 GiB.
  huge[13] = 0x7F;
  EXPECT_FALSE(ExpandLz(huge, &out)) << "an announced length past the limit";
}

TEST(LzExpand, CopyAndVersionsReadCompressedSources) {
  zr::testing::FreshMachineRoot root;
  testing::VersionFields fields;
  fields.file_version = {3, 2, 1, 0};
  const std::vector<uint8_t> image = testing::BuildVersionPe(fields);
  const std::vector<uint8_t> packed = CompressLiterals(image);
  root.WriteFile(u"C:\\Src\\x.dl_", std::string(packed.begin(), packed.end()));
  QVAPI api;
  ASSERT_EQ(api.CopyFile(u"C:\\Src\\x.dll", u"C:\\Src\\copy.dll", false, false), 1);
  std::ifstream file(root.Map(u"C:\\Src\\copy.dll"), std::ios::binary);
  const std::vector<uint8_t> copied((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  EXPECT_EQ(copied, image);
  uint32_t low = 0;
  EXPECT_EQ(api.GetFileVersion(u"C:\\Src\\x.dll", &low), (3u << 16) | 2) << "read from an expanded copy";
  EXPECT_EQ(low, 1u << 16);
}


TEST(LzExpand, ExpandedCopiesCannotBeRedirectedThroughAPlantedTemporaryName) {
  zr::testing::FreshMachineRoot root;
  const std::vector<uint8_t> text = {'n', 'e', 'w'};
  const std::vector<uint8_t> packed = CompressLiterals(text);
  root.WriteFile(u"C:\\Src\\x.dl_", std::string(packed.begin(), packed.end()));
  const std::filesystem::path victim = root.WriteFile(u"C:\\Elsewhere\\victim.dll", "keep");
  // The name the expansion once wrote to, planted as a link to another file.
  std::filesystem::create_symlink(victim, root.Map(u"C:\\Src").string() + "/copy.dll.zrlz");
  QVAPI api;
  ASSERT_EQ(api.CopyFile(u"C:\\Src\\x.dll", u"C:\\Src\\copy.dll", false, false), 1);
  std::ifstream copy(root.Map(u"C:\\Src\\copy.dll"), std::ios::binary);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(copy), std::istreambuf_iterator<char>()), "new");
  std::ifstream kept(victim, std::ios::binary);
  // Opening the planted name for writing would follow the link and put "new" here. A correct
  // copy.dll alone would not show that.
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(kept), std::istreambuf_iterator<char>()), "keep");
}

}  // namespace
}  // namespace zr::installer

namespace zr::installer {
namespace {

TEST(LzExpand, OutputIsBoundedByTheHeaderAndTheInput) {
  // A bare header announcing 256 MiB: nothing to expand, and nothing reserved for it.
  const std::vector<uint8_t> header_only = {'S', 'Z', 'D', 'D', 0x88, 0xF0, 0x27, 0x33, 'A', 'x', 0, 0, 0, 0x10};
  // Filled beforehand, so that the empty result below proves a failed call clears old content.
  std::vector<uint8_t> out = {1, 2, 3};
  EXPECT_FALSE(ExpandLz(header_only, &out));
  EXPECT_TRUE(out.empty());
  EXPECT_LT(out.capacity(), 1u << 20);
  // More data than announced: the output stops at the announced length.
  std::vector<uint8_t> longer = CompressLiterals({'a', 'b', 'c', 'd', 'e', 'f', 'g', 'h'});
  // Lowers the announced length from 8 to 5 while all eight literals stay in the data.
  longer[10] = 5;
  ASSERT_TRUE(ExpandLz(longer, &out));
  EXPECT_EQ(std::string(out.begin(), out.end()), "abcde");
}

}  // namespace
}  // namespace zr::installer
