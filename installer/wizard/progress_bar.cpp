/*
 * Draws a progress bar or a waiting animation in a child window. Create stores the object in the
 * window's user data, where WndProc finds it again to paint the plain bar. StartAnimation starts a
 * thread that draws frames straight onto the window, in Sweep or Spin, until stop_ is set; Join
 * sets that flag and waits, and runs before a new start, a reset and the end of window or object.
 * Position, range and flags are atomics and the caption is under a mutex, because both threads use
 * them.
 */
#include "installer/wizard/progress_bar.h"

#include <algorithm>
#include <cmath>

#include "platform/base/win_error.h"
#include "platform/clock/clock.h"
#include "platform/gdi/gdi.h"
#include "platform/text/safe_format.h"
#include "platform/window/window_paint.h"

namespace zr::wizard {
namespace {

constexpr uint32_t kWsExWindowEdge = 0x100;
constexpr uint32_t kIdiApplication = 32512;
constexpr uint32_t kIdcArrow = 32512;
constexpr uint32_t kSweepFrameMs = 20;
constexpr uint32_t kSpinFrameMs = 70;
constexpr int kSweepBand = 50;
constexpr size_t kMaxCaption = 259;
constexpr int kSegments = 12;

QV_PROCESSBAR* ObjectOf(WindowHandle window) {
  return reinterpret_cast<QV_PROCESSBAR*>(static_cast<uintptr_t>(GetWindowLongPtr(window, GWLP_USERDATA)));
}

// GradientFill takes 16-bit channels with the 8-bit value in the high byte, so grey 0x99 becomes
// 0x9900.
TriVertex Vertex(int x, int y, uint8_t grey) {
  TriVertex vertex;
  vertex.x = x;
  vertex.y = y;
  vertex.red = vertex.green = vertex.blue = static_cast<uint16_t>(grey << 8);
  return vertex;
}

// The radial point at `degrees` (counter-clockwise from the positive x axis) on a circle.
Point OnCircle(int centre, int radius, double degrees) {
  const double radians = degrees * 3.14159265358979323846 / 180.0;
  // Screen y grows downwards, so the sine is subtracted: 90 degrees on radius 100 is the point 100
  // pixels above the centre.
  return Point{centre + static_cast<int32_t>(std::lround(radius * std::cos(radians))),
               centre - static_cast<int32_t>(std::lround(radius * std::sin(radians)))};
}

}  // namespace

QV_PROCESSBAR::QV_PROCESSBAR() = default;

QV_PROCESSBAR::~QV_PROCESSBAR() {
  // The thread uses the members, and destroying a std::thread that is still joinable would end the
  // process.
  Join();
  // The window may outlive the object (its parent goes later): it must not find the object then.
  if (window_ != 0 && ObjectOf(window_) == this)
    SetWindowLongPtr(window_, GWLP_USERDATA, 0);
}

void QV_PROCESSBAR::Reset() {
  Join();
  window_ = 0;
  fill_brush_ = 0;
  background_brush_ = 0;
  text_color_ = 0;
  minimum_ = 0;
  maximum_ = 100;
  position_ = 0;
  hide_percentage_ = false;
  {
    std::lock_guard lock(caption_mutex_);
    caption_.clear();
    caption_font_ = 0;
  }
  stop_ = true;
  mode_ = kModeBar;
}

int QV_PROCESSBAR::Create(WindowHandle parent, int x, int y, int width, int height, GdiObject fill_brush,
                          GdiObject background_brush, ColorRef text_color) {
  WindowClassInfo info;
  info.name = kProgressBarClass;
  info.style = CS_HREDRAW | CS_VREDRAW;
  info.procedure = &QV_PROCESSBAR::WndProc;
  info.icon = kIdiApplication;
  info.cursor = kIdcArrow;
  info.background = background_brush;
  // A second bar finds the class registered already, which counts as success.
  if (RegisterClass(info) == 0 && GetLastError() != 1410)  // ERROR_CLASS_ALREADY_EXISTS
    return 0;
  fill_brush_ = fill_brush;
  background_brush_ = background_brush;
  text_color_ = text_color;
  CreateWindowArgs args;
  args.ex_style = kWsExWindowEdge;
  args.class_name = kProgressBarClass;
  args.style = WS_CHILD;
  args.x = x;
  args.y = y;
  args.width = width;
  args.height = height;
  args.parent = parent;
  window_ = CreateWindowEx(args);
  if (window_ == 0)
    return 0;
  // Messages sent while the window is being made find no object yet. This has to come before the
  // first paint below, which would otherwise draw nothing.
  SetWindowLongPtr(window_, GWLP_USERDATA, static_cast<int64_t>(reinterpret_cast<uintptr_t>(this)));
  ShowWindow(window_, SW_SHOWNORMAL);
  UpdateWindow(window_);
  return 0;
}

void QV_PROCESSBAR::SetRange(int minimum, int maximum) {
  minimum_ = minimum;
  maximum_ = maximum;
}

void QV_PROCESSBAR::SetPos(int position) {
  position_ = position;
  if (window_ != 0) {
    InvalidateRect(window_, nullptr, true);
    UpdateWindow(window_);
  }
}

// Nothing is invalidated here, so the caption appears at the next paint or sweep frame. The font
// is only borrowed and must stay valid while it is set.
void QV_PROCESSBAR::SetText(const std::u16string& caption, GdiObject font) {
  std::lock_guard lock(caption_mutex_);
  caption_ = caption.substr(0, kMaxCaption);
  caption_font_ = font;
}

int QV_PROCESSBAR::Percent(int position) const {
  const int64_t minimum = minimum_.load(), maximum = maximum_.load();
  if (maximum == minimum)
    return 0;
  // The 64-bit product cannot overflow, and the clamp below catches positions outside the range.
  // With a range of 50 to 150, position 75 gives 25 * 100 / 100 = 25.
  const int64_t percent = (static_cast<int64_t>(position) - minimum) * 100 / (maximum - minimum);
  return static_cast<int>(std::clamp<int64_t>(percent, 0, 100));
}

int QV_PROCESSBAR::FillWidth(int percent, int client_width) const {
  if (client_width <= 1)
    return 0;
  // The last pixel column is left to the frame. For a client 201 wide, 50 percent gives 100, 0
  // percent is lifted to 1 and 100 percent gives 200.
  return std::clamp(percent * (client_width - 1) / 100, 1, client_width - 1);
}

void QV_PROCESSBAR::StartAnimation(int mode) {
  // Assigning to a std::thread that is still joinable would end the process. Join also leaves
  // stop_ true, so the flag is cleared only after it, just before the new thread starts.
  Join();
  mode_ = mode;
  if (mode == kModeSpinner && window_ != 0) {
    // The ring turns in a square: the smaller side of the client area.
    Rect client;
    GetClientRect(window_, &client);
    const int side = std::min(client.width(), client.height());
    SetWindowPos(window_, 0, 0, 0, side, side, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
  }
  stop_ = false;
  thread_ = std::thread([this] { Run(); });
}

void QV_PROCESSBAR::RequestStop() { stop_ = true; }

void QV_PROCESSBAR::WaitAnimationEnd() { Join(); }

// May be called again or with no thread running. A thread cannot join itself, so a call from the
// animation thread only raises the flag.
void QV_PROCESSBAR::Join() {
  stop_ = true;
  if (thread_.joinable() && thread_.get_id() != std::this_thread::get_id())
    thread_.join();
}

void QV_PROCESSBAR::Hide() {
  if (window_ == 0)
    return;
  ShowWindow(window_, SW_HIDE);
  UpdateWindow(window_);
}

LResult QV_PROCESSBAR::WndProc(WindowHandle window, uint32_t message, WParam wparam, LParam lparam) {
  try {
    QV_PROCESSBAR* bar = ObjectOf(window);
    switch (message) {
      case WM_CREATE:
        return 0;
      case WM_PAINT: {
        PaintStruct paint;
        const DcHandle dc = BeginPaint(window, &paint);
        // In spinner mode the thread draws the whole picture, so nothing is painted here;
        // BeginPaint and EndPaint still run to validate the window.
        if (bar != nullptr && dc != 0 && bar->mode_ == kModeBar) {
          Rect client;
          GetClientRect(window, &client);
          bar->PaintBar(dc, client);
        }
        EndPaint(window, &paint);
        DefWindowProc(window, message, wparam, lparam);
        return 0;
      }
      case WM_DESTROY:
        if (bar != nullptr) {
          // The thread draws on this handle, so it must be finished before the window is gone.
          bar->Join();
          bar->window_ = 0;
        }
        return DefWindowProc(window, message, wparam, lparam);
      default:
        return DefWindowProc(window, message, wparam, lparam);
    }
  } catch (...) {
    return 0;
  }
}

void QV_PROCESSBAR::DrawFrame(DcHandle dc, const Rect& client) {
  const GdiObject pen = CreatePen(kPsSolid, 1, 0);
  const GdiObject old_pen = SelectObject(dc, pen);
  const GdiObject old_brush = SelectObject(dc, background_brush_ ? background_brush_ : GetStockObject(kWhiteBrush));
  // Fills the interior with the selected brush as well as drawing the border, which wipes out the
  // previous content.
  Rectangle(dc, client.left, client.top, client.right, client.bottom);
  SelectObject(dc, old_brush);
  SelectObject(dc, old_pen);
  DeleteObject(pen);
}

void QV_PROCESSBAR::DrawLabel(DcHandle dc, const Rect& client, int percent, bool percentage_allowed) {
  std::u16string text;
  GdiObject font = 0;
  {
    // The sweep thread can be here while SetText runs, so both values are copied under the lock
    // and drawn without it.
    std::lock_guard lock(caption_mutex_);
    text = caption_;
    font = caption_font_;
  }
  if (text.empty()) {
    // Sweep does not allow the percentage, because its position only moves the band and measures
    // no work.
    if (!percentage_allowed || hide_percentage_)
      return;
    text = FormatBundleText(u"%d %%", {percent});
    font = 0;
  }
  SetBkMode(dc, kTransparent);
  SetTextColor(dc, text_color_);
  const GdiObject old_font = font != 0 ? SelectObject(dc, font) : 0;
  Rect box = client;
  DrawTextW(dc, text.c_str(), static_cast<int>(text.size()), &box, kDtCenter | kDtVCenter | kDtSingleLine);
  if (old_font != 0)
    SelectObject(dc, old_font);
}

void QV_PROCESSBAR::PaintBar(DcHandle dc, const Rect& client) {
  DrawFrame(dc, client);
  const int percent = Percent(position_.load());
  // The fill covers at least one pixel column, so an empty bar still shows where it starts.
  const int width = FillWidth(percent, client.width());
  if (width > 0)
    FillRect(dc, Rect{1, 1, std::max(width, 2), client.height() - 1}, fill_brush_);
  DrawLabel(dc, client, percent, true);
}

void QV_PROCESSBAR::Run() {
  if (mode_ == kModeSpinner)
    Spin();
  else
    Sweep();
}

void QV_PROCESSBAR::Sweep() {
  while (!stop_.load()) {
    const WindowHandle window = window_;
    Rect client;
    if (window == 0 || !GetClientRect(window, &client))
      break;
    const int width = client.width(), height = client.height();
    const int percent = Percent(position_.load());
    const DcHandle target = GetDC(window);
    if (target != 0 && width > 0 && height > 0) {
      const DcHandle memory = CreateCompatibleDC(target);
      // Made from the window's DC: a new memory DC holds a monochrome bitmap, and one compatible
      // with that would lose the colours.
      const GdiObject bitmap = CreateCompatibleBitmap(target, width, height);
      const GdiObject old = SelectObject(memory, bitmap);
      DrawFrame(memory, client);
      const int edge = FillWidth(percent, width);
      // Two rectangles meet at the edge, white to grey before it and grey back to white after it.
      // With the edge at 100 the band runs from 50 to 150; what lies outside the bitmap is
      // clipped.
      const TriVertex vertices[] = {Vertex(edge - kSweepBand, 1, 0xFF), Vertex(edge, height - 1, 0x99),
                                    Vertex(edge, 1, 0x99), Vertex(edge + kSweepBand, height - 1, 0xFF)};
      const GradientRect rects[] = {{0, 1}, {2, 3}};
      GradientFill(memory, vertices, 4, rects, 2, kGradientFillRectH);
      DrawLabel(memory, client, percent, false);
      BitBlt(target, 0, 0, width, height, memory, 0, 0, kSrcCopy);
      SelectObject(memory, old);
      DeleteObject(bitmap);
      DeleteDC(memory);
    }
    if (target != 0)
      ReleaseDC(window, target);
    // One step per frame: over the range 0 to 100 a pass takes 101 frames of 20 ms, about two
    // seconds, and then restarts at the minimum.
    position_ = percent >= 100 ? minimum_.load() : position_.load() + 1;
    Sleep(kSweepFrameMs);
  }
  // With the default range this leaves a full bar, which the window's thread paints once it
  // handles the invalidation.
  position_ = 100;
  if (window_ != 0)
    InvalidateRect(window_, nullptr, true);
}

void QV_PROCESSBAR::DrawSpinnerFrame(DcHandle dc, int side, int head) {
  // Drawn at four times the size; the shrinking StretchBlt in Spin then smooths the edges.
  const int big = side * 4;
  FillRect(dc, Rect{0, 0, big, big}, GetStockObject(kWhiteBrush));
  const GdiObject old_pen = SelectObject(dc, GetStockObject(kNullPen));
  const int centre = big / 2;
  for (int k = kSegments - 1; k >= 0; --k) {
    uint8_t green = 150;
    if (k == head)
      green = 250;
    else if (k == head + 1)
      green = 230;
    else if (k == head + 2)
      green = 210;
    else if (k == head + 3)
      green = 180;
    // Each segment fills 25 of its 30 degrees, leaving a gap of 5. Segment 11 starts at 240
    // degrees and segment 10 at 210, so a falling index runs clockwise.
    const double start = 240.0 - 30.0 * (kSegments - 1 - k);
    const Point from = OnCircle(centre, big, start);
    const Point to = OnCircle(centre, big, start + 25.0);
    const GdiObject brush = CreateSolidBrush(Rgb(0, green, 0));
    const GdiObject old_brush = SelectObject(dc, brush);
    Pie(dc, 0, 0, big, big, from.x, from.y, to.x, to.y);
    SelectObject(dc, old_brush);
    DeleteObject(brush);
  }
  const GdiObject old_brush = SelectObject(dc, GetStockObject(kWhiteBrush));
  // The white disc turns the pie into a ring: 20 pixels at fourfold size make a band 5 pixels wide
  // on screen.
  Ellipse(dc, 20, 20, big - 20, big - 20);
  SelectObject(dc, old_brush);
  SelectObject(dc, old_pen);
}

void QV_PROCESSBAR::Spin() {
  int head = kSegments - 1;
  while (!stop_.load()) {
    Sleep(kSpinFrameMs);
    if (stop_.load())
      break;
    // Counting down moves the brightest segment clockwise, with the dimmer ones at higher indexes
    // trailing behind it.
    head = head == 0 ? kSegments - 1 : head - 1;
    const WindowHandle window = window_;
    Rect client;
    if (window == 0 || !GetClientRect(window, &client))
      break;
    const int side = client.height();
    const DcHandle target = GetDC(window);
    if (target != 0 && side > 0) {
      const DcHandle memory = CreateCompatibleDC(target);
      const GdiObject bitmap = CreateCompatibleBitmap(target, side * 4, side * 4);
      const GdiObject old = SelectObject(memory, bitmap);
      DrawSpinnerFrame(memory, side, head);
      SetStretchBltMode(target, kHalftone);
      StretchBlt(target, 0, 0, client.width(), client.height(), memory, 0, 0, side * 4, side * 4, kSrcCopy);
      SelectObject(memory, old);
      DeleteObject(bitmap);
      DeleteDC(memory);
    }
    if (target != 0)
      ReleaseDC(window, target);
  }
  position_ = 100;
}

}  // namespace zr::wizard
