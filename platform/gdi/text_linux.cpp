// Text in the selected font: one-line DrawText, TextOut, measures, and the machine's font list.
#include <fontconfig/fontconfig.h>

#include <algorithm>
#include <set>
#include <tuple>

#include "platform/base/win_error.h"
#include "platform/gdi/font_metrics.h"
#include "platform/gdi/font_registry_linux.h"
#include "platform/gdi/gdi_state_linux.h"
#include "platform/text/text.h"

namespace zr {
using namespace gdi;

namespace {

// Applies to counted and zero-terminated text alike: TextOf cuts anything longer at 32,768 units.
constexpr size_t kMaxTextUnits = 32 * 1024;

// Owns one reference to a scaled font and gives it back on every way out of a scope. Copying is
// deleted because a second destructor would release the same reference again.
struct ScaledPtr {
  cairo_scaled_font_t* font;
  explicit ScaledPtr(cairo_scaled_font_t* f) : font(f) {}
  ~ScaledPtr() { cairo_scaled_font_destroy(font); }
  ScaledPtr(const ScaledPtr&) = delete;
  ScaledPtr& operator=(const ScaledPtr&) = delete;
};

// Looks the font handle up afresh on each call, so a handle that no longer names a font object
// gives false instead of a stale font. `log`, when given, receives the font as requested, before
// resolution.
bool SelectedFont(DeviceContext& dc, ResolvedFont* font, LogFont* log = nullptr) {
  ObjectRecord* record = FindObject(dc.state.font);
  if (record == nullptr || record->kind != ObjectKind::kFont) return false;
  if (log != nullptr) *log = record->font;
  return ResolveFont(record->font, font);
}

// The context and its selected font, resolved; null when either is missing. Callers hold GdiLock.
DeviceContext* WithFont(DcHandle handle, ResolvedFont* font) {
  DeviceContext* dc = FindDc(handle);
  return dc != nullptr && SelectedFont(*dc, font) ? dc : nullptr;
}

// A negative count means zero-terminated text, and the scan stops at the limit even if no zero was
// met. A count of 0 or more is taken at its word, so the buffer must hold that many units (up to
// the limit) and zeros inside it are copied too. Null gives an empty string.
std::u16string TextOf(const char16_t* text, int count) {
  if (text == nullptr) return {};
  size_t length = 0;
  if (count < 0) {
    while (length < kMaxTextUnits && text[length] != 0) ++length;
  } else {
    length = std::min<size_t>(static_cast<size_t>(count), kMaxTextUnits);
  }
  return std::u16string(text, length);
}

// The text as drawn: '&' prefixes taken out (`mark` gets the index of the character to underline,
// or npos), tabs as spaces, and line breaks as spaces on a single line, else as '\n'.
std::u16string Prepared(std::u16string text, uint32_t format, size_t* mark) {
  *mark = std::u16string::npos;
  const bool single = (format & kDtSingleLine) != 0;
  std::u16string flat;
  for (size_t i = 0; i < text.size(); ++i) {
    char16_t c = text[i];
    // The '\r' of a "\r\n" pair is dropped so that the pair makes one break: "a\r\nb" becomes
    // "a\nb", or "a b" on a single line. A lone '\r' is a break by itself.
    if (c == u'\r' && i + 1 < text.size() && text[i + 1] == u'\n') continue;
    if (c == u'\r' || c == u'\n') c = single ? u' ' : u'\n';
    if (c == u'\t') c = u' ';
    flat += c;
  }
  if (format & kDtNoPrefix) return flat;
  std::u16string out;
  for (size_t i = 0; i < flat.size(); ++i) {
    if (flat[i] != u'&') {
      out += flat[i];
      continue;
    }
    if (i + 1 >= flat.size()) break;  // a trailing '&' draws nothing
    // The index counts units of the output, where the prefixes are already gone: "Save &As" gives
    // "Save As" with the mark at 5. "R&&D" gives "R&D" and no mark. With several prefixes the last
    // one wins.
    if (flat[i + 1] != u'&') *mark = out.size();
    out += flat[++i];
  }
  // The prefixes are still taken out of the text; only the underline is given up.
  if (format & kDtHidePrefix) *mark = std::u16string::npos;
  return out;
}

// A slice of the prepared text, as offsets into it. Break characters and the spaces skipped at a
// wrap belong to no line.
struct Line {
  size_t start = 0;
  size_t length = 0;
};

// Lines at the hard breaks; with kDtWordBreak also where the next word would pass `width` (a word
// wider than that keeps a line of its own).
std::vector<Line> Lines(const std::u16string& text, uint32_t format, cairo_scaled_font_t* font, int width) {
  std::vector<Line> lines;
  size_t segment = 0;
  for (;;) {
    size_t segment_end = text.find(u'\n', segment);
    if (segment_end == std::u16string::npos) segment_end = text.size();
    size_t pos = segment;
    // An empty segment still gets a line, so blank lines take up height and an empty text has one
    // line; "a\n" gives two. Without word breaking the whole segment is one line, whatever its
    // width.
    if (!(format & kDtWordBreak) || pos == segment_end) lines.push_back({pos, segment_end - pos});
    while ((format & kDtWordBreak) && pos < segment_end) {
      // `end` is the best break found so far for the line starting at `pos`; npos means that not
      // even the first word has been taken.
      size_t end = std::u16string::npos;
      for (size_t from = pos;;) {
        size_t space = text.find(u' ', from);
        // The search runs over the whole text, so a space found in a later segment is pulled back
        // to the end of this one.
        if (space == std::u16string::npos || space > segment_end) space = segment_end;
        const bool fits = TextWidth(font, Utf16ToUtf8(text.substr(pos, space - pos))) <= width;
        // The first word is taken even when it is too wide, otherwise the line would never move
        // forward. Later words extend the line only while all of it, spaces between words
        // included, still fits. With "aa bb cc" and room for "aa" alone, the line is {0, 2} and
        // the next one starts at 3.
        if (fits || end == std::u16string::npos) end = space;
        if (!fits || space == segment_end) break;
        from = space + 1;
      }
      lines.push_back({pos, end - pos});
      // The spaces after the break are skipped, so that a wrapped line starts with a word.
      pos = end;
      while (pos < segment_end && text[pos] == u' ') ++pos;
    }
    if (segment_end == text.size()) break;
    segment = segment_end + 1;
  }
  return lines;
}

// `x` and `y` are the top left corner of the text cell, not the baseline. The order matters:
// background first, then glyphs, then the lines over them. An `underline_width` of 0 means no
// marked character.
void DrawLine(cairo_t* cr, DeviceContext& dc, const ResolvedFont& font, cairo_scaled_font_t* scaled, int x, int y,
              const std::string& utf8, int width, int underline_from, int underline_width) {
  const TextMetrics& m = font.metrics;
  // The background covers the full font height over the measured width, not just the glyph shapes.
  if (dc.state.bk_mode == kOpaque) {
    SetColor(cr, dc.state.bk_color);
    cairo_rectangle(cr, x, y, width, m.height);
    cairo_fill(cr);
  }
  SetColor(cr, dc.state.text_color);
  cairo_set_antialias(cr, CAIRO_ANTIALIAS_GRAY);
  cairo_move_to(cr, x, y + m.ascent);
  // Each run advances the current point for the next.
  ForEachRun(scaled, utf8, [&](cairo_scaled_font_t* run_font, const std::string& run) {
    cairo_set_scaled_font(cr, run_font);
    cairo_show_text(cr, run.c_str());
  });
  // Showing text leaves a current point behind; clearing it means the fill below holds nothing but
  // the rectangles. Antialiasing goes off to give them hard edges.
  cairo_new_path(cr);
  cairo_set_antialias(cr, CAIRO_ANTIALIAS_NONE);
  // A sixteenth of the font height, but at least one pixel: 16 gives 1, 40 gives 2.
  const int line = std::max(1, m.height / 16);
  if (font.underline) cairo_rectangle(cr, x, y + m.ascent + 1, width, line);
  // A third of the ascent above the baseline: with an ascent of 12 the stroke starts 8 pixels
  // below the top.
  if (font.strike_out) cairo_rectangle(cr, x, y + m.ascent - m.ascent / 3, width, line);
  if (underline_width > 0) cairo_rectangle(cr, x + underline_from, y + m.ascent + 1, underline_width, line);
  cairo_fill(cr);
}

}  // namespace

// Returns the height of all lines, whether it draws or only measures; 0 for a null rectangle or
// when the context or its font is missing. Everything is laid out before the first pixel is drawn,
// since alignment needs the widths.
int DrawTextW(DcHandle handle, const char16_t* text, int count, Rect* rect, uint32_t format) {
  if (rect == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  std::lock_guard lock(GdiLock());
  ResolvedFont font;
  DeviceContext* dc = WithFont(handle, &font);
  if (dc == nullptr) return 0;
  ScaledPtr scaled(ScaledFont(font));
  size_t mark = 0;
  std::u16string prepared = Prepared(TextOf(text, count), format, &mark);
  const int box_width = rect->right - rect->left;
  if ((format & kDtSingleLine) && (format & kDtEndEllipsis) &&
      TextWidth(scaled.font, Utf16ToUtf8(prepared)) > box_width) {
    while (!prepared.empty() && TextWidth(scaled.font, Utf16ToUtf8(prepared + u"...")) > box_width) prepared.pop_back();
    // If shortening removed the marked character, the mark goes too; otherwise the underline would
    // land under the dots. The dots are added even if the box is too narrow for them.
    if (mark >= prepared.size()) mark = std::u16string::npos;
    prepared += u"...";
  }
  const std::vector<Line> lines = (format & kDtSingleLine) ? std::vector<Line>{{0, prepared.size()}}
                                                           : Lines(prepared, format, scaled.font, box_width);
  const int line_height = font.metrics.height;
  const int height = line_height * static_cast<int>(lines.size());
  std::vector<int> widths;
  int widest = 0;
  for (const Line& line : lines) {
    widths.push_back(TextWidth(scaled.font, Utf16ToUtf8(prepared.substr(line.start, line.length))));
    widest = std::max(widest, widths.back());
  }
  // Measuring keeps left and top and moves only right and bottom. The width passed in still
  // matters, as it was the limit for word wrapping above.
  if (format & kDtCalcRect) {
    rect->right = rect->left + widest;
    rect->bottom = rect->top + height;
    return height;
  }
  int y = rect->top;
  if (format & kDtSingleLine) {
    // Vertical placement applies to a single line only. With top 10, bottom 40 and height 16, y is
    // (50 - 16) / 2 = 17, leaving 7 pixels above and below.
    if (format & kDtVCenter) y = (rect->top + rect->bottom - height) / 2;
    else if (format & kDtBottom) y = rect->bottom - height;
  }
  CairoPtr cr = OpenCairo(*dc);
  if (!cr) return height;
  if (!(format & kDtNoClip)) {
    cairo_rectangle(cr.get(), rect->left, rect->top, rect->right - rect->left, rect->bottom - rect->top);
    cairo_clip(cr.get());
  }
  for (size_t i = 0; i < lines.size(); ++i, y += line_height) {
    const Line& line = lines[i];
    const std::u16string part = prepared.substr(line.start, line.length);
    int x = rect->left;
    // A 40 pixel line in a box from 0 to 100 starts at 30. A line wider than the box starts left
    // of it, so centred text overhangs on both sides.
    if (format & kDtCenter) x = (rect->left + rect->right - widths[i]) / 2;
    else if (format & kDtRight) x = rect->right - widths[i];
    int underline_from = 0, underline_width = 0;
    // The mark indexes the whole prepared text, so it is tested against each line's range and made
    // relative to the line that holds it.
    if (mark != std::u16string::npos && mark >= line.start && mark < line.start + line.length) {
      // For "Save As" with the mark at 5, the underline starts after the width of "Save " and is
      // as wide as "A".
      underline_from = TextWidth(scaled.font, Utf16ToUtf8(part.substr(0, mark - line.start)));
      underline_width = TextWidth(scaled.font, Utf16ToUtf8(part.substr(mark - line.start, 1)));
    }
    DrawLine(cr.get(), *dc, font, scaled.font, x, y, Utf16ToUtf8(part), widths[i], underline_from, underline_width);
  }
  return height;
}

// Draws the text as it comes: unlike DrawTextW it handles no prefixes, tabs or line breaks and
// clips to no rectangle of its own. It returns true once the context and font are found, even if
// no cairo context could be opened.
bool TextOutW(DcHandle handle, int x, int y, const char16_t* text, int count) {
  std::lock_guard lock(GdiLock());
  ResolvedFont font;
  DeviceContext* dc = WithFont(handle, &font);
  if (dc == nullptr) return false;
  ScaledPtr scaled(ScaledFont(font));
  const std::string utf8 = Utf16ToUtf8(TextOf(text, count));
  CairoPtr cr = OpenCairo(*dc);
  if (cr) DrawLine(cr.get(), *dc, font, scaled.font, x, y, utf8, TextWidth(scaled.font, utf8), 0, 0);
  return true;
}

// Measures the text as one line. The height is the font's, so an empty text has full height too.
// `size` stays untouched on failure.
bool GetTextExtentPoint32W(DcHandle handle, const char16_t* text, int count, Size* size) {
  if (size == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return false;
  }
  std::lock_guard lock(GdiLock());
  ResolvedFont font;
  if (WithFont(handle, &font) == nullptr) return false;
  ScaledPtr scaled(ScaledFont(font));
  *size = Size{TextWidth(scaled.font, Utf16ToUtf8(TextOf(text, count))), font.metrics.height};
  return true;
}

bool GetTextMetricsW(DcHandle handle, TextMetrics* metrics) {
  if (metrics == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return false;
  }
  std::lock_guard lock(GdiLock());
  ResolvedFont font;
  if (WithFont(handle, &font) == nullptr) return false;
  *metrics = font.metrics;
  return true;
}

// With a null buffer the result counts the terminator, otherwise it doesn't: for "Arial" that is 6
// against 5.
int GetTextFaceW(DcHandle handle, int capacity, char16_t* out) {
  std::lock_guard lock(GdiLock());
  DeviceContext* dc = FindDc(handle);
  if (dc == nullptr) return 0;
  ObjectRecord* record = FindObject(dc->state.font);
  if (record == nullptr) return 0;
  // A name may fill all 32 units without a terminator, so the search is bounded by the field.
  std::u16string face(record->font.face_name, std::find(record->font.face_name, record->font.face_name + 32, 0));
  if (face.empty()) face = u"DejaVu Sans";
  if (out == nullptr) return static_cast<int>(face.size()) + 1;
  if (capacity <= 0) return 0;
  // One unit is kept for the terminator: a capacity of 4 turns "Arial" into "Ari" and returns 3.
  // The check above keeps `capacity - 1` from going negative.
  const size_t n = std::min(face.size(), static_cast<size_t>(capacity - 1));
  std::copy(face.begin(), face.begin() + static_cast<long>(n), out);
  out[n] = 0;
  return static_cast<int>(n);
}

// Works in three steps: load the registry, collect the matching faces, then visit them. Returns 0
// once the visitor stops the walk, and 1 otherwise, even if no face matched.
int EnumFontFamiliesExW(DcHandle, const LogFont& filter, const FontVisitor& visitor) {
  if (!visitor) return 1;
  {
    // Loads the registry first, which starts fontconfig and arranges its clean-up.
    std::lock_guard lock(GdiLock());
    ResolvedFont unused;
    ResolveFont(LogFont{}, &unused);
  }
  size_t length = 0;
  while (length < 32 && filter.face_name[length] != 0) ++length;
  const std::string wanted = Utf16ToUtf8(std::u16string_view(filter.face_name, length));
  // (family, bold, italic, TrueType): collected first, so that the visitor runs without our lock.
  std::vector<std::tuple<std::string, bool, bool, bool>> faces;
  // The TrueType flag is not part of the key, so the first face found for a family and style
  // decides it. Fontconfig's faces come before the registry's.
  std::set<std::tuple<std::string, bool, bool>> seen;
  auto add = [&](const std::string& family, bool bold, bool italic, bool truetype) {
    if (family.empty() || (!wanted.empty() && !EqualsNoCase(std::string_view(family), std::string_view(wanted)))) return;
    if (seen.insert({family, bold, italic}).second) faces.emplace_back(family, bold, italic, truetype);
  };
  {
    FcPattern* pattern = FcPatternCreate();
    FcObjectSet* objects = FcObjectSetBuild(FC_FAMILY, FC_WEIGHT, FC_SLANT, FC_FONTFORMAT, nullptr);
    FcFontSet* set = FcFontList(nullptr, pattern, objects);
    for (int i = 0; set != nullptr && i < set->nfont; ++i) {
      FcChar8* family = nullptr;
      FcChar8* format = nullptr;
      // These values stay in place when a pattern has no weight or slant, so such a face counts as
      // regular and upright.
      int weight = FC_WEIGHT_REGULAR, slant = FC_SLANT_ROMAN;
      if (FcPatternGetString(set->fonts[i], FC_FAMILY, 0, &family) != FcResultMatch) continue;
      FcPatternGetInteger(set->fonts[i], FC_WEIGHT, 0, &weight);
      FcPatternGetInteger(set->fonts[i], FC_SLANT, 0, &slant);
      const bool truetype = FcPatternGetString(set->fonts[i], FC_FONTFORMAT, 0, &format) == FcResultMatch &&
                            std::string(reinterpret_cast<const char*>(format)) == "TrueType";
      // Weights and slants shrink to two yes-or-no values, so a family with many weights gives at
      // most four entries. The name is copied here, because the pattern owns the string and is
      // destroyed with the set.
      add(reinterpret_cast<const char*>(family), weight >= FC_WEIGHT_DEMIBOLD, slant != FC_SLANT_ROMAN, truetype);
    }
    if (set != nullptr) FcFontSetDestroy(set);
    FcObjectSetDestroy(objects);
    FcPatternDestroy(pattern);
  }
  {
    std::lock_guard lock(GdiLock());
    ForEachAddedFace([&](const AddedFace& face) { add(face.family, face.bold, face.italic, true); });
    ForEachMachineRootFace([&](const AddedFace& face) { add(face.family, face.bold, face.italic, true); });
  }
  int result = 1;
  for (const auto& [family, bold, italic, truetype] : faces) {
    LogFont font;
    font.weight = bold ? 700 : 400;
    font.italic = italic;
    // The character set is the caller's, handed back; it isn't read from the font.
    font.char_set = filter.char_set;
    CopyToField(Utf8ToUtf16(family), font.face_name, 32);
    TextMetrics metrics;
    {
      // The lock is taken per face and released before the visitor is called. If the font can't be
      // resolved, the visitor gets default metrics.
      std::lock_guard lock(GdiLock());
      ResolvedFont resolved;
      LogFont sized = font;
      sized.height = -16;
      if (ResolveFont(sized, &resolved)) metrics = resolved.metrics;
    }
    try {
      result = visitor(font, metrics, truetype ? kTrueTypeFontType : 0) ? 1 : 0;
    } catch (...) {
      // An exception from the visitor ends the walk like a refusal and doesn't reach the caller.
      result = 0;
    }
    if (result == 0) break;
  }
  return result;
}

bool MeasureFontAtHeight(std::u16string_view face, int height, int weight, bool italic, DialogFontUnits* units) {
  if (units == nullptr) return false;
  LogFont log;
  log.height = height;
  log.weight = weight;
  log.italic = italic;
  // Cut to 31 units, which leaves room for the terminator in the 32-unit field.
  CopyToField(face.substr(0, 31), log.face_name, 32);
  std::lock_guard lock(GdiLock());
  ResolvedFont font;
  if (!ResolveFont(log, &font)) return false;
  ScaledPtr scaled(ScaledFont(font));
  // The dialog manager's average: the width of the 52 letters, halved and rounded.
  const int letters = TextWidth(scaled.font, "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz");
  // A total of 340 pixels gives 340 / 26 = 13, then (13 + 1) / 2 = 7, the rounded average of about
  // 6.5 per letter.
  units->average_width = (letters / 26 + 1) / 2;
  units->height = font.metrics.height;
  return true;
}

bool MeasureDialogFont(std::u16string_view face, int points, int weight, bool italic, int dpi, DialogFontUnits* units) {
  if (points <= 0 || dpi <= 0) return false;
  const int64_t product = static_cast<int64_t>(points) * dpi;
  // 8 points at 96 dpi: (768 + 36) / 72 = 11 pixels, rounded from 10.67. The product is 64 bits
  // wide so that large arguments don't overflow.
  const int pixels = static_cast<int>((product + 36) / 72);  // MulDiv rounding for positive values
  // By the LogFont convention a negative height is the character height, without the internal
  // leading.
  return MeasureFontAtHeight(face, -pixels, weight, italic, units);
}

}  // namespace zr
