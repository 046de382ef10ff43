/*
 * Checks text layout, drawing and font measurement without relying on exact glyph shapes. The
 * fixture supplies a white canvas with a bold font selected; its tests measure with kDtCalcRect or
 * draw and then look at the ink through Changed, At or Snapshot. Because glyphs depend on the
 * fonts of the machine, expectations are mostly relations: inside a box, wider than, equal to a
 * multiple of the line height. One test asks fontconfig first and skips when no font has the
 * characters. The last two tests cover dialog units and the link between a font's name and its
 * metrics.
 */
#include <fontconfig/fontconfig.h>
#include <gtest/gtest.h>

#include "platform/gdi/font_metrics.h"
#include "platform/gdi/gdi.h"
#include "platform/tests/gdi/canvas.h"
#include "testing/rows/table_rows.h"

namespace zr {
namespace {

using testing::Canvas;

// Shared edges count as inside. Nothing drawn gives (0,0)-(0,0), which fails against a rectangle
// that starts to the right of 0 or below it, so these checks also demand some ink.
bool Within(const Rect& inner, const Rect& outer) {
  return inner.left >= outer.left && inner.top >= outer.top && inner.right <= outer.right &&
         inner.bottom <= outer.bottom;
}

class TextOnCanvas : public ::testing::Test {
 protected:
  void SetUp() override {
    // The negative height asks for an em of 16 pixels rather than a cell of 16.
    font_ = CreateFontW(-16, 0, 0, 0, 700, 0, 0, 0, 1, 0, 0, 0, 0, u"Tahoma");
    previous_ = SelectObject(canvas_.dc(), font_);
    SetBkMode(canvas_.dc(), kTransparent);
  }
  void TearDown() override {
    // The font must be out of the context before the deletion is checked.
    SelectObject(canvas_.dc(), previous_);
    EXPECT_TRUE(DeleteObject(font_));
  }
  Canvas canvas_{240, 60};
  GdiObject font_ = 0;
  GdiObject previous_ = 0;
};

TEST_F(TextOnCanvas, CentredTextStaysInItsMeasuredBoxAndRectangle) {
  const Rect box{20, 10, 220, 50};
  Rect measured{0, 0, 0, 0};
  // The rectangle starts empty and receives the text's width and height; a single line needs no
  // width to begin with.
  const int height = DrawTextW(canvas_.dc(), u"Scan \u00e4\u00f6\u00fc", -1, &measured, kDtSingleLine | kDtCalcRect);
  ASSERT_GT(height, 10);
  EXPECT_EQ(measured.bottom, height);
  EXPECT_GT(measured.right, 40);
  // Changed gives an empty rectangle when no pixel differs, and any ink would make right at least
  // 1.
  EXPECT_EQ(canvas_.Changed(0xFFFFFF).right, 0) << "measuring draws nothing";

  Rect r = box;
  ASSERT_EQ(DrawTextW(canvas_.dc(), u"Scan \u00e4\u00f6\u00fc", -1, &r, kDtCenter | kDtVCenter | kDtSingleLine),
            height);
  const Rect inked = canvas_.Changed(0xFFFFFF);
  ASSERT_GT(inked.right, inked.left) << "some text was drawn";
  // The box sums are 240 and 60, so its centre is (120, 30). A measured width of 80 would put left
  // at (240 - 80) / 2 = 80. The extra pixel on the right below allows for ink just past the
  // measured width.
  const int left = (box.left + box.right - measured.right) / 2, top = (box.top + box.bottom - height) / 2;
  const Rect expected{left, top, left + measured.right + 1, top + height};
  EXPECT_TRUE(Within(inked, expected)) << inked.left << "," << inked.top << "," << inked.right << "," << inked.bottom;
  // Centred both ways: the ink's middle is near the box's middle.
  EXPECT_NEAR((inked.left + inked.right) / 2.0, 120, 4);
  // Looser than the horizontal check, since ink rarely fills the line's height evenly.
  EXPECT_NEAR((inked.top + inked.bottom) / 2.0, 30, 5);
}

TEST_F(TextOnCanvas, TextIsClippedToItsRectangleUnlessNoClip) {
  Rect narrow{10, 10, 40, 30};
  DrawTextW(canvas_.dc(), u"A rather long caption", -1, &narrow, kDtSingleLine);
  EXPECT_TRUE(Within(canvas_.Changed(0xFFFFFF), narrow));
  Canvas other(240, 60);
  SelectObject(other.dc(), font_);
  SetBkMode(other.dc(), kTransparent);
  // A copy goes to DrawTextW, so narrow stays the reference for the comparison.
  Rect loose = narrow;
  DrawTextW(other.dc(), u"A rather long caption", -1, &loose, kDtSingleLine | kDtNoClip);
  // The same caption in the same rectangle, now past column 40, shows that it really was too long
  // and that clipping held it back above.
  EXPECT_GT(other.Changed(0xFFFFFF).right, narrow.right);
  SelectObject(other.dc(), GetStockObject(kSystemFont));
}

TEST_F(TextOnCanvas, OpaqueBackgroundAndColours) {
  SetBkMode(canvas_.dc(), kOpaque);
  SetBkColor(canvas_.dc(), Rgb(0, 0, 255));
  SetTextColor(canvas_.dc(), Rgb(255, 0, 0));
  Rect r{0, 0, 240, 60};
  DrawTextW(canvas_.dc(), u"Hi", -1, &r, kDtSingleLine);
  EXPECT_EQ(canvas_.At(0, 1), Rgb(0, 0, 255)) << "the text box is filled with the background colour";
  // Pixels at a glyph's edge may blend with the blue behind them, so one pixel of pure red
  // anywhere near the start of the text is enough.
  bool red = false;
  for (int y = 0; y < 20; ++y)
    for (int x = 0; x < 30; ++x) red = red || canvas_.At(x, y) == Rgb(255, 0, 0);
  EXPECT_TRUE(red) << "glyph cores are in the text colour";
}

TEST_F(TextOnCanvas, PrefixesAreHiddenOrUnderlined) {
  Rect a{0, 0, 0, 0}, b{0, 0, 0, 0}, c{0, 0, 0, 0};
  DrawTextW(canvas_.dc(), u"&Next", -1, &a, kDtSingleLine | kDtCalcRect);
  DrawTextW(canvas_.dc(), u"Next", -1, &b, kDtSingleLine | kDtCalcRect);
  DrawTextW(canvas_.dc(), u"&Next", -1, &c, kDtSingleLine | kDtCalcRect | kDtNoPrefix);
  EXPECT_EQ(a.right, b.right) << "the '&' takes no room";
  EXPECT_GT(c.right, b.right) << "with no prefix processing it is drawn";
  Rect r{0, 0, 240, 60};
  DrawTextW(canvas_.dc(), u"&Next", -1, &r, kDtSingleLine);
  const std::string underlined = canvas_.Snapshot();
  // Same size, fill, font and rectangle as the fixture's canvas, so any difference between the
  // snapshots comes from kDtHidePrefix.
  Canvas hidden(240, 60);
  SelectObject(hidden.dc(), font_);
  SetBkMode(hidden.dc(), kTransparent);
  DrawTextW(hidden.dc(), u"&Next", -1, &r, kDtSingleLine | kDtHidePrefix);
  EXPECT_NE(hidden.Snapshot(), underlined) << "the hidden prefix draws no underline";
  SelectObject(hidden.dc(), GetStockObject(kSystemFont));
}

TEST_F(TextOnCanvas, EndEllipsisFitsTheRectangle) {
  Rect r{0, 0, 60, 30};
  DrawTextW(canvas_.dc(), u"A caption far too long for the box", -1, &r, kDtSingleLine | kDtEndEllipsis | kDtCalcRect);
  // With the ellipsis flag the measured width is that of the shortened text. The upper bound shows
  // that it was cut to fit, the lower one that more than a sliver is left.
  EXPECT_LE(r.right, 60);
  EXPECT_GT(r.right, 20);
}

TEST_F(TextOnCanvas, LinesBreakAtLineBreaksAndBetweenWords) {
  TextMetrics metrics;
  ASSERT_TRUE(GetTextMetricsW(canvas_.dc(), &metrics));
  const int line = metrics.height;
  struct Case {
    const char16_t* text;
    uint32_t format;
    int lines;
  };
  // Without kDtWordBreak a long text stays on one line however narrow the box. "\r\n" counts as
  // one break, kDtSingleLine ignores breaks, a single word wider than the box isn't split, and two
  // bare breaks make three lines.
  const Case cases[] = {
      {u"first\nsecond", 0, 2},
      {u"first\r\nsecond\r\nthird", 0, 3},
      {u"first\nsecond", kDtSingleLine, 1},
      {u"one two three four five six seven eight", 0, 1},
      {u"one two three four five six seven eight", kDtWordBreak, 0},  // 0: more than one, each fitting
      {u"Unbreakablewordwiderthanthebox", kDtWordBreak, 1},
      {u"\n\n", 0, 3},
  };
  for (const auto& i_row : zr::testing::Rows(cases)) {
    // The index is the row's distance from the start of the array, which works only because Rows
    // hands out references to the elements of cases and not copies.
    const size_t i = static_cast<size_t>(&i_row - std::data(cases));
    SCOPED_TRACE(i);
    const Case& c = cases[i];
    // Only the width of 90 matters for wrapping; the bottom starts at 0 and is filled in by the
    // measurement.
    Rect r{0, 0, 90, 0};
    const int height = DrawTextW(canvas_.dc(), c.text, -1, &r, c.format | kDtCalcRect);
    EXPECT_EQ(r.bottom, height);
    if (c.lines > 0) {
      EXPECT_EQ(height, c.lines * line);
    } else {
      EXPECT_GT(height, line);
      EXPECT_LE(r.right, 90) << "every wrapped line fits";
    }
  }
  Rect box{10, 5, 100, 55};
  DrawTextW(canvas_.dc(), u"one two three four five six", -1, &box, kDtWordBreak);
  const Rect inked = canvas_.Changed(0xFFFFFF);
  EXPECT_TRUE(Within(inked, box));
  // Ink from one line can't be taller than the line height, so a larger extent proves wrapping.
  EXPECT_GT(inked.bottom - inked.top, line) << "more than one line was drawn";
}

// Whether some font of this machine has the character, by fontconfig's own list.
bool MachineHasCharacter(char32_t c) {
  // The pattern demands a character set holding c, and FcFontList returns the fonts that satisfy
  // it. Only the number of matches counts, so the file name is the one property requested.
  FcPattern* pattern = FcPatternCreate();
  FcCharSet* set = FcCharSetCreate();
  FcCharSetAddChar(set, c);
  FcPatternAddCharSet(pattern, FC_CHARSET, set);
  FcObjectSet* objects = FcObjectSetBuild(FC_FILE, nullptr);
  FcFontSet* fonts = FcFontList(nullptr, pattern, objects);
  const bool found = fonts != nullptr && fonts->nfont > 0;
  if (fonts != nullptr)
    FcFontSetDestroy(fonts);
  FcObjectSetDestroy(objects);
  // The pattern keeps its own reference to the set, so the one created here has to be released
  // separately.
  FcCharSetDestroy(set);
  FcPatternDestroy(pattern);
  return found;
}

TEST_F(TextOnCanvas, CharactersTheFaceLacksDrawWithAMachineFontThatHasThem) {
  if (!MachineHasCharacter(U'\u65e5') || !MachineHasCharacter(U'\u672c')) {
    GTEST_SKIP() << "no font of this machine has the Japanese characters";
  }
  // Without a font that has them, both would draw the face's one missing-glyph box.
  const auto picture = [&](const char16_t* text) {
    // Wipes the previous text, so each snapshot shows its own characters alone and two pictures
    // can be compared.
    FillRect(canvas_.dc(), Rect{0, 0, canvas_.width(), canvas_.height()}, GetStockObject(kWhiteBrush));
    Rect box{0, 0, canvas_.width(), canvas_.height()};
    DrawTextW(canvas_.dc(), text, -1, &box, kDtSingleLine | kDtNoPrefix);
    return canvas_.Snapshot();
  };
  EXPECT_NE(picture(u"\u65e5"), picture(u"\u672c"));
  Size latin, mixed;
  ASSERT_TRUE(GetTextExtentPoint32W(canvas_.dc(), u"Gr\u00f6\u00dfe", -1, &latin));
  ASSERT_TRUE(GetTextExtentPoint32W(canvas_.dc(), u"Gr\u00f6\u00dfe \u65e5\u672c\u8a9e", -1, &mixed));
  // Three characters at 16 pixels come to 48, plus the space; asking for 40 leaves room for
  // narrower fonts.
  EXPECT_GT(mixed.cx, latin.cx + 40) << "the three characters take about an em (16 pixels) each";
}

TEST(GdiFontMetrics, DialogUnitsScaleWithDpiAndIgnoreTheFaceName) {
  DialogFontUnits at96, at144, other_face;
  ASSERT_TRUE(MeasureDialogFont(u"MS Shell Dlg", 8, 400, false, 96, &at96));
  ASSERT_TRUE(MeasureDialogFont(u"MS Shell Dlg", 8, 400, false, 144, &at144));
  ASSERT_TRUE(MeasureDialogFont(u"DejaVu Sans", 8, 400, false, 96, &other_face));
  EXPECT_GE(at96.average_width, 5);
  EXPECT_LE(at96.average_width, 8);
  EXPECT_GE(at96.height, 12);
  EXPECT_LE(at96.height, 15);
  // The results are whole numbers, so scaling by 144 / 96 = 1.5 may be off by rounding: a height
  // of 13 would scale to 19.5, and both 19 and 20 pass.
  EXPECT_NEAR(at144.average_width, at96.average_width * 1.5, 1.0);
  EXPECT_NEAR(at144.height, at96.height * 1.5, 1.0);
  EXPECT_EQ(other_face.average_width, at96.average_width);
  EXPECT_EQ(other_face.height, at96.height);
  // A size of zero and a resolution of zero are both refused. at96 can be reused as the output
  // because its values have already been compared.
  EXPECT_FALSE(MeasureDialogFont(u"MS Shell Dlg", 0, 400, false, 96, &at96));
  EXPECT_FALSE(MeasureDialogFont(u"MS Shell Dlg", 8, 400, false, 0, &at96));
}

TEST(GdiFontMetrics, FontsKeepTheirNamesAndMeasureLikeDejaVuSans) {
  Canvas canvas(10, 10);
  GdiObject tahoma = CreateFontW(-20, 0, 0, 0, 400, 0, 0, 0, 1, 0, 0, 0, 0, u"Tahoma");
  GdiObject dejavu = CreateFontW(-20, 0, 0, 0, 400, 0, 0, 0, 1, 0, 0, 0, 0, u"DejaVu Sans");
  GdiObject old = SelectObject(canvas.dc(), tahoma);
  char16_t face[32] = {};
  // The returned length leaves out the terminator: "Tahoma" has 6 letters.
  EXPECT_EQ(GetTextFaceW(canvas.dc(), 32, face), 6);
  EXPECT_EQ(std::u16string(face), u"Tahoma");
  TextMetrics a, b;
  Size sa, sb;
  ASSERT_TRUE(GetTextMetricsW(canvas.dc(), &a));
  ASSERT_TRUE(GetTextExtentPoint32W(canvas.dc(), u"Cancel", -1, &sa));
  // Selecting the second font also releases the first, so once old is back below, both can be
  // deleted.
  SelectObject(canvas.dc(), dejavu);
  ASSERT_TRUE(GetTextMetricsW(canvas.dc(), &b));
  ASSERT_TRUE(GetTextExtentPoint32W(canvas.dc(), u"Cancel", -1, &sb));
  EXPECT_EQ(a.height, b.height);
  EXPECT_EQ(sa.cx, sb.cx);
  EXPECT_GE(a.height, 22) << "a 20-pixel em has a taller cell";
  EXPECT_EQ(a.height, a.ascent + a.descent);
  LogFont log;
  // The font object gives back the name and height it was created with, even though the text is
  // measured like DejaVu Sans.
  ASSERT_EQ(GetObjectW(tahoma, sizeof log, &log), static_cast<int>(sizeof log));
  EXPECT_EQ(std::u16string(log.face_name), u"Tahoma");
  EXPECT_EQ(log.height, -20);
  SelectObject(canvas.dc(), old);
  DeleteObject(tahoma);
  DeleteObject(dejavu);
}

}  // namespace
}  // namespace zr
