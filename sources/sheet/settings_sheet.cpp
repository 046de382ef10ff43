// The sheet and its page procedure.
#include "sources/sheet/settings_sheet.h"

#include "platform/controls/control_messages.h"
#include "platform/dialog/common_dialogs.h"
#include "sources/sheet/settings_page.h"
#include "sources/sheet/sheet_resources.h"

namespace zr::sources {
namespace {

constexpr uint32_t kSheetCaption = 7001;
constexpr uint32_t kPageTitle = 7002;
constexpr uint32_t kPageTemplate = 2001;

// PSN_APPLY refuses a blank output name and keeps the sheet open; the up-down's change is shown
// in the quality field and then left to the control.
int64_t OnPageNotify(WindowHandle page, const NotifyHeader& header, LParam lparam) {
  // The property sheet reads DWLP_MSGRESULT after the procedure returns 1, so acceptance is stored
  // up front and the refusal below overwrites it.
  SetWindowLongPtr(page, DWLP_MSGRESULT, PSNRET_NOERROR);
  if (header.code == PSN_APPLY) {
    // A true result leads to the refusal, so SavePageValues runs when the check returns false.
    if (CheckOutputNameNotBlank(page)) {
      SetWindowLongPtr(page, DWLP_MSGRESULT, PSNRET_INVALID_NOCHANGEPAGE);
      return 1;
    }
    SavePageValues(page);
    return 1;
  }
  if (header.code == UDN_DELTAPOS && header.id == kQualityUpDown) {
    // For this notification lparam points to the larger up-down structure that begins with the
    // header, so the cast is valid only after the code has been tested.
    const auto* change = reinterpret_cast<const NmUpDown*>(lparam);
    OnUpDownDelta(page, change->pos, change->delta);
  }
  return 0;
}

void OnPageCommand(WindowHandle page, uint32_t id, uint32_t code) {
  switch (id) {
    case kBrowseButton:
      if (code == BN_CLICKED)
        BrowseSavePath(page);
      break;
    // The three lists share one path; the id tells UpdatePageControls which of them changed.
    case kFormatList:
    case kStageList:
    case kPdfaList:
      if (code == CBN_SELCHANGE)
        UpdatePageControls(page, id);
      break;
    case kSeparateCheck:
      if (code == BN_CLICKED)
        MarkPageChanged(page);
      break;
    case kPreferencesButton:
      if (code == BN_CLICKED)
        OpenDriverSettings(page);
      break;
    case kQualityEdit:
      if (code == EN_CHANGE) {
        OnQualityChanged(page);
      } else if (code == EN_KILLFOCUS) {
        // On leaving the field the parsed number is written back in plain form, so "007" becomes
        // "7". Text that does not parse leaves ok false and stays as typed.
        bool ok = false;
        const int64_t value = GetDlgItemInt(page, kQualityEdit, &ok, false);
        if (ok)
          SetDlgItemInt(page, kQualityEdit, value, false);
      }
      break;
    case kOutputNameEdit:
      if (code == EN_CHANGE) {
        FilterEditText(page, kOutputNameEdit);
        MarkPageChanged(page);
      } else if (code == EN_KILLFOCUS) {
        // The result is dropped, so the focus may leave a blank field; PSN_APPLY is where the same
        // check blocks.
        CheckOutputNameNotBlank(page);
      }
      break;
    default:
      break;
  }
}

}  // namespace

int64_t SettingsPageProc(WindowHandle page, uint32_t message, WParam wparam, LParam lparam) noexcept {
  // The procedure is noexcept, so an exception that got past this block would end the process; a
  // failed message is answered with 0 instead.
  try {
    switch (message) {
      case WM_INITDIALOG:
        Page().help = FindHelpFiles();
        // At WM_INITDIALOG lparam is the page description, whose param carries the slot from
        // ShowSettingsSheet. It is stored before InitSettingsPage, which is handed just the
        // window.
        Page().slot = static_cast<int32_t>(reinterpret_cast<const PropertySheetPage*>(lparam)->param);
        InitSettingsPage(page);
        return 0;
      case WM_NOTIFY:
        return lparam ? OnPageNotify(page, *reinterpret_cast<const NotifyHeader*>(lparam), lparam) : 0;
      case WM_HELP:
        ShowPageHelp(page);
        return 0;
      case WM_COMMAND:
        OnPageCommand(page, LowWord(wparam), HighWord(wparam));
        return 0;
      case WM_ACTIVATE:
        if (LowWord(wparam) == WA_ACTIVE)
          RefreshForColourMode(page);
        return 0;
      case kReloadPageValues:
        LoadPageValues(page);
        return 0;
      case kReleaseDriverModule:
        ReleaseDriverModule();
        return 0;
      default:
        return 0;
    }
  } catch (...) {
    return 0;
  }
}

int64_t ShowSettingsSheet(int32_t slot, uint64_t owner, bool modal) {
  // Without a resource module there is no page template to build from, so -1 is returned before
  // the property sheet is tried.
  const uint64_t resources = SheetResources();
  if (resources == 0)
    return -1;
  PropertySheetHeader header;
  header.owner = owner;
  header.caption = SheetString(kSheetCaption);
  header.modeless = !modal;
  PropertySheetPage page;
  page.module = resources;
  page.template_id = kPageTemplate;
  page.title = SheetString(kPageTitle);
  page.procedure = SettingsPageProc;
  page.param = slot;
  header.pages.push_back(std::move(page));
  const int64_t result = PropertySheet(header);
  // A modal sheet has closed by the time PropertySheet returns, so its balloon tip can go. A
  // modeless one is still running at this point and keeps it.
  if (modal)
    RemoveBalloonTip();
  return result;
}

}  // namespace zr::sources
