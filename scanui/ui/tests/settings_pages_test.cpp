// The settings pages as a user drives them: pictures picking their radios, the exposure value box
// and its trackbar, the automatic box, and every change reaching the binder through the owner.
#include <gtest/gtest.h>

#include <memory>

#include "platform/controls/control_messages.h"
#include "platform/dialog/dialog_manager.h"
#include "platform/window/window_manager.h"
#include "scanui/ui/control_ids.h"
#include "scanui/ui/main_scan_parameter.h"
#include "scanui/ui/settings_pages.h"
#include "scanui/ui/tests/binder_pages.h"
#include "scanui/ui/tests/ui_test_support.h"
#include "scanui/ui/ui_controls.h"

namespace oramektwain::testing {
namespace {

// An indeterminate button counts as not checked, because the state has to equal BST_CHECKED.
bool Checked(zr::WindowHandle page, uint32_t id) { return zr::IsDlgButtonChecked(page, id) == zr::BST_CHECKED; }

// A page answers a user's action by sending kSettingChanged to the owner window. The owner
// procedure notes the id in changes_ and hands it to the binder, which writes settings_. A test
// can therefore drive a control and compare the window, the noted ids and the settings record.
class Pages : public ::testing::Test {
 protected:
  void SetUp() override {
    PageProcedures procedures;
    procedures.owner = [this](zr::WindowHandle, uint32_t message, zr::WParam wparam, zr::LParam) -> int64_t {
      if (message == msg::kSettingChanged) {
        changes_.push_back(zr::LowWord(wparam));
        // The windows are made before the binder, so a change reported in between finds no binder
        // and is just noted.
        if (binder_) binder_->OnCommand(zr::LowWord(wparam));
        return 1;
      }
      return 0;
    };
    procedures.basic = basic_.Procedure();
    procedures.imaging = imaging_.Procedure();
    procedures.advanced = advanced_.Procedure();
    MakeTestPages(&pages_, procedures);
    // The binder gets pointers to settings_ and option_. Both are declared before it, so they are
    // destroyed after it.
    binder_ = std::make_unique<MainScanParameter>(FullCapability(), &settings_, &option_);
    binder_->SetResourceModule(machine_.module());
    binder_->SetWindows(pages_.owner, pages_.basic, pages_.imaging, pages_.advanced);
    binder_->FillAll();
    binder_->ShowAll();
    // Ids noted while the pages were being filled are dropped, so that a test sees its own changes
    // alone.
    changes_.clear();
  }

  // Types a text into the exposure box and lets the posted trackbar command run.
  void TypeExposure(const std::u16string& text) {
    zr::SetDlgItemText(pages_.imaging, ids::kExposureBox, text);
    zr::PumpPendingMessages();
  }
  std::u16string Box() const { return zr::GetDlgItemText(pages_.imaging, ids::kExposureBox); }
  int Position() const {
    return static_cast<int>(zr::SendDlgItemMessage(pages_.imaging, ids::kExposureTrackbar, zr::TBM_GETPOS, 0, 0));
  }

  // Declared first and so destroyed last: the machine root and the resource module outlive the
  // pages and the binder.
  UiMachine machine_;
  ScanConfig settings_ = MiddleSettings();
  int32_t option_ = 0;
  SettingsPage basic_{SettingsPage::Kind::kBasic, 0};
  SettingsPage imaging_{SettingsPage::Kind::kImaging, 0};
  SettingsPage advanced_{SettingsPage::Kind::kAdvanced, 0};
  TestPages pages_;
  std::unique_ptr<MainScanParameter> binder_;
  std::vector<uint32_t> changes_;
};

TEST_F(Pages, TheExposureBoxDrivesTheTrackbarAndTheBinder) {
  // A shown level n is stored as 16 + 2n, so 2 becomes 20, 1 becomes 18 and 0 becomes 16.
  TypeExposure(u"2");
  EXPECT_EQ(Position(), 2);
  EXPECT_EQ(settings_.exposure_level, 20);
  EXPECT_EQ(Box(), u"2");

  TypeExposure(u"7");  // out of range: the box shows the trackbar again
  EXPECT_EQ(Box(), u"2");
  EXPECT_EQ(settings_.exposure_level, 20);

  TypeExposure(u"x");  // not a level: "0", and the trackbar follows the value 0
  EXPECT_EQ(Box(), u"0");
  EXPECT_EQ(Position(), 0);
  EXPECT_EQ(settings_.exposure_level, 16);

  std::u16string first_shown;
  // The text is set without TypeExposure, so that the state before the posted command can be seen:
  // the trackbar has already taken the leading 1 while the box still shows "0". Pumping then
  // brings the box to "1".
  zr::SetDlgItemText(pages_.imaging, ids::kExposureBox, u"1x");
  first_shown = Box();
  EXPECT_EQ(first_shown, u"0");
  EXPECT_EQ(Position(), 1);
  zr::PumpPendingMessages();
  EXPECT_EQ(Box(), u"1");
  EXPECT_EQ(settings_.exposure_level, 18);

  // A doubled sign is no level either: the result is 0, not -1.
  TypeExposure(u"--1");
  EXPECT_EQ(Box(), u"0");
  EXPECT_EQ(Position(), 0);
}

TEST_F(Pages, TheAutomaticBoxDisablesTheLevelsAndGivesThemBack) {
  // CheckDlgButton changes the mark without notifying the page, so the click has to be sent by
  // hand after it.
  zr::CheckDlgButton(pages_.imaging, ids::kAutoExposureCheck, zr::BST_CHECKED);
  zr::SendMessage(pages_.imaging, zr::WM_COMMAND, zr::MakeLong(ids::kAutoExposureCheck, zr::BN_CLICKED),
                  static_cast<zr::LParam>(zr::GetDlgItem(pages_.imaging, ids::kAutoExposureCheck)));
  // Automatic exposure is stored as code 1 in the same field as the levels, which leaves the box
  // nothing to show.
  EXPECT_EQ(settings_.exposure_level, 1);
  EXPECT_EQ(Box(), u"");
  EXPECT_FALSE(ControlEnabled(pages_.imaging, ids::kExposureTrackbar));

  zr::CheckDlgButton(pages_.imaging, ids::kAutoExposureCheck, zr::BST_UNCHECKED);
  zr::SendMessage(pages_.imaging, zr::WM_COMMAND, zr::MakeLong(ids::kAutoExposureCheck, zr::BN_CLICKED),
                  static_cast<zr::LParam>(zr::GetDlgItem(pages_.imaging, ids::kAutoExposureCheck)));
  EXPECT_TRUE(ControlEnabled(pages_.imaging, ids::kExposureTrackbar));
  EXPECT_EQ(Box(), u"0");
  // Code 16 is shown level 0, the value MiddleSettings began with.
  EXPECT_EQ(settings_.exposure_level, 16);
}

TEST_F(Pages, PicturesPickTheirRadiosUnlessTheRadioIsDisabled) {
  const zr::WindowHandle basic = pages_.basic;
  zr::SendMessage(basic, zr::WM_COMMAND, zr::MakeLong(1035, zr::STN_CLICKED), 0);
  EXPECT_TRUE(Checked(basic, 1038));
  EXPECT_FALSE(Checked(basic, 1037));
  EXPECT_EQ(settings_.original_orientation, 3);
  // The owner is told the id of the picture, 1035, and not that of the radio it picked, 1038.
  EXPECT_EQ(changes_, (std::vector<uint32_t>{1035}));

  // With radio 1029 disabled, a click on its picture must leave the earlier choice, 1038, in
  // place.
  EnableControl(basic, 1029, false);
  zr::SendMessage(basic, zr::WM_COMMAND, zr::MakeLong(1036, zr::STN_CLICKED), 0);
  EXPECT_FALSE(Checked(basic, 1029));
  EXPECT_TRUE(Checked(basic, 1038));
  EXPECT_EQ(changes_.size(), 2u);  // the owner hears of it all the same

  zr::SendMessage(pages_.imaging, zr::WM_COMMAND, zr::MakeLong(1043, zr::STN_CLICKED), 0);
  EXPECT_TRUE(Checked(pages_.imaging, 1028));
  EXPECT_EQ(settings_.color_selection, 3);
  PickColorMode(pages_.imaging, 9999);  // other ids change nothing
  EXPECT_TRUE(Checked(pages_.imaging, 1028));
}

TEST_F(Pages, NotificationsOtherThanClicksAndSelectionsAreIgnored) {
  EXPECT_EQ(zr::SendMessage(pages_.basic, zr::WM_COMMAND, zr::MakeLong(1031, zr::CBN_DROPDOWN), 0), 0);
  EXPECT_EQ(zr::SendMessage(pages_.advanced, zr::WM_COMMAND, zr::MakeLong(1025, zr::BN_SETFOCUS), 0), 0);
  EXPECT_TRUE(changes_.empty());
  // The same control that was ignored for BN_SETFOCUS is heard for BN_CLICKED, and the stored
  // value goes from 1 to 2.
  zr::CheckDlgButton(pages_.advanced, 1025, zr::BST_CHECKED);
  zr::SendMessage(pages_.advanced, zr::WM_COMMAND, zr::MakeLong(1025, zr::BN_CLICKED), 0);
  EXPECT_EQ(settings_.reverse_image, 2);
}

}  // namespace
}  // namespace oramektwain::testing
