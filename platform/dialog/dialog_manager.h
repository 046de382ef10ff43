// The dialog manager: dialogs built from templates (a bundle's "dialog/<id>.json" or a template in
// memory), modal and modeless, the dialog-item functions, keyboard navigation (IsDialogMessage) and
// dialog units.
//
// A dialog is a window of class "#32770" (or the template's class) whose procedure is the
// system's dialog procedure: it calls the caller's dialog procedure first and does the default
// handling when that returns 0. For most messages a handled message's result is the value the
// dialog procedure left in DWLP_MSGRESULT.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "platform/base/export.h"
#include "platform/controls/control_messages.h"
#include "platform/dialog/dialog_ids.h"
#include "platform/dialog/dialog_template.h"
#include "platform/window/window_manager.h"

namespace zr {

// INT_PTR CALLBACK DialogProc: non-zero when it handled the message.
using DialogProcedure = std::function<int64_t(WindowHandle dialog, uint32_t message, WParam wparam, LParam lparam)>;

inline constexpr uint32_t DS_MODALFRAME = 0x80;
inline constexpr uint32_t DS_SETFONT = 0x40;
inline constexpr uint32_t DS_CONTROL = 0x400;
inline constexpr uint32_t DS_CENTER = 0x800;

inline constexpr uint32_t DM_GETDEFID = WM_USER + 0;
inline constexpr uint32_t DM_SETDEFID = WM_USER + 1;
inline constexpr int64_t DC_HASDEFID = 0x534B;
inline constexpr uint32_t WM_NEXTDLGCTL = 0x0028;

// ---- Templates ---------------------------------------------------------------------------------

// The template `id` of a resource module (0: the program's own resources); nothing (last error
// ERROR_RESOURCE_NAME_NOT_FOUND or ERROR_INVALID_DATA) when there is none or it cannot be read.
ZR_VISIBLE std::optional<DialogTemplate> LoadDialogTemplate(uint64_t module, uint32_t id);

// ---- Making dialogs ----------------------------------------------------------------------------

// A modeless dialog (CreateDialogParamW): the window, or 0. `owner` owns a popup dialog and is the
// parent of a child one (WS_CHILD, as the pages of a wizard are).
ZR_VISIBLE WindowHandle CreateDialogParam(uint64_t module, uint32_t id, WindowHandle owner, DialogProcedure procedure,
                                          LParam param);
ZR_VISIBLE WindowHandle CreateDialogIndirectParam(const DialogTemplate& dialog, WindowHandle owner,
                                                  DialogProcedure procedure, LParam param);
// A modal dialog (DialogBoxParamW): disables the owner, runs the dialog's message loop until
// EndDialog, enables the owner again and returns EndDialog's result; -1 when it could not be made.
ZR_VISIBLE int64_t DialogBoxParam(uint64_t module, uint32_t id, WindowHandle owner, DialogProcedure procedure,
                                  LParam param);
ZR_VISIBLE int64_t DialogBoxIndirectParam(const DialogTemplate& dialog, WindowHandle owner, DialogProcedure procedure,
                                          LParam param);
// Ends a modal dialog with a result (it goes once its loop sees it).
ZR_VISIBLE bool EndDialog(WindowHandle dialog, int64_t result);

// The system's dialog procedure, for a dialog subclassed by its caller.
// The template number a dialog was made from (kept through a copy changed in memory); 0 for a
// dialog made from a template built in memory, or a window that is no dialog of this process.
ZR_VISIBLE uint32_t DialogTemplateId(WindowHandle dialog);

ZR_VISIBLE LResult DefDlgProc(WindowHandle dialog, uint32_t message, WParam wparam, LParam lparam);

// ---- Items ----------------------------------------------------------------------------------

ZR_VISIBLE WindowHandle GetDlgItem(WindowHandle dialog, uint32_t id);
ZR_VISIBLE LResult SendDlgItemMessage(WindowHandle dialog, uint32_t id, uint32_t message, WParam wparam,
                                      LParam lparam);
ZR_VISIBLE bool SetDlgItemText(WindowHandle dialog, uint32_t id, std::u16string_view text);
ZR_VISIBLE std::u16string GetDlgItemText(WindowHandle dialog, uint32_t id);
ZR_VISIBLE bool SetDlgItemInt(WindowHandle dialog, uint32_t id, int64_t value, bool is_signed);
// The item's text as a number; *ok false when it is not one (or out of range).
ZR_VISIBLE int64_t GetDlgItemInt(WindowHandle dialog, uint32_t id, bool* ok, bool is_signed);
ZR_VISIBLE bool CheckDlgButton(WindowHandle dialog, uint32_t id, uint32_t check);
ZR_VISIBLE uint32_t IsDlgButtonChecked(WindowHandle dialog, uint32_t id);
ZR_VISIBLE bool CheckRadioButton(WindowHandle dialog, uint32_t first, uint32_t last, uint32_t checked);
// The next (or previous) control with WS_TABSTOP, or in the same group, that is visible and enabled.
ZR_VISIBLE WindowHandle GetNextDlgTabItem(WindowHandle dialog, WindowHandle control, bool previous);
ZR_VISIBLE WindowHandle GetNextDlgGroupItem(WindowHandle dialog, WindowHandle control, bool previous);

// ---- Keys and units ---------------------------------------------------------------------------

// Handles a message meant for the dialog or one of its controls (Tab, arrows in a group, Enter for
// the default button, Esc for IDCANCEL, mnemonics), dispatching it; false when it is not for the
// dialog.
ZR_VISIBLE bool IsDialogMessage(WindowHandle dialog, const Message& message);
// Dialog units to pixels with the dialog's base units.
ZR_VISIBLE bool MapDialogRect(WindowHandle dialog, Rect* rect);
// The base units (x in the low word, y in the high) of the system font at the screen's DPI.
ZR_VISIBLE int32_t GetDialogBaseUnits();

}  // namespace zr
