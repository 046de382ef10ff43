// Copies between contexts: BitBlt, StretchBlt (nearest pixel or, in halftone mode, an area
// average) and AlphaBlend (source over, premultiplied source).
#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <new>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "platform/base/win_error.h"
#include "platform/gdi/gdi_state_linux.h"

namespace zr {
using namespace gdi;

static_assert(std::endian::native == std::endian::little, "pixels are read as little-endian words");

namespace {

// Source pixels brought to the destination's size; `present` marks those that came from inside
// the source bitmap (BitBlt leaves the others alone).
struct Block {
  int width = 0;
  int height = 0;
  bool alpha = false;
  std::vector<uint8_t> bgra;
  std::vector<uint8_t> present;
};

// The source rectangle in surface coordinates, normalised, with its mirroring.
struct SourceArea {
  double x = 0, y = 0, w = 0, h = 0;
  bool mirror_x = false, mirror_y = false;
};

bool Inside(const Surface& s, int x, int y) { return x >= 0 && y >= 0 && x < s.width && y < s.height; }

void SampleNearest(Surface& src, const SourceArea& a, Block* out) {
  for (int j = 0; j < out->height; ++j) {
    const int jj = a.mirror_y ? out->height - 1 - j : j;
    const int sy = static_cast<int>(std::floor(a.y + (jj + 0.5) * a.h / out->height));
    for (int i = 0; i < out->width; ++i) {
      const int ii = a.mirror_x ? out->width - 1 - i : i;
      const int sx = static_cast<int>(std::floor(a.x + (ii + 0.5) * a.w / out->width));
      const size_t at = static_cast<size_t>(j) * out->width + i;
      if (!Inside(src, sx, sy)) continue;
      std::memcpy(&out->bgra[at * 4], src.at(sx, sy), 4);
      if (!src.alpha) out->bgra[at * 4 + 3] = 0xFF;
      out->present[at] = 1;
    }
  }
}

// Each destination pixel takes the average of the source area it covers, weighted by how much of
// each source pixel lies inside it (premultiplied values average correctly).
void SampleArea(Surface& src, const SourceArea& a, Block* out) {
  const double fx = a.w / out->width, fy = a.h / out->height;
  for (int j = 0; j < out->height; ++j) {
    const int jj = a.mirror_y ? out->height - 1 - j : j;
    const double y0 = a.y + jj * fy, y1 = y0 + fy;
    for (int i = 0; i < out->width; ++i) {
      const int ii = a.mirror_x ? out->width - 1 - i : i;
      const double x0 = a.x + ii * fx, x1 = x0 + fx;
      double sum[4] = {0, 0, 0, 0}, weight = 0;
      for (int sy = static_cast<int>(std::floor(y0)); sy < y1; ++sy) {
        const double wy = std::min<double>(sy + 1, y1) - std::max<double>(sy, y0);
        for (int sx = static_cast<int>(std::floor(x0)); sx < x1; ++sx) {
          if (!Inside(src, sx, sy)) continue;
          const double w = wy * (std::min<double>(sx + 1, x1) - std::max<double>(sx, x0));
          if (w <= 0) continue;
          const uint8_t* p = src.at(sx, sy);
          for (int c = 0; c < 4; ++c) sum[c] += w * (c == 3 && !src.alpha ? 255 : p[c]);
          weight += w;
        }
      }
      if (weight <= 0) continue;
      const size_t at = static_cast<size_t>(j) * out->width + i;
      for (int c = 0; c < 4; ++c) out->bgra[at * 4 + c] = static_cast<uint8_t>(std::lround(sum[c] / weight));
      out->present[at] = 1;
    }
  }
}

// Reads the source rectangle (logical coordinates of `src`) at the destination's size.
bool Sample(DeviceContext& src, int sx, int sy, int sw, int sh, int dw, int dh, bool area, Block* out) {
  Surface* surface = TargetOf(src);
  if (surface == nullptr || dw == 0 || dh == 0 || sw == 0 || sh == 0) return false;
  cairo_surface_flush(surface->cairo);
  SourceArea a;
  a.mirror_x = (dw < 0) != (sw < 0);
  a.mirror_y = (dh < 0) != (sh < 0);
  a.x = std::min(sx, sx + sw) + src.origin.x + src.state.viewport.x;
  a.y = std::min(sy, sy + sh) + src.origin.y + src.state.viewport.y;
  a.w = std::abs(sw);
  a.h = std::abs(sh);
  out->width = std::abs(dw);
  out->height = std::abs(dh);
  if (static_cast<int64_t>(out->width) * out->height > kMaxBitmapPixels) return false;
  out->alpha = surface->alpha;
  try {
    out->bgra.assign(static_cast<size_t>(out->width) * out->height * 4, 0);
    out->present.assign(static_cast<size_t>(out->width) * out->height, 0);
  } catch (const std::bad_alloc&) {
    return false;
  }
  const bool same_size = out->width == a.w && out->height == a.h;
  if (area && !same_size) SampleArea(*surface, a, out);
  else SampleNearest(*surface, a, out);
  return true;
}

bool Combine(DeviceContext& dst, int x, int y, const Block& block, uint32_t rop) {
  Surface* surface = TargetOf(dst);
  if (surface == nullptr) return false;
  const bool dst_alpha = surface->alpha;
  ForEachPixel(dst, Rect{x, y, x + block.width, y + block.height}, [&](uint8_t* d, int px, int py) {
    const size_t at = static_cast<size_t>(py - y) * block.width + (px - x);
    if (!block.present[at]) return;
    const uint8_t* s = &block.bgra[at * 4];
    switch (rop) {
      case kSrcPaint: for (int c = 0; c < 3; ++c) d[c] |= s[c]; break;
      case kSrcAnd: for (int c = 0; c < 3; ++c) d[c] &= s[c]; break;
      case kSrcInvert: for (int c = 0; c < 3; ++c) d[c] ^= s[c]; break;
      default:
        std::memcpy(d, s, 3);
        d[3] = dst_alpha && block.alpha ? s[3] : 0xFF;
    }
  });
  return true;
}

bool NeedsSource(uint32_t rop) { return rop == kSrcCopy || rop == kSrcPaint || rop == kSrcAnd || rop == kSrcInvert; }

constexpr int64_t kFar = int64_t{1} << 30;  // as far as rectangles reach

// Copies `pixels` pixels from `s` to `d` (the same place, or places that do not overlap) with
// alpha set to opaque: alpha is the high byte of each little-endian word.
void CopyOpaque(uint8_t* d, const uint8_t* s, size_t pixels) {
  size_t i = 0;
#if defined(__SSE2__)
  const __m128i opaque = _mm_set1_epi32(static_cast<int>(0xFF000000u));
  for (; i + 4 <= pixels; i += 4) {
    const __m128i four = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + i * 4));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(d + i * 4), _mm_or_si128(four, opaque));
  }
#endif
  for (; i < pixels; ++i) {
    uint32_t pixel;
    std::memcpy(&pixel, s + i * 4, 4);
    pixel |= 0xFF000000u;
    std::memcpy(d + i * 4, &pixel, 4);
  }
}

// A same-size SRCCOPY with positive extents, row by row on the pixel data: the result is what
// Sample and Combine make of it (only source pixels inside the source bitmap, only destination
// pixels the context may draw on, alpha kept only between two alpha surfaces). Rows are moved in
// an order that reads each before it is overwritten, so a copy within one surface may overlap.
// False when the case is not this one; the caller then takes the general path.
bool CopyRows(DeviceContext& dst, int x, int y, int width, int height, DeviceContext& src, int src_x,
              int src_y) {
  if (width <= 0 || height <= 0 || static_cast<int64_t>(width) * height > kMaxBitmapPixels) return false;
  Surface* from = TargetOf(src);
  Surface* to = TargetOf(dst);
  if (from == nullptr || to == nullptr) return false;
  const int dx = dst.origin.x + dst.state.viewport.x, dy = dst.origin.y + dst.state.viewport.y;
  // Surface offset from a destination pixel to its source pixel.
  const int64_t ox = int64_t{src_x} + src.origin.x + src.state.viewport.x - (int64_t{x} + dx);
  const int64_t oy = int64_t{src_y} + src.origin.y + src.state.viewport.y - (int64_t{y} + dy);
  if (ox < -kFar || ox > kFar || oy < -kFar || oy > kFar) return false;
  const int sx = static_cast<int>(ox), sy = static_cast<int>(oy);
  const auto clamp = [](int64_t v) { return static_cast<int>(std::clamp(v, -kFar, kFar)); };
  const int64_t left = int64_t{x} + dx, top = int64_t{y} + dy;
  const Rect wanted{clamp(left), clamp(top), clamp(left + width), clamp(top + height)};
  Rect area = Intersect(DrawableArea(dst, *to), wanted);
  area = Intersect(area, Rect{-sx, -sy, from->width - sx, from->height - sy});
  if (IsEmpty(area)) return true;
  cairo_surface_flush(from->cairo);
  cairo_surface_flush(to->cairo);
  const bool keep_alpha = to->alpha && from->alpha;
  const size_t pixels = static_cast<size_t>(area.right - area.left);
  const bool upwards = from == to && sy < 0;
  for (int n = 0; n < area.bottom - area.top; ++n) {
    const int row = upwards ? area.bottom - 1 - n : area.top + n;
    uint8_t* d = to->at(area.left, row);
    const uint8_t* s = from->at(area.left + sx, row + sy);
    if (keep_alpha) {
      std::memmove(d, s, pixels * 4);
    } else if (from == to) {  // the row may overlap itself
      std::memmove(d, s, pixels * 4);
      CopyOpaque(d, d, pixels);
    } else {
      CopyOpaque(d, s, pixels);
    }
  }
  cairo_surface_mark_dirty(to->cairo);
  return true;
}

bool Blit(DcHandle dst_handle, int x, int y, int width, int height, DcHandle src_handle, int src_x, int src_y,
          int src_width, int src_height, uint32_t rop, bool stretch) {
  if (!NeedsSource(rop)) return PatBlt(dst_handle, x, y, width, height, rop);
  std::lock_guard lock(GdiLock());
  DeviceContext* dst = FindDc(dst_handle);
  DeviceContext* src = FindDc(src_handle);
  if (dst == nullptr || src == nullptr) return false;
  if (width == 0 || height == 0) return true;
  if (!stretch && rop == kSrcCopy && CopyRows(*dst, x, y, width, height, *src, src_x, src_y)) return true;
  Block block;
  const bool halftone = stretch && dst->state.stretch_mode == kHalftone;
  if (!Sample(*src, src_x, src_y, src_width, src_height, width, height, halftone, &block)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return false;
  }
  // A negative size mirrors around the given corner: x = right - 1 and width = -w cover w pixels.
  return Combine(*dst, width < 0 ? x + width + 1 : x, height < 0 ? y + height + 1 : y, block, rop);
}

uint8_t Scale(int value, int alpha) { return static_cast<uint8_t>((value * alpha + 127) / 255); }

}  // namespace

bool BitBlt(DcHandle dst, int x, int y, int width, int height, DcHandle src, int src_x, int src_y, uint32_t rop) {
  return Blit(dst, x, y, width, height, src, src_x, src_y, width, height, rop, false);
}

bool StretchBlt(DcHandle dst, int x, int y, int width, int height, DcHandle src, int src_x, int src_y,
                int src_width, int src_height, uint32_t rop) {
  return Blit(dst, x, y, width, height, src, src_x, src_y, src_width, src_height, rop, true);
}

bool AlphaBlend(DcHandle dst_handle, int x, int y, int width, int height, DcHandle src_handle, int src_x, int src_y,
                int src_width, int src_height, BlendFunction blend) {
  std::lock_guard lock(GdiLock());
  DeviceContext* dst = FindDc(dst_handle);
  DeviceContext* src = FindDc(src_handle);
  if (dst == nullptr || src == nullptr) return false;
  Surface* source = TargetOf(*src);
  Surface* target = TargetOf(*dst);
  if (source == nullptr || target == nullptr) return false;
  const int left = src_x + src->origin.x + src->state.viewport.x, top = src_y + src->origin.y + src->state.viewport.y;
  if (blend.blend_op != kAcSrcOver || width <= 0 || height <= 0 || src_width <= 0 || src_height <= 0 || left < 0 ||
      top < 0 || left + src_width > source->width || top + src_height > source->height) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return false;
  }
  Block block;
  if (!Sample(*src, src_x, src_y, src_width, src_height, width, height, false, &block)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return false;
  }
  const bool per_pixel = (blend.alpha_format & kAcSrcAlpha) != 0 && source->alpha;
  const int constant = blend.source_constant_alpha;
  const bool dst_alpha = target->alpha;
  ForEachPixel(*dst, Rect{x, y, x + width, y + height}, [&](uint8_t* d, int px, int py) {
    const uint8_t* s = &block.bgra[(static_cast<size_t>(py - y) * width + (px - x)) * 4];
    const int sa = Scale(per_pixel ? s[3] : 255, constant);
    for (int c = 0; c < 3; ++c) d[c] = static_cast<uint8_t>(std::min(255, Scale(s[c], constant) + Scale(d[c], 255 - sa)));
    d[3] = dst_alpha ? static_cast<uint8_t>(std::min(255, sa + Scale(d[3], 255 - sa))) : 0xFF;
  });
  return true;
}

}  // namespace zr
