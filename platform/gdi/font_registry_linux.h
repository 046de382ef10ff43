// Font faces for drawing: the fonts this process added (files and memory fonts) and DejaVu Sans,
// which stands in for every other face name. Callers hold GdiLock.
#pragma once

#include <cairo.h>

#include <functional>
#include <string>

#include "platform/gdi/gdi_types.h"

namespace zr::gdi {

// A face ready to draw at a size: its cairo face and the measures of the LOGFONT at that size.
struct ResolvedFont {
  cairo_font_face_t* face = nullptr;  // owned by the registry, lives as long as the process
  double em = 0;                      // pixels per em
  TextMetrics metrics;
  bool underline = false;
  bool strike_out = false;
};

// Resolves a logical font; false only when no face at all can be loaded.
bool ResolveFont(const LogFont& font, ResolvedFont* out);

// A scaled cairo font for drawing and measuring (the caller destroys it).
cairo_scaled_font_t* ScaledFont(const ResolvedFont& font);
// The advance of UTF-8 text in whole pixels.
int TextWidth(cairo_scaled_font_t* font, const std::string& utf8);
// Splits UTF-8 text into runs that one face can draw: characters the font's face lacks go to a
// machine font that has them (found through fontconfig), at the same size; characters no font has
// stay with the font. `visit` gets each run with the scaled font to draw it with (valid during the
// call only).
void ForEachRun(cairo_scaled_font_t* font, const std::string& utf8,
                const std::function<void(cairo_scaled_font_t* run_font, const std::string& run)>& visit);

// Fonts the process added, as (family, bold, italic) per face.
struct AddedFace {
  std::string family;
  bool bold = false;
  bool italic = false;
};
void ForEachAddedFace(const std::function<void(const AddedFace&)>& visit);
// The font files in the machine root's Windows Fonts folder, which Windows loads at start-up.
void ForEachMachineRootFace(const std::function<void(const AddedFace&)>& visit);

}  // namespace zr::gdi
