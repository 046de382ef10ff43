/*
 * Opens, fills and closes the message box, either modal on its own loop or modeless over an owner
 * window. OpenMessageBox stores the code and makes the dialog; WM_INITDIALOG then fills in title,
 * message, picture and buttons from that code. A pressed button goes through Answer, which closes
 * the box and then tells the host or the owner. The owner and the parameter texts must be set
 * before the box is opened, because they are read while it is being made. ShowMessageByCode finds
 * the owner for the host's codes and also uses a code to close or alter a box already on screen.
 */
#include "scanui/ui/dlg_messages.h"

#include "platform/controls/control_messages.h"
#include "platform/dialog/dialog_manager.h"
#include "platform/gdi/gdi.h"
#include "platform/text/safe_format.h"
#include "platform/window/system_parameters.h"
#include "scanui/ui/dlg_main.h"
#include "scanui/ui/dlg_progress.h"
#include "scanui/ui/host_messages.h"
#include "scanui/ui/message_box.h"
#include "scanui/ui/ui_context.h"
#include "scanui/ui/ui_messages.h"
#include "scanui/ui/ui_objects.h"
#include "scanui/ui/ui_texts.h"

namespace oramektwain {

namespace {

constexpr size_t kBoxTextLimit = 255;
constexpr uint32_t kMessageText = 1146;
constexpr uint32_t kPicture = 1147;
constexpr uint32_t kQuestionPicture = 102;
constexpr uint32_t kWarningPicture = 103;
constexpr int32_t kChoiceY = 101;
constexpr int32_t kChoiceWidth = 91;
constexpr int32_t kChoiceHeight = 24;
constexpr uint32_t kBsFlat = 0x8000;

// These codes get a modeless box only if there is an owner; without one OpenMessageBox runs them
// modally too.
bool IsModelessCode(int32_t code) { return code == 0 || code == 5 || code == 7 || code == 8; }

// A control that the dialog lacks is skipped. The choice buttons, for one, are made at run time
// and only for codes 101, 102, 104 and 105.
void Show(WindowHandle dialog, uint32_t id, bool visible) {
  const WindowHandle control = zr::GetDlgItem(dialog, id);
  if (control != 0) {
    zr::ShowWindow(control, visible ? zr::SW_SHOW : zr::SW_HIDE);
  }
}

void SetPicture(WindowHandle dialog, ResourceModule module, uint32_t bitmap_id) {
  const zr::GdiObject bitmap = LoadUiBitmap(module, bitmap_id);
  if (bitmap == 0) {
    return;
  }
  // STM_SETIMAGE hands back the bitmap shown before, which the control does not free; it is
  // deleted below unless it is the very one just set.
  const auto previous =
      zr::SendDlgItemMessage(dialog, kPicture, zr::STM_SETIMAGE, zr::IMAGE_BITMAP, static_cast<LParam>(bitmap));
  if (previous != 0 && static_cast<zr::GdiObject>(previous) != bitmap) {
    zr::DeleteObject(static_cast<zr::GdiObject>(previous));
  }
}

}  // namespace

void DlgMessages::SetParameterTexts(std::u16string_view parameter, std::u16string_view second_title,
                                    std::u16string_view third_title) {
  // The parameter is cut here and the message built around it is cut again in SetMessageTexts, so
  // a long parameter can cost the message its end.
  parameter_ = CutText(parameter, kBoxTextLimit);
  second_title_ = CutText(second_title, kBoxTextLimit);
  third_title_ = CutText(third_title, kBoxTextLimit);
}

int32_t DlgMessages::OpenMessageBox(int32_t code) {
  // Stored before the dialog is made: WM_INITDIALOG arrives inside the create call, and
  // SetMessageTexts reads the code there.
  code_.store(code);
  const WindowHandle owner_window = owner();
  if (owner_window != 0) {
    // The message lets the owner disable what belongs to it (DlgMain also disables its child
    // windows); EnableWindow then disables the owner itself, whatever it did with the message.
    // CloseMessageBox undoes both.
    zr::SendMessage(owner_window, WM_UI_ENABLE, 0, 0);
    zr::EnableWindow(owner_window, false);
  }
  // Code 6 only disables the owner: no box is made, and the owner stays disabled until something
  // enables it again.
  if (code == 6) {
    return result_;
  }
  const zr::DialogProcedure procedure = BoundProcedure(&DlgMessages::Procedure);
  if (owner_window != 0 && IsModelessCode(code)) {
    modal_ = false;
    // A box that was hidden by its last code goes before the new one is made.
    if (window() != 0 && zr::IsWindow(window())) {
      zr::DestroyWindow(window());
    }
    set_window(0);
    // Procedure has recorded the new handle during WM_INITDIALOG, so window() is valid as soon as
    // this call succeeds.
    if (zr::CreateDialogParam(module(), kTemplateMessageBox, owner_window, procedure, 0) != 0) {
      zr::ShowWindow(window(), zr::SW_SHOW);
    }
    // The modeless box is still open here, so this is the result from before the user's answer:
    // 1099 if no button has set it yet.
    return result_;
  }
  modal_ = true;
  // Blocks until CloseMessageBox calls EndDialog. The dialog's own return value is dropped; the
  // answer is what Answer left in result_.
  zr::DialogBoxParam(module(), kTemplateMessageBox, owner_window, procedure, 0);
  set_window(0);
  return result_;
}

int64_t DlgMessages::OnInitDialog(uint32_t, WParam, LParam) {
  LoadTexts();
  SetMessageTexts();
  return 1;
}

void DlgMessages::LoadTexts() {
  SetItemString(window(), kBoxContinue, module(), 143);
  SetItemString(window(), kBoxCancel, module(), 281);
  SetItemString(window(), kBoxOk, module(), 147);
}

// Codes without a case keep the defaults, title 164 and message 256. A message_id of 0 means that
// the case has built message_ itself.
void DlgMessages::SetMessageTexts() {
  const WindowHandle box = window();
  const int32_t code = code_.load();
  const bool modeless = !modal_;
  title_ = UiText(module(), 164);
  uint32_t message_id = 256;
  switch (code) {
    case 0:
      title_ = UiText(module(), 138);
      message_id = 259;
      if (modeless) {
        SetPicture(box, module(), kWarningPicture);
      }
      Show(box, kBoxContinue, true);
      Show(box, kBoxCancel, true);
      Show(box, kBoxOk, false);
      break;
    case 5:
    case 7:
    case 8:
      // Code 5 gives text 267, code 7 gives 264 and code 8 gives 265. A modal box with one of
      // these codes keeps the picture and buttons of the template.
      message_id = code == 5 ? 267 : (code == 7 ? 264 : 265);
      if (modeless) {
        SetPicture(box, module(), kWarningPicture);
        Show(box, kBoxOk, true);
        Show(box, kBoxFirstChoice, false);
        Show(box, kBoxSecondChoice, false);
      }
      break;
    case 101:
    case 104:
    case 105:
      title_ = UiText(module(), code == 101 ? 108 : (code == 104 ? 170 : 176));
      message_id = code == 101 ? 285 : (code == 104 ? 167 : 181);
      SetPicture(box, module(), kQuestionPicture);
      CreateChoiceButtons(false);
      Show(box, kBoxOk, false);
      break;
    case 102:
      title_ = second_title_;
      message_id = 0;
      // Needs SetParameterTexts beforehand; otherwise the parameter and the title are empty.
      message_ = zr::FormatBundleText(UiText(module(), 287), {parameter_});
      SetPicture(box, module(), kQuestionPicture);
      CreateChoiceButtons(true);
      Show(box, kBoxCancel, true);
      Show(box, kBoxOk, false);
      break;
    case 103:
      message_id = 267;
      break;
    case 106:
      title_ = third_title_;
      message_id = 305;
      Show(box, kBoxContinue, false);
      Show(box, kBoxCancel, false);
      Show(box, kBoxOk, true);
      break;
    default:
      break;
  }
  if (message_id != 0) {
    message_ = UiText(module(), message_id);
  }
  title_ = std::u16string(CutText(title_, kBoxTextLimit));
  message_ = std::u16string(CutText(message_, kBoxTextLimit));
  zr::SetWindowText(box, title_);
  zr::SetDlgItemText(box, kMessageText, message_);
}

// Both layouts place the buttons side by side: 68 + 91 = 159 with the next at 160, or 160 + 91 =
// 251 with the next at 251. The narrow one leaves the space from 251 on free, for code 102, which
// also shows Cancel.
void DlgMessages::CreateChoiceButtons(bool narrow) {
  zr::NonClientMetrics metrics;
  zr::SystemParametersInfoW(zr::SPI_GETNONCLIENTMETRICS, sizeof(metrics), &metrics, 0);
  const zr::GdiObject font = zr::CreateFontIndirectW(metrics.message_font);
  const auto make = [&](uint32_t id, uint32_t string_id, int32_t x) {
    zr::CreateWindowArgs args;
    args.class_name = u"Button";
    args.title = UiText(module(), string_id);
    args.style = zr::WS_CHILD | zr::WS_VISIBLE | zr::WS_TABSTOP | kBsFlat;
    args.x = x;
    args.y = kChoiceY;
    args.width = kChoiceWidth;
    args.height = kChoiceHeight;
    args.parent = window();
    // For a child window this field is the control id, so a click arrives in Procedure as
    // WM_COMMAND with that id.
    args.menu_or_id = id;
    const WindowHandle button = zr::CreateWindowEx(args);
    zr::SendMessage(button, zr::WM_SETFONT, static_cast<WParam>(font), 0);
    return button;
  };
  first_choice_ = make(kBoxFirstChoice, 106, narrow ? 68 : 160);
  second_choice_ = make(kBoxSecondChoice, 107, narrow ? 160 : 251);
}

// An owner at left 100 and 800 wide with a box 400 wide gives x = 100 + (800 - 400) / 2 = 300. A
// box wider than its owner sticks out equally on both sides. Without an owner the box stays where
// the template put it.
void DlgMessages::CentreOnOwner() {
  if (owner() == 0) {
    return;
  }
  zr::Rect owner_rect;
  zr::Rect box_rect;
  zr::GetWindowRect(owner(), &owner_rect);
  zr::GetWindowRect(window(), &box_rect);
  const int32_t x = owner_rect.left + (owner_rect.width() - box_rect.width()) / 2;
  const int32_t y = owner_rect.top + (owner_rect.height() - box_rect.height()) / 2;
  zr::SetWindowPos(window(), 0, x, y, 0, 0, zr::SWP_NOSIZE | zr::SWP_NOZORDER | zr::SWP_NOACTIVATE);
}

void DlgMessages::CloseMessageBox() {
  const WindowHandle box = window();
  const WindowHandle owner_window = owner();
  // The owner is enabled before the box goes; if it were still disabled then, the system would
  // activate some other window instead.
  if (owner_window != 0) {
    zr::SendMessage(owner_window, WM_UI_ENABLE, 0, 1);
    zr::EnableWindow(owner_window, true);
  }
  // A modal box may only be ended, and OpenMessageBox clears its handle once the loop returns; a
  // modeless one is destroyed and forgotten here.
  const auto end_or_destroy = [&](int64_t modal_result) {
    if (box == 0) {
      return;
    }
    if (modal_) {
      zr::EndDialog(box, modal_result);
    } else {
      zr::DestroyWindow(box);
      set_window(0);
    }
  };
  switch (code_.load()) {
    // Codes 5 and 8 report the closing to the host only when no window owns the box, while code 7
    // reports it in either case.
    case 5:
    case 8:
      if (owner_window == 0) {
        SendToHost(host_, WM_UI_CLOSED);
      }
      end_or_destroy(result_);
      break;
    case 7:
      SendToHost(host_, WM_UI_CLOSED);
      end_or_destroy(zr::IDOK);
      break;
    default:
      // A modeless box of the remaining codes is only hidden. ShowMessageByCode takes a hidden box
      // as not open, and the next modeless opening destroys it.
      if (modal_) {
        end_or_destroy(zr::IDOK);
      } else if (box != 0) {
        zr::ShowWindow(box, zr::SW_HIDE);
      }
      break;
  }
}

void DlgMessages::Answer(int32_t button) {
  const int32_t code = code_.load();
  const WindowHandle owner_window = owner();
  // OK leaves result_ as it was, so a new box closed by OK returns 1099.
  if (button != kBoxOk) {
    result_ = button;
  }
  // Closed first, so that the owner is enabled again when the messages below arrive. EndDialog
  // only marks a modal loop to end, so they are still sent before OpenMessageBox returns.
  CloseMessageBox();
  switch (button) {
    case kBoxContinue:
      SendToHost(host_, WM_UI_CONTINUE);
      break;
    case kBoxCancel:
      SendToHost(host_, WM_UI_CANCEL);
      break;
    // For codes 104 and 105 nothing is sent; the caller learns the choice from the returned id.
    case kBoxFirstChoice:
      if (code == 102) {
        zr::SendMessage(owner_window, WM_UI_CONFIRM_ACCEPTED, 0, 0);
      } else if (code == 101) {
        zr::SendMessage(owner_window, WM_UI_DELETE_CONFIRMED, 0, 0);
      }
      break;
    case kBoxSecondChoice:
      if (code == 102) {
        zr::SendMessage(owner_window, zr::WM_COMMAND, kBoxCancel, 0);
      }
      break;
    default:
      break;
  }
}

int64_t DlgMessages::Procedure(WindowHandle window, uint32_t message, WParam wparam, LParam lparam) {
  switch (message) {
    case zr::WM_INITDIALOG:
      set_window(window);
      return OnInitDialog(0, wparam, lparam);
    case zr::WM_SHOWWINDOW:
      if (wparam != 0) {
        CentreOnOwner();
      }
      return 0;
    case zr::WM_COMMAND: {
      const auto id = static_cast<int32_t>(wparam & 0xFFFF);
      if (id == kBoxContinue || id == kBoxCancel || id == kBoxOk || id == kBoxFirstChoice ||
          id == kBoxSecondChoice) {
        Answer(id);
        return 1;
      }
      return 0;
    }
    // Closing by the title bar counts as Cancel where Continue is offered and as OK otherwise. The
    // style bit is the button's own state, whereas IsWindowVisible would also depend on its
    // parents.
    case zr::WM_CLOSE: {
      const WindowHandle continue_button = zr::GetDlgItem(window, kBoxContinue);
      const bool continue_shown =
          continue_button != 0 && (zr::GetWindowLongPtr(continue_button, zr::GWL_STYLE) & zr::WS_VISIBLE) != 0;
      Answer(continue_shown ? kBoxCancel : kBoxOk);
      return 1;
    }
    case zr::WM_CTLCOLORSTATIC:
      zr::SetBkMode(static_cast<zr::DcHandle>(wparam), zr::kTransparent);
      return static_cast<int64_t>(zr::GetStockObject(zr::kNullBrush));
    default:
      return 0;
  }
}

// ---- The other windows' boxes ---------------------------------------------------------------------

int32_t OpenOwnedMessageBox(ResourceModule module, WindowHandle owner, int32_t code, const OwnedBoxTexts& texts) {
  // Host window 0 makes the sends to the host do nothing, so answers reach only the owner and the
  // caller. No exception leaves this function: a failure returns the OK id and not a choice.
  try {
    DlgMessages* box = MakeKept<DlgMessages>(module, WindowHandle{0});
    box->set_owner(owner);
    box->SetParameterTexts(texts.parameter, texts.second_title, texts.third_title);
    return box->OpenMessageBox(code);
  } catch (...) {
    return kBoxOk;
  }
}

// ---- The host's codes --------------------------------------------------------------------------------

void UiContext::ShowMessageByCode(int32_t code) {
  DlgMessages* box = message_box.load();
  if (box == nullptr) {
    box = MakeKept<DlgMessages>(resource_module.load(), host_window.load());
    message_box.store(box);
  }
  WindowHandle owner = 0;
  DlgMain* main = main_window.load();
  DlgProgress* standalone_progress = progress.load();
  DlgBase* standalone_preview = preview.load();
  // With the main window open, the box belongs to the window last reported by WM_UI_ACTIVE_POPUP,
  // so it also blocks a progress window lying on top. If no window is found the owner is 0 and the
  // box runs modally.
  if (main != nullptr && main->IsOpen()) {
    owner = main->active_popup();
  } else if (standalone_progress != nullptr && standalone_progress->window() != 0) {
    owner = standalone_progress->window();
  } else if (standalone_preview != nullptr) {
    owner = standalone_preview->window();
  }
  box->set_owner(owner);
  if (code != 1 && code != 2) {
    const WindowHandle box_window = box->window();
    if (box_window == 0 || !zr::IsWindowVisible(box_window)) {
      box->OpenMessageBox(code);
      return;
    }
    // A box already on screen is closed by the rules of the new code, not opened again: code 7,
    // for instance, sends WM_UI_CLOSED and ends it.
    box->set_code(code);
    box->CloseMessageBox();
    return;
  }
  // Codes 1 and 2 open nothing: 1 enables Continue and 2 disables it. The stored code changes too,
  // and CloseMessageBox then treats the box as it does for code 0.
  box->set_code(code);
  if (box->window() != 0) {
    zr::EnableWindow(zr::GetDlgItem(box->window(), kBoxContinue), code == 1);
  }
}

}  // namespace oramektwain
