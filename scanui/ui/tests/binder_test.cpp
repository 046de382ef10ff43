// The setting binders on page windows: what each capability offers and enables, how stored codes
// are shown, and how changes are checked, stored or put back.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/controls/control_messages.h"
#include "platform/dialog/dialog_manager.h"
#include "platform/text/text.h"
#include "platform/window/window_manager.h"
#include "scanui/ui/main_scan_parameter.h"
#include "scanui/ui/profile_scan_parameter.h"
#include "scanui/ui/tests/binder_pages.h"
#include "scanui/ui/tests/ui_test_support.h"
#include "scanui/ui/ui_controls.h"
#include "testing/rows/table_rows.h"

namespace oramektwain::testing {
namespace {

int64_t Count(zr::WindowHandle page, uint32_t id) { return zr::SendDlgItemMessage(page, id, zr::CB_GETCOUNT, 0, 0); }
// Gives the data stored with the selected item, not its index, so tests compare setting codes
// directly. -1 stands for no selection.
int32_t Selected(zr::WindowHandle page, uint32_t id) {
  const int64_t index = zr::SendDlgItemMessage(page, id, zr::CB_GETCURSEL, 0, 0);
  return index < 0 ? -1 : static_cast<int32_t>(zr::SendDlgItemMessage(page, id, zr::CB_GETITEMDATA, index, 0));
}
// Picks the item with data `code` as the user would, without telling the binder yet.
void Choose(zr::WindowHandle page, uint32_t id, int32_t code) {
  for (int64_t i = 0; i < Count(page, id); ++i) {
    if (zr::SendDlgItemMessage(page, id, zr::CB_GETITEMDATA, i, 0) == code) {
      zr::SendDlgItemMessage(page, id, zr::CB_SETCURSEL, i, 0);
      return;
    }
  }
  ADD_FAILURE() << "no item " << code << " in list " << id;
}
int Position(zr::WindowHandle page, uint32_t id) {
  return static_cast<int>(zr::SendDlgItemMessage(page, id, zr::TBM_GETPOS, 0, 0));
}
bool Checked(zr::WindowHandle page, uint32_t id) { return zr::IsDlgButtonChecked(page, id) == zr::BST_CHECKED; }

// Holds a binder together with what it points to. Members are destroyed in reverse order, so the
// binder goes before the windows, the option and the settings it was given; keep it declared after
// them. Tests change `settings_` and `option_` directly and read back what a command stored.
class MainBinder : public ::testing::Test {
 protected:
  void Open(DeviceCapability* capability, int32_t option = 0) {
    option_ = option;
    // No procedures are passed, so a control message does not reach the binder by itself; each
    // test calls OnCommand for the control it changed.
    MakeTestPages(&pages_);
    binder_ = std::make_unique<MainScanParameter>(capability, &settings_, &option_);
    binder_->SetResourceModule(machine_.module());
    binder_->SetWindows(pages_.owner, pages_.basic, pages_.imaging, pages_.advanced);
    // The notice runs in the middle of OnCommand, so `on_refusal_` lets a test look at the
    // controls as they are at the moment the user would be told.
    binder_->SetRefusalNotice([this](zr::WindowHandle owner) {
      EXPECT_EQ(owner, pages_.owner);
      ++refusals_;
      if (on_refusal_) on_refusal_();
    });
    binder_->LoadBitmaps();
    // Lists need their items before ShowAll can select the stored codes in them.
    binder_->FillAll();
    binder_->ShowAll();
  }

  UiMachine machine_;
  ScanConfig settings_ = MiddleSettings();
  int32_t option_ = 0;
  TestPages pages_;
  std::unique_ptr<MainScanParameter> binder_;
  int refusals_ = 0;
  std::function<void()> on_refusal_;
};

TEST_F(MainBinder, ListsOfferTheCapabilityAndEnableOnlyWithAChoice) {
  // Each entry names a setting, the codes it offers and, in the last braces, the conflicts of
  // those codes; there are none here.
  Open(MakeCapability({{SETTING_ORIGINAL_SIZE, {3, 4, 10}, {}},
                       {SETTING_RESOLUTION, {4}, {}},
                       {SETTING_DUPLEX_MODE, {1, 2}, {}},
                       {SETTING_IMAGE_QUALITY, {1, 2}, {}}}));
  EXPECT_EQ(Count(pages_.basic, 1031), 3);
  EXPECT_TRUE(ControlEnabled(pages_.basic, 1031));
  EXPECT_FALSE(ControlVisible(pages_.basic, 1009));
  // One resolution: shown and selected, but the list stays disabled behind its marker.
  EXPECT_EQ(Count(pages_.imaging, 1022), 1);
  EXPECT_EQ(Selected(pages_.imaging, 1022), 4);
  EXPECT_FALSE(ControlEnabled(pages_.imaging, 1022));
  EXPECT_TRUE(ControlVisible(pages_.imaging, 1017));
  // Nothing offered: the sending size list is empty and keeps its marker.
  EXPECT_EQ(Count(pages_.basic, 1044), 0);
  EXPECT_TRUE(ControlVisible(pages_.basic, 1007));
  // Item texts are the label strings.
  EXPECT_EQ(zr::GetDlgItemText(pages_.basic, 1031), u"S184");
}

TEST_F(MainBinder, ExposureTrackbarAndAutomaticBoxStoreTheirCodes) {
  Open(FullCapability());
  EXPECT_TRUE(ControlEnabled(pages_.imaging, 1030));
  EXPECT_FALSE(ControlVisible(pages_.imaging, 1004));
  EXPECT_EQ(zr::GetDlgItemText(pages_.imaging, 1047), u"0");
  // The stored code is 16 plus twice the trackbar position: -3 gives 16 - 6 = 10 and 3 gives 16 +
  // 6 = 22.
  const struct {
    int position;
    int32_t code;
  } cases[] = {{0, 16}, {-3, 10}, {3, 22}, {-1, 14}};
  for (const auto& c : zr::testing::Rows(cases)) {
    zr::SendDlgItemMessage(pages_.imaging, 1030, zr::TBM_SETPOS, 1, c.position);
    binder_->OnCommand(1030);
    EXPECT_EQ(settings_.exposure_level, c.code) << c.position;
  }
  // The automatic box stores code 1, which lies outside the trackbar's codes; after ShowAll the
  // number is therefore blank, and both it and the trackbar are disabled.
  zr::CheckDlgButton(pages_.imaging, 1039, zr::BST_CHECKED);
  binder_->OnCommand(1039);
  EXPECT_EQ(settings_.exposure_level, 1);
  binder_->ShowAll();
  EXPECT_EQ(zr::GetDlgItemText(pages_.imaging, 1047), u"");
  EXPECT_FALSE(ControlEnabled(pages_.imaging, 1047));
  EXPECT_FALSE(ControlEnabled(pages_.imaging, 1030));
}

TEST_F(MainBinder, ContrastWithoutItsTrackbarStoresNeutral) {
  Open(MakeCapability({{SETTING_CONTRAST, {4}, {}}}));
  EXPECT_FALSE(ControlEnabled(pages_.imaging, 1045));
  EXPECT_TRUE(ControlVisible(pages_.imaging, 1003));
  // Starts from a code that is not offered, so the 4 below can only come from the command.
  settings_.contrast = 0;
  binder_->OnCommand(1045);
  EXPECT_EQ(settings_.contrast, 4);
}

TEST_F(MainBinder, OrientationsOneAndFourNeedA3AndAFittingSize) {
  Open(FullCapability());
  settings_.original_orientation = 1;
  binder_->ShowAll();
  EXPECT_TRUE(Checked(pages_.basic, 1024));

  Choose(pages_.basic, 1031, 2);  // A3: orientation 1 moves to 2, 1 and 4 are disabled
  binder_->OnCommand(1031);
  EXPECT_EQ(settings_.original_size, 2);
  EXPECT_EQ(settings_.original_orientation, 2);
  EXPECT_TRUE(Checked(pages_.basic, 1037));
  EXPECT_FALSE(Checked(pages_.basic, 1024));
  EXPECT_FALSE(ControlEnabled(pages_.basic, 1024));
  EXPECT_FALSE(ControlEnabled(pages_.basic, 1036));

  Choose(pages_.basic, 1031, 3);  // A4 fits either way
  binder_->OnCommand(1031);
  EXPECT_TRUE(ControlEnabled(pages_.basic, 1024));
  EXPECT_TRUE(ControlEnabled(pages_.basic, 1029));
  // Going back to A4 enables orientations 1 and 4 again but does not restore the 1 that A3
  // replaced.
  EXPECT_EQ(settings_.original_orientation, 2);

  EXPECT_TRUE(binder_->AllowsBothOrientations(0));
  EXPECT_TRUE(binder_->AllowsBothOrientations(33));
  EXPECT_FALSE(binder_->AllowsBothOrientations(5));
}

TEST_F(MainBinder, WithoutA3NoSizeAllowsOrientationsOneAndFour) {
  Open(MakeCapability({{SETTING_ORIGINAL_SIZE, {3, 4}, {}}, {SETTING_ORIGINAL_ORIENTATION, {1, 2, 3, 4}, {}}}));
  // Orientation 4 falls back to 3, as 1 falls back to 2 in the test above. The capability offers
  // all four orientations, so it is the lack of size 2 (A3) that disables 1 and 4.
  settings_.original_orientation = 4;
  Choose(pages_.basic, 1031, 3);
  binder_->OnCommand(1031);
  EXPECT_EQ(settings_.original_orientation, 3);
  EXPECT_TRUE(Checked(pages_.basic, 1038));
  EXPECT_FALSE(ControlEnabled(pages_.basic, 1024));
  EXPECT_FALSE(ControlEnabled(pages_.basic, 1029));
}

TEST_F(MainBinder, DuplexGovernsThePreviewButtonAndTheOption) {
  Open(FullCapability(), 2);
  EXPECT_EQ(Count(pages_.basic, 1046), 2);
  EXPECT_FALSE(ControlVisible(pages_.basic, 1002));
  // Among these codes only duplex 1 allows the preview. Codes 1 and 2 reset the option to 1 and
  // disable its list; 3, 5 and 6 keep the chosen 2.
  const struct {
    int32_t duplex;
    bool preview;
    int32_t option;
    bool option_enabled;
  } cases[] = {{3, false, 2, true}, {1, true, 1, false}, {5, false, 2, true}, {2, false, 1, false}, {6, false, 2, true}};
  for (const auto& c : zr::testing::Rows(cases)) {
    // Each round first sets the option to 2 so that a reset to 1 is visible. This works even when
    // the previous round left the list disabled, because sent messages still reach a disabled
    // control.
    Choose(pages_.basic, 1046, 2);
    binder_->OnCommand(1046);
    Choose(pages_.basic, 1032, c.duplex);
    binder_->OnCommand(1032);
    EXPECT_EQ(settings_.duplex, c.duplex);
    EXPECT_EQ(ControlEnabled(pages_.owner, 1058), c.preview) << c.duplex;
    EXPECT_EQ(option_, c.option) << c.duplex;
    EXPECT_EQ(ControlEnabled(pages_.basic, 1046), c.option_enabled) << c.duplex;
  }
}

TEST_F(MainBinder, WithTheOptionUnusedItsListIsLeftAlone) {
  Open(FullCapability(), 0);
  EXPECT_EQ(Count(pages_.basic, 1046), 0);
  EXPECT_TRUE(ControlVisible(pages_.basic, 1002));
  // With the option in use, duplex 2 would reset it to 1; here it has to stay 0.
  Choose(pages_.basic, 1032, 2);
  binder_->OnCommand(1032);
  EXPECT_EQ(option_, 0);
  EXPECT_FALSE(ControlEnabled(pages_.basic, 1046));
}

// Exposure 20 cannot go with resolution 5; resolution 5 lists no conflict (one way only).
DeviceCapability* ConflictCapability() {
  // All conflicts hang on resolution 5, so storing that one value is enough to have four codes
  // refused: orientation 3, exposure 20, colour mode 2 and duplex 2.
  return MakeCapability({
      {SETTING_ORIGINAL_SIZE, {2, 3}, {}},
      {SETTING_ORIGINAL_ORIENTATION, {1, 2, 3, 4}, {{3, {SETTING_RESOLUTION, 5}}}},
      {SETTING_RESOLUTION, {4, 5}, {}},
      {SETTING_EXPOSURE_LEVEL, {12, 16, 20}, {{20, {SETTING_RESOLUTION, 5}}}},
      {SETTING_COLOR_MODE, {1, 2, 3}, {{2, {SETTING_RESOLUTION, 5}}}},
      {SETTING_DUPLEX_MODE, {1, 2}, {{2, {SETTING_RESOLUTION, 5}}}},
      {SETTING_CONTRAST, {1, 4, 7}, {}},
  });
}

TEST_F(MainBinder, ARefusedExposureIsPutBackBeforeTheMessage) {
  Open(ConflictCapability());
  Choose(pages_.imaging, 1022, 5);
  binder_->OnCommand(1022);  // resolution 5 has no conflicts of its own
  ASSERT_EQ(settings_.resolution, 5);
  // Starts at a value the assertion rejects, so a notice that never ran cannot pass for a trackbar
  // put back to 0.
  int position_at_message = 99;
  on_refusal_ = [&] { position_at_message = Position(pages_.imaging, 1030); };
  // Position 2 means exposure 16 + 2 * 2 = 20, which conflicts with resolution 5.
  zr::SendDlgItemMessage(pages_.imaging, 1030, zr::TBM_SETPOS, 1, 2);
  binder_->OnCommand(1030);
  EXPECT_EQ(refusals_, 1);
  EXPECT_EQ(settings_.exposure_level, 16);
  EXPECT_EQ(position_at_message, 0);
}

TEST_F(MainBinder, ARefusedOrientationShowsTheMessageFirstThenPutsTheRadiosBack) {
  Open(ConflictCapability());
  settings_.resolution = 5;
  bool new_radio_checked_at_message = false;
  on_refusal_ = [&] { new_radio_checked_at_message = Checked(pages_.basic, 1038); };
  // Moves the check to orientation 3 as a click would; that code is refused at resolution 5.
  // Unlike the exposure trackbar, the new radio is still checked while the notice runs, and the
  // old one returns afterwards.
  zr::CheckRadioButton(pages_.basic, 1024, 1038, 1038);
  zr::CheckDlgButton(pages_.basic, 1037, zr::BST_UNCHECKED);
  binder_->OnCommand(1035);  // the picture dispatches like its radio
  EXPECT_EQ(refusals_, 1);
  EXPECT_TRUE(new_radio_checked_at_message);
  EXPECT_EQ(settings_.original_orientation, 2);
  EXPECT_TRUE(Checked(pages_.basic, 1037));
  EXPECT_FALSE(Checked(pages_.basic, 1038));
}

TEST_F(MainBinder, RefusedListsAndDuplexGoBackToTheStoredCode) {
  Open(ConflictCapability());
  settings_.resolution = 5;
  settings_.duplex = 1;
  // The settings were changed without a command, so the controls have to be brought up to date
  // before the refusal is tried.
  binder_->ShowAll();
  int32_t duplex_at_message = 0;
  on_refusal_ = [&] { duplex_at_message = Selected(pages_.basic, 1032); };
  Choose(pages_.basic, 1032, 2);
  binder_->OnCommand(1032);
  EXPECT_EQ(duplex_at_message, 1);
  EXPECT_EQ(settings_.duplex, 1);
  EXPECT_TRUE(ControlEnabled(pages_.owner, 1058));

  // Colour mode goes from 1 (radio 1041) to 2 (radio 1027), and the command comes from picture
  // 1042, as in the orientation test.
  zr::CheckDlgButton(pages_.imaging, 1041, zr::BST_UNCHECKED);
  zr::CheckDlgButton(pages_.imaging, 1027, zr::BST_CHECKED);
  binder_->OnCommand(1042);
  EXPECT_EQ(settings_.color_selection, 1);
  EXPECT_TRUE(Checked(pages_.imaging, 1041));
  EXPECT_EQ(refusals_, 2);
}

TEST_F(MainBinder, ReverseImageIsStoredWithoutACheck) {
  Open(FullCapability());
  EXPECT_TRUE(ControlEnabled(pages_.advanced, 1025));
  zr::CheckDlgButton(pages_.advanced, 1025, zr::BST_CHECKED);
  binder_->OnCommand(1025);
  // Checked is stored as 2 for this box; the single refusal counted at the end comes from the
  // other one.
  EXPECT_EQ(settings_.reverse_image, 2);
  zr::CheckDlgButton(pages_.advanced, 1026, zr::BST_INDETERMINATE);
  binder_->OnCommand(1026);  // 0 is no offered code: refused, the box shows the stored code
  EXPECT_EQ(settings_.prevent_bleed_through, 1);
  EXPECT_EQ(zr::IsDlgButtonChecked(pages_.advanced, 1026), zr::BST_UNCHECKED);
  EXPECT_EQ(refusals_, 1);
}

TEST(SelectComboItemByData, UnknownValuesSelectTheFirstItemAndEmptyListsNothing) {
  UiMachine machine;
  TestPages pages;
  MakeTestPages(&pages);
  // Passed by pointer because a code missing from the list is replaced by that of the first item:
  // 7 stays 7 while the list is empty and becomes 3 once it has items.
  int32_t value = 7;
  SelectComboItemByData(pages.basic, 1031, &value);
  EXPECT_EQ(value, 7);
  EXPECT_EQ(Selected(pages.basic, 1031), -1);
  for (int32_t code : zr::testing::Steps({3, 5})) {
    const int64_t i = zr::SendDlgItemMessage(pages.basic, 1031, zr::CB_ADDSTRING, 0, reinterpret_cast<zr::LParam>(u"x"));
    zr::SendDlgItemMessage(pages.basic, 1031, zr::CB_SETITEMDATA, i, code);
  }
  SelectComboItemByData(pages.basic, 1031, &value);
  EXPECT_EQ(value, 3);
  value = 5;
  SelectComboItemByData(pages.basic, 1031, &value);
  EXPECT_EQ(Selected(pages.basic, 1031), 5);
}

TEST(ProfileBinder, EverySettingIsAListAndRefusalsReselect) {
  UiMachine machine;
  TestPages pages;
  MakeTestPages(&pages);
  ScanConfig record = MiddleSettings();
  zr::CopyToField(u"Büro", record.config_name, SCANCONFIG_NAME_SIZE);
  record.resolution = 5;
  int32_t option = 0;
  ProfileScanParameter binder(ConflictCapability(), &record, &option);
  binder.SetResourceModule(machine.module());
  // All profile controls sit on one window, so it is passed for each of the three pages.
  binder.SetWindows(pages.owner, pages.profile, pages.profile, pages.profile);
  int refusals = 0;
  binder.SetRefusalNotice([&](zr::WindowHandle) { ++refusals; });
  binder.FillAll();
  binder.ShowName();
  binder.ShowAll();
  EXPECT_EQ(zr::GetDlgItemText(pages.profile, 1099), u"Büro");
  EXPECT_EQ(Count(pages.profile, 1109), 4);
  EXPECT_EQ(Count(pages.profile, 1112), 3);
  // The capability does not mention reverse image, yet its list has two items and a choice from it
  // is stored below.
  EXPECT_EQ(Count(pages.profile, 1128), 2);
  EXPECT_EQ(Selected(pages.profile, 1112), 16);
  EXPECT_FALSE(ControlVisible(pages.profile, 1003));  // contrast offers three codes

  // Resolution 5 rules out exposure 20, so the list returns to 16; 12 has no conflict and is
  // stored.
  Choose(pages.profile, 1112, 20);
  binder.OnCommand(1112);
  EXPECT_EQ(record.exposure_level, 16);
  EXPECT_EQ(Selected(pages.profile, 1112), 16);
  Choose(pages.profile, 1112, 12);
  binder.OnCommand(1112);
  EXPECT_EQ(record.exposure_level, 12);
  Choose(pages.profile, 1128, 2);
  binder.OnCommand(1128);
  EXPECT_EQ(record.reverse_image, 2);
  EXPECT_EQ(refusals, 1);

  // A name of 40 characters is cut to the 32 that the record keeps.
  zr::SetDlgItemText(pages.profile, 1099, std::u16string(40, u'n'));
  binder.ReadName();
  EXPECT_EQ(FieldText(record.config_name), std::u16string(32, u'n'));
}

}  // namespace
}  // namespace oramektwain::testing
