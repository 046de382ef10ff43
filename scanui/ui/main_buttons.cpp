// DlgMain: the owner-drawn Scan and Preview buttons, hover, accelerator cues and the keys the
// window's own loop handles.
#include "platform/controls/control_messages.h"
#include "platform/dialog/dialog_manager.h"
#include "platform/gdi/gdi.h"
#include "scanui/ui/dlg_main.h"
#include "scanui/ui/nav_windows.h"
#include "scanui/ui/ui_texts.h"

namespace oramektwain {

namespace {

// Letter keys have their upper-case ASCII code as virtual-key code, so the WM_KEYDOWN comparison
// matches with or without Shift; MenuChar gets characters instead and must test both cases.
constexpr uint32_t kKeyP = 0x50;
constexpr uint32_t kKeyS = 0x53;
constexpr uint32_t kLogoBitmap = 116;
constexpr uint32_t kScanCaption = 142;
constexpr uint32_t kPreviewCaption = 169;
constexpr int kFocusInset = 3;
constexpr uint32_t kClearTypeQuality = 5;

// Fills the rectangle and centres the caption over it in bold white. Each object made here is
// swapped back out of the DC before it is deleted, because GDI must not be asked to delete an
// object that is still selected.
void DrawFace(zr::DcHandle dc, const zr::Rect& rect, zr::ColorRef colour, const std::u16string& caption,
              bool show_prefix) {
  const zr::GdiObject brush = zr::CreateSolidBrush(colour);
  const zr::GdiObject old_brush = zr::SelectObject(dc, brush);
  const zr::GdiObject old_pen = zr::SelectObject(dc, zr::GetStockObject(zr::kNullPen));
  // The invisible pen leaves the right and bottom edge to the fill: one pixel more each way.
  zr::Rectangle(dc, rect.left, rect.top, rect.right + 1, rect.bottom + 1);
  zr::SelectObject(dc, old_pen);
  zr::SelectObject(dc, old_brush);
  zr::DeleteObject(brush);

  const zr::GdiObject font = zr::CreateFontW(18, 0, 0, 0, 700, 0, 0, 0, zr::kDefaultCharset, 0, 0, kClearTypeQuality,
                                             0, u"DejaVu Sans");
  const zr::GdiObject old_font = zr::SelectObject(dc, font);
  zr::SetTextColor(dc, zr::Rgb(255, 255, 255));
  zr::SetBkMode(dc, zr::kTransparent);
  zr::Rect text_rect = rect;
  uint32_t format = zr::kDtSingleLine | zr::kDtCenter | zr::kDtVCenter;
  // The ampersand in the caption is still taken as a prefix with this flag; only the underline
  // under the cue letter is left out.
  if (!show_prefix) {
    format |= zr::kDtHidePrefix;
  }
  zr::DrawTextW(dc, caption.c_str(), -1, &text_rect, format);
  zr::SelectObject(dc, old_font);
  zr::DeleteObject(font);
}

// Left and top count as inside, right and bottom do not: a rectangle from 10 to 20 holds x = 10
// but not x = 20, so two rectangles that touch never both claim a point.
bool PointIn(const zr::Rect& rect, const zr::Point& point) {
  return point.x >= rect.left && point.x < rect.right && point.y >= rect.top && point.y < rect.bottom;
}

}  // namespace

bool DlgMain::PreviewEnabled() const {
  const WindowHandle preview = zr::GetDlgItem(window(), kPreviewButton);
  return preview != 0 && zr::IsWindowEnabled(preview);
}

// The inactive colour wins over the pressed one: while another window is the active popup or a
// request is pending, `pressed` has no effect.
zr::ColorRef DlgMain::ScanColour(bool pressed) const {
  if (active_popup() != window() || request_pending_) {
    return kScanInactive;
  }
  return pressed ? kScanPressed : kScanNormal;
}

zr::ColorRef DlgMain::PreviewColour(bool pressed) const {
  if (!PreviewEnabled() || active_popup() != window() || request_pending_) {
    return kPreviewInactive;
  }
  return pressed ? kPreviewPressed : kPreviewNormal;
}

// Repaints one button at once, outside WM_DRAWITEM, for hover and cue changes. There is no item
// state here, so the underline comes from the cue flags, which must be up to date before the call.
void DlgMain::PaintFace(uint32_t control_id, zr::ColorRef colour) {
  const WindowHandle control = zr::GetDlgItem(window(), control_id);
  if (control == 0) {
    return;
  }
  zr::Rect rect;
  zr::GetClientRect(control, &rect);
  const zr::DcHandle dc = zr::GetDC(control);
  if (dc == 0) {
    return;
  }
  const bool scan = control_id == kScanButton;
  DrawFace(dc, rect, colour, UiText(module(), scan ? kScanCaption : kPreviewCaption),
           scan ? scan_cues_ : preview_cues_);
  zr::ReleaseDC(control, dc);
}

// Paints a button from the item state the system passes and records whether its cue is shown. A
// control that is neither button gets the logo bitmap.
int64_t DlgMain::DrawItem(const void* raw) {
  if (raw == nullptr) {
    return 1;
  }
  const auto& item = *static_cast<const zr::DrawItemStruct*>(raw);
  const auto dc = static_cast<zr::DcHandle>(item.dc);
  zr::Rect rect{item.left, item.top, item.right, item.bottom};
  const bool pressed = (item.item_state & zr::ODS_SELECTED) != 0;
  const bool cues = (item.item_state & zr::ODS_NOACCEL) == 0;
  if (item.control_id == kScanButton) {
    // The flag outlives this paint: PaintFace draws with it, and PreTranslateKey and MenuChar take
    // the letter S only while it is set.
    scan_cues_ = cues;
    DrawFace(dc, rect, ScanColour(pressed), UiText(module(), kScanCaption), scan_cues_);
  } else if (item.control_id == kPreviewButton) {
    // A disabled Preview button keeps its earlier cue flag, so painting it does not change what
    // the flag says.
    if (PreviewEnabled()) {
      preview_cues_ = cues;
    }
    DrawFace(dc, rect, PreviewColour(pressed), UiText(module(), kPreviewCaption), preview_cues_);
  } else {
    PaintBitmapInto(static_cast<WindowHandle>(item.item_window), module(), kLogoBitmap, dc);
  }
  // The focus frame sits 3 pixels inside the face: an item from (0, 0) to (100, 30) gets a frame
  // from (3, 3) to (97, 27). DrawFocusRect inverts pixels, so it must come after the face is
  // filled afresh.
  rect.left += kFocusInset;
  rect.top += kFocusInset;
  rect.right -= kFocusInset;
  rect.bottom -= kFocusInset;
  if ((item.item_state & zr::ODS_FOCUS) != 0) {
    zr::DrawFocusRect(dc, rect);
  }
  return 1;
}

// Compares the cursor with the buttons in screen coordinates, which both GetCursorPos and
// GetWindowRect give. The hovered flags limit painting to the moment the cursor enters or leaves,
// so repeated calls over the same button draw nothing.
void DlgMain::TrackHover() {
  zr::Point cursor;
  zr::GetCursorPos(&cursor);
  zr::Rect scan_rect;
  zr::GetWindowRect(zr::GetDlgItem(window(), kScanButton), &scan_rect);
  if (PointIn(scan_rect, cursor)) {
    if (!scan_hovered_) {
      scan_hovered_ = true;
      PaintFace(kScanButton, kScanHover);
    }
  } else if (scan_hovered_) {
    scan_hovered_ = false;
    PaintFace(kScanButton, kScanNormal);
  }
  // Scan is already dealt with at this point; a disabled Preview button gets no hover colour.
  if (!PreviewEnabled()) {
    return;
  }
  zr::Rect preview_rect;
  zr::GetWindowRect(zr::GetDlgItem(window(), kPreviewButton), &preview_rect);
  if (PointIn(preview_rect, cursor)) {
    if (!preview_hovered_) {
      preview_hovered_ = true;
      PaintFace(kPreviewButton, kPreviewHover);
    }
    if (scan_hovered_) {
      scan_hovered_ = false;
      PaintFace(kScanButton, kScanNormal);
    }
  } else if (preview_hovered_) {
    preview_hovered_ = false;
    PaintFace(kPreviewButton, kPreviewNormal);
  }
}

// The flags are set before the painting because PaintFace reads them to decide on the underline.
void DlgMain::ShowAccelerators() {
  scan_cues_ = preview_cues_ = true;
  PaintFace(kScanButton, ScanColour(false));
  PaintFace(kPreviewButton, PreviewColour(false));
}

// The low word of wparam holds the typed character. Preview needs its cue shown and the button
// enabled, Scan only its cue; the result is 0 whether or not a letter matched.
int64_t DlgMain::MenuChar(WParam wparam) {
  const char16_t letter = static_cast<char16_t>(wparam & 0xFFFF);
  if ((letter == u'P' || letter == u'p') && preview_cues_ && PreviewEnabled()) {
    RequestPreview();
  } else if ((letter == u'S' || letter == u's') && scan_cues_) {
    ClearFrame();
    RequestScan();
  }
  return 0;
}

// Runs before the dialog manager moves the focus, so GetFocus still names the stop being left and
// the frame goes to the tab after it. With kStopBasic focused, the old frame is erased and tab
// 1010 gets the new one; from kStopAdvanced the frame is only erased.
void DlgMain::DrawTabFocus() {
  const int focus = zr::GetDlgCtrlID(zr::GetFocus());
  uint32_t target = 0;
  bool erase = false;
  switch (focus) {
    case static_cast<int>(kScanButton):
      target = 1016;
      break;
    case static_cast<int>(kStopBasic):
      erase = true;
      target = 1010;
      break;
    case static_cast<int>(kStopImaging):
      erase = true;
      target = 1013;
      break;
    case static_cast<int>(kStopAdvanced):
      erase = true;
      break;
    default:
      return;
  }
  // Drawing the same focus rectangle a second time inverts the pixels back and so erases it. That
  // needs the exact rectangle of the first drawing, kept in tab_focus_rect_, and a control that
  // still exists.
  if (erase && tab_focus_control_ != 0 && zr::IsWindow(tab_focus_control_)) {
    const zr::DcHandle dc = zr::GetDC(tab_focus_control_);
    zr::DrawFocusRect(dc, tab_focus_rect_);
    zr::ReleaseDC(tab_focus_control_, dc);
  }
  tab_focus_control_ = 0;
  if (target == 0 || nav_tabs_ == nullptr) {
    return;
  }
  const WindowHandle control = zr::GetDlgItem(nav_tabs_->window(), target);
  if (control == 0) {
    return;
  }
  zr::Rect rect;
  zr::GetWindowRect(control, &rect);
  // The DC of the control starts at its own corner, so only the size of the screen rectangle is
  // kept: one from (200, 50) to (260, 80) becomes (0, 0, 60, 30).
  tab_focus_rect_ = {0, 0, rect.width(), rect.height()};
  tab_focus_control_ = control;
  const zr::DcHandle dc = zr::GetDC(control);
  zr::DrawFocusRect(dc, tab_focus_rect_);
  zr::ReleaseDC(control, dc);
}

// Does for Enter what a click does: a WM_COMMAND with just the control id carries notification
// code 0, a button click. The stops select their own tab; any other focus returns false and leaves
// Enter to the dialog.
bool DlgMain::ActivateFocused() {
  switch (zr::GetDlgCtrlID(zr::GetFocus())) {
    case static_cast<int>(kScanButton):
      zr::SendMessage(window(), zr::WM_COMMAND, kScanButton, 0);
      return true;
    case static_cast<int>(kPreviewButton):
      zr::SendMessage(window(), zr::WM_COMMAND, kPreviewButton, 0);
      return true;
    case static_cast<int>(kStopBasic):
      SelectTab(1016);
      return true;
    case static_cast<int>(kStopImaging):
      SelectTab(1010);
      return true;
    case static_cast<int>(kStopAdvanced):
      SelectTab(1013);
      return true;
    default:
      return false;
  }
}

// Sees each message of the window's loop before IsDialogMessage. True means the key is used up and
// goes no further; false lets it take its usual way, which Tab needs so that the focus still
// moves.
bool DlgMain::PreTranslateKey(const zr::Message& message) {
  if (message.message == zr::WM_SYSKEYDOWN && message.wparam == zr::VK_MENU) {
    ShowAccelerators();
    return false;
  }
  // Keys pressed while another window of this thread is active are left to that window.
  if (message.message != zr::WM_KEYDOWN || zr::GetActiveWindow() != window()) {
    return false;
  }
  switch (message.wparam) {
    case zr::VK_TAB:
      DrawTabFocus();
      return false;
    case zr::VK_RETURN:
      // A handled Enter must not also press the focused button through the dialog's keys.
      return ActivateFocused();
    case kKeyP:
      if (preview_cues_ && PreviewEnabled()) {
        zr::SendMessage(window(), zr::WM_COMMAND, kPreviewButton, 0);
        return true;
      }
      return false;
    case kKeyS:
      if (scan_cues_) {
        zr::SendMessage(window(), zr::WM_COMMAND, kScanButton, 0);
        return true;
      }
      return false;
    default:
      return false;
  }
}

}  // namespace oramektwain
