/*
 * Tests the string manager from the bottom up: first the line parser on tables in memory, then zip
 * unpacking, and the manager itself with tables written below a fresh machine root. A typical test
 * writes its files, registers languages, calls SetLanguage and compares text, code page and
 * current language, since a fallback shows in all three. The described machine (Windows version,
 * locale, nation) has to be set before a manager is constructed, as the constructor reads it.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "installer/wizard/string_table.h"
#include "installer/wizard/strmgr.h"
#include "installer/wizard/table_loader.h"
#include "installer/wizard/tests/fixtures.h"
#include "platform/gdi/gdi.h"
#include "platform/sysinfo/locale_info.h"
#include "platform/sysinfo/sysinfo.h"
#include "platform/text/text.h"
#include "platform/window/display.h"
#include "platform/window/top_window.h"
#include "testing/machine_root/fresh_machine_root.h"
#include "testing/rows/table_rows.h"

namespace zr::wizard {
namespace {

using testing::Bytes;
using testing::MakeZip;
using testing::Utf16Table;

// One table, given in UTF-8, and the id looked up in it; no expected value means that the id must
// not be found.
struct LineCase {
  const char* name;
  std::string table;
  uint32_t id;
  std::optional<std::string> expected;
};

// The id and its tab take 2 characters and the letters 2045, so "77" starts exactly where the full
// buffer ends. A reader that went on from there would take it for a line of its own.
std::string LongLineThenGhost() {
  // 2047 characters fill the line buffer; what follows on the same line must not be read as a line.
  return "\r\n1\t" + std::string(2045, 'a') + "77\tghost\r\n9\tnext\r\n";
}

TEST(StringTable, ReadsLinesAsTheFormatSaysInBothEncodings) {
  // Some literals are split so that an escape does not swallow the letters after it: in "\xBC"
  // "ck" the c would count as a hex digit. The row with a NUL passes its length, 5 + 6 = 11,
  // because a plain literal would end at the NUL. In the row with two separators the first tab
  // separates, the second belongs to the text, and the quote after it ends the text.
  const LineCase cases[] = {
      {"quoted with trailing tab", "\r\n1004\t\"< Back\"\t\r\n", 1004, "< Back"},
      {"unquoted to the line end", "\r\n2053\tUninstall Wizard\r\n", 2053, "Uninstall Wizard"},
      {"two separators", "\r\n2053\t\t\"Text\"\r\n", 2053, "\t"},
      {"space separator", "\r\n5 Zur\xC3\xBC" "ck\r\n", 5, "Zur\xC3\xBC" "ck"},
      {"LF only is one line: first id", "\r\n1004\tBack\n1005\tNext\n", 1004, "Back"},
      {"LF only is one line: later id", "\r\n1004\tBack\n1005\tNext\n", 1005, std::nullopt},
      {"LF then CR ends a line", "\r\n5\tX\n\r6\tY\r\n", 6, "Y"},
      {"NULs are skipped", std::string("\r\n10\0" "04\tA\r\n", 11), 1004, "A"},
      {"first duplicate wins", "\r\n7\tfirst\r\n7\tsecond\r\n", 7, "first"},
      {"comment lines match nothing", "// 8\tX\r\n", 8, std::nullopt},
      {"number must be whole", "\r\n12abc\tX\r\n", 12, std::nullopt},
      {"missing id", "\r\n1\tone\r\n", 2, std::nullopt},
      {"long line cut, its rest skipped", LongLineThenGhost(), 77, std::nullopt},
      {"line after a long line", LongLineThenGhost(), 9, "next"},
  };
  for (const LineCase& c : zr::testing::Rows(cases)) {
    const std::vector<uint8_t> wide = Utf16Table(c.table);
    // The byte-order mark is what tells a wide table from a narrow one, so it is checked before
    // the wide parser is used.
    ASSERT_TRUE(IsUtf16Table(wide.data(), wide.size()));
    const std::optional<std::u16string> w = FindTableTextW(wide.data(), wide.size(), c.id);
    EXPECT_EQ(w.has_value(), c.expected.has_value()) << c.name;
    if (w && c.expected) {
      EXPECT_EQ(Utf16ToUtf8(*w), *c.expected) << c.name;
    }

    // The narrow table holds the same text in code page 1252 (its line buffer is 1024 bytes, so
    // the long-line case differs there and is checked below).
    if (c.table.size() > 1000)
      continue;
    // The detour over UTF-16 makes each accented letter a single byte, as code page 1252 has it:
    // the two bytes C3 BC become FC. The result is converted back before it is compared.
    const std::string narrow = Utf16ToAnsi(Utf8ToUtf16(c.table), 1252);
    const std::optional<std::string> a = FindTableTextA(reinterpret_cast<const uint8_t*>(narrow.data()), narrow.size(), c.id);
    EXPECT_EQ(a.has_value(), c.expected.has_value()) << c.name << " (narrow)";
    if (a && c.expected) {
      EXPECT_EQ(Utf16ToUtf8(AnsiToUtf16(*a, 1252)), *c.expected) << c.name << " (narrow)";
    }
  }
}

TEST(StringTable, NarrowLongLineIsCutAtItsBuffer) {
  // The line is 1 + 1 + 1021 = 1023 bytes long where the ghost id begins. The parser has to drop
  // the rest up to the line end and then still find id 9.
  const std::string table = "\r\n1\t" + std::string(1021, 'b') + "77\tghost\r\n9\tnext\r\n";
  const auto* bytes = reinterpret_cast<const uint8_t*>(table.data());
  const std::optional<std::string> one = FindTableTextA(bytes, table.size(), 1);
  ASSERT_TRUE(one.has_value());
  EXPECT_EQ(one->size(), 1021u) << "1023 bytes of line: id, tab and 1021 text bytes";
  EXPECT_FALSE(FindTableTextA(bytes, table.size(), 77).has_value());
  EXPECT_EQ(FindTableTextA(bytes, table.size(), 9).value_or(""), "next");
}

class StringManager : public ::testing::Test {
 protected:
  // Replaces the description of the machine; a manager that exists already keeps what its
  // constructor read, so call this first.
  void SetMachine(const SystemInfo& info) { ASSERT_EQ(WriteSystemInfo(info), 0u); }
  // Writes the table where the Windows path points inside the test's root and gives the path back
  // unchanged.
  std::u16string WriteTable(const std::u16string& windows_path, const std::vector<uint8_t>& bytes) {
    testing::WriteBytes(root_.Map(windows_path), bytes);
    return windows_path;
  }
  zr::testing::FreshMachineRoot root_;
};

TEST_F(StringManager, LoadsTablesFromLangDatRawFilesAndResourcesWithFallbacks) {
  // lang.dat: English in UTF-16 (entry name in upper case), Japanese in code page 932.
  const std::string japanese = Utf16ToAnsi(u"\r\n1004\t\"\u623b\u308b\"\t\r\n", 932);
  WriteTable(u"C:\\App\\lang.dat",
             MakeZip({{"0009.TXT", Utf16Table("\r\n1004\t\"< Back\"\t\r\n2053\tUninstall Wizard\r\n")},
                      {"0011.txt", Bytes(japanese)}}));
  WriteTable(u"C:\\App\\de.txt", Utf16Table("\r\n1004\t\"< Zur\xC3\xBC" "ck\"\r\n"));
  // A resource library whose RCDATA 139 holds a zip with the French table.
  WriteTable(u"C:\\App\\strings.res\\RCDATA\\139", MakeZip({{"000c.txt", Utf16Table("\r\n1004\t\"< Pr\xC3\xA9" "c\xC3\xA9" "dent\"\r\n")}}));
  // The resources of strings.dll are files in strings.res beside it, by type and id. The manager
  // finds zipped tables under RCDATA and raw ones under HTML, so this file must match the
  // kTableRaw registration below.
  WriteTable(u"C:\\App\\strings.res\\HTML\\140", Utf16Table("\r\n1004\t\"< Indietro\"\r\n"));
  const ResourceModule module = LoadResourceLibrary(u"C:\\App\\strings.dll");
  ASSERT_NE(module, 0u);

  STRMGR strings;
  // A file table needs no module, hence the 0. The return value is the number of languages
  // registered so far.
  EXPECT_EQ(strings.AddLanguageFile(0, 9, u"C:\\App\\lang.dat", kTableZip), 1);
  strings.AddLanguageFile(0, 0x11, u"C:\\App\\lang.dat", kTableZip);
  strings.AddLanguageFile(0, 7, u"C:\\App\\de.txt", kTableRaw);
  strings.AddLanguageResource(module, 0x0C, 139, kTableZip);
  strings.AddLanguageResource(module, 0x10, 140, kTableRaw);

  struct Case {
    uint32_t language;
    uint32_t code_page;
    const char16_t* back;
    uint32_t current;
  };
  // One manager runs through all rows, so each SetLanguage also has to replace what the row before
  // it left current.
  const Case cases[] = {
      {0x11, 932, u"\u623b\u308b", 0x11},
      {7, 1252, u"< Zur\u00fcck", 7},
      {0x0C, 1252, u"< Pr\u00e9c\u00e9dent", 0x0C},
      {0x10, 1252, u"< Indietro", 0x10},
      {0x19, 1252, u"< Back", 9},  // no Russian table: English, and English becomes current
  };
  for (const Case& c : zr::testing::Rows(cases)) {
    EXPECT_EQ(strings.SetLanguage(c.language), c.code_page) << c.language;
    // The filler text would show up in the comparison if GetString reported success without
    // writing.
    char16_t buffer[64] = u"untouched";
    ASSERT_NE(strings.GetString(1004, buffer, 64), nullptr) << c.language;
    EXPECT_EQ(std::u16string(buffer), c.back) << c.language;
    EXPECT_EQ(strings.current_language(), c.current) << c.language;
  }
  char16_t buffer[8] = u"keep";
  EXPECT_EQ(strings.GetString(4242, buffer, 8), nullptr);
  EXPECT_EQ(std::u16string(buffer), u"keep") << "an absent id leaves the buffer alone";

  // Five units hold four characters and the terminator, so "Uninstall Wizard" is cut after "Unin".
  char16_t cut[5];
  ASSERT_TRUE(strings.GetStringW(2053, 9, cut, 5));
  EXPECT_EQ(std::u16string(cut), u"Unin") << "cut to the buffer less one";
  char narrow[16];
  ASSERT_TRUE(strings.GetStringA(1004, 0x11, narrow, sizeof(narrow)));
  // The text starts after CR LF, four digits, a tab and a quote, which makes 2 + 4 + 1 + 1 = 8
  // bytes, and its two characters take 4.
  EXPECT_EQ(std::string(narrow), japanese.substr(8, 4)) << "the Japanese text in code page 932";
  // Tables are loaded at first use, so the library has to stay open until the last language has
  // been asked for.
  FreeResourceLibrary(module);
}

TEST_F(StringManager, WithoutEnglishTheFirstTableServesAndNoTableFindsNothing) {
  WriteTable(u"C:\\App\\de.txt", Utf16Table("\r\n1\tEins\r\n"));
  STRMGR strings;
  // With nothing registered there is no record to fall back to, not even a first one.
  EXPECT_EQ(strings.FindLanguage(7), -1);
  EXPECT_EQ(strings.SetLanguage(0x19), 1251u) << "no table: the language's own code page";
  char16_t buffer[8];
  EXPECT_EQ(strings.GetString(1, buffer, 8), nullptr);
  strings.AddLanguageFile(0, 7, u"C:\\App\\de.txt", kTableRaw);
  strings.AddLanguageFile(0, 0x0C, u"C:\\App\\missing.txt", kTableRaw);
  // Neither Japanese nor English is registered, so the search ends at record 0, German. It also
  // makes German current, which the next line checks: FindLanguage is not a pure query.
  EXPECT_EQ(strings.FindLanguage(0x11), 0);
  EXPECT_EQ(strings.current_language(), 7u);
  // French has a record, but its file does not exist. The manager must notice this on loading and
  // go on to a table that does load.
  strings.SetLanguage(0x0C);
  ASSERT_NE(strings.GetString(1, buffer, 8), nullptr) << "a table that cannot be read: the first that loads serves";
  EXPECT_EQ(std::u16string(buffer), u"Eins");
  EXPECT_EQ(strings.current_language(), 7u);
  // LoadTable answers for the language asked and does not count the fallback as success.
  EXPECT_FALSE(strings.LoadTable(0x0C)) << "the table that cannot be read stays unloaded";
}

// A language whose table does not load is served by English wherever English was registered, not
// by a table registered before it; a table that failed to load is not tried again until FreeAll,
// and then it is.
TEST_F(StringManager, EnglishServesBeforeAnEarlierTableAndAFailedTableIsTriedAgainAfterFreeAll) {
  // German is registered before English on purpose: if the fallback simply took the first table,
  // the German text would appear.
  WriteTable(u"C:\\App\\de.txt", Utf16Table("\r\n1004\t\"< Zur\xC3\xBC"
                                            "ck\"\r\n"));
  WriteTable(u"C:\\App\\en.txt", Utf16Table("\r\n1004\t\"< Back\"\r\n"));
  STRMGR strings;
  strings.AddLanguageFile(0, 7, u"C:\\App\\de.txt", kTableRaw);
  strings.AddLanguageFile(0, 9, u"C:\\App\\en.txt", kTableRaw);
  strings.AddLanguageFile(0, 0x0C, u"C:\\App\\fr.txt", kTableRaw);  // not there yet
  // Reads the button text in the current language; "untouched" comes back when the id is not
  // found.
  auto back = [&] {
    char16_t buffer[32] = u"untouched";
    strings.GetString(1004, buffer, 32);
    return std::u16string(buffer);
  };
  strings.SetLanguage(0x0C);
  EXPECT_EQ(back(), u"< Back") << "English, though German was registered first";
  EXPECT_EQ(strings.current_language(), 9u);

  // The French file exists from here on, but the manager remembers its earlier failure and keeps
  // serving English.
  WriteTable(u"C:\\App\\fr.txt", Utf16Table("\r\n1004\t\"< Pr\xC3\xA9"
                                            "c\xC3\xA9"
                                            "dent\"\r\n"));
  strings.SetLanguage(0x0C);
  EXPECT_EQ(back(), u"< Back") << "a table that failed is not read again at every turn";
  // FreeAll drops the loaded tables and the memory of failed ones but keeps the registrations,
  // since no language is added again before the next SetLanguage.
  strings.FreeAll();
  strings.SetLanguage(0x0C);
  EXPECT_EQ(back(), u"< Pr\u00e9c\u00e9dent") << "after FreeAll the table is tried again";
  EXPECT_EQ(strings.current_language(), 0x0Cu);
}

// A program registers every language it knows but its resource ships tables for a few only, as
// the self-extractor's does: a language without its table is shown in English, and English is the
// language the program reads back for its fonts and layout.
TEST_F(StringManager, ALanguageWhoseTableIsNotShippedIsShownInEnglish) {
  // The archive holds two tables, while four languages are registered against it below; the other
  // two find the resource but no entry of theirs in it.
  WriteTable(u"C:\\Package\\stub.res\\RCDATA\\107",
             MakeZip({{"0009.txt", Utf16Table("\r\n1004\t\"< Back\"\r\n2050\tWeb Package Extractor Wizard\r\n")},
                      {"0007.txt", Utf16Table("\r\n1004\t\"< Zur\xC3\xBC" "ck\"\r\n2050\tAssistent\r\n")}}));
  const ResourceModule module = LoadResourceLibrary(u"C:\\Package\\stub.dll");
  ASSERT_NE(module, 0u);
  Window title(u"Static", u"");
  ASSERT_TRUE(title.valid());

  struct Case {
    const char* name;
    uint32_t language;
    uint32_t code_page;
    const char16_t* back;
    const char16_t* title;
    uint32_t current;
  };
  // The code page is that of the language shown, not of the one asked for: Japanese would have
  // 932, but its texts come from the English table and so need 1252.
  const Case cases[] = {
      {"Japanese, registered without a table", 0x11, 1252, u"< Back", u"Web Package Extractor Wizard", 9},
      {"Arabic, registered without a table", 0x01, 1252, u"< Back", u"Web Package Extractor Wizard", 9},
      {"German, shipped", 0x07, 1252, u"< Zur\u00fcck", u"Assistent", 7},
      {"Russian, not registered", 0x19, 1252, u"< Back", u"Web Package Extractor Wizard", 9},
  };
  for (const Case& c : zr::testing::Rows(cases)) {
    // A new manager for each row, so that no table loaded or marked as failed by an earlier row
    // can influence the result.
    STRMGR strings;
    for (const uint32_t language : zr::testing::Steps({9u, 7u, 0x11u, 0x01u}))
      strings.AddLanguageResource(module, language, 107, kTableZip);
    EXPECT_EQ(strings.SetLanguage(c.language), c.code_page) << c.name;
    EXPECT_EQ(strings.current_language(), c.current) << c.name;
    char16_t back[32] = u"untouched";
    EXPECT_NE(strings.GetString(1004, back, 32), nullptr) << c.name;
    EXPECT_EQ(std::u16string(back), c.back) << c.name;
    ASSERT_TRUE(strings.SetWindowText(2050, title.handle())) << c.name;
    EXPECT_EQ(GetWindowText(title.handle()), c.title) << c.name;
    char16_t asked[32] = u"";
    // A lookup in a named language takes the same fallback as SetLanguage. Japanese has no table,
    // so even the row where German is current gets the English text, and German has to stay
    // current.
    EXPECT_TRUE(strings.GetStringW(1004, 0x11, asked, 32)) << c.name << ": asked in Japanese";
    EXPECT_EQ(std::u16string(asked), u"< Back") << c.name << ": asked in Japanese";
    EXPECT_EQ(strings.current_language(), c.current) << c.name << ": a text asked for leaves the language set";
  }
  FreeResourceLibrary(module);
}

TEST_F(StringManager, ZipEntriesAreInflatedOnlyUpToTheLimit) {
  // A run of one letter deflates to a small fraction of its length, so a limit checked against the
  // packed size would let this entry through.
  const std::vector<uint8_t> zip = MakeZip({{"0009.txt", std::vector<uint8_t>(100000, 'x')}});
  std::vector<uint8_t> out;
  EXPECT_FALSE(UnpackTableFromZip(zip.data(), zip.size(), 9, &out, 4096)) << "100000 bytes against a limit of 4096";
  EXPECT_TRUE(out.empty());
  // The limit is inclusive: exactly 100000 bytes still pass.
  EXPECT_TRUE(UnpackTableFromZip(zip.data(), zip.size(), 9, &out, 100000));
  EXPECT_EQ(out.size(), 100000u);
  // The archive opens but has no entry "0007.txt".
  EXPECT_FALSE(UnpackTableFromZip(zip.data(), zip.size(), 7, &out));
}

TEST_F(StringManager, DefaultLanguageFollowsLocalesNationsAndChineseIds) {
  struct Case {
    const char* name;
    uint16_t system_language, user_language;
    uint32_t geo_id;
    bool xp;
    uint32_t flags;
    uint32_t expected;
  };
  // A Chinese id keeps its high byte and gets a new low one: 0x0804 becomes 0x8C0 and 0x0404
  // becomes 0x4C1. The low-byte flag then cuts 0x8C0 to 0xC0, and 0x403 to 3. A nation that is not
  // listed gives 0x409 although the user's language is 0x407; the user's language counts only
  // where the system cannot name a nation at all.
  const Case cases[] = {
      {"system Catalan", 0x0403, 0x0409, 244, true, kLanguageFromSystem, 0x403},
      {"system Catalan, low byte", 0x0403, 0x0409, 244, true, kLanguageFromSystem | kLanguageLowByte, 3},
      {"user Chinese (PRC)", 0x0409, 0x0804, 244, true, 0, 0x8C0},
      {"user Chinese, low byte", 0x0409, 0x0804, 244, true, kLanguageLowByte, 0xC0},
      {"user Chinese (Taiwan)", 0x0409, 0x0404, 244, true, 0, 0x4C1},
      {"nation Germany", 0x0409, 0x0409, 94, true, kLanguageFromNation, 7},
      {"nation Brazil", 0x0409, 0x0409, 32, true, kLanguageFromNation, 0x416},
      {"nation not listed", 0x0409, 0x0407, 999, true, kLanguageFromNation, 0x409},
      {"no GetUserGeoID: user language", 0x0409, 0x0410, 94, false, kLanguageFromNation, 0x410},
  };
  for (const Case& c : zr::testing::Rows(cases)) {
    // Windows 98 stands for a system without GetUserGeoID, so its geo_id must have no effect.
    SystemInfo info = c.xp ? SystemInfo::WindowsXpX86() : SystemInfo::Windows98();
    info.system_language = c.system_language;
    info.user_language = c.user_language;
    info.geo_id = c.geo_id;
    SetMachine(info);
    STRMGR strings(c.flags);
    EXPECT_EQ(strings.current_language(), c.expected) << c.name;
  }
  SystemInfo ninety_eight = SystemInfo::Windows98();
  SetMachine(ninety_eight);
  char text[8] = "";
  STRMGR strings;
  EXPECT_FALSE(strings.GetUserGeoLanguage(text, sizeof(text)));
  // The buffer is filled although the call fails, so a caller that ignores the result still has
  // English.
  EXPECT_STREQ(text, "0409");
  char locale[8] = "";
  ninety_eight.user_language = 0x0403;
  SetMachine(ninety_eight);
  // The count includes the terminator: four digits and a NUL make 5. That is why the buffer of 4
  // further down is too small.
  ASSERT_EQ(GetLocaleInfoA(LOCALE_USER_DEFAULT, LOCALE_IDEFAULTLANGUAGE, locale, 8), 5);
  // The default language belongs to the country: Catalan, 0403, is used in Spain, whose default is
  // Spanish, 040a.
  EXPECT_STREQ(locale, "040a");
  ASSERT_EQ(GetLocaleInfoA(LOCALE_USER_DEFAULT, LOCALE_ILANGUAGE, locale, 8), 5);
  EXPECT_STREQ(locale, "0403");
  EXPECT_EQ(GetLocaleInfoA(LOCALE_USER_DEFAULT, LOCALE_ILANGUAGE, locale, 4), 0) << "too small a buffer";
  EXPECT_EQ(STRMGR::ParseHex("0c0a"), 0xC0Au);
}

TEST_F(StringManager, FontsAreCachedPerKeyAndSizedForTheScreen) {
  WriteTable(u"C:\\App\\ja.txt", Bytes("\r\n1\tx\r\n"));
  for (const uint32_t dpi : zr::testing::Rows({96u, 144u})) {
    // The resolution is set before the manager makes a font, as the height in pixels depends on
    // it.
    ASSERT_TRUE(SetSystemDpi(dpi));
    STRMGR strings;
    strings.AddLanguageFile(0, 0x11, u"C:\\App\\ja.txt", kTableRaw);
    // Point size 0 asks for the language's own size, which is 9 for Japanese.
    const GdiObject font = strings.CreateFont(0x11, 0, 400, 0);
    ASSERT_NE(font, 0u);
    EXPECT_EQ(strings.CreateFont(0x11, 0, 400, 0), font) << "the same key gives the same font";
    // Weight and style belong to the cache key, so a change in either must give another font and
    // not the cached one.
    EXPECT_NE(strings.CreateFont(0x11, 0, 700, 0), font);
    EXPECT_NE(strings.CreateFont(0x11, 0, 400, kFontItalic), font);
    LogFont log;
    ASSERT_EQ(GetObjectW(font, sizeof(log), &log), static_cast<int>(sizeof(log)));
    // Height is points * dpi / 72: 9 * 96 / 72 = 12 and 9 * 144 / 72 = 18. The minus sign tells
    // GDI that the character height is meant, not that of the cell.
    EXPECT_EQ(log.height, dpi == 96 ? -12 : -18) << "9 points of Japanese at " << dpi << " dpi";
    EXPECT_EQ(log.char_set, 128);
    EXPECT_EQ(std::u16string(log.face_name), u"Ms UI Gothic");
    STRMGR empty;
    const GdiObject plain = empty.CreateFont(9, 10, 400, 0);
    ASSERT_EQ(GetObjectW(plain, sizeof(log), &log), static_cast<int>(sizeof(log)));
    EXPECT_EQ(std::u16string(log.face_name), u"Microsoft Sans Serif") << "no table: the default face";
    // 10 * 96 / 72 = 13.3 is rounded to 13; at 144 dpi it is exactly 20.
    EXPECT_EQ(log.height, dpi == 96 ? -13 : -20);
  }
}

}  // namespace
}  // namespace zr::wizard

namespace zr::wizard {
namespace {

TEST_F(StringManager, WindowsNinetyEightTakesTheNarrowRoad) {
  // Windows 98 windows take narrow text, so a string goes from UTF-16 to the language's code page
  // and is read by the window in the system's code page. It arrives whole only when the two agree.
  SetMachine(SystemInfo::Windows98());
  WriteTable(u"C:\\App\\de.txt", Utf16Table("\r\n1004\t\"< Zur\xC3\xBC" "ck\"\r\n"));
  WriteTable(u"C:\\App\\ja.txt", Utf16Table("\r\n1004\t\"\xE6\x88\xBB\xE3\x82\x8B\"\r\n"));  // U+623B U+308B
  STRMGR strings;
  ASSERT_TRUE(strings.win9x());
  strings.AddLanguageFile(0, 7, u"C:\\App\\de.txt", kTableRaw);
  strings.AddLanguageFile(0, 0x11, u"C:\\App\\ja.txt", kTableRaw);
  Window window(u"Static", u"");
  ASSERT_TRUE(window.valid());

  strings.SetLanguage(7);
  ASSERT_TRUE(strings.SetWindowText(1004, window.handle()));
  EXPECT_EQ(GetWindowText(window.handle()), u"< Zur\u00fcck") << "code page 1252 carries the text whole";
  strings.SetLanguage(0x11);
  ASSERT_TRUE(strings.SetWindowText(1004, window.handle()));
  EXPECT_NE(GetWindowText(window.handle()), u"\u623b\u308b") << "a Western system reads code page 932 bytes as 1252";
  // The system code page is shared state outside the manager; it is saved here and put back below
  // so that later checks do not run on a Japanese system.
  const unsigned ansi = AnsiCodePage();
  SetAnsiCodePage(932);
  ASSERT_TRUE(strings.SetWindowText(1004, window.handle()));
  EXPECT_EQ(GetWindowText(window.handle()), u"\u623b\u308b") << "a Japanese system reads them right";
  SetAnsiCodePage(ansi);
  // The call succeeds even without a text, so the caption left from the step before has to be
  // cleared.
  ASSERT_TRUE(strings.SetWindowText(4242, window.handle()));
  EXPECT_EQ(GetWindowText(window.handle()), u"") << "an absent id sets an empty text";
  // The size is given here, so 12 points override the language's own size.
  const GdiObject bold = strings.CreateFont(0x11, 12, 700, kFontUnderline);
  LogFont log;
  ASSERT_EQ(GetObjectW(bold, sizeof(log), &log), static_cast<int>(sizeof(log)));
  EXPECT_EQ(log.quality, 2) << "PROOF_QUALITY on the narrow road";
  EXPECT_EQ(log.underline, 1);
  EXPECT_EQ(log.weight, 700);
}

}  // namespace
}  // namespace zr::wizard
