/*
 * Shows the current scan settings as a summary list and lets the user reset them or save them as a
 * named profile. Settings travel from a ScanConfig record owned elsewhere into the pane's current_
 * entry, and from there into the list. The modal save dialog keeps a pointer to the pane and works
 * directly on that same entry and on the pane's profile list. Both classes report to the main
 * window through messages, and both procedures turn an exception into "not handled".
 */
#include "scanui/ui/details_pane.h"

#include "platform/controls/control_messages.h"
#include "platform/dialog/dialog_manager.h"
#include "platform/window/window_manager.h"
#include "scanui/ui/message_box.h"
#include "scanui/ui/setting_labels.h"
#include "scanui/ui/ui_controls.h"
#include "scanui/ui/ui_messages.h"

namespace oramektwain {
namespace {

constexpr uint32_t kSummaryList = 1094;
constexpr uint32_t kDefaultButton = 1017;
constexpr uint32_t kSaveButton = 1019;
constexpr uint32_t kProfilesButton = 1020;
constexpr uint32_t kOkButton = 1097;
constexpr uint32_t kCancelButton = 1098;
constexpr uint32_t kNameEdit = 1099;
constexpr uint32_t kDetailEdit = 1102;
constexpr uint32_t kNameLimit = 32;

constexpr ControlLabel kPaneTexts[] = {{kDefaultButton, 148}, {kProfilesButton, 141}, {kSaveButton, 137}};

// Sets a dialog procedure's answer to a notification.
int64_t Answer(WindowHandle window, int64_t result) {
  // A dialog procedure's return value only says whether the message was handled; the result that
  // the notifying control sees has to be stored in the window. Returning 1 makes the stored value
  // count.
  zr::SetWindowLongPtr(window, zr::DWLP_MSGRESULT, result);
  return 1;
}

}  // namespace

// Both pointers are kept, not copied, so their targets must outlive the pane or be replaced.
// Either may be null: option_value() then reads 0, and the save dialog leaves the record alone.
DlgDetailsPane::DlgDetailsPane(ResourceModule module, int32_t* option, ScanConfig* settings)
    : DlgBase(module), option_(option), settings_(settings) {}

WindowHandle DlgDetailsPane::summary_list() const { return zr::GetDlgItem(window(), kSummaryList); }

// The namespace is spelled out because the plain name would find this member function instead of
// the free one.
void DlgDetailsPane::LoadTexts() { oramektwain::LoadTexts(module_, window(), kPaneTexts); }

int64_t DlgDetailsPane::OnInitDialog(uint32_t, WParam, LParam) {
  // The profile code gets its module before LoadProfiles runs.
  SetProfileModule(module_);
  zr::ShowWindow(window(), zr::SW_SHOW);
  LoadProfiles();
  LoadTexts();
  AddToolTip(module_, window(), kDefaultButton, LoadUiString(module_, 159));
  SetListColors(summary_list());
  return 1;
}

// The record is converted twice on purpose. The first pass gives ClearNameIfChanged an entry to
// compare with the shown profiles; the name and detail it leaves are written back to the record,
// and the second pass rebuilds current_ from that. Unlike Refresh, this neither replaces settings_
// nor passes changed_ on.
void DlgDetailsPane::ShowCurrentSettings(ScanConfig* settings) {
  if (settings == nullptr) {
    return;
  }
  ProfileEntryFromScanConfig(*settings, &current_);
  ClearNameIfChanged(shown_, &current_);
  CopyNameField(FieldText(current_.name), settings->config_name);
  CopyNameField(FieldText(current_.detail), settings->config_detail);
  ProfileEntryFromScanConfig(*settings, &current_);
  FillSummaryValues(module_, summary_list(), current_, option_value());
}

void DlgDetailsPane::Refresh(ScanConfig* settings) {
  if (settings == nullptr) {
    return;
  }
  // The record passed in becomes the one a later save writes to. The flags set in changed_ below
  // are read again when the rows are drawn.
  settings_ = settings;
  ProfileEntryFromScanConfig(*settings, &current_);
  UpdateSummaryValues(module_, summary_list(), current_, option_value(), &changed_);
}

void DlgDetailsPane::BackToDefault() {
  const WindowHandle main = owner();
  // Nothing happens unless the first choice is taken and a profile is loaded, which also keeps
  // front() off an empty list.
  if (OpenOwnedMessageBox(module_, main, 104) != kBoxFirstChoice || shown_.empty()) {
    return;
  }
  current_ = shown_.front();
  // SendMessage returns after the main window has handled the message, so the summary is updated
  // last.
  zr::SendMessage(main, WM_UI_APPLY_DEFAULT, 0, 0);
  UpdateSummaryValues(module_, summary_list(), current_, option_value(), &changed_);
}

void DlgDetailsPane::SaveAsProfile() {
  DlgSaveProfile dialog(this, owner());
  dialog.Run();
}

// The window is stored before OnInitDialog, whose helpers reach it through window().
int64_t DlgDetailsPane::Handle(WindowHandle window, uint32_t message, WParam wparam, LParam lparam) {
  try {
    switch (message) {
      case zr::WM_INITDIALOG:
        set_window(window);
        return OnInitDialog(0, wparam, lparam);
      case zr::WM_ERASEBKGND:
        // Claims the background as already erased, so it is not filled again before painting.
        return 1;
      case zr::WM_NOTIFY:
        if (NotifyControl(lparam) == kSummaryList && NotifyCode(lparam) == kCustomDraw) {
          return Answer(window, DrawSummaryItem(lparam, &changed_, &fonts_));
        }
        // Reached by each notification other than the summary's custom draw. The profiles are
        // reloaded so that the save button follows their present number; it goes grey once
        // kMaxProfiles are shown.
        LoadProfiles();
        EnableControl(window, kSaveButton, shown_.size() < kMaxProfiles);
        return 0;
      case zr::WM_COMMAND:
        switch (zr::LowWord(wparam)) {
          case kDefaultButton: BackToDefault(); break;
          case kSaveButton: SaveAsProfile(); break;
          case kProfilesButton: zr::SendMessage(owner(), WM_UI_OPEN_PROFILES, 0, 0); break;
          default: break;
        }
        return 1;
      default:
        return 0;
    }
  } catch (...) {
    return 0;
  }
}

// ---- Save as a profile ------------------------------------------------------------------------

DlgSaveProfile::DlgSaveProfile(DlgDetailsPane* pane, WindowHandle main) : DlgBase(pane->module()), pane_(pane) {
  // The owner is the main window rather than the pane, so the messages sent to owner() below go
  // there.
  set_owner(main);
}

// The lambda may capture this because the call returns only after the dialog has ended, while the
// object is still alive.
int64_t DlgSaveProfile::Run() {
  return zr::DialogBoxParam(module_, kTemplateProfileSave, owner(),
                            [this](WindowHandle w, uint32_t m, WParam wp, LParam lp) { return Handle(w, m, wp, lp); }, 0);
}

void DlgSaveProfile::LoadTexts() {
  const WindowHandle dialog = window();
  zr::SetWindowText(dialog, LoadUiString(module_, 101));
  SetProfileDialogLabels(module_, dialog);
  const ProfileEntry& entry = pane_->current_entry();
  // The texts are a snapshot of the pane's entry taken as the dialog opens. Control 1136 gets a
  // fixed string; the other rows are worked out from the entry's codes.
  const struct {
    uint32_t control;
    std::u16string text;
  } summary[] = {
      {1134, OriginalSizeLabel(module_, entry.original_size)},
      {1135, DuplexLabel(module_, entry.duplex)},
      {1138, OrientationLabel(module_, entry.original_orientation)},
      {1137, SendingSizeLabel(module_, entry.sending_size)},
      {1136, LoadUiString(module_, 205)},
      {1143, CodeText(module_, ColorModeLabels(), entry.color_selection)},
      {1139, ResolutionLabel(module_, entry.resolution)},
      {1140, ImageQualityLabel(module_, entry.original_image)},
      {1141, ExposureLabel(module_, entry.exposure_level)},
      {1142, ContrastLabel(module_, entry.contrast)},
      {1144, CodeText(module_, OnOffLabels(), entry.reverse_image)},
      {1145, CodeText(module_, OnOffLabels(), entry.prevent_bleed_through)},
  };
  for (const auto& row : summary) {
    zr::SetDlgItemText(dialog, row.control, row.text);
  }
}

int64_t DlgSaveProfile::OnInitDialog(uint32_t, WParam, LParam) {
  const WindowHandle dialog = window();
  LoadTexts();
  zr::SendDlgItemMessage(dialog, kNameEdit, zr::EM_LIMITTEXT, kNameLimit, 0);
  zr::SendDlgItemMessage(dialog, kDetailEdit, zr::EM_LIMITTEXT, kNameLimit, 0);
  // Reloaded so that the name check on OK compares with the present profiles.
  pane_->LoadProfiles();
  zr::SendMessage(owner(), WM_UI_ENABLE, 0, 0);
  // The message goes out only while the pane has no record; Finish tests for null again before it
  // writes.
  if (pane_->settings() == nullptr) {
    zr::SendMessage(owner(), WM_UI_SETTINGS_TARGET, 0, 0);
  }
  return 1;
}

// Undoes the disabling done in OnInitDialog. The main window is enabled before the dialog ends,
// since otherwise Windows could not activate it and might bring another program forward.
void DlgSaveProfile::Close(int64_t result) {
  zr::SendMessage(owner(), WM_UI_ENABLE, 0, 1);
  zr::EndDialog(window(), result);
}

// Writes the entered name and detail into the pane's current entry, adds it (or replaces the
// profile of that name), saves the list and gives the main window the settings.
void DlgSaveProfile::Finish(bool replace) {
  const WindowHandle dialog = window();
  // This is a reference to the pane's own entry, so the name and detail typed here stay in the
  // pane afterwards.
  ProfileEntry& entry = pane_->current_entry();
  CopyNameField(zr::GetDlgItemText(dialog, kNameEdit), entry.name);
  CopyNameField(zr::GetDlgItemText(dialog, kDetailEdit), entry.detail);
  ProfileList& list = pane_->profile_list();
  if (replace) {
    list.StoreEntry(entry, 0);
  } else {
    list.AddEntry(entry);
  }
  list.Save();
  // The record is filled before the message below, so the main window finds the new settings when
  // it handles it.
  if (pane_->settings() != nullptr) {
    ProfileEntryToScanConfig(entry, pane_->settings());
  }
  zr::SendMessage(owner(), WM_UI_SETTINGS_REPLACED, 0, 0);
}

int64_t DlgSaveProfile::Handle(WindowHandle window, uint32_t message, WParam wparam, LParam lparam) {
  try {
    switch (message) {
      case zr::WM_INITDIALOG:
        set_window(window);
        return OnInitDialog(0, wparam, lparam);
      case WM_UI_CONFIRM_ACCEPTED:
        Close(zr::IDOK);
        Finish(true);
        return 1;
      case zr::WM_CLOSE:
        Close(zr::IDCANCEL);
        return 1;
      case zr::WM_COMMAND: {
        const uint32_t id = zr::LowWord(wparam);
        // The high word tells a text change from the edit's other notifications. OK is enabled
        // only while the name is not empty.
        if (id == kNameEdit && zr::HighWord(wparam) == zr::EN_CHANGE) {
          EnableControl(window, kOkButton, !zr::GetDlgItemText(window, kNameEdit).empty());
        } else if (id == kOkButton || id == zr::IDOK) {
          const std::u16string name = zr::GetDlgItemText(window, kNameEdit);
          const std::u16string title = zr::GetWindowText(window);
          // Result 0 adds a new profile and closes. The other results only open a box and leave
          // this dialog up; replacing a profile happens later, when WM_UI_CONFIRM_ACCEPTED arrives
          // and calls Finish(true).
          switch (CheckProfileName(name, LoadUiString(module_, kDefaultProfileString), pane_->shown_entries())) {
            case 0:
              Finish(false);
              Close(zr::IDOK);
              break;
            case -1:
              OpenOwnedMessageBox(module_, window, 106, {u"", u"", title});
              break;
            default:
              OpenOwnedMessageBox(module_, window, 102, {name, title, u""});
              break;
          }
        } else if (id == kCancelButton || id == zr::IDCANCEL) {
          Close(zr::IDCANCEL);
        }
        return 1;
      }
      default:
        return 0;
    }
  } catch (...) {
    return 0;
  }
}

}  // namespace oramektwain
