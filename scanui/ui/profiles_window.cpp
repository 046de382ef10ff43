/*
 * Runs the profiles window on its own thread, with a modal add and edit dialog on top. List rows
 * and shown entries share an index, and row 0 is the default profile, which can be applied but not
 * edited or deleted. Changes go to the open list, are saved, and the entries are then read again
 * so that the rows match the store. Apply copies the selected entry into the main window's record
 * and announces it by message. Apply and CloseWindow both enable the main window again and end the
 * message loop.
 */
#include "scanui/ui/profiles_window.h"

#include <algorithm>

#include "platform/controls/control_messages.h"
#include "platform/dialog/dialog_manager.h"
#include "platform/window/window_manager.h"
#include "scanui/ui/control_ids.h"
#include "scanui/ui/message_box.h"
#include "scanui/ui/setting_labels.h"
#include "scanui/ui/ui_controls.h"
#include "scanui/ui/ui_messages.h"

namespace oramektwain {
namespace {

constexpr uint32_t kProfileList = 1088;
constexpr uint32_t kSummary = 1089;
constexpr uint32_t kAddButton = 1063;
constexpr uint32_t kEditButton = 1064;
constexpr uint32_t kDeleteButton = 1065;
constexpr uint32_t kApplyButton = 1091;
constexpr uint32_t kCloseButton = 1092;
constexpr uint32_t kOkButton = 1097;
constexpr uint32_t kCancelButton = 1098;
// The name and detail fields hold 32 units and a terminator, so typing stops before CopyNameField
// would have to cut.
constexpr uint32_t kNameLimit = 32;
constexpr uint32_t kDeleteKey = 46;

constexpr ControlLabel kTexts[] = {{1093, 180}, {kAddButton, 161}, {kEditButton, 178}, {kDeleteButton, 179},
                                   {1094, 269}, {kApplyButton, 280}, {kCloseButton, 281}};

}  // namespace

// The binder gets the same settings and option pointers the window keeps, so both must outlive it.
// The editor later points the binder at its own record.
DlgProfiles::DlgProfiles(ResourceModule module, WindowHandle main, ScanConfig* settings,
                         const DeviceCapability* capability, int32_t* option)
    : DlgBase(module), main_(main), settings_(settings), option_(option),
      binder_(std::make_unique<ProfileScanParameter>(capability, settings, option)) {
  set_owner(main);
}

DlgProfiles::~DlgProfiles() {
  const WindowHandle window = this->window();
  if (window != 0) {
    // Posted so that the window's own thread handles the close in its loop. Wait then holds until
    // that thread is done, because it works on this object.
    zr::PostMessage(window, zr::WM_COMMAND, kCloseButton, 0);
  }
  Wait();
}

bool DlgProfiles::Start() {
  // Reset before the thread starts: a loop that found the old true would end at once.
  quit_ = false;
  thread_.Start([this] { ThreadProc(); });
  return window() != 0;
}

void DlgProfiles::Wait() { thread_.Wait(); }

void DlgProfiles::ThreadProc() {
  const WindowHandle window = zr::CreateDialogParam(
      module_, kTemplateProfiles, main_,
      [this](WindowHandle w, uint32_t m, WParam wp, LParam lp) { return Handle(w, m, wp, lp); }, 0);
  // Signalled even when creation failed, and only after WM_INITDIALOG could set window(), from
  // which Start takes its result.
  thread_.Started();
  if (window == 0) {
    return;
  }
  zr::ShowWindow(window, zr::SW_SHOW);
  zr::Message message;
  // GetMessage gives 0 for WM_QUIT and -1 for an error, and both end the loop. Testing quit_ first
  // avoids waiting for another message once the window is closed.
  while (!quit_ && zr::GetMessage(&message, 0, 0, 0) > 0) {
    const WindowHandle current = this->window();
    // Taken before IsDialogMessage sees it, so the key works whichever control has the focus. It
    // follows the button's state, which is disabled when row 0 is selected, and is swallowed
    // either way.
    if (message.message == zr::WM_KEYDOWN && message.wparam == kDeleteKey && current != 0) {
      if (ControlEnabled(current, kDeleteButton)) {
        zr::SendMessage(current, zr::WM_COMMAND, kDeleteButton, 0);
      }
      continue;
    }
    if (current == 0 || !zr::IsDialogMessage(current, message)) {
      zr::TranslateMessage(message);
      zr::DispatchMessage(message);
    }
  }
  const WindowHandle left = this->window();
  // Still set when the loop ended through GetMessage; the close paths clear it before they destroy
  // the window.
  if (left != 0) {
    zr::DestroyWindow(left);
  }
}

void DlgProfiles::LoadTexts() {
  zr::SetWindowText(window(), LoadUiString(module_, 150));
  oramektwain::LoadTexts(module_, window(), kTexts);
}

int64_t DlgProfiles::OnInitDialog(uint32_t, WParam, LParam) {
  const WindowHandle window = this->window();
  SetProfileModule(module_);
  zr::SendMessage(main_, WM_UI_ENABLE, 0, 0);
  zr::ShowWindow(window, zr::SW_SHOW);
  // A failed load leaves shown_ empty; the window still opens, with no profile rows and no summary
  // values.
  LoadProfiles();
  selected_ = 0;
  const WindowHandle list = zr::GetDlgItem(window, kProfileList);
  InsertProfileColumns(module_, list);
  FillProfileRows(module_, list, shown_, selected_);
  const WindowHandle summary = zr::GetDlgItem(window, kSummary);
  if (InsertSummaryColumns(module_, summary)) {
    InsertSummaryRows(module_, summary);
  }
  if (!shown_.empty()) {
    FillSummaryValues(module_, summary, shown_.front(), option_ != nullptr ? *option_ : 0);
  }
  binder_->SetResourceModule(module_);
  LoadTexts();
  SetListColors(list);
  SetListColors(summary);
  // Row 0 is selected at the start, and the default profile can be neither edited nor deleted.
  EnableControl(window, kEditButton, false);
  EnableControl(window, kDeleteButton, false);
  EnableControl(window, kAddButton, shown_.size() < kMaxProfiles);
  return 1;
}

void DlgProfiles::ShowListAgain(int32_t row) {
  ReloadShownEntries();
  // A negative row selects the last one: after an add that makes four profiles, row 3 is the new
  // one, since AddEntry appends. The max keeps 0 for an empty list.
  selected_ = row >= 0 ? row : std::max<int32_t>(static_cast<int32_t>(shown_.size()) - 1, 0);
  FillProfileRows(module_, zr::GetDlgItem(window(), kProfileList), shown_, selected_);
}

void DlgProfiles::OnNotify(LParam lparam) {
  const WindowHandle window = this->window();
  RowChange change;
  if (NotifyControl(lparam) == kProfileList && ReadRowChange(lparam, &change)) {
    // A deselection, or a row without an entry, leaves the summary and both buttons as they were.
    if (change.selected && change.row >= 0 && static_cast<size_t>(change.row) < shown_.size()) {
      selected_ = change.row;
      FillSummaryValues(module_, zr::GetDlgItem(window, kSummary), shown_[change.row],
                        option_ != nullptr ? *option_ : 0);
      EnableControl(window, kEditButton, change.row != 0);
      EnableControl(window, kDeleteButton, change.row != 0);
    }
    EnableControl(window, kAddButton, shown_.size() < kMaxProfiles);
  }
}

void DlgProfiles::DeleteSelected() {
  const WindowHandle list = zr::GetDlgItem(window(), kProfileList);
  // Takes one selected row at a time and asks again after each removal, because the rows below
  // move up: with rows 2 and 3 selected, row 2 goes first and the old row 3 is then found at 2.
  // Reloading inside the loop keeps the entries aligned with the rows. Reaching row 0 ends it,
  // which spares the default profile.
  for (int32_t row = FirstSelectedRow(list); row > 0 && static_cast<size_t>(row) < shown_.size();
       row = FirstSelectedRow(list)) {
    list_.DeleteByName(FieldText(shown_[row].name));
    DeleteRow(list, row);
    ReloadShownEntries();
  }
  list_.Save();
  selected_ = 0;
}

void DlgProfiles::Apply() {
  // Enabled before this window goes, because Windows does not activate a disabled owner and may
  // bring another program forward.
  zr::SendMessage(main_, WM_UI_ENABLE, 0, 1);
  const WindowHandle window = this->window();
  // Cleared before DestroyWindow, so that messages handled during destruction and the loop after
  // it find no window.
  set_window(0);
  quit_ = true;
  zr::DestroyWindow(window);
  // The record is filled before the message goes out, so the receiver reads the new settings.
  // Without a matching entry the window just closes.
  if (!shown_.empty() && settings_ != nullptr && static_cast<size_t>(selected_) < shown_.size()) {
    ProfileEntryToScanConfig(shown_[selected_], settings_);
    zr::SendMessage(main_, WM_UI_SETTINGS_REPLACED, 0, 0);
  }
}

void DlgProfiles::CloseWindow() {
  zr::SendMessage(main_, WM_UI_ENABLE, 0, 1);
  const WindowHandle window = this->window();
  set_window(0);
  quit_ = true;
  zr::DestroyWindow(window);
}

void DlgProfiles::OpenEditor(bool edit) {
  // Guards the default profile independently of the button's state.
  if (edit && selected_ == 0) {
    return;
  }
  DlgProfileEditor editor(this, edit);
  editor.Run();
}

int64_t DlgProfiles::Handle(WindowHandle window, uint32_t message, WParam wparam, LParam lparam) {
  try {
    switch (message) {
      case zr::WM_INITDIALOG:
        // Set first because OnInitDialog finds its controls through window().
        set_window(window);
        return OnInitDialog(0, wparam, lparam);
      case zr::WM_NOTIFY:
        if (NotifyControl(lparam) == kSummary && NotifyCode(lparam) == kCustomDraw) {
          // A dialog procedure hands its custom-draw answer over in DWLP_MSGRESULT; the returned 1
          // only says the message was handled.
          zr::SetWindowLongPtr(window, zr::DWLP_MSGRESULT, DrawSummaryItem(lparam, nullptr, &fonts_));
          return 1;
        }
        // The sending control is not checked, so a double-click in the summary applies the
        // selected profile too.
        if (NotifyCode(lparam) == kDoubleClick) {
          Apply();
          return 1;
        }
        OnNotify(lparam);
        return 0;
      case WM_UI_DELETE_CONFIRMED:
        DeleteSelected();
        return 1;
      case zr::WM_DESTROY:
        quit_ = true;
        set_window(0);
        return 0;
      case zr::WM_CLOSE:
        CloseWindow();
        return 1;
      case zr::WM_COMMAND:
        switch (zr::LowWord(wparam)) {
          case kAddButton: OpenEditor(false); break;
          case kEditButton: OpenEditor(true); break;
          case kDeleteButton:
            // The button only asks; DeleteSelected runs when WM_UI_DELETE_CONFIRMED arrives.
            OpenOwnedMessageBox(module_, window, 101);
            FillProfileRows(module_, zr::GetDlgItem(window, kProfileList), shown_, selected_);
            break;
          case kApplyButton: Apply(); break;
          case kCloseButton:
          case zr::IDCANCEL:
            CloseWindow();
            break;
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

// ---- Add and edit --------------------------------------------------------------------------------

DlgProfileEditor::DlgProfileEditor(DlgProfiles* profiles, bool edit)
    : DlgBase(profiles->module()), profiles_(profiles), edit_(edit) {
  set_owner(profiles->window());
}

int64_t DlgProfileEditor::Run() {
  return zr::DialogBoxParam(module_, kTemplateProfileEdit, owner(),
                            [this](WindowHandle w, uint32_t m, WParam wp, LParam lp) { return Handle(w, m, wp, lp); }, 0);
}

void DlgProfileEditor::LoadTexts() {
  zr::SetWindowText(window(), LoadUiString(module_, edit_ ? 144 : 152));
  SetProfileDialogLabels(module_, window());
}

int64_t DlgProfileEditor::OnInitDialog(uint32_t, WParam, LParam) {
  const WindowHandle dialog = window();
  ProfileScanParameter& binder = profiles_->binder();
  const std::vector<ProfileEntry>& shown = profiles_->shown_entries();
  // Editing works on own_, a copy, so cancelling leaves the profile as it was. Adding works on the
  // main window's record itself: its current settings are the starting values, and list changes
  // are written straight into it.
  if (edit_) {
    if (static_cast<size_t>(profiles_->selected()) < shown.size()) {
      edited_ = shown[static_cast<size_t>(profiles_->selected())];
      ProfileEntryToScanConfig(edited_, &own_);
    }
    record_ = &own_;
  } else {
    record_ = profiles_->main_settings();
  }
  if (record_ == nullptr) {
    zr::EndDialog(dialog, zr::IDCANCEL);
    return 1;
  }
  // Record and windows are set before filling and showing, which use them. The one dialog serves
  // as all three pages.
  binder.SetSettings(record_);
  binder.SetWindows(profiles_->window(), dialog, dialog, dialog);
  const ResourceModule module = module_;
  // The module is captured by value because the binder belongs to the profiles window and outlives
  // this editor.
  binder.SetRefusalNotice([module](WindowHandle owner) { OpenOwnedMessageBox(module, owner, ids::kRefusedSettingMessage); });
  binder.FillAll();
  if (edit_) {
    binder.ShowName();
    binder.ShowDetail();
  }
  binder.ShowAll();
  // A new profile starts without a name shown; typing one enables OK through EN_CHANGE.
  if (!edit_) {
    EnableControl(dialog, kOkButton, false);
  }
  LoadTexts();
  zr::SendDlgItemMessage(dialog, ids::kNameEdit, zr::EM_LIMITTEXT, kNameLimit, 0);
  zr::SendDlgItemMessage(dialog, ids::kDetailEdit, zr::EM_LIMITTEXT, kNameLimit, 0);
  return 1;
}

// OnOk has already put the name into the record, so only the detail is read here.
void DlgProfileEditor::Add() {
  ProfileScanParameter& binder = profiles_->binder();
  binder.ReadDetail();
  ProfileEntry entry;
  ProfileEntryFromScanConfig(*record_, &entry);
  profiles_->profile_list().AddEntry(entry);
  profiles_->profile_list().Save();
  zr::EndDialog(window(), zr::IDOK);
  profiles_->ShowListAgain(-1);
}

// A plain edit passes false: row 2 renamed to an unused name matches nothing, so StoreEntry
// replaces index 2. When B is renamed to the existing C and that is confirmed, true deletes B
// first, which resets the selection to 0, and StoreEntry then finds C by name and replaces it.
void DlgProfileEditor::Replace(bool delete_edited_first) {
  if (delete_edited_first) {
    profiles_->DeleteSelected();
  }
  ProfileScanParameter& binder = profiles_->binder();
  binder.ReadDetail();
  ProfileEntry entry;
  ProfileEntryFromScanConfig(*record_, &entry);
  profiles_->profile_list().StoreEntry(entry, profiles_->selected());
  profiles_->profile_list().Save();
  zr::EndDialog(window(), zr::IDOK);
  // RowOfName needs the stored name among the shown entries, so they are reloaded before the row
  // is looked up.
  profiles_->ReloadShownEntries();
  profiles_->ShowListAgain(static_cast<int32_t>(RowOfName(profiles_->shown_entries(), FieldText(entry.name))));
}

void DlgProfileEditor::OnOk() {
  const WindowHandle dialog = window();
  profiles_->binder().ReadName();
  const std::u16string_view name = FieldText(record_->config_name);
  const std::u16string title = zr::GetWindowText(dialog);
  const int result =
      CheckProfileName(name, LoadUiString(module_, kDefaultProfileString), profiles_->shown_entries());
  // Changing only the case, such as "Draft" to "draft", makes the check find the edited profile
  // itself; that is no clash.
  const bool same_as_edited = edit_ && EqualsIgnoringCase(name, FieldText(edited_.name));
  if (result == 0 || same_as_edited) {
    if (edit_) {
      Replace(false);
    } else {
      Add();
    }
    return;
  }
  // Nothing is stored on this path; replacing a profile of the same name waits for
  // WM_UI_CONFIRM_ACCEPTED.
  if (result == -1) {
    OpenOwnedMessageBox(module_, dialog, 106, {u"", u"", title});
  } else {
    OpenOwnedMessageBox(module_, dialog, 102, {name, title, u""});
  }
}

int64_t DlgProfileEditor::Handle(WindowHandle window, uint32_t message, WParam wparam, LParam lparam) {
  try {
    switch (message) {
      case zr::WM_INITDIALOG:
        set_window(window);
        return OnInitDialog(0, wparam, lparam);
      case WM_UI_CONFIRM_ACCEPTED:
        Replace(edit_);
        return 1;
      case zr::WM_CLOSE:
        zr::EndDialog(window, zr::IDCANCEL);
        return 1;
      case zr::WM_COMMAND: {
        const uint32_t id = zr::LowWord(wparam);
        const uint32_t notification = zr::HighWord(wparam);
        if (id == ids::kNameEdit) {
          if (notification == zr::EN_CHANGE) {
            EnableControl(window, kOkButton, !zr::GetDlgItemText(window, ids::kNameEdit).empty());
          }
        } else if (id == kOkButton || id == zr::IDOK) {
          OnOk();
        } else if (id == kCancelButton || id == zr::IDCANCEL) {
          zr::EndDialog(window, zr::IDCANCEL);
        } else if (notification == zr::CBN_SELCHANGE) {
          profiles_->binder().OnCommand(id);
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
