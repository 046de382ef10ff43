// The drawing layer: device contexts, drawing objects and the drawing calls, on cairo.
//
// Nothing is drawn on a screen. A window's device context draws into that window's surface
// (window_surface.h); a memory context draws into the bitmap selected into it. Pixels are 32-bit
// BGRA in memory, rows from top to bottom, as a top-down 32-bit DIB holds them.
//
// Results follow Windows: handles (0 on failure), BOOL-like bool, counts. A failing call sets the
// last error (ERROR_INVALID_HANDLE for an unknown handle, ERROR_INVALID_PARAMETER for bad
// arguments, ERROR_NOT_ENOUGH_MEMORY when a surface cannot be had). Every call is safe from any
// thread; a context is best used by one thread at a time, as on Windows.
//
// Fonts: every face draws with DejaVu Sans (bold and oblique by weight and italic) unless a font
// file or memory font of that face name was added; the font keeps the name it was made with.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "platform/base/export.h"
#include "platform/gdi/gdi_types.h"

namespace zr {

// --- Device contexts -------------------------------------------------------------------------

// A memory context compatible with `dc` (0: the screen); a 1 x 1 bitmap is selected at first.
ZR_VISIBLE DcHandle CreateCompatibleDC(DcHandle dc);
ZR_VISIBLE bool DeleteDC(DcHandle dc);
// The client area of `window` (0: the whole screen), clipped to it; give it back with ReleaseDC.
ZR_VISIBLE DcHandle GetDC(WindowHandle window);
// The whole window, frame included.
ZR_VISIBLE DcHandle GetWindowDC(WindowHandle window);
// 1 when released, 0 when `dc` is not a window context of `window`.
ZR_VISIBLE int ReleaseDC(WindowHandle window, DcHandle dc);
// The window whose surface a context draws on; 0 for memory contexts and unknown handles.
ZR_VISIBLE WindowHandle WindowFromDC(DcHandle dc);
ZR_VISIBLE int GetDeviceCaps(DcHandle dc, int index);
// Saves the selected objects, colours, modes and clip; RestoreDC(-1) brings back the last one.
ZR_VISIBLE int SaveDC(DcHandle dc);
ZR_VISIBLE bool RestoreDC(DcHandle dc, int saved);
// Narrows the clip to a rectangle in logical coordinates.
ZR_VISIBLE bool IntersectClipRect(DcHandle dc, int left, int top, int right, int bottom);
// Moves the origin of logical coordinates (painting a child into its parent's picture).
ZR_VISIBLE bool SetViewportOrgEx(DcHandle dc, int x, int y, Point* previous);

// --- Objects -------------------------------------------------------------------------------

ZR_VISIBLE GdiObject CreatePen(int style, int width, ColorRef color);
ZR_VISIBLE GdiObject CreateSolidBrush(ColorRef color);
// A brush that tiles a copy of `bitmap` (taken now; the bitmap can be deleted afterwards).
ZR_VISIBLE GdiObject CreatePatternBrush(GdiObject bitmap);
ZR_VISIBLE GdiObject CreateFontIndirectW(const LogFont& font);
ZR_VISIBLE GdiObject CreateFontW(int height, int width, int escapement, int orientation, int weight,
                                 uint32_t italic, uint32_t underline, uint32_t strike_out, uint32_t char_set,
                                 uint32_t out_precision, uint32_t clip_precision, uint32_t quality,
                                 uint32_t pitch_and_family, std::u16string_view face);
// A bitmap the screen's format can take, black at first.
ZR_VISIBLE GdiObject CreateCompatibleBitmap(DcHandle dc, int width, int height);
// A 32-bit DIB section: `bits` receives its pixels (BGRA, premultiplied when the caller uses alpha),
// owned by the bitmap. Only 32 bits per pixel with BI_RGB; a positive height (bottom-up rows) is
// refused with ERROR_INVALID_PARAMETER. At most kMaxBitmapPixels pixels.
ZR_VISIBLE GdiObject CreateDIBSection(DcHandle dc, const BitmapInfoHeader& header, void** bits);
inline constexpr int64_t kMaxBitmapPixels = int64_t{1} << 26;
// The stock objects above (kWhiteBrush ...); never deleted.
ZR_VISIBLE GdiObject GetStockObject(int index);
// The colours of the plain look; the brush is a stock object.
ZR_VISIBLE ColorRef GetSysColor(int index);
ZR_VISIBLE GdiObject GetSysColorBrush(int index);
// Selects a bitmap (memory contexts only), pen, brush or font; returns the one it replaces, 0 on
// failure. A bitmap can be selected into one context at a time.
ZR_VISIBLE GdiObject SelectObject(DcHandle dc, GdiObject object);
// Stock objects and objects selected into a context are not deleted (false).
ZR_VISIBLE bool DeleteObject(GdiObject object);
// The bitmap description (BitmapDescription) or the font (LogFont): bytes written, 0 on failure.
ZR_VISIBLE int GetObjectW(GdiObject object, int size, void* out);
ZR_VISIBLE bool GetBitmapSize(GdiObject bitmap, Size* size);
ZR_VISIBLE GdiObject GetCurrentObject(DcHandle dc, int kind);  // kind: kObjPen ... below
inline constexpr int kObjPen = 1;
inline constexpr int kObjBrush = 2;
inline constexpr int kObjFont = 6;
inline constexpr int kObjBitmap = 7;

// --- State -----------------------------------------------------------------------------------

ZR_VISIBLE ColorRef SetTextColor(DcHandle dc, ColorRef color);  // the previous one; kClrInvalid
ZR_VISIBLE ColorRef SetBkColor(DcHandle dc, ColorRef color);
ZR_VISIBLE ColorRef SetDCBrushColor(DcHandle dc, ColorRef color);
ZR_VISIBLE ColorRef SetDCPenColor(DcHandle dc, ColorRef color);
ZR_VISIBLE int SetBkMode(DcHandle dc, int mode);            // the previous one; 0 on failure
ZR_VISIBLE int SetROP2(DcHandle dc, int rop2);
ZR_VISIBLE int SetStretchBltMode(DcHandle dc, int mode);
ZR_VISIBLE bool MoveToEx(DcHandle dc, int x, int y, Point* previous);

// --- Drawing ---------------------------------------------------------------------------------
// Rectangles exclude their right and bottom edges, as on Windows.

ZR_VISIBLE int FillRect(DcHandle dc, const Rect& rect, GdiObject brush);
ZR_VISIBLE int FrameRect(DcHandle dc, const Rect& rect, GdiObject brush);
ZR_VISIBLE bool InvertRect(DcHandle dc, const Rect& rect);
// Outlined with the pen, filled with the brush.
ZR_VISIBLE bool Rectangle(DcHandle dc, int left, int top, int right, int bottom);
ZR_VISIBLE bool RoundRect(DcHandle dc, int left, int top, int right, int bottom, int corner_width,
                          int corner_height);
ZR_VISIBLE bool Ellipse(DcHandle dc, int left, int top, int right, int bottom);
// The wedge of the ellipse in the box, counter-clockwise from the radial through (x1, y1) to the
// radial through (x2, y2).
ZR_VISIBLE bool Pie(DcHandle dc, int left, int top, int right, int bottom, int x1, int y1, int x2, int y2);
ZR_VISIBLE bool LineTo(DcHandle dc, int x, int y);
ZR_VISIBLE bool PatBlt(DcHandle dc, int x, int y, int width, int height, uint32_t rop);
// A dotted frame drawn by XOR: drawing it twice leaves the pixels as they were.
ZR_VISIBLE bool DrawFocusRect(DcHandle dc, const Rect& rect);
// 3-D edges in the system colours; kBfAdjust shrinks `rect` by the drawn border.
ZR_VISIBLE bool DrawEdge(DcHandle dc, Rect* rect, uint32_t edge, uint32_t flags);
// Rectangle gradients (kGradientFillRectH / V).
ZR_VISIBLE bool GradientFill(DcHandle dc, const TriVertex* vertices, uint32_t vertex_count,
                             const GradientRect* rects, uint32_t rect_count, uint32_t mode);
ZR_VISIBLE ColorRef GetPixel(DcHandle dc, int x, int y);
ZR_VISIBLE ColorRef SetPixel(DcHandle dc, int x, int y, ColorRef color);

// --- Text ------------------------------------------------------------------------------------

// Text in the selected font. kDtSingleLine draws one line (line breaks as spaces; kDtVCenter,
// kDtBottom and kDtEndEllipsis apply); otherwise lines break at line breaks and, with kDtWordBreak,
// between words to fit the rectangle's width. `count` -1: up to the terminator. '&' marks the next
// character unless kDtNoPrefix ("&&" draws one '&'). kDtCalcRect measures only, setting the right
// (widest line) and bottom of `rect`. Returns the text height, 0 on failure.
ZR_VISIBLE int DrawTextW(DcHandle dc, const char16_t* text, int count, Rect* rect, uint32_t format);
ZR_VISIBLE bool TextOutW(DcHandle dc, int x, int y, const char16_t* text, int count);
ZR_VISIBLE bool GetTextExtentPoint32W(DcHandle dc, const char16_t* text, int count, Size* size);
ZR_VISIBLE bool GetTextMetricsW(DcHandle dc, TextMetrics* metrics);
// The face name of the selected font: characters copied (at most capacity - 1 and a terminator).
ZR_VISIBLE int GetTextFaceW(DcHandle dc, int capacity, char16_t* out);

// --- Copies ----------------------------------------------------------------------------------

// kSrcCopy, kSrcPaint, kSrcAnd, kSrcInvert, kPatCopy, kDstInvert, kBlackness, kWhiteness.
ZR_VISIBLE bool BitBlt(DcHandle dst, int x, int y, int width, int height, DcHandle src, int src_x, int src_y,
                       uint32_t rop);
// Scales the source: nearest pixel, or an area average in kHalftone mode. Negative sizes mirror.
ZR_VISIBLE bool StretchBlt(DcHandle dst, int x, int y, int width, int height, DcHandle src, int src_x,
                           int src_y, int src_width, int src_height, uint32_t rop);
// Source over destination. With kAcSrcAlpha the source pixels are premultiplied BGRA; the constant
// alpha applies on top. Fails when the source rectangle leaves the source bitmap.
ZR_VISIBLE bool AlphaBlend(DcHandle dst, int x, int y, int width, int height, DcHandle src, int src_x,
                           int src_y, int src_width, int src_height, BlendFunction blend);

// --- Fonts of the machine ----------------------------------------------------------------------

// Called once per face and style; return false to stop. The face name is in `font.face_name`.
using FontVisitor = std::function<bool(const LogFont& font, const TextMetrics& metrics, uint32_t font_type)>;
// The fonts of the machine (the host's and the font files in the machine root's Windows Fonts
// folder) and the ones this process added, TrueType ones with kTrueTypeFontType.
// `filter` with a face name: only that face; an empty one: every face. Returns the last visitor
// result (1 when none ran).
ZR_VISIBLE int EnumFontFamiliesExW(DcHandle dc, const LogFont& filter, const FontVisitor& visitor);
// A font file (a Windows path, mapped under the machine root, or a Linux path) for this process:
// the number of faces added, 0 when the file is no font.
ZR_VISIBLE int AddFontResourceW(std::u16string_view path);
ZR_VISIBLE bool RemoveFontResourceW(std::u16string_view path);
// A private font from bytes (copied); the handle, 0 when the bytes are no font. `faces` gets the
// number of faces.
ZR_VISIBLE uint64_t AddFontMemResourceEx(const void* bytes, size_t size, uint32_t* faces);
ZR_VISIBLE bool RemoveFontMemResourceEx(uint64_t font);

}  // namespace zr
