/*
 * Checks BMP encoding and decoding from three sides. Pattern images go through EncodeBmp and back
 * through DecodeBmp and must return unchanged; BmpBuilder lays out 2 x 2 files by hand for bit
 * counts, headers and masks; and altered or shortened files must give the expected status without
 * touching the output image. Inputs the encoder cannot write, and the decoder's pixel limit, have
 * tests of their own.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "platform/image/image.h"
#include "testing/rows/table_rows.h"

namespace zr {
namespace {

Image Pattern(int width, int height, bool alpha) {
  Image image;
  image.width = width;
  image.height = height;
  image.has_alpha = alpha;
  image.bgra.resize(static_cast<size_t>(width) * height * 4);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      // Each channel follows its own formula, so swapped channels, rows or columns show up. Pixel
      // (2, 1) holds 81, 52, 24 and, with alpha, 69; larger values wrap to a byte.
      uint8_t* p = image.pixel(x, y);
      p[0] = static_cast<uint8_t>(x * 40 + 1);
      p[1] = static_cast<uint8_t>(y * 50 + 2);
      p[2] = static_cast<uint8_t>((x + y) * 7 + 3);
      // With alpha, (0, 0) is fully transparent but its neighbours are not. That matters because a
      // 32-bit file whose fourth bytes are all zero is read as opaque.
      p[3] = alpha ? static_cast<uint8_t>(x * 30 + y * 9) : 0xFF;
    }
  return image;
}

TEST(BmpCodec, RoundTripsEveryWidthBitCountAndRowOrder) {
  struct Case {
    int width, height, bits;
    bool top_down, alpha;
  };
  // At 24 bits the widths 1, 3 and 5 give rows of 3, 9 and 15 bytes, which need 1, 3 and 1 bytes
  // of padding. The last case stores opaque pixels at 32 bits and must come back without the alpha
  // flag.
  const Case cases[] = {{1, 1, 24, false, false}, {3, 2, 24, false, false}, {5, 3, 24, true, false},
                        {4, 4, 32, false, true},  {7, 2, 32, true, true},   {2, 9, 32, false, false}};
  for (const Case& c : zr::testing::Rows(cases)) {
    SCOPED_TRACE(::testing::Message()
                 << c.width << "x" << c.height << " " << c.bits << " bits top_down=" << c.top_down);
    const Image in = Pattern(c.width, c.height, c.alpha);
    const std::vector<uint8_t> file = EncodeBmp(in, c.bits, c.top_down);
    ASSERT_FALSE(file.empty());
    Image out;
    ASSERT_EQ(DecodeBmp(file.data(), file.size(), &out), ImageStatus::kOk);
    EXPECT_EQ(out.width, c.width);
    EXPECT_EQ(out.height, c.height);
    EXPECT_EQ(out.bgra, in.bgra) << "pixels differ after the round trip";
    EXPECT_EQ(out.has_alpha, c.alpha);
  }
}

TEST(BmpCodec, WriterRefusesWhatItCannotWrite) {
  EXPECT_TRUE(EncodeBmp(Pattern(2, 2, false), 16).empty());
  EXPECT_TRUE(EncodeBmp(Image{}, 24).empty());
  Image short_pixels = Pattern(2, 2, false);
  // A 2 x 2 image needs 16 bytes; with 15 the encoder has to refuse instead of reading past the
  // end.
  short_pixels.bgra.pop_back();
  EXPECT_TRUE(EncodeBmp(short_pixels, 24).empty());
}

// Builds a BMP by hand: a 40-byte (or 12-byte core) header, optional masks, a palette and rows.
struct BmpBuilder {
  int32_t width = 2;
  // A negative height marks rows stored from the top down.
  int32_t height = 2;
  uint16_t bits = 8;
  uint32_t compression = 0;
  // 12 selects the core header, with 16-bit width and height and three-byte palette entries.
  uint32_t info_size = 40;
  // 0 stands for a full palette of 2^bits entries, which is why the 1-bit case can leave it alone.
  uint32_t colors_used = 0;
  std::vector<uint32_t> masks;
  std::vector<uint32_t> palette;  // 0x00RRGGBB
  std::vector<std::vector<uint8_t>> rows;  // as stored, without padding

  std::vector<uint8_t> Build() const {
    std::vector<uint8_t> b;
    auto put16 = [&](uint32_t v) { b.push_back(v & 0xFF); b.push_back((v >> 8) & 0xFF); };
    auto put32 = [&](uint32_t v) { put16(v & 0xFFFF); put16(v >> 16); };
    const size_t entry = info_size == 12 ? 3 : 4;
    // Pixels follow the 14-byte file header, the info header, the masks and the palette. Two
    // palette entries give 14 + 40 + 8 = 62; three masks give 14 + 40 + 12 = 66.
    const uint32_t offset = 14 + info_size + static_cast<uint32_t>(masks.size() * 4 + palette.size() * entry);
    b.push_back('B');
    b.push_back('M');
    // The file size field stays 0, and the reading tests still expect such files to decode.
    put32(0);
    put32(0);
    put32(offset);
    put32(info_size);
    if (info_size == 12) {
      put16(static_cast<uint32_t>(width));
      put16(static_cast<uint32_t>(height));
      put16(1);
      put16(bits);
    } else {
      put32(static_cast<uint32_t>(width));
      // The cast keeps the two's complement bits, so -2 is written as 0xFFFFFFFE.
      put32(static_cast<uint32_t>(height));
      put16(1);
      put16(bits);
      put32(compression);
      put32(0);
      put32(0);
      put32(0);
      put32(colors_used);
      put32(0);
      // The fields above already fill 54 bytes, so a 40-byte header is unchanged; a longer one
      // gets zeros up to its stated size.
      b.resize(14 + info_size, 0);
    }
    for (uint32_t m : masks) put32(m);
    for (uint32_t c : palette) {
      b.push_back(c & 0xFF);
      b.push_back((c >> 8) & 0xFF);
      b.push_back((c >> 16) & 0xFF);
      if (entry == 4) b.push_back(0);
    }
    for (const auto& row : rows) {
      // Padding counts from the start of the pixels, not of the file: with offset 62, a two-byte
      // row ends at 64 and is filled up to 66.
      b.insert(b.end(), row.begin(), row.end());
      while ((b.size() - offset) % 4 != 0) b.push_back(0);
    }
    return b;
  }
};

uint32_t PixelAt(const Image& image, int x, int y) {
  const uint8_t* p = image.pixel(x, y);
  // Packs the pixel as 0xAARRGGBB, so the bytes 0, 0, 255, 255 of opaque red become 0xFFFF0000.
  return static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[1]) << 8 | p[0] | static_cast<uint32_t>(p[3]) << 24;
}

TEST(BmpCodec, ReadsEveryBitCountAndBothRowOrders) {
  constexpr uint32_t kRed = 0xFFFF0000, kGreen = 0xFF00FF00, kBlue = 0xFF0000FF, kWhite = 0xFFFFFFFF;
  struct Case {
    const char* name;
    BmpBuilder bmp;
    // Expected top-left, top-right, bottom-left, bottom-right.
    uint32_t expected[4];
  };
  std::vector<Case> cases;
  {  // Stored rows run from the bottom: the first row is the picture's last.
    BmpBuilder b;
    b.bits = 1;
    b.palette = {0x0000FF, 0xFFFFFF};
    // The highest bit is the leftmost pixel. The first byte reads as indices 0, 1, giving blue and
    // white in the bottom row.
    b.rows = {{0b01000000}, {0b10000000}};
    cases.push_back({"1 bit bottom-up", b, {kWhite, kBlue, kBlue, kWhite}});
  }
  {
    BmpBuilder b;
    b.bits = 4;
    b.height = -2;
    b.palette = {0xFF0000, 0x00FF00, 0x0000FF};
    b.colors_used = 3;
    // The high half of a byte is the left pixel, so 0x01 is red then green.
    b.rows = {{0x01}, {0x22}};
    cases.push_back({"4 bits top-down", b, {kRed, kGreen, kBlue, kBlue}});
  }
  {
    BmpBuilder b;
    b.bits = 8;
    b.palette = {0xFF0000, 0x00FF00};
    b.colors_used = 2;
    b.rows = {{1, 0}, {0, 1}};
    cases.push_back({"8 bits", b, {kRed, kGreen, kGreen, kRed}});
  }
  {
    BmpBuilder b;
    b.bits = 8;
    b.palette = {0xFF0000};
    b.colors_used = 1;
    b.rows = {{200, 0}, {0, 0}};  // index 200 is past the palette: black, not a read past it
    cases.push_back({"8 bits index past palette", b, {kRed, kRed, 0xFF000000, kRed}});
  }
  {
    BmpBuilder b;
    b.bits = 16;  // 5-5-5
    // Values are little-endian: 0x001F is blue and 0x7C00 red in the bottom row, 0x03E0 green and
    // 0x7FFF white above. A full 5-bit value of 31 has to widen to 255, not 248.
    b.rows = {{0x1F, 0x00, 0x00, 0x7C}, {0xE0, 0x03, 0xFF, 0x7F}};
    cases.push_back({"16 bits 555", b, {kGreen, kWhite, kBlue, kRed}});
  }
  {
    BmpBuilder b;
    b.bits = 16;
    b.compression = 3;
    // Green has six bits here and the others five, yet each full value must still come out as 255.
    b.masks = {0xF800, 0x07E0, 0x001F};
    b.height = -2;
    b.rows = {{0x00, 0xF8, 0xE0, 0x07}, {0x1F, 0x00, 0xFF, 0xFF}};
    cases.push_back({"16 bits 565 bit fields", b, {kRed, kGreen, kBlue, kWhite}});
  }
  {
    BmpBuilder b;
    b.bits = 24;
    b.info_size = 12;
    // Six bytes a row, padded to eight by Build; the first stored row is the bottom one, red then
    // green.
    b.rows = {{0, 0, 255, 0, 255, 0}, {255, 0, 0, 255, 255, 255}};
    cases.push_back({"24 bits core header", b, {kBlue, kWhite, kRed, kGreen}});
  }
  {
    BmpBuilder b;
    b.bits = 32;
    b.height = -2;
    b.rows = {{0, 0, 255, 0, 0, 255, 0, 0}, {255, 0, 0, 0, 255, 255, 255, 0}};
    cases.push_back({"32 bits with empty fourth bytes is opaque", b, {kRed, kGreen, kBlue, kWhite}});
  }
  {
    BmpBuilder b;
    b.bits = 32;
    b.compression = 3;
    b.masks = {0x000000FF, 0x0000FF00, 0x00FF0000};  // R and B swapped against the usual order
    b.height = -2;
    // The first pixel reads as 0x000000FF, which the first mask makes red; a decoder that ignored
    // the masks would give blue.
    b.rows = {{255, 0, 0, 0, 0, 255, 0, 0}, {0, 0, 255, 0, 255, 255, 255, 0}};
    cases.push_back({"32 bits bit fields", b, {kRed, kGreen, kBlue, kWhite}});
  }
  for (const Case& c : zr::testing::Rows(cases)) {
    SCOPED_TRACE(c.name);
    const std::vector<uint8_t> file = c.bmp.Build();
    Image image;
    ASSERT_EQ(DecodeBmp(file.data(), file.size(), &image), ImageStatus::kOk);
    ASSERT_EQ(image.width, 2);
    ASSERT_EQ(image.height, 2);
    EXPECT_EQ(PixelAt(image, 0, 0), c.expected[0]);
    EXPECT_EQ(PixelAt(image, 1, 0), c.expected[1]);
    EXPECT_EQ(PixelAt(image, 0, 1), c.expected[2]);
    EXPECT_EQ(PixelAt(image, 1, 1), c.expected[3]);
  }
}

TEST(BmpCodec, RefusesMalformedFilesCleanly) {
  const std::vector<uint8_t> good = EncodeBmp(Pattern(3, 3, false), 24);
  // Overwrites bytes of a good file in place without growing it, so the patch must fit inside the
  // file.
  auto with = [&](size_t at, std::vector<uint8_t> bytes) {
    std::vector<uint8_t> f = good;
    std::copy(bytes.begin(), bytes.end(), f.begin() + static_cast<long>(at));
    return f;
  };
  struct Case {
    const char* name;
    std::vector<uint8_t> file;
    ImageStatus expected;
  };
  // The patched fields are the pixel offset at 10, header size at 14, width at 18, height at 22,
  // bit count at 28 and compression at 30, all little-endian: 0x40, 0x9C is 40000 and 0xB8, 0x0B
  // is 3000. The lowest height has no positive counterpart in 32 bits. Cutting 5 bytes goes past
  // the last row's 3 bytes of padding into its pixels.
  const Case cases[] = {
      {"empty", {}, ImageStatus::kMalformed},
      {"signature only", {'B', 'M'}, ImageStatus::kMalformed},
      {"not a bitmap", with(0, {'P', 'K'}), ImageStatus::kMalformed},
      {"cut in the pixels", std::vector<uint8_t>(good.begin(), good.end() - 5), ImageStatus::kMalformed},
      {"cut in the header", std::vector<uint8_t>(good.begin(), good.begin() + 30), ImageStatus::kMalformed},
      {"zero width", with(18, {0, 0, 0, 0}), ImageStatus::kMalformed},
      {"lowest height", with(22, {0, 0, 0, 0x80}), ImageStatus::kTooLarge},
      {"claims 40000 x 40000 pixels", with(18, {0x40, 0x9C, 0, 0, 0x40, 0x9C, 0, 0}), ImageStatus::kTooLarge},
      {"claims 3000 x 3000 in a small file", with(18, {0xB8, 0x0B, 0, 0, 0xB8, 0x0B, 0, 0}), ImageStatus::kMalformed},
      {"seven bits per pixel", with(28, {7, 0}), ImageStatus::kMalformed},
      {"RLE compression", with(30, {1, 0, 0, 0}), ImageStatus::kUnsupported},
      {"pixels offset past the end", with(10, {0xFF, 0xFF, 0, 0}), ImageStatus::kMalformed},
      {"pixels offset inside the header", with(10, {2, 0, 0, 0}), ImageStatus::kMalformed},
      {"unknown header size", with(14, {41, 0, 0, 0}), ImageStatus::kMalformed},
  };
  for (const Case& c : zr::testing::Rows(cases)) {
    SCOPED_TRACE(c.name);
    Image image;
    // A marker value that shows whether a failed decode wrote to the output.
    image.width = 77;
    EXPECT_EQ(DecodeBmp(c.file.data(), c.file.size(), &image), c.expected);
    EXPECT_EQ(image.width, 77) << "a failed read leaves the output alone";
  }
  BmpBuilder palette_cut;
  palette_cut.bits = 8;
  palette_cut.colors_used = 256;
  palette_cut.palette = {0xFF0000};
  palette_cut.rows = {{0, 0}, {0, 0}};
  std::vector<uint8_t> file = palette_cut.Build();
  // Keeps the headers and one palette entry, while the header claims 256 entries, or 1024 bytes.
  file.resize(14 + 40 + 4);
  Image image;
  EXPECT_EQ(DecodeBmp(file.data(), file.size(), &image), ImageStatus::kMalformed);
}

TEST(BmpCodec, PixelCapIsCheckedBeforeDecoding) {
  const std::vector<uint8_t> file = EncodeBmp(Pattern(10, 10, false), 24);
  Image image;
  // The image has 100 pixels: a limit of 99 refuses it and a limit of 100 lets it through, so the
  // limit itself is allowed.
  EXPECT_EQ(DecodeBmp(file.data(), file.size(), &image, 99), ImageStatus::kTooLarge);
  EXPECT_EQ(DecodeBmp(file.data(), file.size(), &image, 100), ImageStatus::kOk);
}

}  // namespace
}  // namespace zr
