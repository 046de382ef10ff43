// The preview window's drawing: an A4 page at 200 dpi (1654 x 2339 pixels) in a 560 x 700 view,
// drawn 1,000 times while the move tool scrolls, at 100 % and at 400 %, after a first drawing that
// decodes the page file. In the same run a plain cairo paint of the same (decoded) pixels, scaled
// the same way into a surface of the view's size, is the baseline. Prints the median time per
// drawing of each and their ratio.
//
//   preview_draw [--drawings N] [--rounds N]
#include <cairo.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/gdi/gdi.h"
#include "platform/image/image.h"
#include "scanui/ui/preview_drawing.h"
#include "testing/machine_root/fresh_machine_root.h"

namespace {

constexpr char kUsage[] = "usage: preview_draw [--drawings N] [--rounds N]\n";
constexpr char16_t kImagePath[] = u"C:\\Users\\Public\\Documents\\page.bmp";
constexpr int kWidth = 1654;
constexpr int kHeight = 2339;
constexpr zr::Rect kView{0, 0, 560, 700};

zr::Image Page() {
  zr::Image image;
  image.width = kWidth;
  image.height = kHeight;
  image.bgra.resize(static_cast<size_t>(kWidth) * kHeight * 4);
  for (int y = 0; y < kHeight; ++y) {
    for (int x = 0; x < kWidth; ++x) {
      uint8_t* p = image.pixel(x, y);
      // The casts keep the low eight bits, so each channel wraps on its own: at x = 40, y = 10 the
      // first byte is 290 - 256 = 34, the second 40 ^ 10 = 34 and the third 30.
      p[0] = static_cast<uint8_t>(x * 7 + y);
      p[1] = static_cast<uint8_t>((x ^ y) & 0xFF);
      p[2] = static_cast<uint8_t>(y * 3);
      p[3] = 0xFF;
    }
  }
  return image;
}

// The move tool's path: back and forth across the page.
zr::Point Step(int i) { return (i / 50) % 2 == 0 ? zr::Point{-9, -13} : zr::Point{9, 13}; }

// Takes a copy, so the caller's order survives the sort. Needs at least one value. With 5 values
// it returns the third smallest; with 4 also the third, the upper of the two middle ones, without
// averaging.
double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

// The mean time of one drawing within a round; Median is later applied to these means, not to
// single drawings. `draw` gets the index of the drawing, and a false result ends the whole
// program, so no failed drawing enters a figure. `drawings` must not be 0.
template <typename Draw>
double MicrosecondsPerDrawing(int drawings, Draw&& draw) {
  const auto start = std::chrono::steady_clock::now();
  for (int i = 0; i < drawings; ++i) {
    if (!draw(i)) {
      std::fprintf(stderr, "preview_draw: a drawing failed\n");
      std::exit(1);
    }
  }
  return std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count() / drawings;
}

// The preview's redraws; the first drawing, which decodes the page file, is timed apart into
// `first_us` (the baseline starts from decoded pixels too).
double Ours(int percent, int drawings, zr::DcHandle target, double* first_us) {
  // Image, view and canvas are built anew on each call, so nothing decoded in one round is left in
  // them for the next round's first drawing.
  oramektwain::PreviewImage image;
  image.SetPath(kImagePath);
  oramektwain::PreviewView view;
  view.Reset(kView, false);
  view.SetZoomPercent(percent);
  oramektwain::PreviewCanvas canvas;
  *first_us = MicrosecondsPerDrawing(1, [&](int) { return canvas.Draw(target, 0, 0, &view, &image); });
  return MicrosecondsPerDrawing(drawings, [&](int i) {
    // Indexes 0 to 49 add up to (-450, -650) and 50 to 99 undo it. Cairo() feeds the same steps to
    // its own view.
    const zr::Point step = Step(i);
    view.MoveBy(step.x, step.y);
    return canvas.Draw(target, 0, 0, &view, &image);
  });
}

// The platform's copy of a view-sized picture into the target, which every drawing ends with.
double Copy(int drawings, zr::DcHandle target) {
  const zr::DcHandle source = zr::CreateCompatibleDC(0);
  const zr::GdiObject picture = zr::CreateCompatibleBitmap(source, kView.width(), kView.height());
  const zr::GdiObject old = zr::SelectObject(source, picture);
  const double result = MicrosecondsPerDrawing(drawings, [&](int) {
    return zr::BitBlt(target, 0, 0, kView.width(), kView.height(), source, 0, 0, zr::kSrcCopy);
  });
  // The bitmap is taken out of the device context before it is deleted; GDI does not allow
  // deleting one that is still selected.
  zr::SelectObject(source, old);
  zr::DeleteObject(picture);
  zr::DeleteDC(source);
  return result;
}

// The baseline. It uses PreviewView only for zoom and scroll arithmetic and does all its painting
// with cairo itself.
double Cairo(int percent, int drawings, const zr::Image& page) {
  // The surface borrows the page's pixels without copying them, so `page` must outlive it. The
  // cast only satisfies cairo's signature: the surface is read as a source and never drawn to.
  // RGB24 ignores the fourth byte.
  cairo_surface_t* source = cairo_image_surface_create_for_data(
      const_cast<uint8_t*>(page.bgra.data()), CAIRO_FORMAT_RGB24, page.width, page.height, static_cast<int>(page.stride()));
  cairo_surface_t* target = cairo_image_surface_create(CAIRO_FORMAT_RGB24, kView.width(), kView.height());
  oramektwain::PreviewView view;
  view.Reset(kView, false);
  // No canvas sees this view, so it has to be told the page's size here.
  view.SetImageSize(page.width, page.height);
  view.SetZoomPercent(percent);
  const double result = MicrosecondsPerDrawing(drawings, [&](int i) {
    const zr::Point step = Step(i);
    view.MoveBy(step.x, step.y);
    cairo_t* cr = cairo_create(target);
    // The grey goes over the whole target first; painted after the page it would hide it.
    cairo_set_source_rgb(cr, 0.25, 0.25, 0.25);
    cairo_paint(cr);
    cairo_scale(cr, view.zoom(), view.zoom());
    // The scale is already set, so these offsets count in page pixels: at a zoom of 4, a scroll of
    // 10 shifts the page by 40 target pixels, and the 560 wide view shows 140 page pixels.
    cairo_set_source_surface(cr, source, -view.scroll_x(), -view.scroll_y());
    // The filter belongs to the pattern made by the line above. Set before it, the filter would go
    // to the grey source and be lost.
    cairo_pattern_set_filter(cairo_get_source(cr), CAIRO_FILTER_FAST);
    cairo_paint(cr);
    cairo_destroy(cr);
    cairo_surface_flush(target);
    return cairo_surface_status(target) == CAIRO_STATUS_SUCCESS;
  });
  cairo_surface_destroy(target);
  cairo_surface_destroy(source);
  return result;
}

// Accepts a whole decimal number from 1 to 1,000,000 and leaves `*out` alone otherwise. "" and
// "12x" fail, and a number too large for long comes back as LONG_MAX, which the range refuses. The
// lower bound keeps the division by `drawings` and Median's indexing valid.
bool Number(const char* text, int* out) {
  char* end = nullptr;
  const long value = std::strtol(text, &end, 10);
  if (end == text || *end != '\0' || value < 1 || value > 1000000) return false;
  *out = static_cast<int>(value);
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  int drawings = 1000;
  int rounds = 5;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--help") == 0) {
      std::printf("%s", kUsage);
      return 0;
    }
    int* target = std::strcmp(argv[i], "--drawings") == 0 ? &drawings : std::strcmp(argv[i], "--rounds") == 0 ? &rounds : nullptr;
    if (target == nullptr || i + 1 >= argc || !Number(argv[i + 1], target)) {
      std::fprintf(stderr, "preview_draw: bad argument '%s'\n%s", argv[i], kUsage);
      return 2;
    }
    ++i;
  }

  // Maps the Windows path to a real file for the page; it has to live until the last round, since
  // each round opens that path again.
  zr::testing::FreshMachineRoot root;
  const zr::Image page = Page();
  if (!zr::WriteBmpFile(root.Map(kImagePath).string(), page, 24)) {
    std::fprintf(stderr, "preview_draw: cannot write the page\n");
    return 1;
  }
  const zr::DcHandle screen = zr::CreateCompatibleDC(0);
  const zr::GdiObject picture = zr::CreateCompatibleBitmap(screen, kView.width(), kView.height());
  const zr::GdiObject old = zr::SelectObject(screen, picture);

  std::printf("%d drawings of a %d x %d page into a %d x %d view, median of %d rounds\n", drawings, kWidth, kHeight,
              kView.width(), kView.height(), rounds);
  std::printf("%-6s %12s %12s %12s %8s %14s %10s\n", "zoom", "preview us", "of it copy", "cairo us", "ratio",
              "without copy", "first ms");
  for (int percent : {100, 400}) {
    std::vector<double> ours, copy, cairo, first;
    // Each round runs all three measurements in turn, so a slow spell of the machine tends to
    // touch all of them instead of just one.
    for (int r = 0; r < rounds; ++r) {
      // The slot is added first so that Ours can write the first drawing's time straight into it.
      first.push_back(0);
      ours.push_back(Ours(percent, drawings, screen, &first.back()));
      copy.push_back(Copy(drawings, screen));
      cairo.push_back(Cairo(percent, drawings, page));
    }
    const double o = Median(ours), c = Median(copy), b = Median(cairo);
    // With 300 us for the preview, 100 for the copy and 100 for cairo, the ratio is 3.00 and 2.00
    // without the copy. The first drawing is turned from microseconds into milliseconds.
    std::printf("%4d %% %12.1f %12.1f %12.1f %8.2f %14.2f %10.1f\n", percent, o, c, b, o / b, (o - c) / b,
                Median(first) / 1000);
  }
  std::printf("time per drawing; ratio: preview / cairo (aim: within 2); 'of it copy': the platform's copy of the\n"
              "view-sized picture into the window, which the plain cairo paint does not do; 'first ms': the first\n"
              "drawing, which decodes the page file, apart from the others\n");
  zr::SelectObject(screen, old);
  zr::DeleteObject(picture);
  zr::DeleteDC(screen);
  return 0;
}
