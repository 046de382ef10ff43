// Making dialogs from templates, the system's dialog procedure and the modal loop.
#include <algorithm>
#include <map>
#include <memory>
#include <mutex>

#include "platform/base/win_error.h"
#include "platform/controls/control_messages.h"
#include "platform/dialog/dialog_font.h"
#include "platform/dialog/dialog_manager.h"
#include "platform/dialog/dialog_state.h"
#include "platform/dialog/dialog_template_source.h"
#include "platform/gdi/gdi.h"
#include "platform/gdi/gdi.h"
#include "platform/window/display.h"

namespace zr {
namespace dialog_state {
namespace {

// Builds dialog windows from templates, answers their messages and runs the loop of modal ones.
// CreateDialogIndirectParam measures the template's font, leaves the new dialog's state in a
// thread-local slot and creates the window, whose first lookup through DefDlgProc moves that state
// into the shared table. From then on DefDlgProc offers messages to the caller's procedure first
// and falls back to DefaultHandling. DialogBoxIndirectParam adds a message loop on top, which
// EndDialog stops by setting flags in the state. The table's entry goes when the window gets
// WM_NCDESTROY, while holders of the shared pointer can still read the result.
struct Table {
  std::mutex mutex;
  std::map<WindowHandle, std::shared_ptr<DialogState>> dialogs;
};

// Not deleted, so windows that get messages during exit can still look up their state.
Table& table() {
  static Table* instance = new Table;
  return *instance;
}

// The state of a dialog being made, adopted by its window on its first message.
thread_local std::shared_ptr<DialogState> t_pending;

}  // namespace

std::shared_ptr<DialogState> Find(WindowHandle dialog) {
  Table& t = table();
  std::lock_guard lock(t.mutex);
  const auto it = t.dialogs.find(dialog);
  if (it != t.dialogs.end())
    return it->second;
  // An unknown window takes the pending state, since messages arrive during CreateWindowEx, before
  // the caller knows the handle. The slot is empty outside creation, and a lookup then gives null
  // for an unknown window.
  if (t_pending) {
    std::shared_ptr<DialogState> adopted = std::move(t_pending);
    t.dialogs[dialog] = adopted;
    return adopted;
  }
  return nullptr;
}

void Forget(WindowHandle dialog) {
  std::shared_ptr<DialogState> gone;
  {
    Table& t = table();
    std::lock_guard lock(t.mutex);
    const auto it = t.dialogs.find(dialog);
    if (it == t.dialogs.end())
      return;
    // The entry is taken out under the lock, and the font is deleted after the lock is released.
    gone = it->second;
    t.dialogs.erase(it);
  }
  if (gone->font)
    DeleteObject(gone->font);  // the template's font goes with its dialog
}

void SetPending(std::shared_ptr<DialogState> state) {
  t_pending = std::move(state);
}

}  // namespace dialog_state

namespace {

constexpr char16_t kDialogClass[] = u"#32770";
constexpr int32_t kDialogExtraBytes = 24;  // DWLP_MSGRESULT, DWLP_DLGPROC, DWLP_USER

// For these messages the dialog procedure's return value is itself the answer, such as a brush or
// the focus choice of WM_INITDIALOG. For others it only says "handled", and the answer is in
// DWLP_MSGRESULT.
bool ReturnsValueDirectly(uint32_t message) {
  switch (message) {
    case WM_INITDIALOG:
    case WM_CTLCOLORMSGBOX:
    case WM_CTLCOLOREDIT:
    case WM_CTLCOLORLISTBOX:
    case WM_CTLCOLORBTN:
    case WM_CTLCOLORDLG:
    case WM_CTLCOLORSCROLLBAR:
    case WM_CTLCOLORSTATIC:
    case WM_COMPAREITEM:
    case 0x002E:  // WM_VKEYTOITEM
    case 0x002F:  // WM_CHARTOITEM
    case 0x0037:  // WM_QUERYDRAGICON
      return true;
    default:
      return false;
  }
}

void EnsureDialogClass() {
  static std::once_flag once;
  // Called at load and again before each dialog is made; the flag keeps the class from being
  // registered twice.
  std::call_once(once, [] {
    WindowClassInfo info;
    info.name = kDialogClass;
    info.window_extra = kDialogExtraBytes;
    info.procedure = DefDlgProc;
    info.cursor = IDC_ARROW;
    RegisterSystemClass(info);
  });
}

// Registered as the library loads, as the controls are, so that every class of the layer is known
// from the start (what another process may send each is checked by class).
[[maybe_unused]] const bool dialog_class_registered = (EnsureDialogClass(), true);

// Marks the default push button: the one with id `id` gets BS_DEFPUSHBUTTON, the others lose it.
void SetDefaultButton(WindowHandle dialog, uint32_t id) {
  WindowHandle child = GetWindow(dialog, GW_CHILD);
  while (child) {
    // Only controls that report themselves as push buttons are changed, so check boxes and group
    // boxes keep their style.
    if (SendMessage(child, WM_GETDLGCODE, 0, 0) & (DLGC_DEFPUSHBUTTON | DLGC_UNDEFPUSHBUTTON)) {
      const uint32_t style = static_cast<uint32_t>(GetWindowLongPtr(child, GWL_STYLE));
      const uint32_t type = static_cast<uint32_t>(GetWindowLongPtr(child, GWL_ID)) == id ? BS_DEFPUSHBUTTON : BS_PUSHBUTTON;
      // Buttons that already have the right type get no message, which avoids a needless redraw.
      if ((style & BS_TYPEMASK) != type)
        SendMessage(child, BM_SETSTYLE, (style & ~BS_TYPEMASK) | type, 1);
    }
    child = GetWindow(child, GW_HWNDNEXT);
  }
}

// What a dialog does when its own procedure did not handle the message. The state can be null, for
// a window that has none in the table, so the cases that use it check it first.
LResult DefaultHandling(WindowHandle dialog, DialogState* state, uint32_t message, WParam wparam, LParam lparam) {
  switch (message) {
    case WM_CLOSE:
      // Closing is passed on as a Cancel command. The dialog is not destroyed here; its procedure
      // decides, usually by calling EndDialog.
      SendMessage(dialog, WM_COMMAND, MakeLong(IDCANCEL, BN_CLICKED), static_cast<LParam>(GetDlgItem(dialog, IDCANCEL)));
      return 0;
    case DM_GETDEFID:
      // With no default id the answer is 0, which PressDefault takes as a sign to use IDOK.
      return state && state->default_id ? MakeLong(state->default_id, static_cast<uint32_t>(DC_HASDEFID)) : 0;
    case DM_SETDEFID:
      if (state)
        state->default_id = static_cast<uint32_t>(wparam);
      SetDefaultButton(dialog, static_cast<uint32_t>(wparam));
      return 1;
    case WM_NEXTDLGCTL: {
      WindowHandle target = 0;
      // A non-zero lparam means wparam is the control to focus. Otherwise wparam gives the
      // direction: 0 for the next tab stop, non-zero for the previous one.
      if (lparam)
        target = static_cast<WindowHandle>(wparam);
      else
        target = GetNextDlgTabItem(dialog, GetFocus(), wparam != 0);
      if (target)
        SetFocus(target);
      return 0;
    }
    case WM_SETFOCUS: {
      // The saved control may have been destroyed while the dialog was inactive, hence the window
      // check; the first tab stop is used instead.
      WindowHandle target = state && IsWindow(state->saved_focus) ? state->saved_focus : 0;
      if (!target)
        target = GetNextDlgTabItem(dialog, 0, false);
      if (target)
        SetFocus(target);
      return 0;
    }
    case WM_ACTIVATE:
      // Losing activation stores the focused control, and gaining it sends WM_SETFOCUS, whose case
      // above puts the focus back there.
      if (LowWord(wparam) == WA_INACTIVE) {
        if (state && IsChild(dialog, GetFocus()))
          state->saved_focus = GetFocus();
      } else {
        SendMessage(dialog, WM_SETFOCUS, 0, 0);
      }
      return 0;
    case WM_ERASEBKGND: {
      // The dialog's face: the brush its procedure gives for WM_CTLCOLORDLG, else the button face.
      const uint64_t dc = static_cast<uint64_t>(wparam);
      // Sent to the dialog itself, so it passes through DefDlgProc and reaches the caller's
      // procedure, whose brush comes back directly.
      uint64_t brush = static_cast<uint64_t>(SendMessage(dialog, WM_CTLCOLORDLG, dc, static_cast<LParam>(dialog)));
      if (!brush)
        brush = GetSysColorBrush(kColorBtnFace);
      Rect client;
      GetClientRect(dialog, &client);
      return dc && FillRect(dc, client, brush) ? 1 : 0;
    }
    case WM_GETFONT:
      return state ? static_cast<LResult>(state->font) : 0;
    case WM_SETFONT:
      if (state)
        state->font = wparam;
      return 0;
    case WM_NCDESTROY:
      dialog_state::Forget(dialog);
      return DefWindowProc(dialog, message, wparam, lparam);
    default:
      return DefWindowProc(dialog, message, wparam, lparam);
  }
}

// Dialog units of the template to pixels.
Rect ToPixels(const DialogState& state, int x, int y, int cx, int cy) {
  return Rect{MulDiv(x, state.base_x, 4), MulDiv(y, state.base_y, 8), MulDiv(x + cx, state.base_x, 4),
              MulDiv(y + cy, state.base_y, 8)};
}

}  // namespace

LResult DefDlgProc(WindowHandle dialog, uint32_t message, WParam wparam, LParam lparam) {
  // Holding the shared pointer keeps the state, and the procedure stored in it, alive if the
  // procedure destroys the dialog during the call.
  const std::shared_ptr<DialogState> state = dialog_state::Find(dialog);
  // The caller's procedure does not see the two creation messages; its first chance to set things
  // up is WM_INITDIALOG, when the controls exist.
  if (state && state->procedure && message != WM_NCCREATE && message != WM_CREATE) {
    // Cleared before each call so that a handler which sets no result returns 0 and not the value
    // of an earlier message.
    SetWindowLongPtr(dialog, DWLP_MSGRESULT, 0);
    int64_t handled = 0;
    try {
      handled = state->procedure(dialog, message, wparam, lparam);
    } catch (...) {
      handled = 0;  // a dialog procedure's failure never leaves dispatch
    }
    if (handled) {
      // A handled message skips DefaultHandling, so the state must be dropped here as well or its
      // table entry would outlive the window.
      if (message == WM_NCDESTROY)
        dialog_state::Forget(dialog);
      return ReturnsValueDirectly(message) ? handled : GetWindowLongPtr(dialog, DWLP_MSGRESULT);
    }
  }
  return DefaultHandling(dialog, state.get(), message, wparam, lparam);
}

uint32_t DialogTemplateId(WindowHandle dialog) {
  const std::shared_ptr<DialogState> state = dialog_state::Find(dialog);
  return state ? state->template_id : 0;
}

std::optional<DialogTemplate> LoadDialogTemplate(uint64_t module, uint32_t id) {
  const std::optional<std::string> json = dialog_source::ReadTemplateJson(module, id);
  if (!json)
    return std::nullopt;
  std::optional<DialogTemplate> dialog = ParseDialogTemplate(*json);
  // CreateDialogIndirectParam copies this id into the state, where DialogTemplateId finds it.
  if (dialog)
    dialog->resource_id = id;
  return dialog;
}

// The order matters: state and units first, then the window, its controls with their font,
// WM_INITDIALOG, and only then showing it. The procedure can therefore reach the controls while it
// sets up, and the user does not see a half-built dialog.
WindowHandle CreateDialogIndirectParam(const DialogTemplate& dialog, WindowHandle owner, DialogProcedure procedure,
                                       LParam param) {
  EnsureDialogClass();
  auto state = std::make_shared<DialogState>();
  state->procedure = std::move(procedure);
  const TemplateFontUnits units = MeasureTemplateFont(dialog, GetDpiForSystem());
  state->base_x = units.base_x;
  state->base_y = units.base_y;
  state->font = units.font;
  state->template_id = dialog.resource_id;

  const bool child = (dialog.style & WS_CHILD) != 0;
  Rect rect = ToPixels(*state, dialog.x, dialog.y, dialog.cx, dialog.cy);
  if (!child) {
    // A popup dialog is placed relative to its owner's client area, or centred.
    Point origin{0, 0};
    if (owner)
      ClientToScreen(owner, &origin);
    if (dialog.style & DS_CENTER) {
      Rect area{0, 0, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN)};
      if (owner)
        GetWindowRect(owner, &area);
      // Subtracting rect.left and rect.top cancels the template's own position. A 400 pixel wide
      // dialog with left 10 on a 1920 pixel screen gets the origin 750, and adding its left gives
      // 760, the centre. With an owner, the owner's window takes the place of the screen.
      origin = Point{area.left + (area.width() - rect.width()) / 2 - rect.left,
                     area.top + (area.height() - rect.height()) / 2 - rect.top};
    }
    rect = Rect{rect.left + origin.x, rect.top + origin.y, rect.right + origin.x, rect.bottom + origin.y};
  }
  CreateWindowArgs args;
  args.class_name = dialog.class_name.empty() ? std::u16string(kDialogClass) : dialog.class_name;
  args.title = dialog.caption;
  // WS_VISIBLE is held back here and acted on at the end with ShowWindow.
  args.style = dialog.style & ~WS_VISIBLE;
  args.ex_style = dialog.ex_style | ((dialog.style & DS_CONTROL) ? WS_EX_CONTROLPARENT : 0);
  args.x = rect.left;
  args.y = rect.top;
  args.width = rect.width();
  args.height = rect.height();
  args.parent = owner;
  args.create_param = param;
  dialog_state::SetPending(state);
  const WindowHandle window = CreateWindowEx(args);
  // Empties the slot if the window did not adopt the state, for example when creation failed;
  // otherwise the next unknown window looked up on this thread would take it.
  dialog_state::SetPending(nullptr);
  if (!window)
    return 0;
  for (const DialogItemTemplate& item : dialog.controls) {
    const Rect place = ToPixels(*state, item.x, item.y, item.cx, item.cy);
    CreateWindowArgs control;
    control.class_name = item.class_name;
    control.title = item.text;
    control.style = item.style | WS_CHILD;
    control.ex_style = item.ex_style | WS_EX_NOPARENTNOTIFY;
    control.x = place.left;
    control.y = place.top;
    control.width = place.width();
    control.height = place.height();
    control.parent = window;
    control.menu_or_id = item.id;
    const WindowHandle made = CreateWindowEx(control);
    if (!made) {
      // Saved because DestroyWindow may change the last error, and the caller should see why the
      // control could not be made.
      const uint32_t error = GetLastError();
      DestroyWindow(window);
      SetLastError(error);
      return 0;
    }
    if (state->font)
      SendMessage(made, WM_SETFONT, state->font, 0);
  }
  const WindowHandle first = GetNextDlgTabItem(window, 0, false);
  // A non-zero answer lets the dialog set the focus to the first tab stop; 0 means the procedure
  // placed it itself. The procedure may also have destroyed the dialog, so the window is checked
  // here and before each later use.
  if (SendMessage(window, WM_INITDIALOG, first, param) && first && IsWindow(window))
    SetFocus(first);
  if (IsWindow(window) && (dialog.style & WS_VISIBLE))
    ShowWindow(window, SW_SHOWNORMAL);
  return IsWindow(window) ? window : 0;
}

WindowHandle CreateDialogParam(uint64_t module, uint32_t id, WindowHandle owner, DialogProcedure procedure,
                               LParam param) {
  const std::optional<DialogTemplate> dialog = LoadDialogTemplate(module, id);
  if (!dialog)
    return 0;
  return CreateDialogIndirectParam(*dialog, owner, std::move(procedure), param);
}

int64_t DialogBoxIndirectParam(const DialogTemplate& dialog, WindowHandle owner, DialogProcedure procedure,
                               LParam param) {
  // The owner of a modal dialog is the top-level window above the given one; it is disabled while
  // the dialog runs.
  WindowHandle top = owner ? GetAncestor(owner, GA_ROOT) : 0;
  // The copy drops WS_CHILD, since a modal dialog is a popup with an owner even if its template
  // describes a child.
  DialogTemplate popup = dialog;
  popup.style &= ~WS_CHILD;
  const WindowHandle window = CreateDialogIndirectParam(popup, top, std::move(procedure), param);
  if (!window)
    return -1;
  // Held until the return, because destroying the window removes the table's entry and the result
  // is read after that.
  const std::shared_ptr<DialogState> state = dialog_state::Find(window);
  if (!state)
    return -1;
  state->modal = true;
  // The owner is enabled again only if this call disabled it. A dialog opened over an owner that
  // was already disabled leaves it so.
  const bool disabled_owner = top && IsWindowEnabled(top);
  if (disabled_owner)
    EnableWindow(top, false);
  if (!state->ended)
    ShowWindow(window, SW_SHOWNORMAL);
  // If EndDialog was called during WM_INITDIALOG, ended is already set and the loop does not run.
  // The window check ends the loop when the dialog is destroyed without EndDialog.
  while (!state->ended && IsWindow(window)) {
    Message message;
    // Takes messages for all windows of the thread, so the others keep painting and working; those
    // not meant for the dialog are dispatched below.
    const int got = GetMessage(&message, 0, 0, 0);
    if (got == 0) {
      PostQuitMessage(static_cast<int>(message.wparam));  // the caller's loop sees it too
      break;
    }
    if (got < 0)
      break;
    if (!IsDialogMessage(window, message)) {
      TranslateMessage(message);
      DispatchMessage(message);
    }
  }
  // Done before the dialog is destroyed: with the owner still disabled, the system would have to
  // activate some other window.
  if (disabled_owner)
    EnableWindow(top, true);
  if (IsWindow(window)) {
    ShowWindow(window, SW_HIDE);
    DestroyWindow(window);
  }
  if (top && IsWindow(top))
    SetActiveWindow(top);
  return state->result;
}

int64_t DialogBoxParam(uint64_t module, uint32_t id, WindowHandle owner, DialogProcedure procedure, LParam param) {
  const std::optional<DialogTemplate> dialog = LoadDialogTemplate(module, id);
  if (!dialog)
    return -1;
  return DialogBoxIndirectParam(*dialog, owner, std::move(procedure), param);
}

// Only records the result and wakes the loop, so code after this call in the dialog procedure
// still runs with a live window. A modeless dialog is hidden, not destroyed; that is left to its
// owner.
bool EndDialog(WindowHandle dialog, int64_t result) {
  const std::shared_ptr<DialogState> state = dialog_state::Find(dialog);
  if (!state) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return false;
  }
  state->result = result;
  state->ended = true;
  if (!state->modal)
    ShowWindow(dialog, SW_HIDE);
  PostMessage(dialog, WM_NULL, 0, 0);  // wakes the modal loop
  return true;
}

// Treats the four fields as edges and scales them with the units measured when this dialog was
// made, so the result fits its own font.
bool MapDialogRect(WindowHandle dialog, Rect* rect) {
  const std::shared_ptr<DialogState> state = dialog_state::Find(dialog);
  if (!state || !rect) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return false;
  }
  *rect = Rect{MulDiv(rect->left, state->base_x, 4), MulDiv(rect->top, state->base_y, 8),
               MulDiv(rect->right, state->base_x, 4), MulDiv(rect->bottom, state->base_y, 8)};
  return true;
}

int32_t GetDialogBaseUnits() {
  DialogTemplate system_font;
  const TemplateFontUnits units = MeasureTemplateFont(system_font, GetDpiForSystem());
  // Packs x into the low word and y into the high: units of 6 and 13 give 13 * 65536 + 6 = 851974.
  return static_cast<int32_t>(MakeLong(static_cast<uint32_t>(units.base_x), static_cast<uint32_t>(units.base_y)));
}

}  // namespace zr
