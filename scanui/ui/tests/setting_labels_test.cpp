// The display texts of the setting codes and the profile record's conversions.
#include <gtest/gtest.h>

#include <cstring>

#include "platform/text/text.h"
#include "scanui/ui/profile_entry.h"
#include "scanui/ui/setting_labels.h"
#include "scanui/ui/tests/ui_test_support.h"
#include "testing/rows/table_rows.h"

namespace oramektwain::testing {
namespace {

// Checks the path from a setting code to its string id and on to the text in the resource library,
// and the copying between the stored record and the profile entry. The label tables are compared
// with expected lists written out here, over a range of codes wider than any table. The remaining
// tests cover the frame flag, the fields a conversion leaves alone, the cutting of long names and
// the comparison of names.
struct LabelCase {
  const char* table;
  std::span<const CodeLabel> (*labels)();
  std::vector<std::pair<int32_t, uint32_t>> expected;  // every code with a text
};

// Pairs that rise together: Consecutive(1, 182, 18) gives {1, 182} up to {18, 199}.
std::vector<std::pair<int32_t, uint32_t>> Consecutive(int32_t first_code, uint32_t first_id, int count) {
  std::vector<std::pair<int32_t, uint32_t>> run;
  for (int i = 0; i < count; ++i) run.push_back({first_code + i, first_id + i});
  return run;
}

// Appends the parts in the order given, so a table can mix runs with single pairs.
template <typename... Parts>
std::vector<std::pair<int32_t, uint32_t>> Join(Parts... parts) {
  std::vector<std::pair<int32_t, uint32_t>> all;
  (all.insert(all.end(), parts.begin(), parts.end()), ...);
  return all;
}

TEST(SettingLabels, EveryCodeOfEveryTableNamesItsStringAndOthersNone) {
  using V = std::vector<std::pair<int32_t, uint32_t>>;
  // The two size tables are offset by one at first: string 182 is code 1 for the original but code
  // 2 for sending. Sending skips string 229, so from code 22 on both agree.
  const LabelCase cases[] = {
      {"original size", OriginalSizeLabels,
       Join(Consecutive(1, 182, 18), V{{19, 227}, {20, 228}, {21, 229}, {22, 230}}, Consecutive(23, 244, 8), V{{31, 243}, {32, 252}})},
      {"sending size", SendingSizeLabels,
       Join(Consecutive(2, 182, 18), V{{20, 227}, {21, 228}, {22, 230}}, Consecutive(23, 244, 8), V{{31, 243}, {32, 252}})},
      {"duplex", DuplexLabels, V{{1, 224}, {2, 200}, {4, 217}, {5, 225}, {6, 182}}},
      {"orientation", OrientationLabels, Consecutive(1, 231, 4)},
      {"resolution", ResolutionLabels, V{{2, 211}, {4, 210}, {5, 209}, {6, 208}, {8, 289}}},
      {"image quality", ImageQualityLabels, V{{1, 212}, {2, 213}, {3, 214}, {4, 215}, {6, 132}}},
      {"exposure", ExposureLabels,
       V{{1, 182}, {10, 122}, {12, 123}, {14, 124}, {16, 125}, {18, 126}, {20, 140}, {22, 153}}},
      {"contrast", ContrastLabels, V{{1, 156}, {2, 157}, {3, 158}, {4, 160}, {5, 162}, {6, 165}, {7, 166}}},
      {"option", OptionLabels, V{{1, 205}, {2, 206}}},
  };
  for (const LabelCase& c : zr::testing::Rows(cases)) {
    // The expected codes lie between 1 and 32, so the range also covers values below, above and in
    // the gaps, such as duplex 3. For those the id must be 0.
    for (int32_t code = -2; code <= 40; ++code) {
      uint32_t expected = 0;
      for (const auto& [k, id] : c.expected) {
        if (k == code) expected = id;
      }
      EXPECT_EQ(LabelId(c.labels(), code), expected) << c.table << " code " << code;
    }
  }
}

TEST(SettingLabels, TextsComeFromTheResourceLibraryAndUnknownCodesAreEmpty) {
  UiMachine machine;
  ASSERT_NE(machine.module(), 0u);
  // The same code 21 names different strings in the two size tables, so the wrong table would show
  // up here.
  EXPECT_EQ(OriginalSizeLabel(machine.module(), 21), u"S229");
  EXPECT_EQ(SendingSizeLabel(machine.module(), 21), u"S228");
  EXPECT_EQ(SendingSizeLabel(machine.module(), 1), u"");
  EXPECT_EQ(DuplexLabel(machine.module(), 3), u"");
  EXPECT_EQ(ExposureLabel(machine.module(), 1), u"S182");
  EXPECT_EQ(ResolutionLabel(machine.module(), 7), u"");
  EXPECT_EQ(LoadUiString(machine.module(), 111), u"Standard \u2039\u03A9\u203A");
}

TEST(ProfileEntryConversion, FrameTravelsOnlyWithItsFlagAndIdentityStaysWithTheRecord) {
  ScanConfig config = MiddleSettings();
  config.has_frame = 1;
  config.left = 1.5;
  config.top = 2;
  config.right = 30;
  config.bottom = 40.25;
  config.rotation = 3;
  zr::CopyToField(u"Büro – 日本", config.config_name, SCANCONFIG_NAME_SIZE);
  zr::CopyToField(u"detail", config.config_detail, SCANCONFIG_NAME_SIZE);
  zr::CopyToField(u"extra", config.extra_text, SCANCONFIG_NAME_SIZE);
  zr::CopyToField(u"id-1", config.config_id, SCANCONFIG_ID_SIZE);
  // The target below holds another model and must keep it, which shows that the entry does not
  // pass this field on.
  config.model = 9;

  ProfileEntry entry;
  ProfileEntryFromScanConfig(config, &entry);
  EXPECT_EQ(entry.has_frame, 1);
  EXPECT_EQ(entry.bottom, 40.25);
  EXPECT_EQ(FieldText(entry.name), u"Büro – 日本");

  ScanConfig target{};
  target.left = 7;  // left alone when the entry has no frame
  zr::CopyToField(u"keep", target.config_id, SCANCONFIG_ID_SIZE);
  zr::CopyToField(u"old extra", target.extra_text, SCANCONFIG_NAME_SIZE);
  target.model = 4;
  ProfileEntry no_frame = entry;
  no_frame.has_frame = 0;
  // An empty extra text does not erase the one in the target, which still reads "old extra"
  // afterwards.
  no_frame.extra_text[0] = 0;
  // This merges into an existing record instead of building a new one: the identity survives,
  // while name and rotation are taken over even without a frame.
  ProfileEntryToScanConfig(no_frame, &target);
  EXPECT_EQ(target.has_frame, 0);
  EXPECT_EQ(target.left, 7);
  EXPECT_EQ(FieldText(target.config_id, SCANCONFIG_ID_SIZE), u"keep");
  EXPECT_EQ(FieldText(target.extra_text), u"old extra");
  EXPECT_EQ(target.model, 4);
  EXPECT_EQ(target.rotation, 3);
  EXPECT_EQ(FieldText(target.config_name), u"Büro – 日本");

  config.has_frame = 2;  // anything but 1 is no frame
  ProfileEntryFromScanConfig(config, &entry);
  EXPECT_EQ(entry.has_frame, 0);
  // The entry is reused and held right = 30 from the first conversion, so the 0 proves that old
  // frame values are cleared.
  EXPECT_EQ(entry.right, 0);
}

TEST(ProfileEntryConversion, LongTextsStopAt32UnitsAndNeverInsideASurrogatePair) {
  char16_t field[SCANCONFIG_NAME_SIZE];
  // Leaves no zero unit in the field, so the end found after the copy must have been written by
  // CopyNameField.
  std::memset(field, 0x55, sizeof(field));
  const std::u16string ascii(40, u'a');
  CopyNameField(ascii, field);
  EXPECT_EQ(FieldText(field).size(), 32u);

  // 31 letters then an emoji (two units): the pair does not fit and is left out whole.
  const std::u16string emoji = std::u16string(31, u'b') + u"\U0001F600" + u"c";
  CopyNameField(emoji, field);
  EXPECT_EQ(FieldText(field), std::u16string(31, u'b'));
  // The letters fill units 0 to 30. The pair would need 31 and 32, but 32 is kept for the
  // terminator, so the text ends at 31.
  EXPECT_EQ(field[31], 0);

  // A record whose field has no terminator reads as its 33 units, cut to 32 on the way.
  ScanConfig config{};
  // Fills every unit, the last included, so reading has to stop at the field's size and not at a
  // zero.
  for (char16_t& c : config.config_name) c = u'x';
  ProfileEntry entry;
  ProfileEntryFromScanConfig(config, &entry);
  EXPECT_EQ(FieldText(entry.name).size(), 32u);
}

TEST(ProfileNames, IgnoringCaseIsSimpleCaseFolding) {
  // Simple folding maps one code point to one: ß never becomes two letters, while capital, small
  // and final sigma all fold alike.
  const struct {
    std::u16string a, b;
    bool equal;
  } cases[] = {
      {u"Office", u"OFFICE", true},
      {u"Straße", u"STRASSE", false},  // full folding would match; simple folding does not
      {u"ΣΊΣΥΦΟΣ", u"σίσυφος", true},
      {u"Ωmega", u"ωMEGA", true},
      {u"\U00010400x", u"\U00010428X", true},  // Deseret, beyond the basic plane
      {u"Default settings", u"Default settings ", false},
      {u"\xD800", u"\xD800", true},  // a lone surrogate stays as it is
  };
  for (const auto& c : zr::testing::Rows(cases)) {
    EXPECT_EQ(EqualsIgnoringCase(c.a, c.b), c.equal) << zr::U8(c.a) << " / " << zr::U8(c.b);
  }
}

}  // namespace
}  // namespace oramektwain::testing
