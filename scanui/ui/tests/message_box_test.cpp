// The message boxes: the host's codes through the exports, with and without the main window as
// owner, and the other windows' questions.
#include <future>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/controls/control_messages.h"
#include "platform/text/text.h"
#include "scanui/ui/tests/ui_fixture.h"
#include "testing/rows/table_rows.h"
#include "testing/ui/ui_driver.h"

namespace zr::testing {
namespace {

// Control ids inside the box of template 134. The tests find the buttons by these numbers, so they
// must match the ids in that template.
constexpr uint32_t kContinue = 1077;
constexpr uint32_t kCancel = 1098;
constexpr uint32_t kOk = 1099;
constexpr uint32_t kNone = 0;

// One row is one call of ShowErrorMessage and all that follows from it. `modal` means the call
// does not return until the box has closed. `host` is compared whole and in order, so an empty
// list demands that the host hears nothing.
struct HostCodeCase {
  int32_t code;
  bool with_owner;
  bool modal;
  const char* title;
  const char* message;
  std::vector<uint32_t> shown;   // buttons the user sees
  uint32_t press;                // the button the user presses (kNone: close box)
  std::vector<uint32_t> host;    // host messages that follow
};

std::string Describe(const HostCodeCase& c) {
  return "code " + std::to_string(c.code) + (c.with_owner ? " with owner" : " without owner");
}

// Reads the control's own style bit, so the answer does not depend on whether the box itself is
// visible. A control that the box lacks counts as not shown, the same as a hidden one.
bool Shown(WindowHandle box, uint32_t id) {
  const WindowHandle control = ui::FindControl(box, id);
  return control != 0 && (GetWindowLongPtr(control, GWL_STYLE) & WS_VISIBLE) != 0;
}

class HostCodeTest : public UiTest, public ::testing::WithParamInterface<HostCodeCase> {};

// The export is called on the host's thread while the test thread inspects the box, closes it and
// then compares what the host received. Without an owner the interface is started but no main
// window is opened.
TEST_P(HostCodeTest, BoxShowsItsTextsAndButtonsAndTellsTheHost) {
  const HostCodeCase& c = GetParam();
  if (c.with_owner) {
    ASSERT_NE(OpenMain(), 0u);
  } else {
    ASSERT_TRUE(host_->Start(SettingsWithFrame(), &capability_, 0, false));
  }
  // Written on the host's thread and read here, hence atomic.
  std::atomic<bool> returned{false};
  // The false keeps this call from waiting for the lambda. With a modal box a waiting call would
  // never come back, because the box is closed only further down by this same thread.
  host_->Run([&] {
    host_->ui().ShowErrorMessage(c.code);
    returned = true;
  }, false);
  const WindowHandle box = Dialog(134);
  ASSERT_NE(box, 0u) << Describe(c);
  ui::WaitIdle(box);
  EXPECT_EQ(returned.load(), !c.modal) << Describe(c) << ": a modal box keeps the export waiting";
  EXPECT_EQ(TextUtf8(box), c.title) << Describe(c);
  EXPECT_EQ(TextUtf8(ui::FindControl(box, 1146)), c.message) << Describe(c);
  // All three buttons are checked, also those that must stay hidden: for code 4 only OK is
  // expected, so a visible Continue or Cancel fails the row.
  for (uint32_t id : zr::testing::Rows({kContinue, kCancel, kOk})) {
    const bool expected = std::find(c.shown.begin(), c.shown.end(), id) != c.shown.end();
    EXPECT_EQ(Shown(box, id), expected) << Describe(c) << " button " << id;
  }
  // For an owned top-level window GetParent gives the owner, and zero when there is none.
  EXPECT_EQ(GetParent(box), c.with_owner ? main_ : 0u) << Describe(c);
  if (c.with_owner) {
    EXPECT_FALSE(ui::Enabled(main_)) << Describe(c) << ": the owner is disabled";
  }
  if (c.press == kNone) {
    // Posted, so the window handles it later on its own thread. The wait below gives it the time.
    PostMessage(box, WM_CLOSE, 0, 0);
  } else {
    ASSERT_TRUE(ui::Click(ui::FindControl(box, c.press)));
  }
  // The box may already be destroyed here, and only a living window can be waited for.
  if (IsWindow(box)) {
    ui::WaitIdle(box);
  }
  // Passes for a box that was destroyed as well as for one that was merely hidden.
  EXPECT_FALSE(IsWindow(box) && ui::Visible(box)) << Describe(c);
  // An empty job that is waited for: once it has run, the queued export call before it has ended
  // too. That makes the check of `returned` valid and ends the lambda's use of this function's
  // locals.
  host_->Run([] {});
  EXPECT_TRUE(returned.load());
  std::vector<uint32_t> host;
  // Only the message numbers are kept; parameters play no part in the comparison.
  for (const host::HostMessage& m : host_->Messages()) {
    host.push_back(m.message);
  }
  EXPECT_EQ(host, c.host) << Describe(c);
  if (c.with_owner) {
    ui::WaitIdle(main_);
    EXPECT_TRUE(ui::Enabled(main_)) << Describe(c) << ": the owner is enabled again";
  }
}

const char kPaused[] = "Scan Paused";
const char kPausedText[] = "The scanner paused. Fix the cause, then choose Continue or Cancel.";
constexpr uint32_t kClosed = ACQPANEL_WM_UI_CLOSED;

// Rows with the same code show what the owner changes. Codes 0, 5 and 8 are modal only without an
// owner, and 5 and 8 report the closing only then. Code 7 reports it either way, while code 4 is
// modal either way and reports nothing. Closing the box of code 0 by its close box counts as
// Cancel.
INSTANTIATE_TEST_SUITE_P(
    Codes, HostCodeTest,
    ::testing::Values(
        HostCodeCase{0, true, false, kPaused, kPausedText, {kContinue, kCancel}, kContinue, {ACQPANEL_WM_UI_CONTINUE}},
        HostCodeCase{0, true, false, kPaused, kPausedText, {kContinue, kCancel}, kNone, {ACQPANEL_WM_UI_CANCEL}},
        HostCodeCase{0, false, true, kPaused, kPausedText, {kContinue, kCancel}, kCancel, {ACQPANEL_WM_UI_CANCEL}},
        HostCodeCase{4, false, true, "Scanner", "The scanner reported an error.", {kOk}, kOk, {}},
        HostCodeCase{4, true, true, "Scanner", "The scanner reported an error.", {kOk}, kNone, {}},
        HostCodeCase{5, true, false, "Scanner", "This setting cannot be combined with the current settings.", {kOk},
                     kOk, {}},
        HostCodeCase{5, false, true, "Scanner", "This setting cannot be combined with the current settings.", {kOk},
                     kOk, {kClosed}},
        HostCodeCase{7, true, false, "Scanner", "The connection to the scanner was lost.", {kOk}, kOk, {kClosed}},
        HostCodeCase{7, false, true, "Scanner", "The connection to the scanner was lost.", {kOk}, kOk, {kClosed}},
        HostCodeCase{8, true, false, "Scanner", "The scanner is busy.", {kOk}, kNone, {}},
        HostCodeCase{8, false, true, "Scanner", "The scanner is busy.", {kOk}, kOk, {kClosed}},
        HostCodeCase{9, false, true, "Scanner", "The scanner reported an error.", {kOk}, kOk, {}}));

TEST_F(UiTest, CodesOneAndTwoSwitchContinueAndANewCodeClosesTheVisibleBox) {
  ASSERT_NE(OpenMain(), 0u);
  host_->Run([&] { host_->ui().ShowScanInterruptionUI(0); });
  const WindowHandle box = Dialog(134);
  ASSERT_NE(box, 0u);
  const WindowHandle continue_button = ui::FindControl(box, kContinue);
  // Codes 2 and 1 act on the box that is already open: 2 disables its Continue button and 1
  // enables it again.
  host_->Run([&] { host_->ui().ShowScanInterruptionUI(2); });
  EXPECT_FALSE(ui::Enabled(continue_button));
  host_->Run([&] { host_->ui().ShowScanInterruptionUI(1); });
  EXPECT_TRUE(ui::Enabled(continue_button));
  EXPECT_TRUE(SaveWindowPictureTo(box, "message_box.png"));

  // With a box already visible, code 7 needs no button press. The box must be gone when the call
  // returns, and the host gets its single closing message from that.
  host_->Run([&] { host_->ui().ShowErrorMessage(7); });
  EXPECT_FALSE(IsWindow(box)) << "code 7 closed the open box instead of opening a second one";
  EXPECT_EQ(host_->Count(ACQPANEL_WM_UI_CLOSED), 1u);
  ui::WaitIdle(main_);
  EXPECT_TRUE(ui::Enabled(main_));
}

TEST_F(UiTest, CodeSixShowsNothingAndLeavesTheOwnerDisabled) {
  ASSERT_NE(OpenMain(), 0u);
  host_->Run([&] { host_->ui().ShowErrorMessage(6); });
  ui::WaitIdle(main_);
  // The 300 limits the wait, since here the expected result is that no box turns up.
  EXPECT_EQ(Dialog(134, 300), 0u);
  // No box exists whose closing could enable the main window again, so it is still disabled after
  // the call.
  EXPECT_FALSE(ui::Enabled(main_));
  EXPECT_TRUE(host_->Messages().empty());
}

// The progress window has no owner itself, but it becomes the owner of the interruption box.
// Cancel in the box tells the host, and the host's own CancelScanUI call then takes the progress
// window down.
TEST_F(UiTest, BoxesBelongToTheProgressWindowWhenNoMainWindowIsOpen) {
  ASSERT_TRUE(host_->Start(SettingsWithFrame(), &capability_, 0, false));
  host_->Run([&] { host_->ui().ShowScanProgress(); });
  const WindowHandle progress = Dialog(130);
  ASSERT_NE(progress, 0u);
  EXPECT_EQ(GetParent(progress), 0u);
  EXPECT_EQ(TextUtf8(progress), "Scanning");
  host_->Run([&] { host_->ui().ShowScanInterruptionUI(0); });
  const WindowHandle box = Dialog(134);
  ASSERT_NE(box, 0u);
  EXPECT_EQ(GetParent(box), progress);
  ASSERT_TRUE(ui::Click(ui::FindControl(box, kCancel)));
  ASSERT_TRUE(host_->WaitForMessages(ACQPANEL_WM_UI_CANCEL, 1));
  host_->Run([&] { host_->ui().CancelScanUI(); });
  EXPECT_FALSE(IsWindow(progress));
}

}  // namespace
}  // namespace zr::testing
