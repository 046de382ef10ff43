// Draws the pictures of the scan settings window's resource bundle at build time: bitmaps as
// 24-bit BMP files, icons as PNG files. Usage: draw_pictures <bundle folder>
#include <cairo.h>
#include <fontconfig/fontconfig.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>

#include "platform/gdi/painted_picture.h"

namespace {

using Painter = std::function<void(cairo_t*, int width, int height)>;

// Channels come in as 0 to 255 and are scaled to cairo's 0 to 1. The paint covers the whole
// surface, so Fill belongs before the other drawing steps; called later it would wipe them out.
void Fill(cairo_t* cr, double r, double g, double b) {
  cairo_set_source_rgb(cr, r / 255, g / 255, b / 255);
  cairo_paint(cr);
}

// Only builds the path; the caller fills or strokes it. cairo_arc joins each arc to the previous
// point with a straight line, which gives the four sides. The new sub-path at the start keeps a
// line from being drawn in from an earlier current point.
void RoundedBox(cairo_t* cr, double x, double y, double w, double h, double radius) {
  cairo_new_sub_path(cr);
  cairo_arc(cr, x + w - radius, y + radius, radius, -M_PI / 2, 0);
  cairo_arc(cr, x + w - radius, y + h - radius, radius, 0, M_PI / 2);
  cairo_arc(cr, x + radius, y + h - radius, radius, M_PI / 2, M_PI);
  cairo_arc(cr, x + radius, y + radius, radius, M_PI, 3 * M_PI / 2);
  cairo_close_path(cr);
}

// Here grey runs from 0 to 1, unlike the 0 to 255 channels of Fill.
void Letter(cairo_t* cr, const char* text, double size, double cx, double cy, double grey) {
  cairo_select_font_face(cr, "DejaVu Sans", CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_BOLD);
  cairo_set_font_size(cr, size);
  cairo_text_extents_t extents;
  cairo_text_extents(cr, text, &extents);
  cairo_set_source_rgb(cr, grey, grey, grey);
  // Centres the inked area rather than the text origin, so the bearings have to be taken off too.
  // With cx 30, width 20 and x_bearing 2 the origin is 18, and the ink runs from 20 to 40.
  cairo_move_to(cr, cx - extents.width / 2 - extents.x_bearing, cy - extents.height / 2 - extents.y_bearing);
  cairo_show_text(cr, text);
}

// A sheet of paper, upright or lying, with its top edge marked by a bar.
void Sheet(cairo_t* cr, int w, int h, bool lying, bool mark_short_edge, double r, double g, double b) {
  Fill(cr, 255, 255, 255);
  // On a 48 x 48 picture the upright sheet is 26.88 wide and 38.4 high, placed at x 10.56 and y
  // 4.8. The lying sheet swaps these two sizes.
  const double sw = lying ? w * 0.8 : w * 0.56;
  const double sh = lying ? h * 0.56 : h * 0.8;
  const double x = (w - sw) / 2, y = (h - sh) / 2;
  cairo_rectangle(cr, x, y, sw, sh);
  cairo_set_source_rgb(cr, 0.97, 0.97, 0.97);
  // The path is preserved because the stroke below draws the outline along the same rectangle.
  cairo_fill_preserve(cr);
  cairo_set_source_rgb(cr, r / 255, g / 255, b / 255);
  cairo_set_line_width(cr, 2);
  cairo_stroke(cr);
  // The bar lies along the top when the edge to mark is the horizontal one: the short edge of an
  // upright sheet or the long edge of a lying one. In the other two cases it runs down the left
  // side.
  if (mark_short_edge == !lying) {
    cairo_rectangle(cr, x, y, sw, sh * 0.15);
  } else {
    cairo_rectangle(cr, x, y, sw * 0.15, sh);
  }
  // Fills with the outline colour, which is still the current source.
  cairo_fill(cr);
}

// A failure is printed and returned rather than ending the run, so the caller can go on with the
// next picture.
bool Draw(const std::filesystem::path& file, int width, int height, bool icon, const Painter& paint) {
  const bool ok =
      zr::WritePaintedPicture(file, width, height, icon, [&](cairo_t* cr) { paint(cr, width, height); });
  if (!ok) {
    std::fprintf(stderr, "draw_pictures: cannot write %s\n", file.c_str());
  }
  return ok;
}

// A setting picture: normal (grey outline) or selected (red outline), with a sign in the middle.
Painter SettingPicture(int kind, bool selected) {
  // Captures by value because the returned painter runs after this function's parameters are gone.
  return [kind, selected](cairo_t* cr, int w, int h) {
    const double r = selected ? 223 : 38, g = selected ? 5 : 104, b = selected ? 35 : 128;
    if (kind < 4) {
      // Kinds 0 and 1 are upright and 2 and 3 lying; even kinds mark the short edge. So kind 2 is
      // a lying sheet with its bar on the left.
      Sheet(cr, w, h, kind >= 2, kind % 2 == 0, r, g, b);
      return;
    }
    Fill(cr, 255, 255, 255);
    static const double kColours[3][3] = {{230, 60, 60}, {128, 128, 128}, {0, 0, 0}};
    // Kinds 4, 5 and 6 pick red, grey and black. The subtraction relies on kinds below 4 having
    // returned above.
    const double* colour = kColours[(kind - 4) % 3];
    cairo_arc(cr, w / 2.0, h / 2.0, w * 0.36, 0, 2 * M_PI);
    cairo_set_source_rgb(cr, colour[0] / 255, colour[1] / 255, colour[2] / 255);
    cairo_fill_preserve(cr);
    cairo_set_source_rgb(cr, r / 255, g / 255, b / 255);
    cairo_set_line_width(cr, 3);
    cairo_stroke(cr);
  };
}

// The painter keeps the pointer, not a copy of the text, so sign must outlive it. The string
// literals passed in main do.
Painter NavigationPicture(const char* sign) {
  return [sign](cairo_t* cr, int w, int h) {
    Fill(cr, 223, 5, 35);
    Letter(cr, sign, h * 0.6, w / 2.0, h / 2.0, 1.0);
  };
}

Painter IconPicture(const char* sign, double r, double g, double b) {
  return [=](cairo_t* cr, int w, int h) {
    // Clears the surface to transparent, so the corners outside the rounded box stay see-through.
    // The operator must go back to OVER before drawing, or the box and letter would erase instead
    // of paint.
    cairo_set_operator(cr, CAIRO_OPERATOR_CLEAR);
    cairo_paint(cr);
    cairo_set_operator(cr, CAIRO_OPERATOR_OVER);
    RoundedBox(cr, 1, 1, w - 2, h - 2, w / 5.0);
    cairo_set_source_rgb(cr, r / 255, g / 255, b / 255);
    cairo_fill(cr);
    Letter(cr, sign, h * 0.6, w / 2.0, h / 2.0, 1.0);
  };
}

Painter BoxPicture(const char* sign, double r, double g, double b) {
  return [=](cairo_t* cr, int w, int h) {
    Fill(cr, 240, 240, 240);
    // On a 40 x 40 picture the radius is 18, which leaves a margin of 2 pixels around the disc.
    cairo_arc(cr, w / 2.0, h / 2.0, w * 0.45, 0, 2 * M_PI);
    cairo_set_source_rgb(cr, r / 255, g / 255, b / 255);
    cairo_fill(cr);
    Letter(cr, sign, h * 0.6, w / 2.0, h / 2.0, 1.0);
  };
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 2 && std::string(argv[1]) == "--help") {
    std::printf("usage: draw_pictures BUNDLE\n  draws the bitmaps and icons of the scan settings window into BUNDLE\n");
    return 0;
  }
  // A leading dash is refused so that a mistyped option is not taken for a folder name.
  if (argc != 2 || argv[1][0] == '-') {
    std::fprintf(stderr, "draw_pictures: one bundle folder expected\nusage: draw_pictures BUNDLE\n");
    return 2;
  }
  const std::filesystem::path bundle = argv[1];
  // With an error_code these calls do not throw on a failure. The code is not read, so the exit
  // status depends on the results of Draw alone.
  std::error_code ec;
  std::filesystem::create_directories(bundle / "bitmap", ec);
  std::filesystem::create_directories(bundle / "icon", ec);
  bool ok = true;
  const auto bitmap = [&](int id, int w, int h, const Painter& paint) {
    // Draw stands before "&& ok" so that an earlier failure does not short-circuit it: the
    // remaining pictures are still attempted, and ok stays false once it is false.
    ok = Draw(bundle / "bitmap" / (std::to_string(id) + ".bmp"), w, h, false, paint) && ok;
  };
  const auto icon = [&](int id, int size, const Painter& paint) {
    ok = Draw(bundle / "icon" / (std::to_string(id) + ".png"), size, size, true, paint) && ok;
  };

  bitmap(102, 40, 40, BoxPicture("?", 38, 104, 128));
  bitmap(103, 40, 40, BoxPicture("!", 223, 5, 35));
  bitmap(106, 300, 90, [](cairo_t* cr, int w, int h) {
    Fill(cr, 0, 0, 0);
    Letter(cr, "ZDQ", h * 0.5, w / 2.0, h / 2.0, 0.85);
  });
  bitmap(113, 90, 90, BoxPicture("S", 57, 181, 74));
  bitmap(116, 80, 27, [](cairo_t* cr, int w, int h) {
    Fill(cr, 230, 230, 230);
    Letter(cr, "ZDQ", h * 0.7, w / 2.0, h / 2.0, 0.3);
  });
  bitmap(117, 605, 700, [](cairo_t* cr, int w, int h) {
    cairo_pattern_t* gradient = cairo_pattern_create_linear(0, 0, 0, h);
    cairo_pattern_add_color_stop_rgb(gradient, 0, 0.94, 0.94, 0.95);
    cairo_pattern_add_color_stop_rgb(gradient, 1, 0.78, 0.80, 0.83);
    cairo_rectangle(cr, 0, 0, w, h);
    cairo_set_source(cr, gradient);
    cairo_fill(cr);
    // Gives up only this function's reference; the context holds its own reference to the pattern
    // set as its source.
    cairo_pattern_destroy(gradient);
  });
  // 316-336: setting pictures, normal and selected in turn (orientation 316-327 and 325-334 share
  // the sheet drawing; colour modes 335, 336 and the rest draw discs).
  for (int id = 316; id <= 336; ++id) {
    const int index = id - 316;
    // Odd indexes are the selected form. Index 2 (id 318) is kind 1 normal and index 3 is kind 1
    // selected; index 8 starts again at kind 0. From index 18 on the kind is 4 + index % 3, so ids
    // 334, 335 and 336 give kinds 4, 5 and 6.
    bitmap(id, 48, 48, SettingPicture(index < 18 ? (index / 2) % 4 : 4 + index % 3, index % 2 == 1));
  }
  bitmap(337, 60, 60, NavigationPicture("A"));
  bitmap(338, 60, 60, NavigationPicture("B"));
  bitmap(339, 60, 60, NavigationPicture("I"));

  icon(105, 16, IconPicture("S", 57, 181, 74));
  icon(106, 32, IconPicture("S", 57, 181, 74));
  // The preview's tools (selection, rotation, zoom in, move), also its cursors at 16 x 16: the
  // move cursor while moving (301) and zooming out (302).
  icon(295, 20, IconPicture("+", 80, 80, 80));
  icon(297, 20, IconPicture("R", 80, 80, 80));
  icon(298, 20, IconPicture("Z", 80, 80, 80));
  icon(300, 20, IconPicture("M", 80, 80, 80));
  icon(301, 20, IconPicture("M", 40, 40, 40));
  icon(302, 20, IconPicture("z", 80, 80, 80));
  // The text drawing opened fontconfig; give back what it keeps for the process.
  cairo_debug_reset_static_data();
  FcFini();
  return ok ? 0 : 1;
}
