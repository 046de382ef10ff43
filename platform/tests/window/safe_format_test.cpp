/*
 * Checks how bundle text is filled in: placeholders take arguments from left to right, and text
 * that takes none is copied through as it stands.
 */
#include "platform/text/safe_format.h"

#include <gtest/gtest.h>

namespace zr {
namespace {

TEST(SafeFormat, OnlySDAndUTakeArgumentsEverythingElseStaysLiteral) {
  const std::u16string name = u"Next \u00e9";
  EXPECT_EQ(FormatBundleText(u"To continue, click '%s'.", {name}), u"To continue, click 'Next \u00e9'.");
  // %u reads the 32-bit -1 as unsigned, 2^32 - 1 = 4294967295.
  EXPECT_EQ(FormatBundleText(u"%d of %u files", {-3, int32_t{-1}}), u"-3 of 4294967295 files");
  EXPECT_EQ(FormatBundleText(u"100%% done", {}), u"100% done");
  EXPECT_EQ(FormatBundleText(u"%n%x%08d%ls %p", {name, 1}), u"%n%x%08d%ls %p") << "nothing else reads an argument";
  EXPECT_EQ(FormatBundleText(u"%s %s %s", {name, 5}), u"Next \u00e9 5 %s") << "no argument left: stays as it is";
  EXPECT_EQ(FormatBundleText(u"ends with %", {name}), u"ends with %");
  EXPECT_EQ(FormatBundleText(u"%d", {u"text"}), u"text") << "a text for %d is written as it is";
  // 2^40 needs more than 32 bits, so a narrowed argument would show here as 0.
  EXPECT_EQ(FormatBundleText(u"%u", {uint64_t{1} << 40}), u"1099511627776");
  EXPECT_EQ(FormatBundleTextUtf8("%s \xe6\x97\xa5 %d", {u"\u00fc", 7}), "\xc3\xbc \xe6\x97\xa5 7");
}

}  // namespace
}  // namespace zr
