// Draws the uninstaller's pictures into its resource bundle at build time: image strips for the
// tree views and the header (24-bit BMP on the mask green the pages load them with), the skinned
// button pieces, and the PNG pictures with alpha. Usage: draw_sweeper_pictures <bundle folder>
#include <cairo.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>

#include "platform/gdi/painted_picture.h"

namespace {

namespace fs = std::filesystem;

// One image of a strip: painted in a cell of `size` pixels whose top-left is the origin.
using Cell = std::function<void(cairo_t*, double size)>;

void Rgb(cairo_t* cr, int r, int g, int b) { cairo_set_source_rgb(cr, r / 255.0, g / 255.0, b / 255.0); }

// A strip of cells side by side on the mask green RGB(0,128,0), written as a 24-bit BMP.
bool Strip(const fs::path& file, int cell, const std::vector<Cell>& cells) {
  const int width = cell * static_cast<int>(cells.size());
  return zr::WritePaintedPicture(file, width, cell, false, [&](cairo_t* cr) {
    Rgb(cr, 0, 128, 0);
    cairo_paint(cr);
    // The mask colour is all or nothing: a pixel blended with it would stay as a green rim.
    cairo_set_antialias(cr, CAIRO_ANTIALIAS_NONE);
    for (size_t i = 0; i < cells.size(); ++i) {
      cairo_save(cr);
      cairo_translate(cr, static_cast<double>(i) * cell, 0);
      if (cells[i])
        cells[i](cr, cell);
      cairo_restore(cr);
    }
  });
}

// A check box: 0 empty, 1 ticked, 2 partly (a filled square), 3 greyed out.
Cell Box(int mark) {
  return [mark](cairo_t* cr, double s) {
    // The frame on whole pixels, so that its sides are as thick as each other.
    const double inset = std::round(s * 0.15) + 0.5, side = std::round(s * 0.7) - 1;
    cairo_rectangle(cr, inset, inset, side, side);
    if (mark == 3) Rgb(cr, 210, 210, 210); else Rgb(cr, 255, 255, 255);
    cairo_fill_preserve(cr);
    Rgb(cr, 90, 90, 90);
    cairo_set_line_width(cr, 1);
    cairo_stroke(cr);
    if (mark == 1) {
      Rgb(cr, 20, 20, 20);
      cairo_set_line_width(cr, s / 8);
      cairo_move_to(cr, s * 0.28, s * 0.5);
      cairo_line_to(cr, s * 0.45, s * 0.68);
      cairo_line_to(cr, s * 0.74, s * 0.3);
      cairo_stroke(cr);
    } else if (mark == 2) {
      Rgb(cr, 40, 90, 180);
      cairo_rectangle(cr, s * 0.32, s * 0.32, s * 0.36, s * 0.36);
      cairo_fill(cr);
    }
  };
}

// A small symbol: a rounded body in a colour with a mark of another.
Cell Symbol(int r, int g, int b, int kind) {
  return [=](cairo_t* cr, double s) {
    Rgb(cr, r, g, b);
    switch (kind) {
      case 0:  // printer: body with a sheet on top
        cairo_rectangle(cr, s * 0.1, s * 0.4, s * 0.8, s * 0.4);
        cairo_fill(cr);
        Rgb(cr, 250, 250, 250);
        cairo_rectangle(cr, s * 0.3, s * 0.1, s * 0.4, s * 0.35);
        cairo_fill(cr);
        break;
      case 1:  // driver: a gear-like disc
        cairo_arc(cr, s / 2, s / 2, s * 0.38, 0, 2 * M_PI);
        cairo_fill(cr);
        Rgb(cr, 250, 250, 250);
        cairo_arc(cr, s / 2, s / 2, s * 0.14, 0, 2 * M_PI);
        cairo_fill(cr);
        break;
      case 2:  // product: a box
        cairo_rectangle(cr, s * 0.15, s * 0.2, s * 0.7, s * 0.65);
        cairo_fill(cr);
        break;
      case 3:  // scanner: a flat body with a lid line
        cairo_rectangle(cr, s * 0.1, s * 0.45, s * 0.8, s * 0.3);
        cairo_fill(cr);
        Rgb(cr, 250, 250, 250);
        cairo_rectangle(cr, s * 0.15, s * 0.5, s * 0.7, s * 0.06);
        cairo_fill(cr);
        break;
      case 5:  // fonts: a letter-like stroke pair
        cairo_set_line_width(cr, s / 7);
        cairo_move_to(cr, s * 0.2, s * 0.85);
        cairo_line_to(cr, s * 0.5, s * 0.15);
        cairo_line_to(cr, s * 0.8, s * 0.85);
        cairo_stroke(cr);
        break;
      default:  // devices: a screen with a foot
        cairo_rectangle(cr, s * 0.15, s * 0.15, s * 0.7, s * 0.5);
        cairo_fill(cr);
        cairo_rectangle(cr, s * 0.4, s * 0.65, s * 0.2, s * 0.2);
        cairo_fill(cr);
        break;
    }
  };
}

// Removal states: 1 working (an hourglass-like pair), 2 done (a tick), 3 failed (a cross).
Cell State(int state) {
  return [state](cairo_t* cr, double s) {
    cairo_set_line_width(cr, s / 7);
    if (state == 1) {
      Rgb(cr, 40, 90, 180);
      cairo_arc(cr, s / 2, s / 2, s * 0.32, 0, 1.5 * M_PI);
      cairo_stroke(cr);
    } else if (state == 2) {
      Rgb(cr, 30, 150, 60);
      cairo_move_to(cr, s * 0.2, s * 0.5);
      cairo_line_to(cr, s * 0.42, s * 0.74);
      cairo_line_to(cr, s * 0.82, s * 0.25);
      cairo_stroke(cr);
    } else if (state == 3) {
      Rgb(cr, 200, 40, 40);
      cairo_move_to(cr, s * 0.25, s * 0.25);
      cairo_line_to(cr, s * 0.75, s * 0.75);
      cairo_move_to(cr, s * 0.75, s * 0.25);
      cairo_line_to(cr, s * 0.25, s * 0.75);
      cairo_stroke(cr);
    }
  };
}

// One piece of a skinned button: a vertical gradient, rounded on the side it ends.
std::function<void(cairo_t*)> ButtonPiece(int width, int height, int side, bool disabled) {
  return [=](cairo_t* cr) {
    cairo_pattern_t* gradient = cairo_pattern_create_linear(0, 0, 0, height);
    if (disabled) {
      cairo_pattern_add_color_stop_rgb(gradient, 0, 0.9, 0.9, 0.9);
      cairo_pattern_add_color_stop_rgb(gradient, 1, 0.75, 0.75, 0.75);
    } else {
      cairo_pattern_add_color_stop_rgb(gradient, 0, 0.95, 0.96, 0.98);
      cairo_pattern_add_color_stop_rgb(gradient, 1, 0.55, 0.68, 0.85);
    }
    Rgb(cr, 0xF3, 0xF3, 0xF3);
    cairo_paint(cr);
    const double radius = side == 1 ? 0 : width * 0.9;
    cairo_rectangle(cr, side < 0 ? radius / 3 : 0, 0, width - radius / 3, height);
    cairo_set_source(cr, gradient);
    cairo_fill(cr);
    cairo_pattern_destroy(gradient);
  };
}

// A round badge with a mark, for the PNG pictures.
std::function<void(cairo_t*)> Badge(int size, int r, int g, int b, bool exclamation) {
  return [=](cairo_t* cr) {
    cairo_set_operator(cr, CAIRO_OPERATOR_CLEAR);
    cairo_paint(cr);
    cairo_set_operator(cr, CAIRO_OPERATOR_OVER);
    cairo_arc(cr, size / 2.0, size / 2.0, size * 0.45, 0, 2 * M_PI);
    Rgb(cr, r, g, b);
    cairo_fill(cr);
    Rgb(cr, 255, 255, 255);
    cairo_set_line_width(cr, size / 8.0);
    if (exclamation) {
      cairo_move_to(cr, size / 2.0, size * 0.2);
      cairo_line_to(cr, size / 2.0, size * 0.58);
      cairo_stroke(cr);
      cairo_arc(cr, size / 2.0, size * 0.75, size / 14.0, 0, 2 * M_PI);
      cairo_fill(cr);
    } else {
      cairo_rectangle(cr, size * 0.25, size * 0.3, size * 0.5, size * 0.4);
      cairo_stroke(cr);
    }
  };
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 2 && std::string(argv[1]) == "--help") {
    std::printf("usage: draw_sweeper_pictures BUNDLE\n  draws the uninstaller's pictures into BUNDLE\n");
    return 0;
  }
  if (argc != 2 || argv[1][0] == '-') {
    std::fprintf(stderr, "draw_sweeper_pictures: one bundle folder expected\nusage: draw_sweeper_pictures BUNDLE\n");
    return 2;
  }
  const fs::path bundle = argv[1];
  std::error_code error;
  for (const char* folder : {"bitmap", "PNG", "icon"})
    fs::create_directories(bundle / folder, error);
  const fs::path bitmap = bundle / "bitmap";
  bool ok = true;
  // Tree check states: index 1 unchecked, 2 checked, 5 partly checked.
  ok = Strip(bitmap / "140.bmp", 16, {{}, Box(0), Box(1), Box(3), Box(3), Box(2)}) && ok;
  // Tree icons: 0 printer, 1 driver, 2 product, 3 scanner, 5 fonts, 7 container or USB device,
  // 8 other device, 9 device on a parallel port.
  ok = Strip(bitmap / "149.bmp", 16,
             {Symbol(70, 70, 80, 0), Symbol(120, 120, 130, 1), Symbol(190, 140, 60, 2), Symbol(70, 110, 160, 3),
              {}, Symbol(60, 60, 60, 5), {}, Symbol(40, 120, 190, 7), Symbol(120, 120, 120, 8),
              Symbol(150, 90, 40, 9)}) && ok;
  // Header: 0 unchecked, 2 checked, 3 nothing to pick, 5 partly checked.
  ok = Strip(bitmap / "185.bmp", 13, {Box(0), Box(0), Box(1), Box(3), Box(3), Box(2)}) && ok;
  // Removal tree: 0 none, 1 working, 2 done, 3 failed.
  ok = Strip(bitmap / "105.bmp", 16, {{}, State(1), State(2), State(3)}) && ok;
  // Button pieces: 147 left, 148 middle, 146 right; 177, 178, 179 the same disabled.
  const struct {
    int id, width, side;
    bool disabled;
  } pieces[] = {{147, 6, -1, false}, {148, 4, 1, false}, {146, 6, 2, false},
                {177, 6, -1, true},  {178, 4, 1, true},  {179, 6, 2, true}};
  for (const auto& piece : pieces)
    ok = zr::WritePaintedPicture(bitmap / (std::to_string(piece.id) + ".bmp"), piece.width, 23, false,
                                 ButtonPiece(piece.width, 23, piece.side, piece.disabled)) && ok;
  ok = zr::WritePaintedPicture(bundle / "PNG" / "180", 16, 16, true, Badge(16, 230, 160, 20, true)) && ok;
  ok = zr::WritePaintedPicture(bundle / "PNG" / "184", 32, 32, true, Badge(32, 200, 60, 40, false)) && ok;
  ok = zr::WritePaintedPicture(bundle / "icon" / "113.png", 32, 32, true, Badge(32, 40, 110, 190, false)) &&
       ok;
  if (!ok) {
    std::fprintf(stderr, "draw_sweeper_pictures: cannot write the pictures into %s\n", bundle.c_str());
    return 1;
  }
  return 0;
}
