// The system's ready-made dialogs: the message box, a property sheet, the folder browser, and
// HTML Help (recorded: nothing is shown).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/base/export.h"
#include "platform/dialog/dialog_manager.h"

namespace zr {

// ---- Message box ----------------------------------------------------------------------------

inline constexpr uint32_t MB_OK = 0x0;
inline constexpr uint32_t MB_OKCANCEL = 0x1;
inline constexpr uint32_t MB_ABORTRETRYIGNORE = 0x2;
inline constexpr uint32_t MB_YESNOCANCEL = 0x3;
inline constexpr uint32_t MB_YESNO = 0x4;
inline constexpr uint32_t MB_RETRYCANCEL = 0x5;
inline constexpr uint32_t MB_ICONERROR = 0x10;
inline constexpr uint32_t MB_ICONQUESTION = 0x20;
inline constexpr uint32_t MB_ICONWARNING = 0x30;
inline constexpr uint32_t MB_ICONINFORMATION = 0x40;
inline constexpr uint32_t MB_DEFBUTTON2 = 0x100;
inline constexpr uint32_t MB_DEFBUTTON3 = 0x200;
inline constexpr uint32_t MB_TOPMOST = 0x40000;
inline constexpr uint32_t MB_SETFOREGROUND = 0x10000;
inline constexpr uint32_t kMessageBoxTextId = 0xFFFF;  // the static that holds the text
inline constexpr uint32_t kMessageBoxIconId = 20;

// A modal dialog of class "#32770" with the text, an icon and the buttons of `type`; returns the
// id of the button chosen (IDCANCEL also for Esc and Close where a Cancel button is shown), 0 when it
// could not be made. A caption left empty reads "Error".
ZR_VISIBLE int MessageBox(WindowHandle owner, std::u16string_view text, std::u16string_view caption, uint32_t type);

// ---- Property sheet ---------------------------------------------------------------------------

inline constexpr uint32_t PSN_SETACTIVE = static_cast<uint32_t>(-200);
inline constexpr uint32_t PSN_KILLACTIVE = static_cast<uint32_t>(-201);
inline constexpr uint32_t PSN_APPLY = static_cast<uint32_t>(-202);
inline constexpr uint32_t PSN_RESET = static_cast<uint32_t>(-203);
inline constexpr uint32_t PSN_QUERYCANCEL = static_cast<uint32_t>(-209);
inline constexpr int64_t PSNRET_NOERROR = 0;
inline constexpr int64_t PSNRET_INVALID = 1;
inline constexpr int64_t PSNRET_INVALID_NOCHANGEPAGE = 2;
inline constexpr uint32_t PSM_CHANGED = WM_USER + 104;
inline constexpr uint32_t PSM_UNCHANGED = WM_USER + 109;
inline constexpr uint32_t PSM_GETCURRENTPAGEHWND = WM_USER + 118;
inline constexpr uint32_t kPropertySheetApplyId = 0x3021;
inline constexpr uint32_t kPropertySheetTabId = 0x3020;  // the tab strip above the page

// PSHNOTIFY: what PSN_* notifications point to; lparam is 1 for the OK button's apply.
struct PropertySheetNotify {
  NotifyHeader header;
  LParam lparam = 0;
};

struct PropertySheetPage {
  uint64_t module = 0;  // with template_id; or the template itself
  uint32_t template_id = 0;
  std::optional<DialogTemplate> dialog;
  std::u16string title;  // the tab's text; empty: the page template's caption
  DialogProcedure procedure;
  LParam param = 0;  // the page's WM_INITDIALOG points to this record: read `param` from it
};

struct PropertySheetHeader {
  WindowHandle owner = 0;
  std::u16string caption;
  bool modeless = false;
  std::vector<PropertySheetPage> pages;  // the first is shown first; a click on its tab shows another
};

// Modal: 1 when changes were applied (OK or Apply), 0 when cancelled, -1 when it could not be made.
// Modeless: the sheet's window (as a number), or -1.
ZR_VISIBLE int64_t PropertySheet(const PropertySheetHeader& header);

// ---- Folder browser ---------------------------------------------------------------------------

inline constexpr uint32_t BFFM_INITIALIZED = 1;
inline constexpr uint32_t BFFM_SELCHANGED = 2;
inline constexpr uint32_t BFFM_SETSELECTION = WM_USER + 103;
inline constexpr uint32_t kBrowseTitleId = 0x3742;
inline constexpr uint32_t kBrowsePathId = 0x3744;  // the edit that holds the chosen folder

struct BrowseInfo {
  WindowHandle owner = 0;
  std::u16string title;
  uint32_t flags = 0;
  // Called with the dialog, BFFM_INITIALIZED or BFFM_SELCHANGED, and the folder (as text).
  std::function<int(WindowHandle dialog, uint32_t message, const std::u16string& folder)> callback;
};

// A modal folder browser; the Windows path chosen, or nothing when cancelled. Only an existing
// folder of the machine root is accepted.
ZR_VISIBLE std::optional<std::u16string> BrowseForFolder(const BrowseInfo& info);

// ---- HTML Help (recorded) -----------------------------------------------------------------------

inline constexpr uint32_t HH_DISPLAY_TOPIC = 0x0000;
inline constexpr uint32_t HH_HELP_CONTEXT = 0x000F;
inline constexpr uint32_t HH_CLOSE_ALL = 0x0012;
inline constexpr uint32_t HH_INITIALIZE = 0x001C;
inline constexpr uint32_t HH_UNINITIALIZE = 0x001D;

struct HtmlHelpCall {
  WindowHandle owner = 0;
  std::u16string file;
  uint32_t command = 0;
  uint64_t data = 0;
};

// Records the call. A topic of an existing help file (on the machine root) gets a help window,
// a missing file gives 0; HH_INITIALIZE and HH_UNINITIALIZE answer 1.
ZR_VISIBLE WindowHandle HtmlHelp(WindowHandle owner, std::u16string_view file, uint32_t command, uint64_t data);
ZR_VISIBLE std::vector<HtmlHelpCall> HtmlHelpCalls();

}  // namespace zr
