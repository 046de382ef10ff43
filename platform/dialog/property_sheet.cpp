// A property sheet showing its first page: the frame with a tab strip naming every page, the page
// dialog in the strip's frame, and OK, Cancel and Apply below; PSN_APPLY asks the page, which may
// refuse (PSNRET_INVALID_NOCHANGEPAGE keeps the sheet open); PSM_CHANGED enables Apply.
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
  PropertySheetPage page;
  std::vector<std::u16string> titles;  // one per page, in order
  WindowHandle page_window = 0;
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

// Sends a PSN_* notification to the page and returns what it left in DWLP_MSGRESULT.
int64_t AskPage(WindowHandle frame, const Sheet& sheet, uint32_t code, LParam lparam) {
  PropertySheetNotify notify;
  notify.header.from = frame;
  notify.header.id = 0;
  notify.header.code = code;
  notify.lparam = lparam;
  SendMessage(sheet.page_window, WM_NOTIFY, 0, reinterpret_cast<LParam>(&notify));
  return GetWindowLongPtr(sheet.page_window, DWLP_MSGRESULT);
}

// Apply: the page may keep its values back; true when they went.
bool Apply(WindowHandle frame, Sheet& sheet, bool closing) {
  if (AskPage(frame, sheet, PSN_KILLACTIVE, 0) != 0)
    return false;
  const int64_t answer = AskPage(frame, sheet, PSN_APPLY, closing ? 1 : 0);
  if (answer == PSNRET_INVALID || answer == PSNRET_INVALID_NOCHANGEPAGE)
    return false;
  sheet.applied = true;
  EnableWindow(GetDlgItem(frame, kPropertySheetApplyId), false);
  return true;
}

int64_t FrameProcedure(const std::shared_ptr<Sheet>& sheet, bool modeless, WindowHandle frame, uint32_t message,
                       WParam wparam, LParam) {
  switch (message) {
    case WM_INITDIALOG: {
      AddTabs(frame, *sheet);
      const std::optional<DialogTemplate> loaded = PageTemplate(sheet->page);
      if (!loaded) {
        EndDialog(frame, -1);
        return 1;
      }
      DialogTemplate page = *loaded;
      page.style = (page.style & ~(WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME)) | WS_CHILD | DS_CONTROL | WS_VISIBLE;
      page.x = kPageX;
      page.y = kPageY;
      sheet->page_window =
          CreateDialogIndirectParam(page, frame, sheet->page.procedure, reinterpret_cast<LParam>(&sheet->page));
      if (!sheet->page_window) {
        EndDialog(frame, -1);
        return 1;
      }
      AskPage(frame, *sheet, PSN_SETACTIVE, 0);
      return 1;
    }
    case PSM_CHANGED:
      EnableWindow(GetDlgItem(frame, kPropertySheetApplyId), true);
      return 1;
    case PSM_UNCHANGED:
      EnableWindow(GetDlgItem(frame, kPropertySheetApplyId), false);
      return 1;
    case PSM_GETCURRENTPAGEHWND:
      SetWindowLongPtr(frame, DWLP_MSGRESULT, static_cast<int64_t>(sheet->page_window));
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
          if (AskPage(frame, *sheet, PSN_QUERYCANCEL, 0) != 0)
            return 1;
          AskPage(frame, *sheet, PSN_RESET, 0);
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
  sheet->page = header.pages.front();
  const std::optional<DialogTemplate> page = PageTemplate(sheet->page);
  if (!page)
    return -1;
  for (const PropertySheetPage& each : header.pages) {
    std::u16string title = each.title;
    if (title.empty()) {
      const std::optional<DialogTemplate> own = PageTemplate(each);
      title = own ? own->caption : std::u16string();
    }
    sheet->titles.push_back(std::move(title));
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
