// The profile model the windows share: the summary's rows, names checked against the stored
// profiles, and a host's settings named like a profile but set otherwise.
#include <gtest/gtest.h>

#include "platform/text/text.h"
#include "scanui/ui/profile_base.h"
#include "scanui/ui/profile_paths.h"
#include "scanui/ui/summary_list.h"
#include "scanui/ui/tests/ui_test_support.h"
#include "testing/rows/table_rows.h"

namespace oramektwain::testing {
namespace {

// Checks the profile helpers the windows rely on without opening a window: the summary's texts,
// name lookup and name checks, emptying a name that no longer fits its settings, and loading the
// list. The first three groups work on entries built in memory. The last goes through a real list
// file, which one model writes and a second one reads back.
TEST(SummaryRows, SeventeenRowsWithHeadingsAndTheDefaultProfileShownByItsString) {
  UiMachine machine;
  const auto labels = SummaryLabels(machine.module());
  EXPECT_EQ(labels[0], u"S154");
  EXPECT_EQ(labels[2], u"   S127");
  EXPECT_EQ(labels[3], u"         S130");
  EXPECT_EQ(labels[16], u"         S219");

  ProfileEntry entry = NamedEntry(u"Default settings", u"all of it");
  entry.sending_size = 1;
  entry.original_size = 21;
  entry.reverse_image = 2;
  entry.color_selection = 5;
  // Option 2 gives row 7 its text S206 and original_size 21 gives row 3 S229. With option 0,
  // further down, row 7 is empty.
  const auto values = SummaryValues(machine.module(), entry, 2);
  EXPECT_EQ(values[0], u"Standard \u2039\u03A9\u203A");
  EXPECT_EQ(values[1], u"all of it");
  EXPECT_EQ(values[3], u"S229");
  EXPECT_EQ(values[6], u"");  // sending size "same as the original" has no text
  EXPECT_EQ(values[7], u"S206");
  EXPECT_EQ(values[9], u"");  // a colour mode without a text
  EXPECT_EQ(values[15], u"S136");
  for (int heading : zr::testing::Rows({2, 8, 14})) {
    EXPECT_TRUE(IsSummaryHeading(heading));
    EXPECT_EQ(values[heading], u"");
  }
  // Only the exact name is swapped for the display string: one more character, even a trailing
  // space, makes it an ordinary name shown as stored.
  EXPECT_EQ(SummaryValues(machine.module(), NamedEntry(u"Default settings "), 0)[0], u"Default settings ");
  EXPECT_EQ(SummaryValues(machine.module(), NamedEntry(u"Default settings2"), 0)[0], u"Default settings2");
  EXPECT_EQ(SummaryValues(machine.module(), entry, 0)[7], u"");
}

TEST(ProfileNameCheck, ReservedExistingAndNewNames) {
  const std::vector<ProfileEntry> shown = {NamedEntry(u"Default settings"), NamedEntry(u"Büro")};
  const std::u16string reserved = u"Standard";
  // The result is -1 for the reserved name, 1 for a name already in the list and 0 for a free one,
  // with case ignored.
  EXPECT_EQ(CheckProfileName(u"STANDARD", reserved, shown), -1);
  EXPECT_EQ(CheckProfileName(u"bÜRO", reserved, shown), 1);
  EXPECT_EQ(CheckProfileName(u"default SETTINGS", reserved, shown), 1);
  EXPECT_EQ(CheckProfileName(u"Büro 2", reserved, shown), 0);
  // RowOfName compares exactly, unlike the check above. A miss gives 0, which is also the index of
  // the first row.
  EXPECT_EQ(RowOfName(shown, u"Büro"), 1u);
  EXPECT_EQ(RowOfName(shown, u"büro"), 0u);
}

TEST(ClearNameIfChanged, OneDifferingCodeEmptiesNameAndDetailFrameAndRotationDoNot) {
  // Both rows named Büro hold the same codes, so the outcome is the same whichever of them is
  // compared.
  const std::vector<ProfileEntry> shown = {NamedEntry(u"Default settings"), NamedEntry(u"Büro", u"d"),
                                           NamedEntry(u"Büro", u"second of the name")};
  const struct {
    const char* label;
    void (*change)(ProfileEntry*);
    bool keeps;
  } cases[] = {
      {"same codes", [](ProfileEntry*) {}, true},
      {"frame and rotation", [](ProfileEntry* e) { e->has_frame = 1; e->right = 20; e->rotation = 3; }, true},
      {"contrast", [](ProfileEntry* e) { e->contrast = 5; }, false},
      {"reverse image", [](ProfileEntry* e) { e->reverse_image = 2; }, false},
  };
  for (const auto& c : zr::testing::Rows(cases)) {
    ProfileEntry current = NamedEntry(u"Büro", u"d");
    c.change(&current);
    ClearNameIfChanged(shown, &current);
    EXPECT_EQ(FieldText(current.name).empty(), !c.keeps) << c.label;
    EXPECT_EQ(FieldText(current.detail).empty(), !c.keeps) << c.label;
  }
  ProfileEntry unknown = NamedEntry(u"Nobody");
  unknown.contrast = 7;
  // No stored profile has this name, so there is nothing to compare with and the name stays
  // although contrast was set.
  ClearNameIfChanged(shown, &unknown);
  EXPECT_EQ(FieldText(unknown.name), u"Nobody");
}

TEST(LoadProfiles, OpensTheListOfTheDefaultSourceAnewEachTime) {
  UiMachine machine;
  machine.SetDefaultUse(u"4");
  DlgProfileBase model;
  model.SetUserFolder(UserFolder());
  ASSERT_TRUE(model.LoadProfiles());  // no list yet: the store gives an empty one
  EXPECT_TRUE(model.shown_entries().empty());
  ASSERT_TRUE(model.profile_list().AddEntry(NamedEntry(u"Default settings")));
  ASSERT_TRUE(model.profile_list().AddEntry(NamedEntry(u"Photos")));
  ASSERT_TRUE(model.profile_list().Save());

  // A second model starts without entries of its own, so the two it shows must have come from the
  // saved file.
  DlgProfileBase other;
  other.SetUserFolder(UserFolder());
  ASSERT_TRUE(other.LoadProfiles());
  ASSERT_EQ(other.shown_entries().size(), 2u);
  EXPECT_EQ(FieldText(other.shown_entries()[1].name), u"Photos");
  EXPECT_TRUE(std::filesystem::exists(machine.root().Map(UserFolder() + u"ZDQTWAIN\\N_SCNLST4.xml")));
}

}  // namespace
}  // namespace oramektwain::testing
