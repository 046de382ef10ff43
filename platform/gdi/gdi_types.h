// Handles, colours and the fixed-layout records of the drawing layer.
//
// Device contexts and drawing objects (bitmaps, pens, brushes, fonts) are numbered handles into
// tables of this process; a handle that was deleted, or never made, reaches nothing: calls on it
// fail (0 / false) with ERROR_INVALID_HANDLE. Every table is safe to use from any thread.
#pragma once

#include <cstdint>

#include "platform/window/top_window.h"  // zr::Rect, zr::Point

namespace zr {

using DcHandle = uint64_t;   // 0: none
using GdiObject = uint64_t;  // bitmap, pen, brush or font; 0: none

// 0x00BBGGRR, as Windows keeps colours.
using ColorRef = uint32_t;
constexpr ColorRef Rgb(uint8_t r, uint8_t g, uint8_t b) {
  return static_cast<ColorRef>(r) | (static_cast<ColorRef>(g) << 8) | (static_cast<ColorRef>(b) << 16);
}
constexpr uint8_t RedOf(ColorRef c) { return static_cast<uint8_t>(c & 0xFF); }
constexpr uint8_t GreenOf(ColorRef c) { return static_cast<uint8_t>((c >> 8) & 0xFF); }
constexpr uint8_t BlueOf(ColorRef c) { return static_cast<uint8_t>((c >> 16) & 0xFF); }
inline constexpr ColorRef kClrInvalid = 0xFFFFFFFF;

struct Size {
  int32_t cx = 0;
  int32_t cy = 0;
};

// The logical font record (LOGFONTW's layout: 92 bytes).
struct LogFont {
  int32_t height = 0;  // < 0: character height in pixels; > 0: cell height; 0: a default size
  int32_t width = 0;
  int32_t escapement = 0;
  int32_t orientation = 0;
  int32_t weight = 0;  // 400 normal, 700 bold, 0 default
  uint8_t italic = 0;
  uint8_t underline = 0;
  uint8_t strike_out = 0;
  uint8_t char_set = 0;
  uint8_t out_precision = 0;
  uint8_t clip_precision = 0;
  uint8_t quality = 0;
  uint8_t pitch_and_family = 0;
  char16_t face_name[32] = {};
};
static_assert(sizeof(LogFont) == 92);

// TEXTMETRICW's first fields, the ones callers read.
struct TextMetrics {
  int32_t height = 0;
  int32_t ascent = 0;
  int32_t descent = 0;
  int32_t internal_leading = 0;
  int32_t external_leading = 0;
  int32_t ave_char_width = 0;
  int32_t max_char_width = 0;
  int32_t weight = 0;
};

// BITMAPINFOHEADER (40 bytes).
struct BitmapInfoHeader {
  uint32_t size = 40;
  int32_t width = 0;
  int32_t height = 0;  // < 0: rows from top to bottom
  uint16_t planes = 1;
  uint16_t bit_count = 0;
  uint32_t compression = 0;  // kBiRgb
  uint32_t size_image = 0;
  int32_t x_pels_per_meter = 0;
  int32_t y_pels_per_meter = 0;
  uint32_t clr_used = 0;
  uint32_t clr_important = 0;
};
static_assert(sizeof(BitmapInfoHeader) == 40);
inline constexpr uint32_t kBiRgb = 0;

// BITMAP, as GetObject reports a bitmap (bits: the pixels of a DIB section, else null).
struct BitmapDescription {
  int32_t type = 0;
  int32_t width = 0;
  int32_t height = 0;
  int32_t width_bytes = 0;
  uint16_t planes = 1;
  uint16_t bits_pixel = 32;
  void* bits = nullptr;
};

// A corner of a gradient (TRIVERTEX): colours in 16 bits per component.
struct TriVertex {
  int32_t x = 0;
  int32_t y = 0;
  uint16_t red = 0;
  uint16_t green = 0;
  uint16_t blue = 0;
  uint16_t alpha = 0;
};
struct GradientRect {
  uint32_t upper_left = 0;
  uint32_t lower_right = 0;
};
inline constexpr uint32_t kGradientFillRectH = 0;
inline constexpr uint32_t kGradientFillRectV = 1;

// BLENDFUNCTION.
struct BlendFunction {
  uint8_t blend_op = 0;  // kAcSrcOver
  uint8_t blend_flags = 0;
  uint8_t source_constant_alpha = 255;
  uint8_t alpha_format = 0;  // kAcSrcAlpha: the source is premultiplied BGRA
};
inline constexpr uint8_t kAcSrcOver = 0;
inline constexpr uint8_t kAcSrcAlpha = 1;

// Stock objects.
inline constexpr int kWhiteBrush = 0;
inline constexpr int kLtGrayBrush = 1;
inline constexpr int kGrayBrush = 2;
inline constexpr int kDkGrayBrush = 3;
inline constexpr int kBlackBrush = 4;
inline constexpr int kNullBrush = 5;
inline constexpr int kWhitePen = 6;
inline constexpr int kBlackPen = 7;
inline constexpr int kNullPen = 8;
inline constexpr int kSystemFont = 13;
inline constexpr int kDefaultGuiFont = 17;
inline constexpr int kDcBrush = 18;
inline constexpr int kDcPen = 19;

// System colours (GetSysColor indices).
inline constexpr int kColorScrollbar = 0;
inline constexpr int kColorBackground = 1;
inline constexpr int kColorActiveCaption = 2;
inline constexpr int kColorWindow = 5;
inline constexpr int kColorWindowFrame = 6;
inline constexpr int kColorWindowText = 8;
inline constexpr int kColorCaptionText = 9;
inline constexpr int kColorHighlight = 13;
inline constexpr int kColorHighlightText = 14;
inline constexpr int kColorBtnFace = 15;
inline constexpr int kColorBtnShadow = 16;
inline constexpr int kColorGrayText = 17;
inline constexpr int kColorBtnText = 18;
inline constexpr int kColorBtnHighlight = 20;
inline constexpr int kColor3dDkShadow = 21;
inline constexpr int kColor3dLight = 22;
inline constexpr int kColorInfoText = 23;
inline constexpr int kColorInfoBk = 24;
inline constexpr int kColorHotLight = 26;

// Pen styles.
inline constexpr int kPsSolid = 0;
inline constexpr int kPsDash = 1;
inline constexpr int kPsDot = 2;
inline constexpr int kPsNull = 5;
inline constexpr int kPsInsideFrame = 6;

// Background modes.
inline constexpr int kTransparent = 1;
inline constexpr int kOpaque = 2;

// Binary raster operations (SetROP2).
inline constexpr int kR2Black = 1;
inline constexpr int kR2Not = 6;
inline constexpr int kR2XorPen = 7;
inline constexpr int kR2NotXorPen = 10;
inline constexpr int kR2CopyPen = 13;
inline constexpr int kR2White = 16;

// Ternary raster operations of BitBlt and StretchBlt.
inline constexpr uint32_t kSrcCopy = 0x00CC0020;
inline constexpr uint32_t kSrcPaint = 0x00EE0086;
inline constexpr uint32_t kSrcAnd = 0x008800C6;
inline constexpr uint32_t kSrcInvert = 0x00660046;
inline constexpr uint32_t kPatCopy = 0x00F00021;
inline constexpr uint32_t kDstInvert = 0x00550009;
inline constexpr uint32_t kBlackness = 0x00000042;
inline constexpr uint32_t kWhiteness = 0x00FF0062;

// Stretch modes.
inline constexpr int kBlackOnWhite = 1;
inline constexpr int kWhiteOnBlack = 2;
inline constexpr int kColorOnColor = 3;
inline constexpr int kHalftone = 4;

// DrawText formats.
inline constexpr uint32_t kDtTop = 0x0000;
inline constexpr uint32_t kDtLeft = 0x0000;
inline constexpr uint32_t kDtCenter = 0x0001;
inline constexpr uint32_t kDtRight = 0x0002;
inline constexpr uint32_t kDtVCenter = 0x0004;
inline constexpr uint32_t kDtBottom = 0x0008;
inline constexpr uint32_t kDtWordBreak = 0x0010;
inline constexpr uint32_t kDtSingleLine = 0x0020;
inline constexpr uint32_t kDtExpandTabs = 0x0040;
inline constexpr uint32_t kDtNoClip = 0x0100;
inline constexpr uint32_t kDtCalcRect = 0x0400;
inline constexpr uint32_t kDtNoPrefix = 0x0800;
inline constexpr uint32_t kDtEndEllipsis = 0x8000;
inline constexpr uint32_t kDtHidePrefix = 0x00100000;

// DrawEdge edges and flags.
inline constexpr uint32_t kBdrRaisedOuter = 0x1;
inline constexpr uint32_t kBdrSunkenOuter = 0x2;
inline constexpr uint32_t kBdrRaisedInner = 0x4;
inline constexpr uint32_t kBdrSunkenInner = 0x8;
inline constexpr uint32_t kEdgeRaised = kBdrRaisedOuter | kBdrRaisedInner;
inline constexpr uint32_t kEdgeSunken = kBdrSunkenOuter | kBdrSunkenInner;
inline constexpr uint32_t kEdgeEtched = kBdrSunkenOuter | kBdrRaisedInner;
inline constexpr uint32_t kEdgeBump = kBdrRaisedOuter | kBdrSunkenInner;
inline constexpr uint32_t kBfLeft = 0x1;
inline constexpr uint32_t kBfTop = 0x2;
inline constexpr uint32_t kBfRight = 0x4;
inline constexpr uint32_t kBfBottom = 0x8;
inline constexpr uint32_t kBfRect = kBfLeft | kBfTop | kBfRight | kBfBottom;
inline constexpr uint32_t kBfMiddle = 0x0800;
inline constexpr uint32_t kBfFlat = 0x4000;
inline constexpr uint32_t kBfMono = 0x8000;
inline constexpr uint32_t kBfAdjust = 0x2000;

// GetDeviceCaps indices.
inline constexpr int kHorzRes = 8;
inline constexpr int kVertRes = 10;
inline constexpr int kBitsPixel = 12;
inline constexpr int kLogPixelsX = 88;
inline constexpr int kLogPixelsY = 90;

// Font types reported by the font enumeration.
inline constexpr uint32_t kTrueTypeFontType = 0x0004;
inline constexpr uint8_t kAnsiCharset = 0;
inline constexpr uint8_t kDefaultCharset = 1;

}  // namespace zr
