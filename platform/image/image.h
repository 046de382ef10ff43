// Decoded images and the image files the suite reads and writes: BMP (read and write), PNG and
// JPEG (read), and rotation by quarter turns.
//
// Image files are outside input. Every reader checks the sizes a file claims against the bytes it
// holds and against a pixel cap before it allocates anything, and fails cleanly on anything it
// cannot read; libpng and libjpeg report their errors without jumping over our destructors.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/base/export.h"

namespace zr {

// Pixels as 32-bit BGRA with straight (not premultiplied) alpha, rows from top to bottom, no gaps.
struct Image {
  int32_t width = 0;
  int32_t height = 0;
  std::vector<uint8_t> bgra;
  bool has_alpha = false;  // some pixel is not opaque, or the file kept an alpha channel

  size_t stride() const { return static_cast<size_t>(width) * 4; }
  const uint8_t* pixel(int x, int y) const { return bgra.data() + static_cast<size_t>(y) * stride() + x * 4u; }
  uint8_t* pixel(int x, int y) { return bgra.data() + static_cast<size_t>(y) * stride() + x * 4u; }
};

enum class ImageStatus {
  kOk,
  kCannotOpen,   // the file could not be read
  kMalformed,    // not an image of the expected format, or cut short
  kTooLarge,     // more pixels than the cap, or a file above kMaxImageFileBytes
  kUnsupported,  // a valid file in a variant not read here (BMP RLE, CMYK JPEG ...)
};

// 64 Mi pixels (256 MiB decoded): a letter page at 1200 dpi still fits.
inline constexpr int64_t kMaxImagePixels = int64_t{1} << 26;
inline constexpr int64_t kMaxImageFileBytes = int64_t{1} << 30;

ZR_VISIBLE const char* ImageStatusName(ImageStatus status);

// BMP: 1, 4, 8, 16, 24 and 32 bits per pixel; BI_RGB and BI_BITFIELDS; bottom-up and top-down
// rows; the 12-byte core header and the 40/52/56/108/124-byte info headers. A 32-bit BI_RGB file
// whose fourth bytes are all 0 is opaque.
ZR_VISIBLE ImageStatus DecodeBmp(const uint8_t* data, size_t size, Image* out, int64_t max_pixels = kMaxImagePixels);
ZR_VISIBLE ImageStatus DecodePng(const uint8_t* data, size_t size, Image* out, int64_t max_pixels = kMaxImagePixels);
// Baseline and progressive JPEG, grey or colour; CMYK is kUnsupported.
ZR_VISIBLE ImageStatus DecodeJpeg(const uint8_t* data, size_t size, Image* out, int64_t max_pixels = kMaxImagePixels);
// Picks the decoder by the file's signature.
ZR_VISIBLE ImageStatus DecodeImage(const uint8_t* data, size_t size, Image* out, int64_t max_pixels = kMaxImagePixels);
// Reads a file (a Linux path) and decodes it by its signature.
ZR_VISIBLE ImageStatus LoadImageFile(const std::string& path, Image* out, int64_t max_pixels = kMaxImagePixels);

// A BMP file of 24 bits (alpha dropped) or 32 bits (BI_RGB, alpha kept in the fourth byte), rows
// bottom-up unless `top_down`. Empty for an empty image or other bit counts.
ZR_VISIBLE std::vector<uint8_t> EncodeBmp(const Image& image, int bits_per_pixel, bool top_down = false);
ZR_VISIBLE bool WriteBmpFile(const std::string& path, const Image& image, int bits_per_pixel);

// Turned clockwise by 90, 180 or 270 degrees (0 and 360 copy); false for any other angle.
ZR_VISIBLE bool RotateImage(const Image& in, int degrees, Image* out);

}  // namespace zr
