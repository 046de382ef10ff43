/*
 * Checks conversions between UTF-8, UTF-16 and ANSI code pages, along with name comparison and
 * copying into fixed fields. Malformed text does not make a conversion fail: U+FFFD or the code
 * page's default character takes the place of what cannot be converted. An unsupported code page,
 * by contrast, gives an empty result and an error code. The machine's ANSI code page is shared
 * state, so the test that changes it also puts it back.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <iterator>
#include <thread>
#include <vector>

#include "platform/base/win_error.h"
#include "platform/text/text.h"
#include "testing/rows/table_rows.h"

namespace zr {
namespace {

TEST(Text, Utf8ToUtf16FollowsWindowsReplacementRules) {
  struct Case {
    const char* what;
    std::string input;
    std::u16string expected;
  };
  // A sequence that starts well but is cut short becomes one U+FFFD, so E3 81 gives one. Bytes
  // that cannot belong together are replaced singly: A0 may not follow ED, so ED A0 80 gives
  // three. The NUL row passes its length, since a plain literal would end at the NUL.
  const Case cases[] = {
      {"ascii", "Scan", u"Scan"},
      {"two, three and four bytes", "\xC3\xA9\xE3\x81\x82\xF0\x9F\x98\x80", u"\u00E9\u3042\U0001F600"},
      {"lone continuation byte", "a\x80z", u"a\uFFFDz"},
      {"overlong slash", "\xC0\xAF", u"\uFFFD\uFFFD"},
      {"encoded surrogate", "\xED\xA0\x80", u"\uFFFD\uFFFD\uFFFD"},
      {"above U+10FFFF", "\xF4\x90\x80\x80", u"\uFFFD\uFFFD\uFFFD\uFFFD"},
      {"truncated sequence is one replacement", "x\xE3\x81", u"x\uFFFD"},
      {"truncated then ascii", "\xF0\x9F\x98Q", u"\uFFFDQ"},
      {"embedded NUL kept", std::string("a\0b", 3), std::u16string(u"a\0b", 3)},
  };
  for (const auto& c : zr::testing::Rows(cases))
    EXPECT_EQ(Utf8ToUtf16(c.input), c.expected) << c.what;
}

TEST(Text, Utf16ToUtf8ReplacesUnpairedSurrogates) {
  EXPECT_EQ(Utf16ToUtf8(u"\u00E9\U0001F600"), "\xC3\xA9\xF0\x9F\x98\x80");
  const char16_t lone_high[] = {u'a', 0xD800, u'b', 0};
  // The literal is split before the b, which would otherwise be read as another digit of the \xBF
  // escape.
  EXPECT_EQ(Utf16ToUtf8(lone_high), "a\xEF\xBF\xBD" "b");
  const char16_t lone_low[] = {0xDC00, 0};
  EXPECT_EQ(Utf16ToUtf8(lone_low), "\xEF\xBF\xBD");
  const char16_t high_at_end[] = {u'z', 0xDBFF, 0};
  EXPECT_EQ(Utf16ToUtf8(high_at_end), "z\xEF\xBF\xBD");
}

TEST(Text, AnsiCodePagesRoundTrip) {
  struct Case {
    unsigned code_page;
    std::string ansi;
    std::u16string unicode;
  };
  const Case cases[] = {
      {1252, "caf\xE9 \x80", u"caf\u00E9 \u20AC"},
      {932, "\x82\xA0\x83\x41", u"\u3042\u30A2"},
      {936, "\xC4\xE3\xBA\xC3", u"\u4F60\u597D"},
      {949, "\xB0\xA1", u"\uAC00"},
      {950, "\xA4\xA4", u"\u4E2D"},
      {1250, "\x8A", u"\u0160"},
      {1251, "\xC0", u"\u0410"},
      {1253, "\xC1", u"\u0391"},
      {1254, "\xD0", u"\u011E"},
      {1255, "\xE0", u"\u05D0"},
      {1256, "\xC7", u"\u0627"},
      {1257, "\xC0", u"\u0104"},
      {1258, "\xC3", u"\u0102"},
      {65001, "\xE2\x82\xAC", u"\u20AC"},
  };
  for (const auto& c : zr::testing::Rows(cases)) {
    EXPECT_EQ(AnsiToUtf16(c.ansi, c.code_page), c.unicode) << "code page " << c.code_page;
    // Starts as true, so the check below passes only if the conversion itself writes false.
    bool used_default = true;
    EXPECT_EQ(Utf16ToAnsi(c.unicode, c.code_page, &used_default), c.ansi) << "code page " << c.code_page;
    EXPECT_FALSE(used_default) << "code page " << c.code_page;
  }
}

TEST(Text, AnsiInvalidInputGivesTheDefaultCharacter) {
  // 1252's five unassigned bytes pass through as C1 controls.
  EXPECT_EQ(AnsiToUtf16("\x81\x8D\x8F\x90\x9D", 1252), u"\u0081\u008D\u008F\u0090\u009D");
  // A lead byte at the end, and a lead byte with an invalid trail byte.
  EXPECT_EQ(AnsiToUtf16("a\x82", 932), u"a\u30FB");
  // Only the first character is checked; what becomes of the trailing 0x20 is left open.
  EXPECT_EQ(AnsiToUtf16("\x82\x20", 932).front(), u'\u30FB');
  // The default character depends on the page: 936 gives a question mark where 932 gives U+30FB.
  EXPECT_EQ(AnsiToUtf16("x\x81", 936), u"x?");

  bool used_default = false;
  EXPECT_EQ(Utf16ToAnsi(u"a\u3042b", 1252, &used_default), "a?b");
  EXPECT_TRUE(used_default);
  EXPECT_EQ(Utf16ToAnsi(u"\U0001F600", 932), "?") << "a surrogate pair is one character";
  const char16_t lone[] = {0xD800, u'q', 0};
  EXPECT_EQ(Utf16ToAnsi(lone, 1251), "?q");
}

// Converters are kept per code page and shared: threads converting at once, and conversions that
// end in the middle of a character, leave each other's results alone.
TEST(Text, ConversionsInManyThreadsGiveTheSameResults) {
  struct Case {
    unsigned code_page;
    std::string ansi;
    std::u16string unicode;
  };
  const Case cases[] = {
      {932, "\x82\xA0\x83\x41", u"\u3042\u30A2"},
      {932, "a\x82", u"a\u30FB"},
      {1252, "caf\xE9 \x80", u"caf\u00E9 \u20AC"},
      {1258, "\xC3", u"\u0102"},
      {936, "x\x81", u"x?"},
  };
  std::atomic<int> wrong{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 6; ++t) {
    // The thread number is copied because the loop goes on changing it. What is taken by reference
    // outlives the threads, since they are joined below.
    threads.emplace_back([&, t] {
      for (int round = 0; round < 300; ++round) {
        // Adding the thread number staggers the threads so that different pages are in use at
        // once: in round 4, thread 2 takes case (2 + 4) % 5 = 1.
        const Case& c = cases[static_cast<size_t>(t + round) % std::size(cases)];
        if (AnsiToUtf16(c.ansi, c.code_page) != c.unicode) ++wrong;
        // Rows whose result holds a default character are converted one way only, because the
        // broken byte it replaced cannot be recovered from it.
        if (c.unicode.find(u'?') == std::u16string::npos && c.unicode.find(u'\u30FB') == std::u16string::npos &&
            Utf16ToAnsi(c.unicode, c.code_page) != c.ansi) {
          ++wrong;
        }
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(wrong.load(), 0);
}

TEST(Text, MachineAnsiCodePageAndUnsupportedPages) {
  EXPECT_EQ(AnsiCodePage(), 1252u);
  SetAnsiCodePage(932);
  // kCodePageAnsi stands for whichever page is set at the time of the call, here 932.
  EXPECT_EQ(AnsiToUtf16("\x82\xA0", kCodePageAnsi), u"\u3042");
  SetAnsiCodePage(1252);
  SetLastError(ERROR_SUCCESS);
  EXPECT_TRUE(AnsiToUtf16("abc", 12345).empty());
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
  EXPECT_FALSE(IsSupportedCodePage(12345));
}

TEST(Text, CaseInsensitiveComparisonAsWindowsNames) {
  EXPECT_TRUE(EqualsNoCase(u"TWAIN_64", u"twain_64"));
  EXPECT_TRUE(EqualsNoCase(u"\u00E9cran", u"\u00C9CRAN"));
  EXPECT_TRUE(EqualsNoCase(u"\u0444\u0430\u0439\u043B", u"\u0424\u0410\u0419\u041B"));
  EXPECT_FALSE(EqualsNoCase(u"abc", u"abd"));
  // Compared by plain code units, a (97) would sort after A (65). Only with case ignored does c
  // against D decide, giving a negative result.
  EXPECT_LT(CompareNoCase(u"abc", u"ABD"), 0);
  EXPECT_GT(CompareNoCase(u"b", u"A"), 0);
  // With equal beginnings the shorter name sorts first.
  EXPECT_LT(CompareNoCase(u"ab", u"ABC"), 0);
}

TEST(Text, CopyToFieldCutsAndTerminates) {
  char16_t field[4];
  EXPECT_TRUE(CopyToField(u"abc", field, 4));
  EXPECT_EQ(std::u16string(field), u"abc");
  // Four units hold three characters and the terminator. Longer text is cut to fit and still
  // terminated, and false reports the loss.
  EXPECT_FALSE(CopyToField(u"abcdef", field, 4));
  EXPECT_EQ(std::u16string(field), u"abc");
  char narrow[3];
  EXPECT_FALSE(CopyToField(std::string_view("xyz"), narrow, 3));
  EXPECT_STREQ(narrow, "xy");
  const char16_t unterminated[3] = {u'a', u'b', u'c'};
  // Without a terminator the count stops at the given size instead of reading past the array.
  EXPECT_EQ(BoundedLength(unterminated, 3), 3u);
}

}  // namespace
}  // namespace zr
