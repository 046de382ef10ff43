/*
 * Saves windows as a PNG with a tab-separated .layout file beside it that tells where each window
 * and visible control lies and what text it holds. SavePicture and SavePictureAround choose the
 * screen rectangle, and SavePictureOf does the rest: it writes the layout, then paints the windows
 * in list order over white, each caption bar before its window's captured pixels. Coordinates in
 * both files count from that rectangle's top left corner, so a layout rectangle addresses the same
 * pixels in the PNG. The tests parse the layout by field count and order, so writer and reader
 * must change together.
 */
#include "testing/pictures/window_pictures.h"

#include <cairo.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>

#include "platform/controls/control_messages.h"
#include "platform/dialog/dialog_manager.h"
#include "platform/gdi/gdi.h"
#include "platform/gdi/painted_picture.h"
#include "platform/gdi/window_surface.h"
#include "platform/text/text.h"
#include "platform/window/display.h"
#include "platform/window/system_parameters.h"
#include "platform/window/top_window.h"
#include "platform/window/window_constants.h"
#include "platform/window/window_manager.h"

namespace zr::testing::pictures {
namespace {

constexpr uint32_t kColorKey = 0x1;  // LWA_COLORKEY
constexpr uint32_t kAlpha = 0x2;     // LWA_ALPHA

// Keeps a text within one field of one row. Going byte by byte is sound in UTF-8, where the bytes
// of a multi-byte character are all 0x80 or above. The backslash is escaped too, so that the
// reader can tell a real tab from a typed backslash and t.
std::string Escaped(const std::u16string& text) {
  std::string out;
  for (char c : Utf16ToUtf8(text)) {
    if (c == '\\')
      out += "\\\\";
    else if (c == '\t')
      out += "\\t";
    else if (c == '\n')
      out += "\\n";
    else if (c == '\r')
      out += "\\r";
    else
      out += c;
  }
  return out;
}

// 64 bits need at most 16 digits and the terminator, which the buffer holds.
std::string Hex(uint64_t value) {
  char buffer[24];
  std::snprintf(buffer, sizeof buffer, "%llx", static_cast<unsigned long long>(value));
  return buffer;
}

// The template of the dialog a window belongs to (its own, or its nearest dialog parent's).
uint32_t TemplateOf(WindowHandle window) {
  // The nearest dialog wins, so a control on a page reports the page's template and not that of
  // the frame around it. The result is 0 when no window on the way up has one.
  for (WindowHandle w = window; w != 0; w = GetParent(w)) {
    if (const uint32_t id = DialogTemplateId(w); id != 0)
      return id;
  }
  return 0;
}

bool HoldsImage(WindowHandle control, uint32_t style) {
  if (GetClassName(control) != u"Static")
    return false;
  const uint32_t type = style & SS_TYPEMASK;
  const uint32_t kind = type == SS_ICON ? IMAGE_ICON : IMAGE_BITMAP;
  // The kind is tested before the message is sent, so other statics are not asked; IMAGE_BITMAP
  // above is merely their placeholder.
  return (type == SS_ICON || type == SS_BITMAP) && SendMessage(control, STM_GETIMAGE, kind, 0) != 0;
}

// From screen to picture coordinates: with the origin at (100, 50), a corner at (120, 80) becomes
// (20, 30). What lies left of or above the origin turns negative.
Rect Shifted(Rect r, const Rect& origin) {
  return {r.left - origin.left, r.top - origin.top, r.right - origin.left, r.bottom - origin.top};
}

void WriteRect(std::ofstream& out, const Rect& r) {
  out << r.left << '\t' << r.top << '\t' << r.right << '\t' << r.bottom;
}

// The height of the caption bar a top-level window with a title bar shows above its rectangle (the
// window layer draws no frame: its rectangle is its client area), 0 for any other window.
int CaptionHeight(WindowHandle window) {
  // WS_CAPTION consists of two bits, one of them WS_BORDER, so the whole mask is compared; a
  // window with just a border has no title bar.
  const uint64_t style = static_cast<uint64_t>(GetWindowLongPtr(window, GWL_STYLE));
  if ((style & WS_CHILD) || (style & WS_CAPTION) != WS_CAPTION)
    return 0;
  return GetSystemMetrics(SM_CYCAPTION);
}

// A window's rectangle on the screen with its caption bar.
Rect WithCaption(WindowHandle window) {
  Rect rect;
  if (!GetWindowRect(window, &rect))
    return rect;
  // Just the top edge moves: a window at 100 with a bar of 20 starts at 80.
  rect.top -= CaptionHeight(window);
  return rect;
}

// Paints the caption bar of a window whose rectangle starts at (x, y): the title in the caption
// font, from the right for a window laid out or read right to left.
void PaintCaption(cairo_t* cr, WindowHandle window, int x, int y) {
  const int height = CaptionHeight(window);
  Rect rect;
  if (height <= 0 || !GetWindowRect(window, &rect) || rect.width() <= 0)
    return;
  const int width = rect.width();
  BitmapInfoHeader header;
  header.width = width;
  // A negative height asks for rows from the top down, the order in which cairo stores them, so
  // the copy below needs no flipping. At 32 bits a row is exactly width * 4 bytes.
  header.height = -height;
  header.bit_count = 32;
  void* bits = nullptr;
  const DcHandle dc = CreateCompatibleDC(0);
  const GdiObject bitmap = dc ? CreateDIBSection(dc, header, &bits) : 0;
  if (bitmap == 0 || bits == nullptr) {
    if (dc)
      DeleteDC(dc);
    return;
  }
  // The previous objects are remembered because a bitmap or font has to be selected out of the
  // device context before it is deleted.
  const GdiObject previous_bitmap = SelectObject(dc, bitmap);
  const Rect bar{0, 0, width, height};
  const GdiObject fill = CreateSolidBrush(GetSysColor(kColorActiveCaption));
  FillRect(dc, bar, fill);
  DeleteObject(fill);
  NonClientMetrics metrics;
  const GdiObject font = SystemParametersInfoW(SPI_GETNONCLIENTMETRICS, sizeof metrics, &metrics, 0)
                             ? CreateFontIndirectW(metrics.caption_font)
                             : 0;
  // Without a caption font the stock font is used, which is not ours to delete; hence the check
  // before DeleteObject below.
  const GdiObject previous_font = SelectObject(dc, font ? font : GetStockObject(kDefaultGuiFont));
  SetTextColor(dc, GetSysColor(kColorCaptionText));
  SetBkMode(dc, kTransparent);
  const uint64_t ex_style = static_cast<uint64_t>(GetWindowLongPtr(window, GWL_EXSTYLE));
  const bool right_to_left = (ex_style & (WS_EX_LAYOUTRTL | WS_EX_RTLREADING)) != 0;
  std::u16string title = TextOf(window);
  // Insets the title by a third of the bar's height on both sides, 8 pixels for a bar of 24.
  Rect text{height / 3, 0, width - height / 3, height};
  DrawTextW(dc, title.c_str(), static_cast<int>(title.size()), &text,
            kDtSingleLine | kDtVCenter | kDtEndEllipsis | kDtNoPrefix | (right_to_left ? kDtRight : kDtLeft));
  SelectObject(dc, previous_font);
  if (font)
    DeleteObject(font);
  // RGB24 ignores the fourth byte of each pixel, so it does not matter what the text and fill
  // calls left there.
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, width, height);
  // Cairo requires a flush before its pixels are written directly and cairo_surface_mark_dirty
  // afterwards.
  cairo_surface_flush(surface);
  const int stride = cairo_image_surface_get_stride(surface);
  // Copied row by row because cairo chooses its own stride, which may exceed width * 4.
  for (int row = 0; row < height; ++row)
    std::memcpy(cairo_image_surface_get_data(surface) + static_cast<size_t>(row) * stride,
                static_cast<const uint8_t*>(bits) + static_cast<size_t>(row) * width * 4,
                static_cast<size_t>(width) * 4);
  cairo_surface_mark_dirty(surface);
  // The bar belongs above the window's rectangle, so it starts its own height higher than y.
  cairo_set_source_surface(cr, surface, x, y - height);
  cairo_paint(cr);
  cairo_surface_destroy(surface);
  SelectObject(dc, previous_bitmap);
  DeleteObject(bitmap);
  DeleteDC(dc);
}

// Paints one captured window at (x, y) as the layer would show it.
void PaintWindow(cairo_t* cr, WindowHandle window, int x, int y) {
  int width = 0, height = 0;
  std::vector<uint8_t> bgra;
  if (!CaptureWindowPicture(window, &width, &height, &bgra) || width <= 0 || height <= 0)
    return;
  uint32_t key = 0, flags = 0;
  uint8_t alpha = 255;
  // For a window that is not layered the defaults stand: no flags, and an opacity of 255.
  const bool layered = (GetWindowLongPtr(window, GWL_EXSTYLE) & WS_EX_LAYERED) != 0 &&
                       GetLayeredWindowAttributes(window, &key, &alpha, &flags);
  for (size_t i = 0; i + 3 < bgra.size(); i += 4) {
    // Puts red in the low byte, as the colour key has it, while the capture stores blue first: the
    // bytes FF 00 80 become 0xFF0080.
    const uint32_t rgb = bgra[i + 2] | (bgra[i + 1] << 8) | (bgra[i] << 16);
    const bool keyed = layered && (flags & kColorKey) && rgb == (key & 0xFFFFFF);
    if (keyed) {
      // ARGB32 holds premultiplied colours, so a transparent pixel must have zero in its colour
      // bytes as well.
      bgra[i] = bgra[i + 1] = bgra[i + 2] = bgra[i + 3] = 0;
    } else {
      bgra[i + 3] = 255;
    }
  }
  // The surface draws straight from bgra's memory instead of a copy, so the vector must not be
  // resized or freed while it is in use.
  cairo_surface_t* surface =
      cairo_image_surface_create_for_data(bgra.data(), CAIRO_FORMAT_ARGB32, width, height, width * 4);
  cairo_set_source_surface(cr, surface, x, y);
  // The opacity applies to the whole window on top of the colour key: 128 paints at about half
  // strength.
  if (layered && (flags & kAlpha))
    cairo_paint_with_alpha(cr, alpha / 255.0);
  else
    cairo_paint(cr);
  cairo_surface_destroy(surface);
}

}  // namespace

std::u16string TextOf(WindowHandle window) {
  std::u16string text(4096, u'\0');
  // The returned length leaves out the terminator, so the buffer takes 4095 characters. A result
  // of zero or less, or one that does not fit the buffer, gives an empty text.
  const LResult length = SendMessage(window, WM_GETTEXT, text.size(), reinterpret_cast<LParam>(text.data()));
  text.resize(length > 0 && static_cast<size_t>(length) < text.size() ? static_cast<size_t>(length) : 0);
  return text;
}

std::vector<WindowHandle> OwnVisibleWindows() {
  std::vector<WindowHandle> windows;
  const uint32_t own = static_cast<uint32_t>(getpid());
  EnumWindows([&](WindowHandle window) {
    uint32_t process = 0;
    GetWindowThreadProcessId(window, &process);
    // The enumeration also meets windows of other processes, which are left out here.
    if (process == own && IsWindowVisible(window))
      windows.push_back(window);
    return true;
  });
  return windows;
}

namespace {

// Saves the windows as a picture of the screen's `origin` rectangle.
bool SavePictureOf(const std::vector<WindowHandle>& windows, const Rect& origin,
                   const std::filesystem::path& png) {
  if (windows.empty() || origin.width() <= 0 || origin.height() <= 0) {
    std::fprintf(stderr, "no window to picture for %s\n", png.c_str());
    return false;
  }
  std::error_code ec;
  // The error is not examined here: without the folder the files cannot be opened, which the check
  // at the end reports.
  std::filesystem::create_directories(png.parent_path(), ec);
  std::filesystem::path layout_path = png;
  layout_path.replace_extension(".layout");
  std::ofstream layout(layout_path, std::ios::binary | std::ios::trunc);
  layout << "picture\t" << origin.width() << '\t' << origin.height() << '\n';
  for (WindowHandle window : windows) {
    Rect rect;
    GetWindowRect(window, &rect);
    layout << "window\t" << TemplateOf(window) << '\t';
    WriteRect(layout, Shifted(rect, origin));
    layout << '\t' << Hex(static_cast<uint64_t>(GetWindowLongPtr(window, GWL_EXSTYLE))) << '\n';
    // EnumChildWindows goes down through all descendants, so the controls of nested pages are
    // listed as well. Returning true for a hidden one skips it and carries on.
    EnumChildWindows(window, [&](WindowHandle control) {
      if (!IsWindowVisible(control))
        return true;
      Rect r;
      GetWindowRect(control, &r);
      const uint32_t style = static_cast<uint32_t>(GetWindowLongPtr(control, GWL_STYLE));
      // Looks up the template from the parent, so that a page, itself a dialog, is recorded under
      // the dialog that holds it.
      layout << "control\t" << TemplateOf(GetParent(control)) << '\t' << GetDlgCtrlID(control) << '\t'
             << Utf16ToUtf8(GetClassName(control)) << '\t';
      WriteRect(layout, Shifted(r, origin));
      layout << '\t' << Hex(style) << '\t' << (HoldsImage(control, style) ? 1 : 0) << '\t'
             << Escaped(TextOf(control)) << '\n';
      return true;
    });
  }
  // Closing flushes the buffered rows, so that a late write error is already in the stream's state
  // when it is tested below.
  layout.close();
  const bool written = WritePaintedPicture(png, origin.width(), origin.height(), true, [&](cairo_t* cr) {
    cairo_set_source_rgb(cr, 1, 1, 1);
    cairo_paint(cr);
    // Later windows cover earlier ones, so a balloon has to follow its sheet in the list.
    for (WindowHandle window : windows) {
      Rect rect;
      if (GetWindowRect(window, &rect)) {
        PaintCaption(cr, window, rect.left - origin.left, rect.top - origin.top);
        PaintWindow(cr, window, rect.left - origin.left, rect.top - origin.top);
      }
    }
  });
  if (!written || !layout)
    std::fprintf(stderr, "cannot write %s\n", png.c_str());
  return written && static_cast<bool>(layout);
}

}  // namespace

bool SavePicture(const std::vector<WindowHandle>& windows, const std::filesystem::path& png) {
  Rect origin;
  // The first window sets the frame, and whatever the others have outside it is cut off. An empty
  // list is turned away by SavePictureOf.
  if (!windows.empty())
    origin = WithCaption(windows.front());
  return SavePictureOf(windows, origin, png);
}

bool SavePictureAround(const std::vector<WindowHandle>& windows, const std::filesystem::path& png) {
  Rect around;
  bool first = true;
  for (WindowHandle window : windows) {
    const Rect r = WithCaption(window);
    // A window without a usable rectangle would otherwise stretch the picture towards its empty
    // one.
    if (r.width() <= 0)
      continue;
    // The first rectangle is taken as it is, since a union with the initial empty one could pull
    // in the screen's corner. A sheet at 100..500 and a balloon at 450..620 give 100..620.
    around = first ? r
                   : Rect{std::min(around.left, r.left), std::min(around.top, r.top),
                          std::max(around.right, r.right), std::max(around.bottom, r.bottom)};
    first = false;
  }
  return SavePictureOf(windows, around, png);
}

}  // namespace zr::testing::pictures
