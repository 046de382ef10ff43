/*
 * Showing the page sets up its controls afresh: captions come from g_dta.strings, the restart-now
 * button is selected, and Back and Cancel are disabled in the frame. The title is also copied into
 * title_, whose length decides whether its control moves up. Finish reads the radio button while
 * the dialog still exists and only then ends it. The header picture is drawn on request from a
 * handle set from outside.
 */
#include "installer/uninstall/pages/restart_system_page.h"

#include "installer/common/qvapi.h"
#include "installer/uninstall/sweeper_data.h"
#include "installer/wizard/bmpapi.h"
#include "installer/wizard/strmgr.h"
#include "installer/wizard/wizard_ids.h"
#include "platform/controls/control_messages.h"
#include "platform/dialog/common_dialogs.h"
#include "platform/dialog/dialog_manager.h"

namespace zr::sweeper {
namespace {

constexpr uint32_t kIdTitle = 1001;
constexpr uint32_t kIdDetail = 1002;
constexpr uint32_t kIdQuestion = 1072;
constexpr uint32_t kIdRestartNow = 1004;
constexpr uint32_t kIdRestartLater = 1005;
constexpr uint32_t kIdFurtherText = 1016;
constexpr uint32_t kIdHeaderPicture = 1007;

constexpr uint32_t kStrTitle = 2701;
constexpr uint32_t kStrDetail = 2707;
constexpr uint32_t kStrQuestion = 2703;
constexpr uint32_t kStrRestartNow = 2704;
constexpr uint32_t kStrRestartLater = 2705;

// Titles longer than this are set higher so that their second line fits.
constexpr size_t kLongTitle = 48;
constexpr int kTitleRaise = 5;
constexpr size_t kTitleChars = 259;

}  // namespace

RestartSystemPage::RestartSystemPage() : WizardPage(kRestartSystemPage, 0) {}

int64_t RestartSystemPage::OnShowWindow(WindowHandle, WParam wparam, LParam) {
  // A zero wparam means the page is being hidden, so nothing is set up.
  if (wparam == 0)
    return 0;
  const WindowHandle page = window();
  EnableWindow(GetDlgItem(frame(), wizard::kIdBack), false);
  if (wizard::STRMGR* strings = g_dta.strings) {
    strings->SetDlgItemText(frame(), wizard::kStrFinish, wizard::kIdNext);
    strings->SetDlgItemTextBold(page, kStrTitle, kIdTitle, 12);
    title_ = strings->Text(kStrTitle).value_or(u"").substr(0, kTitleChars);
    const wizard::STRMGR::ItemText texts[] = {{kIdDetail, kStrDetail},
                                              {kIdQuestion, kStrQuestion},
                                              {kIdRestartNow, kStrRestartNow},
                                              {kIdRestartLater, kStrRestartLater}};
    strings->SetDlgItemTexts(page, texts, 4);
  }
  // Raised once, however often the page is shown.
  if (title_.size() > kLongTitle && !title_raised_) {
    const WindowHandle title = GetDlgItem(page, kIdTitle);
    Rect rect;
    GetWindowRect(title, &rect);
    // SetWindowPos places a child in its parent's client space, while GetWindowRect gives screen
    // coordinates. A 60-character title at client top 20 moves to 15, and title_raised_ keeps a
    // second show from moving it to 10.
    installer::QVAPI::ScreenRectToClient(page, &rect);
    SetWindowPos(title, 0, rect.left, rect.top - kTitleRaise, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    title_raised_ = true;
  }
  // The range holds just these two buttons because their ids, 1004 and 1005, are adjacent. An
  // earlier choice is replaced each time the page is shown.
  CheckRadioButton(page, kIdRestartNow, kIdRestartLater, kIdRestartNow);
  ShowWindow(GetDlgItem(page, kIdFurtherText), SW_HIDE);
  EnableWindow(GetDlgItem(frame(), wizard::kIdCancel), false);
  return 0;
}

int RestartSystemPage::OnWizardNext() {
  // The flag is set but not cleared here, so choosing later leaves g_dta.restart as it was.
  if (IsDlgButtonChecked(window(), kIdRestartNow) == BST_CHECKED)
    g_dta.restart = true;
  EndDialog(frame(), 0);
  return -1;
}

int64_t RestartSystemPage::OnDrawItem(WindowHandle, WParam, LParam lparam) {
  // The uninstaller gives this page no header picture, so the control normally stays empty.
  const auto* item = reinterpret_cast<const DrawItemStruct*>(lparam);
  if (item == nullptr || item->control_id != kIdHeaderPicture || header_picture_ == 0)
    return 0;
  return wizard::BMPAPI::DrawBitmap(static_cast<DcHandle>(item->dc), header_picture_) ? 1 : 0;
}

}  // namespace zr::sweeper
