/*
 * Checks how QVAPI reads versions out of program images, PPD and GPD files and another computer's
 * kernel32.dll, and how it derives the region and the standard folders. The fixture builds small
 * images with chosen version fields, writes them below a fresh machine root and asks the api about
 * their paths. Numeric versions come back in two halves, the upper as the result and the lower
 * through a pointer. The Region and Folders tests set up system settings or registry values
 * instead and call mostly static functions.
 */
#include <gtest/gtest.h>

#include <fstream>

#include "installer/common/qvapi.h"
#include "installer/common/tests/pe_builder.h"
#include "installer/common/version_resource.h"
#include "platform/registry/registry.h"
#include "platform/sysinfo/sysinfo.h"
#include "testing/machine_root/fresh_machine_root.h"
#include "testing/machine_root/remote_machine.h"
#include "testing/rows/table_rows.h"

namespace zr::installer {
namespace {

// The root is declared before the api, so the machine exists when QVAPI is constructed and is
// taken down after it.
class Versions : public ::testing::Test {
 protected:
  void WritePe(std::u16string_view path, const testing::VersionFields& fields) {
    const std::vector<uint8_t> image = testing::BuildVersionPe(fields);
    // The string is built from a range, not from a pointer, so zero bytes inside the image do not
    // cut it short.
    root_.WriteFile(path, std::string(image.begin(), image.end()));
  }
  zr::testing::FreshMachineRoot root_;
  QVAPI api_;
};

TEST_F(Versions, FixedVersionsComeFromTheResource) {
  testing::VersionFields fields;
  // Last parts of 10 and 9 prove a numeric comparison, since as text "10" would sort before "9".
  fields.file_version = {1, 0, 0, 10};
  fields.product_version = {5, 2, 3790, 0};
  WritePe(u"C:\\Bin\\a.dll", fields);
  fields.file_version = {1, 0, 0, 9};
  // The second image uses the PE32+ layout, whose headers differ in size, so both ways to the
  // resource are covered. Its product version is left as it was, which is why
  // CompareProductVersion gives 0 below.
  fields.pe32_plus = true;
  WritePe(u"C:\\Bin\\b.dll", fields);
  uint32_t low = 1;
  // Each half packs two parts of 16 bits: 5.2.3790.0 gives 5 << 16 | 2 above and 3790 << 16 | 0
  // below.
  EXPECT_EQ(api_.GetProductVersion(u"C:\\Bin\\a.dll", &low), (5u << 16) | 2);
  EXPECT_EQ(low, 3790u << 16);
  EXPECT_EQ(api_.GetFileVersion(u"C:\\Bin\\b.dll", &low), 1u << 16);
  EXPECT_EQ(low, 9u);
  EXPECT_EQ(api_.CompareFileVersion(u"C:\\Bin\\a.dll", u"C:\\Bin\\b.dll"), 1);
  EXPECT_EQ(api_.CompareFileVersion(u"C:\\Bin\\b.dll", u"C:\\Bin\\a.dll"), -1);
  EXPECT_EQ(api_.CompareFileVersion(u"C:\\Bin\\a.dll", u"C:\\Bin\\missing.dll"), 1)
      << "a missing file is 0.0.0.0";
  EXPECT_EQ(api_.CompareProductVersion(u"C:\\Bin\\a.dll", u"C:\\Bin\\b.dll"), 0);
  root_.WriteFile(u"C:\\Bin\\plain.txt", "not a program");
  // Before this call low still holds 9 from b.dll, so the 0 afterwards shows that a file without a
  // version clears it.
  EXPECT_EQ(api_.GetFileVersion(u"C:\\Bin\\plain.txt", &low), 0u);
  EXPECT_EQ(low, 0u);
}

TEST_F(Versions, VersionTextsUseTheOneTranslation) {
  testing::VersionFields fields;
  // The resource separates the parts with a comma and a space; the returned text has a single dot
  // in their place.
  fields.strings = {{u"FileVersion", u"1, 0, 2, 4"}, {u"ProductVersion", u"7, 1"}};
  WritePe(u"C:\\Bin\\us.dll", fields);
  fields.table = u"041103A4";
  // A translation holds the code page in its high word and the language in its low word, while the
  // table name puts the language first. 0x03A40411 thus names the table 041103A4.
  fields.translations = {0x03A40411};
  fields.strings = {{u"FileVersion", u"2, 5"}};
  WritePe(u"C:\\Bin\\jp.dll", fields);
  // Only the translation list grows. The strings stay in table 041103A4, so the text can be found
  // only if the list is what selects the table.
  fields.translations = {0x03A40411, 0x04E40409};
  WritePe(u"C:\\Bin\\two.dll", fields);
  std::u16string text;
  api_.GetFileVersionString(u"C:\\Bin\\us.dll", &text);
  EXPECT_EQ(text, u"1.0.2.4");
  api_.GetProductVersionString(u"C:\\Bin\\us.dll", &text);
  EXPECT_EQ(text, u"7.1");
  api_.GetFileVersionString(u"C:\\Bin\\jp.dll", &text);
  EXPECT_EQ(text, u"2.5");
  api_.GetFileVersionString(u"C:\\Bin\\two.dll", &text);
  EXPECT_EQ(text, u"") << "with two translations the US table is asked, and it is not there";
  // The two failures differ: an image without the wanted string empties the text, but a missing
  // file leaves it alone. A caller that reuses a string must clear it first.
  text = u"kept";
  api_.GetFileVersionString(u"C:\\Bin\\missing.dll", &text);
  EXPECT_EQ(text, u"kept");
}

TEST_F(Versions, MalformedImagesReadAsWithoutVersion) {
  testing::VersionFields fields;
  fields.strings = {{u"FileVersion", u"1, 2"}};
  const std::vector<uint8_t> image = testing::BuildVersionPe(fields);
  VersionResource resource;
  ASSERT_TRUE(ParseVersionResource(image, &resource));
  // The cuts begin with an empty image, and the last one lacks at most seven bytes, so the parser
  // must check its bounds at the headers as well as inside the resource.
  for (size_t size = 0; size < image.size(); size += 7) {
    const std::vector<uint8_t> cut(image.begin(), image.begin() + size);
    VersionResource partial;
    EXPECT_FALSE(ParseVersionResource(cut, &partial)) << "cut at " << size;
  }
  std::vector<uint8_t> bad = image;
  // These four bytes are the little-endian offset of the PE header and now read 0x7FFFFFFF. Adding
  // a header size to that overflows a signed 32-bit integer, so the bounds check must not depend
  // on such a sum.
  bad[0x3C] = 0xFF;
  bad[0x3D] = 0xFF;
  bad[0x3E] = 0xFF;
  bad[0x3F] = 0x7F;
  EXPECT_FALSE(ParseVersionResource(bad, &resource)) << "a header offset past the end";
}

TEST_F(Versions, PpdAndGpdVersions) {
  // The two VHVersion lines differ in quoting, date style and numbers, so each result shows which
  // line it came from. With the last argument true the date is packed instead of the version: 2014
  // << 16 | 3, then 15 << 16.
  root_.WriteFile(u"C:\\Drv\\a.ppd",
                  "*PPD-Adobe: \"4.3\"\r\n*VHVersion: \"Oramek/1.2.3.4 [01-02-13]\"\r\n"
                  "*VHVersion: Oramek/5.6.7.8 [2014/03/15]\r\n");
  uint32_t low = 0;
  EXPECT_EQ(api_.GetPPDVersion(u"C:\\Drv\\a.ppd", &low, false), (5u << 16) | 6) << "the last line decides";
  EXPECT_EQ(low, (7u << 16) | 8);
  EXPECT_EQ(api_.GetPPDVersion(u"C:\\Drv\\a.ppd", &low, true), (2014u << 16) | 3);
  EXPECT_EQ(low, 15u << 16);
  std::u16string text;
  api_.GetPPDVersionString(u"C:\\Drv\\a.ppd", &text);
  EXPECT_EQ(text, u"1.2.3.4") << "the first line gives the text";
  // The GPDSpecVersion line comes first and also carries a quoted version, so the keyword must be
  // matched whole. A reader that split lines at LF alone would see this file as one line.
  root_.WriteFile(u"C:\\Drv\\b.gpd",
                  "*GPDSpecVersion: \"1.0\"\r*GPDFileName: \"b.gpd\"\r*GPDFileVersion: \"3.10.0.2\"\r");
  EXPECT_EQ(api_.GetGPDVersion(u"C:\\Drv\\b.gpd", &low), (3u << 16) | 10) << "bare CR ends lines";
  EXPECT_EQ(low, 2u);
  api_.GetGPDVersionString(u"C:\\Drv\\b.gpd", &text);
  EXPECT_EQ(text, u"3.10.0.2");
  // The PPD file has no GPDFileVersion line, and that reads as version 0.
  EXPECT_EQ(api_.GetGPDVersion(u"C:\\Drv\\a.ppd", &low), 0u);
}

TEST_F(Versions, RemoteSystemFromKernelInTheAdminShare) {
  zr::testing::RemoteMachine pc2(u"PC2");
  const std::vector<uint8_t> win7 = [] {
    testing::VersionFields fields;
    fields.file_version = {6, 1, 7601, 17514};
    return testing::BuildVersionPe(fields);
  }();
  std::filesystem::create_directories(pc2.root() / "Windows/System32");
  // The stream is a temporary, so the file is flushed and closed at the end of the statement,
  // before the version is asked for.
  std::ofstream(pc2.root() / "Windows/System32/kernel32.dll", std::ios::binary)
      .write(reinterpret_cast<const char*>(win7.data()), win7.size());
  EXPECT_EQ(api_.GetOSVersion(u"PC2"), 4);
  std::ofstream(pc2.root() / "Windows/SysWOW64/kernel32.dll", std::ios::binary)
      .write(reinterpret_cast<const char*>(win7.data()), win7.size());
  // Adding a kernel32.dll in SysWOW64 is the one change since the last query, and it sets the
  // 0x100 bit. The name is accepted with or without its leading backslashes.
  EXPECT_EQ(api_.GetOSVersion(u"\\\\PC2"), 0x104);
  EXPECT_EQ(api_.GetOSVersion(u"NOWHERE"), 0);
}

TEST(Region, NationAndBiasMustAgree) {
  zr::testing::FreshMachineRoot root;
  // The bias is in minutes and is what must be added to local time to reach UTC, so -540 lies nine
  // hours ahead. Nation 122 gives region 1 with that bias but 0 with a bias of 0, whereas nation
  // 193 needs exactly 0. Region 0 means no agreement and also covers the unknown nation 999.
  const struct {
    uint32_t nation;
    int32_t bias;
    int region;
  } cases[] = {{122, -540, 1}, {122, 0, 0},   {244, 300, 3},  {244, 600, 3}, {244, 0, 0},  {176, -60, 10},
               {94, -60, 2},   {45, -480, 5}, {183, -720, 6}, {12, -600, 6}, {193, 0, 11}, {999, 0, 0}};
  for (const auto& c : zr::testing::Rows(cases)) {
    SystemInfo info;
    info.geo_id = c.nation;
    info.time_zone_bias = c.bias;
    ASSERT_EQ(WriteSystemInfo(info), 0u);
    EXPECT_EQ(QVAPI::GetRegion(), c.region) << "nation " << c.nation << " bias " << c.bias;
  }
}

TEST(Folders, ProgramFilesColorAndCommonFolders) {
  zr::testing::FreshMachineRoot root;
  std::u16string folder;
  // This has to run before the key below is filled, as it checks the answer for a missing value.
  EXPECT_FALSE(QVAPI::GetProgramFilesDir(&folder, 260, false)) << "not set on this machine";
  RegKey key;
  ASSERT_EQ(RegKey(RegRoot::kLocalMachine)
                .Create(u"SOFTWARE\\Microsoft\\Windows\\CurrentVersion", kKeyAllAccess, &key),
            0u);
  key.SetString(u"ProgramFilesDir", u"C:\\Program Files");
  // The last argument asks for the x86 folder. Its own value is not written until further down, so
  // the plain one answers here and gives way to it later.
  EXPECT_TRUE(QVAPI::GetProgramFilesDir(&folder, 260, true)) << "falls back to the plain value";
  EXPECT_EQ(folder, u"C:\\Program Files");
  EXPECT_FALSE(QVAPI::GetProgramFilesDir(&folder, 5, false)) << "too long for the caller";
  key.SetString(u"ProgramFilesDir (x86)", u"C:\\Program Files (x86)");
  EXPECT_TRUE(QVAPI::GetProgramFilesDir(&folder, 260, true));
  EXPECT_EQ(folder, u"C:\\Program Files (x86)");
  QVAPI api;
  EXPECT_EQ(api.GetColorDirectory(), u"C:\\Windows\\System32\\spool\\drivers\\Color");
  const size_t length = QVAPI::GetCommonAppDataDir(&folder);
  EXPECT_EQ(folder, u"C:\\ProgramData");
  EXPECT_EQ(length, folder.size());
  QVAPI::GetCommonProgramsDir(&folder);
  EXPECT_EQ(folder, u"C:\\ProgramData\\Microsoft\\Windows\\Start Menu\\Programs");
}

}  // namespace
}  // namespace zr::installer
