// CopyFonts, VHFONTINST and the removal of recorded fonts, with a DejaVu font renamed so that the
// machine does not have its face yet.
#include "installer/engine/script/font_verbs.h"
#include "installer/engine/script/tests/verb_fixture.h"
#include "platform/registry/registry.h"
#include "platform/sysinfo/sysinfo.h"
#include "platform/tests/zip/archive_fixtures.h"
#include "testing/rows/table_rows.h"

namespace zr::installer::engine::testing {
namespace {

// Runs the font verbs on a package folder whose fonts.ini mixes one installable font with entries
// that must be passed over. SetUp lays out the fonts and the list, the tests install from it
// through a script or directly through VHFONTINST, and the two readers then look up the recorded
// names and the font's registry value. The records matter beyond the install, since the removal at
// the end of the first test is checked against the same file and value.
constexpr const char* kDejaVu = kDejaVuSans;

class FontVerbs : public VerbTest {
 protected:
  // The base SetUp goes first because the lines after it write through root. A failed assertion
  // here keeps the test body from running.
  void SetUp() override {
    VerbTest::SetUp();
    ASSERT_TRUE(std::filesystem::exists(kDejaVu)) << kDejaVu << " is missing (fonts-dejavu-core)";
    std::filesystem::create_directories(root.Map(u"C:\\Pkg\\Fonts"));
    WriteRenamedFont(root.Map(u"C:\\Pkg\\Fonts\\zrtest.ttf"));
    root.WriteFile(u"C:\\Pkg\\Fonts\\other.ttf", zr::testing::ReadBytes(kDejaVu));
    // The file really exists at the place ..\evil.ttf points to, so its absence after the install
    // comes from the name and not from a failed copy.
    root.WriteFile(u"C:\\Pkg\\evil.ttf", zr::testing::ReadBytes(kDejaVu));
    root.WriteFile(u"C:\\Pkg\\Fonts\\fonts.ini",
                   "; fonts of the package\r\n[Fonts]\r\n"
                   "FontFile1=zrtest.ttf\r\nFontName1=Zrtest Sans\r\n"
                   "FontFile2=other.ttf\r\nFontName2=DEJAVU SANS\r\n"      // installed, in another case
                   "FontFile3=..\\evil.ttf\r\nFontName3=Evil Face\r\n"     // not a plain name
                   "FontFile4=missing.ttf\r\nFontName4=Missing Face\r\n"   // the copy fails
                   "FontFile6=late.ttf\r\nFontName6=Late Face\r\n");       // after the gap
  }

  // Value names under the given kind of record, read by index until EnumValue fails. A key that
  // cannot be opened gives an empty list, so no records and no key look alike.
  std::vector<std::u16string> Records(const char16_t* kind) const {
    std::vector<std::u16string> names;
    RegKey key;
    if (RegKey(RegRoot::kLocalMachine)
            .Open(std::u16string(kFontRecordsRoot) + u"\\" + kFontRecordsKey + u"\\" + kind, kKeyRead | kKeyWow64_64Key,
                  &key) != 0) {
      return names;
    }
    std::u16string name;
    RegValue value;
    for (uint32_t i = 0; key.EnumValue(i, &name, &value) == 0; ++i) names.push_back(name);
    return names;
  }

  // Empty when the Fonts key cannot be opened, which the tests read as a face that is not entered.
  std::u16string FontValue(const char16_t* face) const {
    RegKey key;
    std::u16string out;
    if (RegKey(RegRoot::kLocalMachine).Open(kFontsKey, kKeyRead | kKeyWow64_64Key, &key) == 0) key.GetString(face, &out);
    return out;
  }
};

TEST_F(FontVerbs, CopyFontsInstallsOnlyNewPlainCopiedFonts) {
  Install("[SourcePath]\nF = C:\\Pkg\\Fonts\n[Install]\nCopyFonts = F\n[F]\nfonts.ini\n");
  EXPECT_TRUE(Exists(u"C:\\Windows\\Fonts\\zrtest.ttf"));
  EXPECT_FALSE(Exists(u"C:\\Windows\\Fonts\\other.ttf"));
  // Where ..\evil.ttf would land if joined to C:\Windows\Fonts.
  EXPECT_FALSE(Exists(u"C:\\Windows\\evil.ttf"));
  EXPECT_FALSE(Exists(u"C:\\Windows\\Fonts\\late.ttf"));
  EXPECT_EQ(FontValue(u"Zrtest Sans"), u"C:\\Windows\\Fonts\\zrtest.ttf");
  EXPECT_EQ(FontValue(u"Missing Face"), u"");
  EXPECT_EQ(Records(u"Files").size(), 1u);
  EXPECT_EQ(Records(u"RegValues").size(), 1u);
  // Only the list itself is reported, once at the start and once at the end; the fonts in it add
  // no lines.
  EXPECT_EQ(statuses, (std::vector<Status>{{kKindFileCopied, kStatusStarting, u"C:\\Pkg\\Fonts\\fonts.ini"},
                                           {kKindFileCopied, 0, u"C:\\Pkg\\Fonts\\fonts.ini"}}));
  // A second run finds the face installed and records nothing new.
  VHFONTINST again(&api);
  again.InstallModule(u"C:\\Pkg\\Fonts\\fonts.ini");
  EXPECT_EQ(Records(u"Files").size(), 1u);
  // The removal takes the file and the value back.
  RemoveRecordedFonts();
  EXPECT_FALSE(Exists(u"C:\\Windows\\Fonts\\zrtest.ttf"));
  EXPECT_EQ(FontValue(u"Zrtest Sans"), u"");
}

TEST_F(FontVerbs, OnXpTheFontIsNotEnteredInTheRegistry) {
  // Written before the QVAPI below is built, so that its os_code comes out as XP.
  ASSERT_EQ(WriteSystemInfo(SystemInfo::WindowsXpX86()), 0u);
  QVAPI xp;
  ASSERT_EQ(xp.os_code, QVAPI::kOsXp);
  VHFONTINST fonts(&xp);
  fonts.InstallModule(u"C:\\Pkg\\Fonts\\fonts.ini");
  EXPECT_TRUE(Exists(u"C:\\Windows\\Fonts\\zrtest.ttf"));
  EXPECT_EQ(FontValue(u"Zrtest Sans"), u"");
  // The file is still recorded, although no registry value was made.
  EXPECT_EQ(Records(u"Files").size(), 1u);
}

TEST(FontFileNames, OnlyPlainNamesOfTheListsFolder) {
  for (const char16_t* name : zr::testing::Rows({u"a.ttf", u"Schrift ä.ttf"}))
    EXPECT_TRUE(IsPlainFontFileName(name));
  // Separators, a drive prefix and the empty name are refused, and so is a..ttf, where two dots
  // merely stand inside the name.
  for (const char16_t* name :
       zr::testing::Rows({u"..\\a.ttf", u"sub\\a.ttf", u"sub/a.ttf", u"C:a.ttf", u"..", u"", u"a..ttf"})) {
    EXPECT_FALSE(IsPlainFontFileName(name));
  }
}

}  // namespace
}  // namespace zr::installer::engine::testing
