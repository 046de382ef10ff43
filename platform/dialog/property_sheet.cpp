// A property sheet: the frame with a tab strip naming every page, the selected page's dialog in the
// strip's frame, and OK, Cancel and Apply below. A page is made the first time its tab is chosen;
// leaving it asks PSN_KILLACTIVE (nonzero keeps it), the page shown hears PSN_SETACTIVE. PSN_APPLY
// asks every page made, which may refuse (PSNRET_INVALID_NOCHANGEPAGE keeps the sheet open);
// PSM_CHANGED enables Apply.
#include <algorithm>
#include <memory>
#include <vector>

#include "platform/base/win_error.h"
#include "platform/controls/tab_control.h"
#include "platform/dialog/common_dialogs.h"
#include "platform/window/display.h"

namespace zr {
namespace {

constexpr int16_t kStripX = 4;
constexpr int16_t kStripY = 4;
constexpr int16_t kTabRow = 14;  // the row of tabs above the page, in dialog units
constexpr int16_t kPageX = 7;
constexpr int16_t kPageY = kStripY + kTabRow + 3;

struct Sheet {
  std::vector<PropertySheetPage> pages;  // their WM_INITDIALOG points here: never resized once shown
  std::vector<std::u16string> titles;    // one per page, in order
  std::vector<WindowHandle> page_windows;  // 0 until the page is first shown
  size_t current = 0;
  bool applied = false;
};

std::optional<DialogTemplate> PageTemplate(const PropertySheetPage& page) {
  return page.dialog ? page.dialog : LoadDialogTemplate(page.module, page.template_id);
}

void AddTabs(WindowHandle frame, const Sheet& sheet) {
  const WindowHandle strip = GetDlgItem(frame, kPropertySheetTabId);
  for (size_t i = 0; i < sheet.titles.size(); ++i) {
    std::u16string title = sheet.titles[i];
    TabItem item;
    item.mask = TCIF_TEXT;
    item.text = title.data();
    SendMessage(strip, TCM_INSERTITEMW, i, reinterpret_cast<LParam>(&item));
  }
  SendMessage(strip, TCM_SETCURSEL, 0, 0);
}

// Sends a PSN_* notification to a page and returns what it left in DWLP_MSGRESULT.
int64_t AskPage(WindowHandle frame, WindowHandle page, uint32_t code, LParam lparam) {
  if (page == 0 || !IsWindow(page))
    return 0;
  PropertySheetNotify notify;
  notify.header.from = frame;
  notify.header.id = 0;
  notify.header.code = code;
  notify.lparam = lparam;
  SendMessage(page, WM_NOTIFY, 0, reinterpret_cast<LParam>(&notify));
  return GetWindowLongPtr(page, DWLP_MSGRESULT);
}

WindowHandle CurrentPage(const Sheet& sheet) { return sheet.page_windows[sheet.current]; }

// Makes page `index` (the first time) in the strip's frame, hides the one shown and shows it; false
// when its dialog cannot be made, leaving the shown page as it was.
bool ShowPage(WindowHandle frame, Sheet& sheet, size_t index) {
  if (sheet.page_windows[index] == 0) {
    const std::optional<DialogTemplate> loaded = PageTemplate(sheet.pages[index]);
    if (!loaded)
      return false;
    DialogTemplate page = *loaded;
    page.style = (page.style & ~(WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME | WS_VISIBLE)) | WS_CHILD | DS_CONTROL;
    page.x = kPageX;
    page.y = kPageY;
    sheet.page_windows[index] = CreateDialogIndirectParam(page, frame, sheet.pages[index].procedure,
                                                          reinterpret_cast<LParam>(&sheet.pages[index]));
    if (sheet.page_windows[index] == 0)
      return false;
  }
  const WindowHandle shown = CurrentPage(sheet);
  if (shown != 0 && index != sheet.current)
    ShowWindow(shown, SW_HIDE);
  sheet.current = index;
  AskPage(frame, CurrentPage(sheet), PSN_SETACTIVE, 0);
  ShowWindow(CurrentPage(sheet), SW_SHOW);
  return true;
}

// Apply: any page made may keep its values back; true when they went.
bool Apply(WindowHandle frame, Sheet& sheet, bool closing) {
  if (AskPage(frame, CurrentPage(sheet), PSN_KILLACTIVE, 0) != 0)
    return false;
  for (const WindowHandle page : sheet.page_windows) {
    const int64_t answer = AskPage(frame, page, PSN_APPLY, closing ? 1 : 0);
    if (answer == PSNRET_INVALID || answer == PSNRET_INVALID_NOCHANGEPAGE)
      return false;
  }
  sheet.applied = true;
  EnableWindow(GetDlgItem(frame, kPropertySheetApplyId), false);
  return true;
}

// The strip's notifications: leaving the page shown is the page's to refuse; the page of the tab
// chosen is then shown. A page that cannot be made puts the strip back on the page still shown.
int64_t TabNotification(WindowHandle frame, Sheet& sheet, const NotifyHeader& header) {
  const WindowHandle strip = GetDlgItem(frame, kPropertySheetTabId);
  if (header.from != strip)
    return 0;
  if (header.code == TCN_SELCHANGING) {
    const bool keep = AskPage(frame, CurrentPage(sheet), PSN_KILLACTIVE, 0) != 0;
    SetWindowLongPtr(frame, DWLP_MSGRESULT, keep ? 1 : 0);
    return 1;
  }
  if (header.code == TCN_SELCHANGE) {
    const LResult chosen = SendMessage(strip, TCM_GETCURSEL, 0, 0);
    if (chosen < 0 || static_cast<size_t>(chosen) >= sheet.pages.size() ||
        !ShowPage(frame, sheet, static_cast<size_t>(chosen)))
      SendMessage(strip, TCM_SETCURSEL, sheet.current, 0);
    return 1;
  }
  return 0;
}

int64_t FrameProcedure(const std::shared_ptr<Sheet>& sheet, bool modeless, WindowHandle frame, uint32_t message,
                       WParam wparam, LParam lparam) {
  switch (message) {
    case WM_INITDIALOG:
      AddTabs(frame, *sheet);
      if (!ShowPage(frame, *sheet, 0))
        EndDialog(frame, -1);
      return 1;
    case WM_NOTIFY:
      return lparam ? TabNotification(frame, *sheet, *reinterpret_cast<const NotifyHeader*>(lparam)) : 0;
    case PSM_CHANGED:
      EnableWindow(GetDlgItem(frame, kPropertySheetApplyId), true);
      return 1;
    case PSM_UNCHANGED:
      EnableWindow(GetDlgItem(frame, kPropertySheetApplyId), false);
      return 1;
    case PSM_GETCURRENTPAGEHWND:
      SetWindowLongPtr(frame, DWLP_MSGRESULT, static_cast<int64_t>(CurrentPage(*sheet)));
      return 1;
    case WM_COMMAND:
      switch (LowWord(wparam)) {
        case IDOK:
          if (Apply(frame, *sheet, true)) {
            if (modeless)
              DestroyWindow(frame);
            else
              EndDialog(frame, 1);
          }
          return 1;
        case kPropertySheetApplyId:
          if (IsWindowEnabled(GetDlgItem(frame, kPropertySheetApplyId)))
            Apply(frame, *sheet, false);
          return 1;
        case IDCANCEL:
          if (AskPage(frame, CurrentPage(*sheet), PSN_QUERYCANCEL, 0) != 0)
            return 1;
          for (const WindowHandle page : sheet->page_windows) AskPage(frame, page, PSN_RESET, 0);
          if (modeless)
            DestroyWindow(frame);
          else
            EndDialog(frame, sheet->applied ? 1 : 0);
          return 1;
        default:
          return 0;
      }
    default:
      return 0;
  }
}

}  // namespace

int64_t PropertySheet(const PropertySheetHeader& header) {
  if (header.pages.empty()) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return -1;
  }
  auto sheet = std::make_shared<Sheet>();
  sheet->pages = header.pages;
  sheet->page_windows.assign(sheet->pages.size(), 0);
  std::optional<DialogTemplate> page = PageTemplate(sheet->pages.front());
  if (!page)
    return -1;
  // The frame holds the largest page: the sizes of the first page's template, grown to each other's.
  for (const PropertySheetPage& each : sheet->pages) {
    const std::optional<DialogTemplate> own = PageTemplate(each);
    std::u16string title = each.title;
    if (title.empty())
      title = own ? own->caption : std::u16string();
    sheet->titles.push_back(std::move(title));
    if (own) {
      page->cx = std::max(page->cx, own->cx);
      page->cy = std::max(page->cy, own->cy);
    }
  }
  // The frame: the tab strip around the page's size and a row of buttons below it.
  DialogTemplate frame;
  frame.style = WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME | DS_CENTER | (header.modeless ? WS_VISIBLE : 0u);
  frame.ex_style = WS_EX_CONTROLPARENT | WS_EX_DLGMODALFRAME;
  frame.caption = header.caption;
  frame.font_face = page->font_face;
  frame.font_points = page->font_points;
  frame.cx = static_cast<int16_t>(page->cx + 2 * kPageX);
  frame.cy = static_cast<int16_t>(page->cy + kPageY + 28);
  const int16_t row = static_cast<int16_t>(page->cy + kPageY + 7);
  const int16_t right = static_cast<int16_t>(frame.cx - kPageX);
  // The strip clips its siblings, so the page, which lies in its frame, shows above it.
  frame.controls = {
      {kPropertySheetTabId, kTabControlClass, u"", kStripX, kStripY, static_cast<int16_t>(frame.cx - 2 * kStripX),
       static_cast<int16_t>(page->cy + kPageY + 3 - kStripY), WS_VISIBLE | WS_CLIPSIBLINGS, 0},
      {IDOK, u"Button", u"OK", static_cast<int16_t>(right - 162), row, 50, 14, WS_VISIBLE | WS_TABSTOP | WS_GROUP | BS_DEFPUSHBUTTON, 0},
      {IDCANCEL, u"Button", u"Cancel", static_cast<int16_t>(right - 106), row, 50, 14, WS_VISIBLE | WS_TABSTOP, 0},
      {kPropertySheetApplyId, u"Button", u"&Apply", static_cast<int16_t>(right - 50), row, 50, 14,
       WS_VISIBLE | WS_TABSTOP | WS_DISABLED, 0},
  };
  const bool modeless = header.modeless;
  DialogProcedure procedure = [sheet, modeless](WindowHandle window, uint32_t message, WParam wparam, LParam lparam) {
    return FrameProcedure(sheet, modeless, window, message, wparam, lparam);
  };
  if (modeless) {
    const WindowHandle window = CreateDialogIndirectParam(frame, header.owner, std::move(procedure), 0);
    return window ? static_cast<int64_t>(window) : -1;
  }
  return DialogBoxIndirectParam(frame, header.owner, std::move(procedure), 0);
}

}  // namespace zr
