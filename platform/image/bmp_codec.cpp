// BMP files: the reader takes every uncompressed and bit-field form Windows writes; the writer
// makes plain 24- and 32-bit files.
#include <cstring>
#include <limits>
#include <new>

#include "platform/image/image.h"

namespace zr {
namespace {

// Decoding turns a BMP held in memory into top-to-bottom BGRA pixels, and encoding does the
// reverse. ReadHeader runs first and reduces the header variants to one Header, with a Channel per
// colour for 16- and 32-bit pixels. DecodeBmp then checks the palette and pixel ranges against the
// buffer, because its pixel loop reads without further bounds tests. The result is built in a
// local Image and moved to the caller only on success, so a failed decode leaves *out as it was.
// EncodeBmp is independent of that path: it appends a 54-byte header and padded rows to one
// vector.
constexpr uint32_t kBiRgbCompression = 0;
constexpr uint32_t kBiBitfields = 3;
constexpr uint32_t kBiAlphaBitfields = 6;
constexpr size_t kFileHeaderSize = 14;

uint16_t Le16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
uint32_t Le32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) | (static_cast<uint32_t>(p[2]) << 16) |
         (static_cast<uint32_t>(p[3]) << 24);
}
void Put16(std::vector<uint8_t>& v, uint16_t x) {
  v.push_back(static_cast<uint8_t>(x));
  v.push_back(static_cast<uint8_t>(x >> 8));
}
void Put32(std::vector<uint8_t>& v, uint32_t x) {
  for (int i = 0; i < 4; ++i) v.push_back(static_cast<uint8_t>(x >> (8 * i)));
}

// One colour channel described by a bit mask: where it sits and how to widen it to 8 bits.
struct Channel {
  uint32_t mask = 0;
  int shift = 0;
  int bits = 0;

  // The shift is the position of the lowest set bit, and bits is the length of the run of ones
  // from there: 0x03E0 gives shift 5 and bits 5. The limit of 32 ends the run for a mask such as
  // 0xFF000000, where a shift by 32 would be undefined.
  static Channel FromMask(uint32_t mask) {
    Channel c;
    c.mask = mask;
    // Without a set bit the first loop would find no end. Bits stays 0, which marks the channel as
    // absent.
    if (mask == 0) return c;
    while (((mask >> c.shift) & 1u) == 0) ++c.shift;
    while (c.shift + c.bits < 32 && ((mask >> (c.shift + c.bits)) & 1u) != 0) ++c.bits;
    return c;
  }
  uint8_t Extract(uint32_t value) const {
    if (bits == 0) return 0;
    uint32_t v = (value & mask) >> shift;
    // Wide channels keep their top 8 bits, so a 10-bit 1023 becomes 255.
    if (bits >= 8) return static_cast<uint8_t>(v >> (bits - 8));
    const uint32_t max = (1u << bits) - 1;
    // Scales with rounding so that full intensity reaches 255: for 5 bits, 31 gives 7920 / 31 =
    // 255 and 16 gives 4095 / 31 = 132.
    return static_cast<uint8_t>((v * 255 + max / 2) / max);
  }
};

struct Header {
  int64_t width = 0;
  int64_t height = 0;  // positive
  bool top_down = false;
  uint32_t bits = 0;
  uint32_t compression = 0;
  uint32_t colors_used = 0;
  size_t palette_offset = 0;
  size_t palette_entry = 4;
  Channel red, green, blue, alpha;
};

ImageStatus ReadHeader(const uint8_t* data, size_t size, Header* h) {
  // These 26 bytes cover the file header and the smallest info header, so the 12-byte branch can
  // read its fields without another check.
  if (size < kFileHeaderSize + 12 || data[0] != 'B' || data[1] != 'M') return ImageStatus::kMalformed;
  const uint8_t* info = data + kFileHeaderSize;
  const uint32_t info_size = Le32(info);
  if (info_size == 12) {
    h->width = Le16(info + 4);
    h->height = static_cast<int16_t>(Le16(info + 6));
    if (Le16(info + 8) != 1) return ImageStatus::kMalformed;
    h->bits = Le16(info + 10);
    h->palette_entry = 3;
  } else if (info_size == 40 || info_size == 52 || info_size == 56 || info_size == 64 || info_size == 108 ||
             info_size == 124) {
    if (size < kFileHeaderSize + info_size) return ImageStatus::kMalformed;
    h->width = static_cast<int32_t>(Le32(info + 4));
    h->height = static_cast<int32_t>(Le32(info + 8));
    if (Le16(info + 12) != 1) return ImageStatus::kMalformed;
    h->bits = Le16(info + 14);
    h->compression = Le32(info + 16);
    h->colors_used = Le32(info + 32);
  } else {
    return ImageStatus::kMalformed;
  }
  h->palette_offset = kFileHeaderSize + info_size;
  // A negative height marks rows stored top to bottom. The field is 64 bits wide, so even
  // -2147483648 can be negated.
  if (h->height < 0) {
    h->top_down = true;
    h->height = -h->height;
  }
  if (h->width <= 0 || h->height <= 0) return ImageStatus::kMalformed;

  switch (h->bits) {
    case 1: case 4: case 8: case 24:
      if (h->compression != kBiRgbCompression) return ImageStatus::kUnsupported;
      break;
    case 16: case 32:
      if (h->compression == kBiRgbCompression) {
        if (h->bits == 16) {
          h->red = Channel::FromMask(0x7C00);
          h->green = Channel::FromMask(0x03E0);
          h->blue = Channel::FromMask(0x001F);
        } else {
          h->red = Channel::FromMask(0x00FF0000);
          h->green = Channel::FromMask(0x0000FF00);
          h->blue = Channel::FromMask(0x000000FF);
          // The fourth byte is treated as alpha for now; DecodeBmp decides from the pixels whether
          // it carries any.
          h->alpha = Channel::FromMask(0xFF000000);
        }
      } else if (h->compression == kBiBitfields || h->compression == kBiAlphaBitfields) {
        // The masks follow a 40-byte header and sit inside the larger ones, at the same offset.
        const size_t masks = kFileHeaderSize + 40;
        // A 52-byte header has room for three masks only; from 56 bytes on there is a fourth for
        // alpha.
        const bool with_alpha = h->compression == kBiAlphaBitfields || info_size >= 56;
        const size_t needed = masks + (with_alpha ? 16 : 12);
        if (size < needed) return ImageStatus::kMalformed;
        h->red = Channel::FromMask(Le32(data + masks));
        h->green = Channel::FromMask(Le32(data + masks + 4));
        h->blue = Channel::FromMask(Le32(data + masks + 8));
        if (with_alpha) h->alpha = Channel::FromMask(Le32(data + masks + 12));
        // Masks behind a 40-byte header push back the earliest place for pixel data, to byte 66
        // or, with alpha, 70. Larger headers already count them in info_size.
        if (info_size == 40) h->palette_offset = needed;
      } else {
        return ImageStatus::kUnsupported;
      }
      break;
    default:
      return ImageStatus::kMalformed;
  }
  return ImageStatus::kOk;
}

}  // namespace

ImageStatus DecodeBmp(const uint8_t* data, size_t size, Image* out, int64_t max_pixels) {
  if (data == nullptr || out == nullptr) return ImageStatus::kMalformed;
  Header h;
  if (ImageStatus s = ReadHeader(data, size, &h); s != ImageStatus::kOk) return s;
  // The width cap keeps four bytes per pixel within an int32_t row size. Both factors are at most
  // 2^31, so the 64-bit product cannot overflow.
  if (h.width > std::numeric_limits<int32_t>::max() / 4 || h.width * h.height > max_pixels)
    return ImageStatus::kTooLarge;

  // The palette: as many entries as the header says (all 2^bits when 0), at most 2^bits.
  std::vector<uint32_t> palette;
  if (h.bits <= 8) {
    const uint32_t full = 1u << h.bits;
    const uint32_t count = (h.colors_used == 0 || h.colors_used > full) ? full : h.colors_used;
    if (h.palette_offset + static_cast<size_t>(count) * h.palette_entry > size) return ImageStatus::kMalformed;
    // Sized for every index the bit depth can express, not just the stored count, so the pixel
    // loop can look up any value unchecked.
    palette.resize(full, 0xFF000000u);  // indices past the stored entries read as black
    for (uint32_t i = 0; i < count; ++i) {
      const uint8_t* p = data + h.palette_offset + i * h.palette_entry;
      palette[i] = static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
                   (static_cast<uint32_t>(p[2]) << 16) | 0xFF000000u;
    }
  }

  const uint32_t pixels_offset = Le32(data + 10);
  // Rows are padded to a multiple of 4 bytes: 3 pixels of 24 bits give (72 + 31) / 32 = 3 words,
  // so 12 bytes for 9 of data.
  const uint64_t stride = ((static_cast<uint64_t>(h.width) * h.bits + 31) / 32) * 4;
  // The offset is compared with size first, since size - pixels_offset would otherwise wrap around
  // to a huge value and let the last test pass.
  if (pixels_offset < h.palette_offset || pixels_offset > size ||
      stride * static_cast<uint64_t>(h.height) > size - pixels_offset)
    return ImageStatus::kMalformed;

  Image image;
  image.width = static_cast<int32_t>(h.width);
  image.height = static_cast<int32_t>(h.height);
  try {
    image.bgra.resize(static_cast<size_t>(h.width * h.height) * 4);
  } catch (const std::bad_alloc&) {
    return ImageStatus::kTooLarge;
  }
  bool any_alpha_byte = false;
  for (int64_t row = 0; row < h.height; ++row) {
    const uint8_t* src = data + pixels_offset + stride * static_cast<uint64_t>(row);
    const int y = static_cast<int>(h.top_down ? row : h.height - 1 - row);
    uint8_t* dst = image.pixel(0, y);
    for (int64_t x = 0; x < h.width; ++x, dst += 4) {
      uint32_t bgra = 0;
      switch (h.bits) {
        // The leftmost pixel is in the highest bit: x = 10 reads byte 1 shifted right by 5. In the
        // 4-bit case even x takes the high half of the byte.
        case 1: bgra = palette[(src[x >> 3] >> (7 - (x & 7))) & 1]; break;
        case 4: bgra = palette[(src[x >> 1] >> ((x & 1) ? 0 : 4)) & 0xF]; break;
        case 8: bgra = palette[src[x]]; break;
        case 24:
          bgra = static_cast<uint32_t>(src[3 * x]) | (static_cast<uint32_t>(src[3 * x + 1]) << 8) |
                 (static_cast<uint32_t>(src[3 * x + 2]) << 16) | 0xFF000000u;
          break;
        // Only 16 and 32 bits get here, as ReadHeader refuses other depths.
        default: {
          const uint32_t v = h.bits == 16 ? Le16(src + 2 * x) : Le32(src + 4 * x);
          const uint8_t a = h.alpha.bits ? h.alpha.Extract(v) : 0xFF;
          if (h.alpha.bits && a != 0) any_alpha_byte = true;
          bgra = static_cast<uint32_t>(h.blue.Extract(v)) | (static_cast<uint32_t>(h.green.Extract(v)) << 8) |
                 (static_cast<uint32_t>(h.red.Extract(v)) << 16) | (static_cast<uint32_t>(a) << 24);
        }
      }
      // Blue is in the lowest byte of the value, so a little-endian host stores it as B, G, R, A.
      std::memcpy(dst, &bgra, 4);
    }
  }
  // One non-zero alpha anywhere makes the whole channel count, zeros included. has_alpha is then
  // set only if some pixel is below 0xFF.
  if (h.alpha.bits != 0) {
    if (!any_alpha_byte) {
      // Most 32-bit files keep 0 in the unused (or unused alpha) byte: they are opaque.
      for (size_t i = 3; i < image.bgra.size(); i += 4) image.bgra[i] = 0xFF;
    } else {
      for (size_t i = 3; i < image.bgra.size(); i += 4) {
        if (image.bgra[i] != 0xFF) {
          image.has_alpha = true;
          break;
        }
      }
    }
  }
  *out = std::move(image);
  return ImageStatus::kOk;
}

std::vector<uint8_t> EncodeBmp(const Image& image, int bits_per_pixel, bool top_down) {
  std::vector<uint8_t> file;
  if ((bits_per_pixel != 24 && bits_per_pixel != 32) || image.width <= 0 || image.height <= 0 ||
      image.bgra.size() != static_cast<size_t>(image.width) * image.height * 4)
    return file;
  const uint64_t stride = ((static_cast<uint64_t>(image.width) * bits_per_pixel + 31) / 32) * 4;
  const uint64_t pixel_bytes = stride * static_cast<uint64_t>(image.height);
  const uint64_t total = kFileHeaderSize + 40 + pixel_bytes;
  // The file size field has 32 bits, so a larger file could not be described.
  if (total > std::numeric_limits<uint32_t>::max()) return file;
  try {
    file.reserve(total);
  } catch (const std::bad_alloc&) {
    return file;
  }
  file.push_back('B');
  file.push_back('M');
  Put32(file, static_cast<uint32_t>(total));
  Put32(file, 0);
  Put32(file, kFileHeaderSize + 40);
  Put32(file, 40);
  Put32(file, static_cast<uint32_t>(image.width));
  Put32(file, static_cast<uint32_t>(top_down ? -image.height : image.height));
  Put16(file, 1);
  Put16(file, static_cast<uint16_t>(bits_per_pixel));
  Put32(file, kBiRgbCompression);
  Put32(file, static_cast<uint32_t>(pixel_bytes));
  Put32(file, 3780);  // 96 dpi
  Put32(file, 3780);
  Put32(file, 0);
  Put32(file, 0);
  for (int row = 0; row < image.height; ++row) {
    const int y = top_down ? row : image.height - 1 - row;
    // Written in place in the reserved file: a row of pixels is the bulk of an encode, and a
    // byte-range insert per pixel made a page-sized picture cost seconds in a checked build.
    const size_t start = file.size();
    // The zero fill also supplies the row padding: 5 pixels of 24 bits take 15 bytes of a 16-byte
    // stride.
    file.resize(start + stride, 0);
    uint8_t* out = file.data() + start;
    const uint8_t* row_pixels = image.pixel(0, y);
    if (bits_per_pixel == 32) {
      std::memcpy(out, row_pixels, static_cast<size_t>(image.width) * 4);
    } else {
      for (int x = 0; x < image.width; ++x, out += 3, row_pixels += 4)
        std::memcpy(out, row_pixels, 3);
    }
  }
  return file;
}

}  // namespace zr
