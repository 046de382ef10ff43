// A secret read from a profile file follows exactly the rules of ReadProfileString: the same file
// gives the same value (or the same absence) through both forms.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "platform/profile/profile.h"
#include "platform/profile/profile_secret.h"
#include "testing/machine_root/fresh_machine_root.h"
#include "testing/rows/table_rows.h"

namespace zr {
namespace {

// Writes small profile files under a fresh machine root and reads one key back through
// ReadProfileSecret. The first test takes ReadProfileString's answer for the same file as the
// expected one, so no row spells out its value. The second pins down what the caller's fixed
// buffer and length hold when the value fits exactly, is too long or cannot be read.
constexpr char16_t kFile[] = u"C:\\Data\\secret.ini";
// Default handed to ReadProfileString so that an absent key differs from an empty value; no row
// may use it as its value.
constexpr char16_t kMissing[] = u"<missing>";

class ProfileSecret : public ::testing::Test {
 protected:
  // Returns the host path, which ReadProfileSecret takes, while ReadProfileString is given kFile
  // itself.
  std::filesystem::path Write(std::string_view contents) { return root_.WriteFile(kFile, contents); }
  testing::FreshMachineRoot root_;
};

TEST_F(ProfileSecret, ReadsWhatReadProfileStringReads) {
  const struct {
    const char* label;
    // A string with its own length, because the UTF-16LE row holds zero bytes: 2 for the mark and
    // 2 for each of 17 characters make 36.
    std::string contents;
  } cases[] = {
      {"plain", "[Keys]\r\nSecret=0123abcd\r\n"},
      {"names without case, blanks around", "; note\n[ keys ]\n  SECRET =  spaced value  \n"},
      {"one pair of quotes", "[Keys]\r\nSecret=\"quoted \"\r\n"},
      {"decoy section before", "[Other]\r\nSecret=decoy\r\n[Keys]\r\nSecret=real\r\n"},
      {"only the first section of a name", "[Keys]\r\nOther=1\r\n[More]\r\n[Keys]\r\nSecret=second\r\n"},
      {"first of two keys", "[Keys]\r\nSecret=first\r\nsecret=second\r\n"},
      {"commented key", "[Keys]\r\n;Secret=hidden\r\n"},
      {"empty value", "[Keys]\r\nSecret=\r\n"},
      {"no such section", "[Other]\r\nSecret=x\r\n"},
      {"empty file", ""},
      {"UTF-8 with its mark", "\xEF\xBB\xBF[Keys]\r\nSecret=p\xC3\xA4ss \xE2\x82\xAC\r\n"},
      {"ANSI beyond ASCII", "[Keys]\r\nSecret=p\xE4ss\r\n"},
      {"UTF-16LE", std::string("\xFF\xFE[\0K\0e\0y\0s\0]\0\r\0\n\0S\0e\0c\0r\0e\0t\0=\0\xE4\0z\0", 36)},
  };
  for (const auto& c : zr::testing::Rows(cases)) {
    SCOPED_TRACE(c.label);
    const std::filesystem::path path = Write(c.contents);
    // Roomy enough for every row's value, so a false result here means absence and not a poor fit.
    char16_t buffer[32];
    // Starts nonzero so that the 0 expected for an absent key must come from the call.
    size_t length = 99;
    const bool found = ReadProfileSecret(path, u"Keys", u"Secret", buffer, &length);
    const std::u16string expected = ReadProfileString(kFile, u"Keys", u"Secret", kMissing);
    // "Secret=" gives an empty string, not kMissing, so that row must be found with length 0.
    if (expected == kMissing) {
      EXPECT_FALSE(found);
      EXPECT_EQ(length, 0u);
    } else {
      ASSERT_TRUE(found);
      EXPECT_EQ(std::u16string(buffer, length), expected);
    }
  }
}

TEST_F(ProfileSecret, AValueThatDoesNotFitOrAMissingFileLeavesTheBufferWiped) {
  const std::filesystem::path path = Write("[Keys]\r\nSecret=0123456789\r\n");
  // Ten units for ten digits: no room is needed for a terminator.
  char16_t buffer[10];
  size_t length = 0;
  EXPECT_TRUE(ReadProfileSecret(path, u"Keys", u"Secret", buffer, &length));
  EXPECT_EQ(std::u16string(buffer, length), u"0123456789") << "a value that fills the buffer exactly";

  char16_t short_buffer[9];
  // Filled beforehand so that the zeros checked below can only come from the failed call.
  std::fill(std::begin(short_buffer), std::end(short_buffer), u'x');
  EXPECT_FALSE(ReadProfileSecret(path, u"Keys", u"Secret", short_buffer, &length));
  EXPECT_EQ(length, 0u);
  EXPECT_TRUE(std::all_of(std::begin(short_buffer), std::end(short_buffer), [](char16_t c) { return c == 0; }));

  std::fill(std::begin(buffer), std::end(buffer), u'x');
  EXPECT_FALSE(ReadProfileSecret(path.parent_path() / "missing.ini", u"Keys", u"Secret", buffer, &length));
  EXPECT_TRUE(std::all_of(std::begin(buffer), std::end(buffer), [](char16_t c) { return c == 0; }));
  EXPECT_FALSE(ReadProfileSecret(path.parent_path(), u"Keys", u"Secret", buffer, &length)) << "a folder";
}

}  // namespace
}  // namespace zr
