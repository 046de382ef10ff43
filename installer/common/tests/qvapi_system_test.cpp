/*
 * Pins down what QVAPI's text helpers and system queries return. The text tests need no machine:
 * they call static functions on literals and run the narrow forms beside the wide ones, so that
 * one result checks the other. The system tests make a fresh machine root, write a SystemInfo and
 * build a QVAPI after that, because the object's fields come from the machine as it stands then. A
 * changed SystemInfo therefore needs a new object.
 */
#include <gtest/gtest.h>

#include "installer/common/qvapi.h"
#include "platform/base/win_error.h"
#include "platform/sysinfo/sysinfo.h"
#include "platform/text/text.h"
#include "testing/machine_root/fresh_machine_root.h"
#include "testing/rows/table_rows.h"

namespace zr::installer {
namespace {

// "G" gives 23 because it is read as a decimal digit, its code less that of '0' (0x47 - 0x30).
// Callers must check the text themselves, since empty input and a bare "0x" also give a plain 0.
TEST(QvapiText, HexToIntHasNoValidation) {
  const struct {
    const char16_t* text;
    int value;
  } cases[] = {{u"0x1A", 26}, {u"1a", 26}, {u"", 0}, {u"G", 23}, {u"0XfF", 255}, {u"0x", 0}};
  for (const auto& c : zr::testing::Rows(cases))
    EXPECT_EQ(QVAPI::HexToInt(c.text), c.value) << (&c - cases);
  EXPECT_EQ(QVAPI::HexToIntA("0x0409"), 0x409);
}

TEST(QvapiText, TrimFindReplaceAndSplit) {
  std::u16string text = u"  ab  ";
  QVAPI::Trim(text, u" ");
  EXPECT_EQ(text, u"ab");
  text = u" ";
  QVAPI::Trim(text, u" ");
  EXPECT_EQ(text, u"");
  text = u"Ab-ab-AB";
  // The result 1 means that something was replaced and is not a count: two of the three pieces
  // change here. "Ab" is found without regard to case, "ab" then stays, and "AB" matches exactly.
  EXPECT_EQ(QVAPI::ReplaceAll(text, u"AB", u"x"), 1);
  EXPECT_EQ(text, u"x-ab-x") << "only the first match ignores case";
  text = u"none";
  EXPECT_EQ(QVAPI::ReplaceAll(text, u"zz", u"x"), 0);
  EXPECT_EQ(QVAPI::ReplaceAll(text, u"", u"x"), 0);
  const std::u16string big(50000, u'a');
  text = big;
  EXPECT_EQ(QVAPI::ReplaceAll(text, u"a", u"bb"), 1);
  EXPECT_EQ(text.size(), 100000u) << "no fixed work buffer limits the result";
  EXPECT_EQ(QVAPI::FindNoCase(u"Hello World", u"WORLD"), 6u);
  EXPECT_EQ(QVAPI::FindNoCase(u"Hello", u"xyz"), std::u16string::npos);
  // The preset "keep" shows that a path without a backslash leaves the folder untouched, so a
  // caller must not take it for empty.
  std::u16string folder = u"keep", name;
  EXPECT_EQ(QVAPI::SplitPath(u"C:\\A\\b.inf", &folder, &name), 1);
  EXPECT_EQ(folder, u"C:\\A");
  EXPECT_EQ(name, u"b.inf");
  folder = u"keep";
  EXPECT_EQ(QVAPI::SplitPath(u"b.inf", &folder, &name), 0);
  EXPECT_EQ(folder, u"keep");
  EXPECT_EQ(name, u"b.inf");
}

// The narrow forms behave as the wide ones on the same text.
TEST(QvapiText, NarrowFormsMatchTheWideOnes) {
  const struct {
    const char* text;
    const char* token;
    const char* replacement;
  } cases[] = {{"Ab-ab-AB", "AB", "x"}, {"none", "zz", "x"}, {"none", "", "x"}, {"C:\\A\\b.inf", "\\", "/"},
               {"Hello World", "WORLD", ""}, {"aaa", "a", "bb"}};
  for (const auto& c : zr::testing::Rows(cases)) {
    const std::u16string wide_text = U16(c.text), wide_token = U16(c.token);
    EXPECT_EQ(QVAPI::FindNoCaseA(c.text, c.token), QVAPI::FindNoCase(wide_text, wide_token)) << c.text;
    // ReplaceAll edits its argument in place, so both forms start from a fresh copy of the row's
    // text.
    std::string narrow = c.text;
    std::u16string wide = wide_text;
    EXPECT_EQ(QVAPI::ReplaceAllA(narrow, c.token, c.replacement), QVAPI::ReplaceAll(wide, wide_token, U16(c.replacement)))
        << c.text;
    EXPECT_EQ(U16(narrow), wide) << c.text;
    std::string folder = "keep", name;
    std::u16string wide_folder = u"keep", wide_name;
    EXPECT_EQ(QVAPI::SplitPathA(c.text, &folder, &name), QVAPI::SplitPath(wide_text, &wide_folder, &wide_name));
    EXPECT_EQ(U16(folder), wide_folder) << c.text;
    EXPECT_EQ(U16(name), wide_name) << c.text;
    // The cast keeps the character's value because the rows hold plain ASCII.
    for (const char ch : std::string_view(c.text))
      EXPECT_EQ(QVAPI::IsCharInSetA(ch, c.token), QVAPI::IsCharInSet(static_cast<char16_t>(ch), wide_token));
  }
}

// The server flag stands beside info so that a client and a server row can share one ready-made
// system; the loop copies it in before the write.
struct OsCase {
  SystemInfo info;
  bool server;
  int32_t os_code;
  int version;
};

TEST(QvapiSystem, GenerationCodesFollowVersionAndBitness) {
  testing::FreshMachineRoot root;
  SystemInfo vista = SystemInfo::Windows7x64();
  vista.minor = 0;
  // In these rows the 64-bit systems add 0x100 to the version, as in 0x106 against 6 for Windows
  // 7. XP and Windows 98 both give 2, so win9x is needed to tell them apart.
  const OsCase cases[] = {
      {SystemInfo::Windows7x64(), false, QVAPI::kOsWin7, 0x106},
      {SystemInfo::Windows7x64(), true, QVAPI::kOsWin7, 0x107},
      {SystemInfo::Windows7x86(), false, QVAPI::kOsWin7, 6},
      {SystemInfo::Windows10x64(), false, QVAPI::kOsWin8, 0x108},
      {SystemInfo::WindowsXpX86(), false, QVAPI::kOsXp, 2},
      {vista, false, QVAPI::kOsVista, 0x104},
      {SystemInfo::Windows98(), false, QVAPI::kOsWin98, 2},
  };
  // The row number &c - cases holds only while c refers into the array itself, not to a copy.
  for (const OsCase& c : zr::testing::Rows(cases)) {
    SystemInfo info = c.info;
    info.server = c.server;
    ASSERT_EQ(WriteSystemInfo(info), ERROR_SUCCESS);
    QVAPI api;
    EXPECT_EQ(api.os_code, c.os_code) << (&c - cases);
    EXPECT_EQ(api.GetOSVersion(u""), c.version) << (&c - cases);
    EXPECT_EQ(api.win9x, info.platform_id == kPlatformWin9x);
  }
}

TEST(QvapiSystem, LanguageSetsTheCodePage) {
  testing::FreshMachineRoot root;
  SystemInfo info;
  info.InJapan();
  ASSERT_EQ(WriteSystemInfo(info), ERROR_SUCCESS);
  QVAPI japan;
  EXPECT_EQ(japan.language, 0x0411);
  EXPECT_EQ(japan.code_page, 932);
  info.user_language = 0x0804;
  WriteSystemInfo(info);
  QVAPI china;
  // The high byte 08 of 0x0804 is kept and the low byte 04 becomes C0. The code page still follows
  // the language that was written.
  EXPECT_EQ(china.language, 0x08C0) << "Chinese ids name their script in the low byte";
  EXPECT_EQ(china.code_page, 936);
  EXPECT_EQ(QVAPI::GetNativeArchitecture(), 1);
}

}  // namespace
}  // namespace zr::installer
