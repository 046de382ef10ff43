/*
 * Subclasses an existing button window and paints it as a colour gradient or from three bitmaps.
 * Attach swaps in WndProc and stores the object's address as a window property; WndProc finds the
 * object through it and hands the message to Handle. Handle updates the state flags, asks for
 * repainting and passes what it does not answer itself to the previous procedure. OnPaint draws
 * off screen from those flags, and leaves painting to the previous procedure when the style or its
 * bitmaps do not allow it.
 */
#include "installer/wizard/custom_button.h"

#include <string>

#include "installer/common/debug_log.h"
#include "platform/controls/control_messages.h"
#include <cstdio>

#include "platform/debug/debug_output.h"
#include "platform/gdi/gdi.h"
#include "platform/window/window_paint.h"

namespace zr::wizard {
namespace {

using installer::DebugLogA;

struct MessageName {
  uint32_t message;
  const char* name;
};

constexpr MessageName kMessageNames[] = {
    {WM_DESTROY, "WM_DESTROY"},
    {WM_SETFOCUS, "WM_SETFOCUS"},
    {WM_KILLFOCUS, "WM_KILLFOCUS"},
    {WM_ENABLE, "WM_ENABLE"},
    {WM_SETTEXT, "WM_SETTEXT"},
    {WM_GETTEXT, "WM_GETTEXT"},
    {WM_GETTEXTLENGTH, "WM_GETTEXTLENGTH"},
    {WM_PAINT, "WM_PAINT"},
    {WM_ERASEBKGND, "WM_ERASEBKGND"},
    {WM_STYLECHANGING, "WM_STYLECHANGING"},
    {WM_STYLECHANGED, "WM_STYLECHANGED"},
    {WM_GETDLGCODE, "WM_GETDLGCODE"},
    {WM_KEYDOWN, "WM_KEYDOWN"},
    {WM_KEYUP, "WM_KEYUP"},
    {WM_CHAR, "WM_CHAR"},
    {WM_UPDATEUISTATE, "WM_UPDATEUISTATE"},
    {WM_MOUSEMOVE, "WM_MOUSEMOVE"},
    {WM_LBUTTONDOWN, "WM_LBUTTONDOWN"},
    {WM_CAPTURECHANGED, "WM_CAPTURECHANGED"},
    {BM_GETSTATE, "BM_GETSTATE"},
    {BM_SETSTATE, "BM_SETSTATE"},
    {BM_SETSTYLE, "BM_SETSTYLE"},
    {BM_CLICK, "BM_CLICK"},
    {0x0281, "WM_IME_SETCONTEXT"},
    {0x0282, "WM_IME_NOTIFY"},
};

// Messages without an entry in the table are logged by number instead of by name.
void LogMessage(uint32_t message) {
  for (const MessageName& entry : kMessageNames) {
    if (entry.message == message) {
      DebugLogA("CCustomButton - %s\n", entry.name);
      return;
    }
  }
  DebugLogA("CCustomButton - uMsg:[%d]\n", static_cast<int>(message));
}

// The property holds a plain pointer, so the object must stay at the same address while it is
// attached. A window without the property gives null.
CCustomButton* ObjectOf(WindowHandle window) {
  return reinterpret_cast<CCustomButton*>(static_cast<uintptr_t>(GetProp(window, kCustomButtonProperty)));
}

// Linear step from one channel value to another. The signed difference lets a channel fall as well
// as rise: from 200 to 100 over 4 rows, row 1 gives 200 - 25 = 175. Row 0 gives `from` exactly,
// while the last row stops just short of `to`. The height must not be 0.
uint8_t Mix(uint8_t from, uint8_t to, int row, int height) {
  return static_cast<uint8_t>(from + (static_cast<int>(to) - static_cast<int>(from)) * row / height);
}

// Copies a bitmap (or the part of it that fits) into `dc` at x.
void CopyBitmap(DcHandle dc, GdiObject bitmap, int x, int width) {
  Size size;
  if (!GetBitmapSize(bitmap, &size))
    return;
  const DcHandle memory = CreateCompatibleDC(dc);
  const GdiObject old = SelectObject(memory, bitmap);
  // A width of 0 stands for the bitmap's own width. Otherwise the leftmost `width` columns are
  // copied, always at full bitmap height.
  BitBlt(dc, x, 0, width > 0 ? width : size.cx, size.cy, memory, 0, 0, kSrcCopy);
  SelectObject(memory, old);
  DeleteDC(memory);
}

}  // namespace

// Detaching here keeps the window from holding a pointer to a destroyed object.
CCustomButton::~CCustomButton() { Detach(); }

// An object serves one window at a time, so an earlier one is released first, even if the new
// handle then turns out to be invalid.
bool CCustomButton::Attach(WindowHandle button) {
  if (attached_)
    Detach();
  if (!IsWindow(button))
    return false;
  window_ = button;
  previous_ = SetWindowProcedure(button, &CCustomButton::WndProc);
  // Set before the property is stored, because Detach does nothing on an unattached object and
  // could not put the old procedure back if SetProp fails.
  attached_ = true;
  if (!SetProp(button, kCustomButtonProperty, reinterpret_cast<uintptr_t>(this))) {
    Detach();
    return false;
  }
  return attached_;
}

bool CCustomButton::Detach() {
  if (!attached_)
    return false;
  // The window may already be gone; then only the members are reset.
  if (IsWindow(window_)) {
    SetWindowProcedure(window_, previous_);
    RemoveProp(window_, kCustomButtonProperty);
  }
  previous_ = nullptr;
  attached_ = false;
  window_ = 0;
  return true;
}

// Only the handles are stored: they are not deleted on replacement and must stay valid as long as
// the button can paint. No repaint is requested either.
void CCustomButton::SetBitmaps(GdiObject left, GdiObject middle, GdiObject right) {
  left_ = left;
  middle_ = middle;
  right_ = right;
}

void CCustomButton::SetDisabledBitmaps(GdiObject left, GdiObject middle, GdiObject right) {
  disabled_left_ = left;
  disabled_middle_ = middle;
  disabled_right_ = right;
}

void CCustomButton::SetColors(ColorRef top, ColorRef bottom, ColorRef frame) {
  top_color_ = top;
  bottom_color_ = bottom;
  frame_color_ = frame;
}

void CCustomButton::SetTextColors(ColorRef text, ColorRef disabled_text) {
  text_color_ = text;
  disabled_text_color_ = disabled_text;
}

LResult CCustomButton::WndProc(WindowHandle window, uint32_t message, WParam wparam, LParam lparam) {
  // Exceptions end here rather than unwinding into the window system that made the call; the
  // message is then answered with 0.
  try {
    LogMessage(message);
    CCustomButton* button = ObjectOf(window);
    // This covers messages that arrive while Attach has installed the procedure but not yet set
    // the property. The previous procedure is known only to the object, so the default one
    // answers.
    if (button == nullptr || !button->attached_)
      return DefWindowProc(window, message, wparam, lparam);
    return button->Handle(message, wparam, lparam);
  } catch (...) {
    return 0;
  }
}

LResult CCustomButton::Previous(uint32_t message, WParam wparam, LParam lparam) {
  if (!previous_)
    return DefWindowProc(window_, message, wparam, lparam);
  return CallWindowProcedure(previous_, window_, message, wparam, lparam);
}

// UpdateWindow has WM_PAINT handled before it returns, so callers must change their state flags
// first. The background is not erased, as the painting covers it.
void CCustomButton::RedrawNow() {
  InvalidateRect(window_, nullptr, false);
  UpdateWindow(window_);
}

LResult CCustomButton::Handle(uint32_t message, WParam wparam, LParam lparam) {
  switch (message) {
    case WM_DESTROY: {
      // The previous procedure still has to see the window go.
      const WindowProcedure previous = previous_;
      const WindowHandle window = window_;
      // Detach clears previous_ and window_, which is why both were copied; the call after it uses
      // the copies only.
      Detach();
      return previous ? CallWindowProcedure(previous, window, message, wparam, lparam)
                      : DefWindowProc(window, message, wparam, lparam);
    }
    case WM_SETFOCUS: {
      focus_ = true;
      // Repaint the part of the parent the button covers.
      Rect rect;
      const WindowHandle parent = GetParent(window_);
      if (GetWindowRect(window_, &rect) && parent != 0) {
        // The rectangle is converted from screen to parent coordinates as two points, top left and
        // bottom right. This relies on Rect laying out its four fields in that order, like two
        // Points.
        MapWindowPoints(0, parent, reinterpret_cast<Point*>(&rect), 2);
        InvalidateRect(parent, &rect, false);
      }
      InvalidateRect(window_, nullptr, false);
      return 1;
    }
    case WM_KILLFOCUS:
      focus_ = false;
      RedrawNow();
      return 0;
    case WM_ENABLE:
      // WM_ENABLE carries 0 in wparam when the window is being disabled.
      disabled_ = wparam == 0;
      RedrawNow();
      return 0;
    case WM_PAINT:
      if (OnPaint())
        return 0;
      return Previous(message, wparam, lparam);
    case WM_ERASEBKGND:
      // Answering 1 reports the background as erased, which avoids a flash before OnPaint copies
      // the finished picture.
      return 1;
    case WM_GETDLGCODE: {
      DebugLogA("CCustomButton - WM_GETDLGCODE [wParam=%d] [lParam=%d]\n", static_cast<int>(wparam),
                static_cast<int>(lparam != 0));
      LResult code = Previous(message, wparam, lparam);
      // lparam is null when the dialog asks in general rather than about a particular message, so
      // each use of `key` checks it.
      const Message* key = reinterpret_cast<const Message*>(lparam);
      // Asked about keyboard input: the button is the one that receives it.
      if (key != nullptr && GetFocus() != window_)
        SetFocus(window_);
      // With Alt held down the extra codes are left out here, so the dialog can still handle its
      // Alt key combinations.
      if ((GetKeyState(VK_MENU) & 0x8000) == 0)
        code |= DLGC_WANTCHARS | DLGC_WANTALLKEYS;
      if (key != nullptr && (key->message == WM_KEYDOWN || key->message == WM_CHAR) && key->wparam == VK_RETURN &&
          !disabled_)
        code |= DLGC_WANTALLKEYS;
      return code;
    }
    case BM_SETSTATE:
      if (wparam != 0) {
        pushed_ = true;
        hover_ = false;
        InvalidateRect(window_, nullptr, false);
      } else {
        pushed_ = false;
        hover_ = true;
      }
      // The button's own click logic rides on its state, so the previous procedure always sees it;
      // a button drawn as disabled answers 1.
      {
        const LResult result = Previous(message, wparam, lparam);
        return disabled_ ? 1 : result;
      }
    case BM_SETSTYLE:
      // The low word of lparam is the message's redraw flag.
      if (LowWord(static_cast<uint64_t>(lparam)) != 0)
        InvalidateRect(window_, nullptr, false);
      return Previous(message, wparam, lparam);
    case WM_KEYDOWN:
      if (wparam == VK_RETURN) {
        // Return acts as a click. Posting lets the key message finish first; BM_CLICK then comes
        // back through Handle's default case to the previous procedure.
        PostMessage(window_, BM_CLICK, 0, 0);
        return 0;
      }
      return Previous(message, wparam, lparam);
    case WM_CHAR:
      // The WM_CHAR that follows a Return key press is swallowed, since the key press has already
      // been turned into a click.
      if (wparam == VK_RETURN)
        return 0;
      return Previous(message, wparam, lparam);
    case WM_UPDATEUISTATE: {
      const uint32_t state = static_cast<uint32_t>(SendMessage(window_, WM_QUERYUISTATE, 0, 0));
      // True only with both flags set; hiding just the focus or just the accelerator cues does not
      // count.
      cues_hidden_ = state == (UISF_HIDEFOCUS | UISF_HIDEACCEL);
      char line[64];
      std::snprintf(line, sizeof(line), "nState %04x\n", state);
      DebugOutput(std::string_view(line));
      std::snprintf(line, sizeof(line), "LOWORD wParam %04x, %04x\n", LowWord(wparam), HighWord(wparam));
      DebugOutput(std::string_view(line));
      InvalidateRect(window_, nullptr, false);
      return Previous(message, wparam, lparam);
    }
    case WM_MOUSEMOVE: {
      // The first move takes the mouse capture, so later moves keep arriving even when the pointer
      // is outside the button. That is how leaving is noticed.
      if (GetCapture() != window_) {
        SetCapture(window_);
        hover_ = true;
        InvalidateRect(window_, nullptr, false);
      } else {
        // The coordinates must be read as signed: one pixel left of the client area is -1, which
        // as an unsigned word would be 65535.
        Point point{SignedLowWord(static_cast<uint64_t>(lparam)), SignedHighWord(static_cast<uint64_t>(lparam))};
        ClientToScreen(window_, &point);
        Rect rect;
        GetWindowRect(window_, &rect);
        // The right and bottom edges lie outside the rectangle. Releasing the capture here lets
        // the next move over the button start over.
        if (point.x < rect.left || point.x >= rect.right || point.y < rect.top || point.y >= rect.bottom) {
          ReleaseCapture();
          hover_ = false;
          InvalidateRect(window_, nullptr, false);
        }
      }
      return 0;
    }
    // Also reached when another window takes the capture, so the hover state does not outlive it.
    case WM_CAPTURECHANGED:
      hover_ = false;
      RedrawNow();
      return 0;
    default:
      return Previous(message, wparam, lparam);
  }
}

// The three-piece style needs all three normal bitmaps, even while the button is disabled, because
// they are the fallback for the disabled set.
bool CCustomButton::CanPaint() const {
  if (style_ == kStyleGradient)
    return true;
  if (style_ == kStyleThreePiece)
    return left_ != 0 && middle_ != 0 && right_ != 0;
  return false;
}

// Returns false only before anything has been painted, so the previous procedure can still handle
// the same WM_PAINT in full.
bool CCustomButton::OnPaint() {
  if (!CanPaint())
    return false;
  if (style_ == kStyleThreePiece) {
    // The button takes the height of its left piece.
    Size left;
    Rect window_rect;
    // Done before BeginPaint, so the client size read below is already the new one. The width and
    // position stay, and once the height matches, later paints skip this step. SWP_NOREDRAW keeps
    // the resize from asking for another paint.
    if (GetBitmapSize(left_, &left) && GetWindowRect(window_, &window_rect) && window_rect.height() != left.cy)
      SetWindowPos(window_, 0, 0, 0, window_rect.width(), left.cy,
                   SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE | SWP_NOREDRAW);
  }
  PaintStruct paint;
  const DcHandle dc = BeginPaint(window_, &paint);
  // Still reported as handled, so the previous procedure does not draw its own button.
  if (dc == 0) {
    EndPaint(window_, &paint);
    return true;
  }
  Rect client;
  GetClientRect(window_, &client);
  const int width = client.width(), height = client.height();
  if (width > 0 && height > 0) {
    // The picture is built in a memory bitmap and copied in one go, so the intermediate steps
    // never show on screen.
    const DcHandle memory = CreateCompatibleDC(dc);
    const GdiObject bitmap = CreateCompatibleBitmap(dc, width, height);
    const GdiObject old = SelectObject(memory, bitmap);
    if (style_ == kStyleGradient)
      PaintGradient(memory, width, height);
    else
      PaintThreePiece(memory, width, height);
    BitBlt(dc, 0, 0, width, height, memory, 0, 0, kSrcCopy);
    // A bitmap cannot be deleted while it is selected, so the old one goes back first.
    SelectObject(memory, old);
    DeleteObject(bitmap);
    DeleteDC(memory);
  }
  EndPaint(window_, &paint);
  return true;
}

void CCustomButton::DrawCaption(DcHandle dc, const Rect& rect, GdiObject font, ColorRef color) {
  const std::u16string caption = InternalGetWindowText(window_);
  SetBkMode(dc, kTransparent);
  SetTextColor(dc, color);
  // Without a font of its own the caption uses the one already in the context, and nothing needs
  // restoring.
  const GdiObject old_font = font != 0 ? SelectObject(dc, font) : 0;
  uint32_t format = kDtCenter | kDtVCenter | kDtSingleLine;
  // Any UI state bit hides the underline of the shortcut letter; the ampersand is still not drawn
  // as text.
  if (GetUiState(window_) != 0)
    format |= kDtHidePrefix;
  Rect box = rect;
  DrawTextW(dc, caption.c_str(), static_cast<int>(caption.size()), &box, format);
  if (old_font != 0)
    SelectObject(dc, old_font);
}

void CCustomButton::PaintGradient(DcHandle dc, int width, int height) {
  for (int row = 0; row < height; ++row) {
    const ColorRef color = Rgb(Mix(RedOf(top_color_), RedOf(bottom_color_), row, height),
                               Mix(GreenOf(top_color_), GreenOf(bottom_color_), row, height),
                               Mix(BlueOf(top_color_), BlueOf(bottom_color_), row, height));
    // One brush per row, deleted at once so that a tall button does not pile up GDI objects.
    const GdiObject brush = CreateSolidBrush(color);
    FillRect(dc, Rect{0, row, width, row + 1}, brush);
    DeleteObject(brush);
  }
  DrawCaption(dc, Rect{0, 0, width, height}, title_font_, disabled_ ? disabled_text_color_ : text_color_);
  // The picture so far becomes the brush that fills the framed button.
  const GdiObject picture = GetCurrentObject(dc, kObjBitmap);
  const GdiObject pattern = CreatePatternBrush(picture);
  // kClrInvalid stands for no frame. The stock pen used then is not ours to delete, hence the same
  // test at the end.
  const GdiObject pen = frame_color_ == kClrInvalid ? GetStockObject(kNullPen) : CreatePen(kPsInsideFrame, 1, frame_color_);
  const GdiObject old_pen = SelectObject(dc, pen);
  const GdiObject old_brush = SelectObject(dc, pattern);
  RoundRect(dc, 0, 0, width, height, 0, 0);
  SelectObject(dc, old_brush);
  SelectObject(dc, old_pen);
  DeleteObject(pattern);
  if (frame_color_ != kClrInvalid)
    DeleteObject(pen);
}

void CCustomButton::PaintThreePiece(DcHandle dc, int width, int height) {
  // The disabled set counts only when complete, so pieces of the two sets are never mixed. The
  // same flag picks the caption colour below.
  const bool use_disabled = disabled_ && disabled_left_ != 0 && disabled_middle_ != 0 && disabled_right_ != 0;
  const GdiObject left = use_disabled ? disabled_left_ : left_;
  const GdiObject middle = use_disabled ? disabled_middle_ : middle_;
  const GdiObject right = use_disabled ? disabled_right_ : right_;
  Size left_size, right_size;
  GetBitmapSize(left, &left_size);
  GetBitmapSize(right, &right_size);
  CopyBitmap(dc, left, 0, 0);
  // The middle piece's first column is repeated across the gap. With width 100, a left piece of 10
  // and a right one of 12, x runs from 10 to 87 and the right piece starts at 88. If the two ends
  // fill the width, nothing is repeated.
  for (int x = left_size.cx; x < width - right_size.cx; ++x)
    CopyBitmap(dc, middle, x, 1);
  CopyBitmap(dc, right, width - right_size.cx, 0);
  // While pushed, top and bottom both move down by one pixel, so the caption shifts without its
  // box changing size.
  Rect text{0, pushed_ ? 1 : 0, width, height + (pushed_ ? 1 : 0)};
  DrawCaption(dc, text, font_, use_disabled ? disabled_text_color_ : text_color_);
  if (focus_)
    DrawFocusRect(dc, Rect{2, 2, width - 2, height - 2});
}

}  // namespace zr::wizard
