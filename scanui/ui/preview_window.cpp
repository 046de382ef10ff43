/*
 * Runs the preview dialog on its own thread and turns its messages into changes of the view and
 * the image file. Show starts ThreadProc, which makes the dialog and pumps its messages; Handle
 * passes them to the command, scroll and mouse methods, which change the view, redraw it and
 * update the scroll bars. The preview ends through End or Scan, or when the message loop stops by
 * itself. The atomic window_ and quit_ are what other threads look at, and whoever exchanges
 * window_ for 0 destroys the window, so it is destroyed once.
 */
#include "scanui/ui/preview_window.h"


#include "platform/controls/control_messages.h"
#include "platform/dialog/dialog_manager.h"
#include "platform/gdi/gdi.h"
#include "platform/sysinfo/locale_table.h"
#include "platform/window/menu.h"
#include "platform/window/window_manager.h"
#include "platform/window/window_paint.h"
#include "scanui/ui/control_ids.h"
#include "scanui/ui/setting_labels.h"
#include "scanui/ui/ui_controls.h"

namespace oramektwain {
namespace {

constexpr uint32_t kView = 1073;
constexpr uint32_t kHorizontalBar = 1072;
constexpr uint32_t kVerticalBar = 1071;
constexpr uint32_t kSelectTool = 1059;
constexpr uint32_t kMoveTool = 1018;
constexpr uint32_t kZoomTool = 1070;
constexpr uint32_t kRotateTool = 1021;
constexpr uint32_t kZoomList = 1065;
constexpr uint32_t kResetButton = 1063;
constexpr uint32_t kScanButton = 1062;
constexpr uint32_t kCloseButton = 1061;
constexpr int32_t kResetMessage = 105;
// In image pixels: at 100 % one line moves the picture by 2 screen pixels.
constexpr int32_t kScrollLine = 10;

struct MenuItem {
  uint32_t command;
  uint32_t string_id;
};
constexpr MenuItem kZoomMenu[] = {{kZoomIn, 112}, {kZoomOut, 118}};
constexpr MenuItem kRotateMenu[] = {{kRotate90, 119}, {kRotate270, 120}, {kRotate180, 121}};

// Shows a pop-up menu under a tool button; the chosen command, 0 for none.
template <size_t N>
uint32_t ChooseFromMenu(zr::ResourceModule module, zr::WindowHandle window, uint32_t button, const MenuItem (&items)[N]) {
  const zr::MenuHandle menu = zr::CreatePopupMenu();
  if (menu == 0) {
    return 0;
  }
  for (const MenuItem& item : items) {
    const std::u16string text = LoadUiString(module, item.string_id);
    zr::AppendMenuW(menu, zr::MF_STRING, item.command, text.c_str());
  }
  // The button's rectangle is in screen coordinates, which TrackPopupMenu expects.
  zr::Rect rect;
  zr::GetWindowRect(zr::GetDlgItem(window, button), &rect);
  // The flags make the call return the chosen command instead of sending it to the window, so the
  // caller has to run it.
  const int64_t chosen = zr::TrackPopupMenu(menu, zr::TPM_RETURNCMD | zr::TPM_NONOTIFY, rect.left, rect.bottom, 0,
                                            window, nullptr);
  // The menu belongs to no window, so nothing else would free it.
  zr::DestroyMenu(menu);
  return static_cast<uint32_t>(chosen);
}

constexpr ControlLabel kTexts[] = {{1150, 340}, {kResetButton, 148}, {kScanButton, 142}, {kCloseButton, 147}};
constexpr ControlLabel kTooltips[] = {
    {kSelectTool, 299}, {kMoveTool, 300}, {kZoomTool, 301}, {kRotateTool, 302}, {kResetButton, 304}};

// The words are read as signed because a captured pointer can be left of or above the client area:
// -5 would otherwise read as 65531.
zr::Point PointOf(zr::LParam lparam) {
  return {zr::SignedLowWord(static_cast<uint64_t>(lparam)), zr::SignedHighWord(static_cast<uint64_t>(lparam))};
}

}  // namespace

// The context's settings pointer is kept and written by Scan on the preview thread, so the record
// must outlive the preview.
DlgPreview::DlgPreview(PreviewContext context) : context_(std::move(context)) {}

// The thread uses this object's members, so it has to end before they are destroyed.
DlgPreview::~DlgPreview() { Close(); }

bool DlgPreview::Show(std::u16string_view image_path) {
  // Keeps two callers of Show from closing and starting the thread at the same time.
  std::lock_guard lock(show_mutex_);
  Close();
  // Cleared after Close, since ending the old window sets it.
  quit_ = false;
  // The thread gets its own copy of the path, as the caller's view may not last as long as the
  // thread.
  thread_.Start([this, path = std::u16string(image_path)]() mutable { ThreadProc(std::move(path)); });
  return window_.load() != 0;
}

void DlgPreview::ThreadProc(std::u16string path) {
  if (context_.log) {
    context_.log(u"preview thread start");
  }
  // Set before the dialog is made, because its initialisation already rewrites and draws the
  // image.
  image_.SetPath(path);
  // WM_INITDIALOG arrives during this call, so window_ is set and the view is ready before it
  // returns.
  const zr::WindowHandle window = zr::CreateDialogParam(
      context_.module, kPreviewTemplate, context_.main,
      [this](zr::WindowHandle w, uint32_t m, zr::WParam wp, zr::LParam lp) { return Handle(w, m, wp, lp); }, 0);
  // Reported whether or not the window was made, and after window_ has its value, which Show
  // returns as its result.
  thread_.Started();
  if (window == 0) {
    image_.Delete();
    return;
  }
  zr::ShowWindow(window, zr::SW_SHOW);
  zr::Message message;
  // quit_ is tested before GetMessage, so a handler that ended the preview does not leave the loop
  // waiting for another message. GetMessage gives 0 on WM_QUIT and -1 on an error; both end the
  // loop.
  while (!quit_ && zr::GetMessage(&message, 0, 0, 0) > 0) {
    // Read again for each message, since the one before may have closed the window.
    const zr::WindowHandle current = window_.load();
    if (current == 0 || !zr::IsDialogMessage(current, message)) {
      zr::TranslateMessage(message);
      zr::DispatchMessage(message);
    }
  }
  // Still set only when the loop ended without End or Scan; otherwise they have destroyed the
  // window and deleted the file.
  const zr::WindowHandle left = window_.exchange(0);
  if (left != 0) {
    zr::DestroyWindow(left);
    image_.Delete();
  }
  icons_.Release();
  cursors_.Release();
}

void DlgPreview::Wait() { thread_.Wait(); }

void DlgPreview::Close() {
  // The preview's own thread would wait for itself forever, so here it only ends the window.
  if (thread_.on_this_thread()) {
    End();
    return;
  }
  const zr::WindowHandle window = window_.load();
  if (window != 0) {
    // Posted rather than destroyed here: Windows lets a window be destroyed only by the thread
    // that made it.
    zr::PostMessage(window, zr::WM_COMMAND, kCloseButton, 0);
  }
  // Waits even without a window, as the thread may still be deleting the file after window_ became
  // 0.
  Wait();
}

// Runs when the dialog is made and again from Reset, so each step must bear being repeated.
void DlgPreview::OnInitDialog() {
  const zr::WindowHandle window = window_.load();
  if (context_.main != 0) {
    zr::SendMessage(context_.main, msg::kEnable, 0, 0);
    zr::SendMessage(context_.main, msg::kActivePopup, window, 0);
  }
  zr::SetWindowText(window, LoadUiString(context_.module, 146));
  LoadTexts(context_.module, window, kTexts);
  for (const ControlLabel& tip : kTooltips) {
    AddToolTip(context_.module, window, tip.control_id, LoadUiString(context_.module, tip.string_id));
  }
  // Emptied first, or a reset would add the zoom steps a second time.
  zr::SendDlgItemMessage(window, kZoomList, zr::CB_RESETCONTENT, 0, 0);
  for (const ZoomStep& step : kZoomSteps) {
    const std::u16string text = LoadUiString(context_.module, step.string_id);
    const int64_t index =
        zr::SendDlgItemMessage(window, kZoomList, zr::CB_ADDSTRING, 0, reinterpret_cast<zr::LParam>(text.c_str()));
    // The percentage travels with the item, so reading a choice does not depend on the item's
    // position in the list.
    zr::SendDlgItemMessage(window, kZoomList, zr::CB_SETITEMDATA, static_cast<uint64_t>(index), step.percent);
  }
  // Windows reports the reading layout as text, "1" meaning right to left.
  right_to_left_ = zr::GetUserReadingLayoutText() == u"1";
  cursors_.Load(context_.module, right_to_left_);
  icons_.Load(context_.module, window);
  SetUpView();
}

void DlgPreview::SetUpView() {
  const zr::WindowHandle window = window_.load();
  zr::Rect rect;
  zr::GetWindowRect(zr::GetDlgItem(window, kView), &rect);
  zr::Point corners[2] = {{rect.left, rect.top}, {rect.right, rect.bottom}};
  // From screen to the dialog's client coordinates, the ones mouse messages use, so pointer
  // positions can be compared with the view directly.
  zr::MapWindowPoints(0, window, corners, 2);
  // This sets the angle back to 0, so an image turned earlier must be turned back before.
  view_.Reset({corners[0].x, corners[0].y, corners[1].x, corners[1].y}, right_to_left_);
  tool_ = Tool::kNone;
  zoom_in_ = true;
  button_down_ = false;
  // The result is not needed: on failure the file stays as it was and the preview goes on.
  image_.SaveAsBmp();
  view_.SetZoomPercent(kDefaultZoomPercent);
  DrawView();
  SelectZoomItem();
  SetScrollBars();
}

void DlgPreview::SelectZoomItem() {
  int32_t percent = view_.zoom_percent();
  SelectComboItemByData(window_.load(), kZoomList, &percent);
}

void DlgPreview::DrawView() {
  const zr::WindowHandle control = zr::GetDlgItem(window_.load(), kView);
  const zr::DcHandle dc = zr::GetDC(control);
  if (dc == 0) {
    return;
  }
  // The image is drawn before the border and the rubber band, which would otherwise be painted
  // over. DrawFocusRect inverts pixels, so a second call on an old picture would erase the band.
  canvas_.Draw(dc, 0, 0, &view_, &image_);
  const zr::Rect& v = view_.view();
  zr::FrameRect(dc, zr::Rect{0, 0, v.width(), v.height()}, zr::GetStockObject(zr::kBlackBrush));
  if (!view_.frame().empty()) {
    const zr::Rect f = view_.FrameOnScreen();
    // The frame is in dialog coordinates, while this device context starts at the control's
    // corner.
    zr::DrawFocusRect(dc, zr::Rect{f.left - v.left, f.top - v.top, f.right - v.left, f.bottom - v.top});
  }
  zr::ReleaseDC(control, dc);
}

// A page is what the scroll bar's own length shows at the zoom, in image pixels.
double DlgPreview::Page(bool horizontal) const {
  const zr::WindowHandle control = zr::GetDlgItem(window_.load(), horizontal ? kHorizontalBar : kVerticalBar);
  zr::Rect client;
  zr::GetClientRect(control, &client);
  // A bar 300 pixels long at zoom 0.2 gives a page of 1500 image pixels.
  return (horizontal ? client.width() : client.height()) / view_.zoom();
}

void DlgPreview::SetScrollBars() {
  const zr::WindowHandle window = window_.load();
  const struct {
    uint32_t id;
    int32_t extent;
    double position;
  } bars[] = {{kHorizontalBar, view_.image_width(), view_.scroll_x()},
              {kVerticalBar, view_.image_height(), view_.scroll_y()}};
  for (const auto& bar : bars) {
    const zr::WindowHandle control = zr::GetDlgItem(window, bar.id);
    zr::ScrollInfo info;
    info.mask = zr::SIF_RANGE | zr::SIF_PAGE | zr::SIF_POS;
    info.min = 0;
    // Range, page and position are in image pixels, so a dragged thumb's position can go to the
    // scroll unchanged.
    info.max = bar.extent;
    info.page = static_cast<uint32_t>(Page(bar.id == kHorizontalBar));
    info.pos = static_cast<int32_t>(bar.position);
    zr::SendMessage(control, zr::SBM_SETSCROLLINFO, 1, reinterpret_cast<zr::LParam>(&info));
  }
}

void DlgPreview::Rotate(int degrees) {
  // The view turns first, because it needs the image's size from before the turn.
  view_.Rotate(degrees);
  image_.Rotate(degrees);  // an unreadable file stays as it is
  DrawView();
  SetScrollBars();
}

void DlgPreview::Reset() {
  const zr::WindowHandle window = window_.load();
  // Without a message box callback the question counts as refused and nothing is reset.
  if (!context_.message_box || context_.message_box(window, kResetMessage) != zr::IDYES) {
    return;
  }
  if (view_.ReverseTurn() != 0) {
    // An image at 90 degrees is turned by 270 more. This must precede OnInitDialog, which forgets
    // the angle.
    image_.Rotate(view_.ReverseTurn());
  }
  OnInitDialog();
}

void DlgPreview::Scan() {
  if (context_.settings != nullptr) {
    // Stored before the message goes out: SendMessage returns after the receiver has handled it,
    // so the receiver can already read the frame and rotation.
    view_.StoreInto(context_.settings);
  }
  if (context_.main != 0) {
    zr::SendMessage(context_.main, msg::kScanSelection, 0, 0);
  } else {
    zr::SendMessage(context_.host, msg::kScanRequest, 0, 0);
  }
  // Taking the handle out first keeps ThreadProc from destroying the window again after the loop.
  const zr::WindowHandle window = window_.exchange(0);
  quit_ = true;
  if (window != 0) {
    zr::DestroyWindow(window);
  }
  image_.Delete();
}

void DlgPreview::End() {
  quit_ = true;
  if (context_.main != 0) {
    // Counterpart of the 0 sent in OnInitDialog. It comes before the window is destroyed, since a
    // window that is still disabled cannot take over the activation.
    zr::SendMessage(context_.main, msg::kEnable, 0, 1);
  }
  const zr::WindowHandle window = window_.exchange(0);
  if (window != 0) {
    zr::DestroyWindow(window);
  }
  image_.Delete();
}

void DlgPreview::OnCommand(uint32_t id, uint32_t notification) {
  switch (id) {
    case kSelectTool:
      // Choosing the selection tool always starts without a frame, even when it was already on.
      view_.ClearFrame();
      tool_ = Tool::kSelect;
      DrawView();
      break;
    case kMoveTool:
      tool_ = Tool::kMove;
      break;
    case kZoomTool: {
      // With no tool on, pointer moves are ignored while the menu is open.
      tool_ = Tool::kNone;
      const uint32_t chosen = ChooseFromMenu(context_.module, window_.load(), kZoomTool, kZoomMenu);
      if (chosen != 0) {
        // The menu's choice runs through this same switch, as the menu sends no command itself.
        OnCommand(chosen, 0);
      }
      // The zoom tool is on even after a cancelled menu, with the direction used last.
      tool_ = Tool::kZoom;
      break;
    }
    case kRotateTool: {
      tool_ = Tool::kNone;
      const uint32_t chosen = ChooseFromMenu(context_.module, window_.load(), kRotateTool, kRotateMenu);
      if (chosen != 0) {
        OnCommand(chosen, 0);
      }
      tool_ = Tool::kNone;
      break;
    }
    case kZoomIn:
    case kZoomOut:
      zoom_in_ = id == kZoomIn;
      icons_.SetZoomDirection(window_.load(), zoom_in_);
      tool_ = Tool::kZoom;
      break;
    case kRotate90: Rotate(90); break;
    case kRotate270: Rotate(270); break;
    case kRotate180: Rotate(180); break;
    case kZoomList:
      if (notification == zr::CBN_SELCHANGE) {
        const zr::WindowHandle window = window_.load();
        const int64_t index = zr::SendDlgItemMessage(window, kZoomList, zr::CB_GETCURSEL, 0, 0);
        // Negative when nothing is selected in the list.
        if (index >= 0) {
          view_.SetZoomPercent(static_cast<int>(zr::SendDlgItemMessage(window, kZoomList, zr::CB_GETITEMDATA, index, 0)));
          DrawView();
          SetScrollBars();
        }
      }
      break;
    case kResetButton: Reset(); break;
    case kScanButton: Scan(); break;
    case kCloseButton:
    // IsDialogMessage turns the Escape key into this command.
    case zr::IDCANCEL:
      End();
      break;
    default:
      break;
  }
}

void DlgPreview::OnScroll(bool horizontal, uint32_t code, int32_t track) {
  // A frame being dragged is finished first: its anchor is a screen position, and scrolling would
  // move the image under it.
  OnButtonUp();
  double x = view_.scroll_x();
  double y = view_.scroll_y();
  // Names the axis to change; the other one goes back to ScrollTo as it was.
  double& position = horizontal ? x : y;
  const double page = Page(horizontal);
  switch (code) {
    case zr::SB_LINEUP: position -= kScrollLine; break;
    case zr::SB_LINEDOWN: position += kScrollLine; break;
    case zr::SB_PAGEUP: position -= page; break;
    case zr::SB_PAGEDOWN: position += page; break;
    case zr::SB_THUMBTRACK:
    case zr::SB_THUMBPOSITION: position = track; break;
    case zr::SB_TOP: position = 0; break;
    // Beyond the last position on purpose of the clamp: ScrollTo brings it back to the maximum, as
    // it does for steps past either end.
    case zr::SB_BOTTOM: position = horizontal ? view_.image_width() : view_.image_height(); break;
    default: return;
  }
  view_.ScrollTo(x, y);
  DrawView();
  SetScrollBars();
}

zr::CursorHandle DlgPreview::ToolCursor(zr::Point point) const {
  switch (tool_) {
    case Tool::kMove: return cursors_.move;
    case Tool::kZoom: return zoom_in_ ? cursors_.zoom_in : cursors_.zoom_out;
    case Tool::kSelect:
      return !view_.frame().empty() && view_.NearFrameCorner(point) ? cursors_.resize : cursors_.cross;
    case Tool::kNone: break;
  }
  return cursors_.arrow;
}

void DlgPreview::OnMouseMove(zr::Point point, bool button_down) {
  const zr::WindowHandle window = window_.load();
  if (tool_ == Tool::kNone || zr::GetActiveWindow() != window) {
    return;
  }
  const zr::Rect& v = view_.view();
  const bool inside = point.x >= v.left && point.x < v.right && point.y >= v.top && point.y < v.bottom;
  if (inside) {
    // The capture makes the move that leaves the view arrive here too, so the arrow can be
    // restored and the capture released.
    if (!captured_) {
      zr::SetCapture(window);
      captured_ = true;
    }
    zr::SetCursor(ToolCursor(point));
  } else if (captured_) {
    zr::SetCursor(cursors_.arrow);
    zr::ReleaseCapture();
    captured_ = false;
  }
  // Needs the button held now and a press that began over the image with this tool; a button
  // pressed elsewhere moves nothing.
  if (tool_ == Tool::kMove && button_down && button_down_) {
    view_.MoveBy(point.x - last_pointer_.x, point.y - last_pointer_.y);
    DrawView();
    SetScrollBars();
    // Replaces the tool's cursor set above for as long as the image is being moved.
    zr::SetCursor(cursors_.moving);
  } else if (tool_ == Tool::kSelect && view_.dragging()) {
    view_.Drag(point);
    DrawView();
  }
  // Each move counts from the previous one, so the steps add up to the whole drag.
  last_pointer_ = point;
}

void DlgPreview::OnButtonDown(zr::Point point) {
  // The release can be missed, for example outside the window; the old frame is finished before a
  // new press.
  if (view_.dragging()) {
    OnButtonUp();
  }
  if (!view_.OverImage(point)) {
    return;
  }
  switch (tool_) {
    case Tool::kSelect:
      view_.Press(point);
      DrawView();
      break;
    case Tool::kMove:
      button_down_ = true;
      last_pointer_ = point;
      break;
    case Tool::kZoom:
      // Zooming changes percentage and scroll together, so the list and both bars are updated
      // after it.
      view_.ZoomAt(point, zoom_in_);
      DrawView();
      SelectZoomItem();
      SetScrollBars();
      break;
    case Tool::kNone:
      break;
  }
}

void DlgPreview::OnButtonUp() {
  if (tool_ == Tool::kMove) {
    zr::SetCursor(cursors_.move);
  }
  button_down_ = false;
  if (view_.dragging()) {
    view_.Release();
    DrawView();
  }
}

int64_t DlgPreview::Handle(zr::WindowHandle window, uint32_t message, zr::WParam wparam, zr::LParam lparam) {
  try {
    switch (message) {
      case zr::WM_INITDIALOG:
        // Set before OnInitDialog, which reads the handle from window_.
        window_ = window;
        OnInitDialog();
        return 1;
      case zr::WM_PAINT: {
        zr::PaintStruct paint;
        // Beginning and ending the paint marks the window as up to date; without it Windows would
        // keep sending WM_PAINT. The picture itself is drawn on the view control.
        zr::BeginPaint(window, &paint);
        zr::EndPaint(window, &paint);
        DrawView();
        return 1;
      }
      case zr::WM_CTLCOLORSTATIC:
        zr::SetBkMode(static_cast<zr::DcHandle>(wparam), zr::kTransparent);
        // Static texts are white except control 1150, which keeps its colour; the null brush
        // leaves the background behind them untouched.
        if (static_cast<zr::WindowHandle>(lparam) != zr::GetDlgItem(window, 1150)) {
          zr::SetTextColor(static_cast<zr::DcHandle>(wparam), zr::Rgb(255, 255, 255));
        }
        return static_cast<int64_t>(zr::GetStockObject(zr::kNullBrush));
      case zr::WM_COMMAND:
        // The menu commands do not fit a word: a menu's command carries its whole id.
        if (wparam >= kRotate90 && wparam <= kZoomOut) {
          // The range test relies on the ids running from 110001 to 110005 without other commands
          // between; the low word of 110001 would be 44465.
          OnCommand(static_cast<uint32_t>(wparam), 0);
        } else {
          OnCommand(zr::LowWord(wparam), zr::HighWord(wparam));
        }
        return 1;
      case zr::WM_HSCROLL:
      case zr::WM_VSCROLL:
        OnScroll(message == zr::WM_HSCROLL, zr::LowWord(wparam), zr::SignedHighWord(wparam));
        return 0;
      case zr::WM_MOUSEMOVE:
        // Bit 0x0001 is set while the left button is held.
        OnMouseMove(PointOf(lparam), (wparam & 0x0001) != 0);
        return 0;
      case zr::WM_LBUTTONDOWN:
        OnButtonDown(PointOf(lparam));
        return 0;
      case zr::WM_LBUTTONUP:
        OnButtonUp();
        return 0;
      case zr::WM_CLOSE:
        End();
        return 1;
      default:
        return 0;
    }
  } catch (...) {
    // An exception must not pass through the system's message dispatch, so the message counts as
    // not handled.
    return 0;
  }
}

}  // namespace oramektwain
