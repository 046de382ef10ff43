/*
 * Checks PNG and JPEG decoding against files written by libpng, cjpeg and libjpeg. Helpers produce
 * the encoded bytes in memory, and the tests hand them to a decoder and compare size, pixels and
 * alpha flag, or the returned status. Damaged, oversized and many-scan files must fail and leave
 * an empty image empty. The JPEG tests run /usr/bin/cjpeg, so it must be installed. The last test
 * loads by path and expects unrecognised content to be refused.
 */
#include <gtest/gtest.h>
#include <jpeglib.h>
#include <png.h>
#include <zlib.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/image/image.h"
#include "testing/rows/table_rows.h"
#include "testing/run_program/run_program.h"

namespace zr {
namespace {

// A PNG written by libpng from straight RGBA or grey samples.
std::vector<uint8_t> WritePng(int width, int height, uint32_t format, const std::vector<uint8_t>& samples) {
  png_image png{};
  png.version = PNG_IMAGE_VERSION;
  png.width = static_cast<png_uint_32>(width);
  png.height = static_cast<png_uint_32>(height);
  png.format = format;
  png_alloc_size_t size = 0;
  // This libpng macro takes the structure itself, not its address, and stores the needed size in
  // its second argument. The row stride of 0 means tightly packed rows.
  EXPECT_TRUE(png_image_write_get_memory_size(png, size, 0, samples.data(), 0, nullptr));
  std::vector<uint8_t> bytes(size);
  EXPECT_TRUE(png_image_write_to_memory(&png, bytes.data(), &size, 0, samples.data(), 0, nullptr));
  // The write call sets size to the bytes really written, so the buffer is trimmed to match.
  bytes.resize(size);
  return bytes;
}

TEST(PngDecoder, ReadsColourWithAlphaAndGrey) {
  // One red pixel at half alpha among opaque ones stays straight (not premultiplied).
  const std::vector<uint8_t> rgba = {255, 0, 0, 128, 0, 255, 0, 255, 0, 0, 255, 255, 10, 20, 30, 255};
  const std::vector<uint8_t> png = WritePng(2, 2, PNG_FORMAT_RGBA, rgba);
  Image image;
  ASSERT_EQ(DecodePng(png.data(), png.size(), &image), ImageStatus::kOk);
  ASSERT_EQ(image.width, 2);
  ASSERT_EQ(image.height, 2);
  EXPECT_TRUE(image.has_alpha);
  // Red and blue change places, and the first pixel keeps its full 255 beside alpha 128;
  // premultiplied it would be about 128.
  const std::vector<uint8_t> bgra = {0, 0, 255, 128, 0, 255, 0, 255, 255, 0, 0, 255, 30, 20, 10, 255};
  EXPECT_EQ(image.bgra, bgra);

  const std::vector<uint8_t> grey = WritePng(3, 1, PNG_FORMAT_GRAY, {0, 100, 255});
  // The image still holds the 2 x 2 result with alpha, so this decode also has to replace the old
  // pixels and clear the flag.
  ASSERT_EQ(DecodeImage(grey.data(), grey.size(), &image), ImageStatus::kOk);
  EXPECT_FALSE(image.has_alpha);
  EXPECT_EQ(image.bgra, (std::vector<uint8_t>{0, 0, 0, 255, 100, 100, 100, 255, 255, 255, 255, 255}));
}

void PutBe32(std::vector<uint8_t>& v, size_t at, uint32_t x) {
  // Highest byte first, as PNG stores numbers: 50000 is 0xC350 and becomes 0, 0, 0xC3, 0x50.
  for (int i = 0; i < 4; ++i) v[at + i] = static_cast<uint8_t>(x >> (24 - 8 * i));
}

TEST(PngDecoder, RefusesMalformedAndOversizedFiles) {
  const std::vector<uint8_t> good = WritePng(4, 4, PNG_FORMAT_RGBA, std::vector<uint8_t>(64, 200));
  // The header chunk claims 50000 x 50000 with a correct checksum: refused before any allocation.
  std::vector<uint8_t> huge = good;
  // In a PNG the width sits at byte 16 and the height at 20. The checksum at 29 covers the 17
  // bytes from 12 on, the chunk type and its 13 data bytes, so it is recomputed after both
  // changes; otherwise the file would fail as malformed instead of too large.
  PutBe32(huge, 16, 50000);
  PutBe32(huge, 20, 50000);
  PutBe32(huge, 29, static_cast<uint32_t>(crc32(0, huge.data() + 12, 17)));
  std::vector<uint8_t> bad_crc = good;
  bad_crc[29] ^= 0xFF;
  std::vector<uint8_t> bad_data = good;
  // The header chunk ends at byte 33 and the next chunk's length and type take 8 more, so damage
  // starts at 41. The last 12 bytes, the end chunk, stay intact.
  for (size_t i = 41; i < bad_data.size() - 12; ++i) bad_data[i] ^= 0x5A;
  struct Case {
    const char* name;
    std::vector<uint8_t> file;
    ImageStatus expected;
  };
  const Case cases[] = {
      {"signature only", std::vector<uint8_t>(good.begin(), good.begin() + 8), ImageStatus::kMalformed},
      {"cut in the data", std::vector<uint8_t>(good.begin(), good.begin() + static_cast<long>(good.size()) - 20),
       ImageStatus::kMalformed},
      {"header checksum wrong", bad_crc, ImageStatus::kMalformed},
      {"pixel data scrambled", bad_data, ImageStatus::kMalformed},
      {"50000 x 50000", huge, ImageStatus::kTooLarge},
  };
  for (const Case& c : zr::testing::Rows(cases)) {
    SCOPED_TRACE(c.name);
    Image image;
    EXPECT_EQ(DecodePng(c.file.data(), c.file.size(), &image), c.expected);
    EXPECT_TRUE(image.bgra.empty());
  }
  Image image;
  // 4 x 4 is 16 pixels, one over the limit.
  EXPECT_EQ(DecodePng(good.data(), good.size(), &image, 15), ImageStatus::kTooLarge);
}

// A JPEG made by the real cjpeg from a PPM (P6) or PGM (P5) on its standard input.
std::string Cjpeg(const std::string& netpbm, const std::vector<std::string>& options) {
  const auto run = zr::testing::RunProgram("/usr/bin/cjpeg", options, netpbm);
  // ASSERT cannot be used here, since it returns without a value from a function that must return
  // a string.
  EXPECT_EQ(run.exit_code, 0);
  return run.output;
}

std::string SolidPpm(int width, int height, uint8_t r, uint8_t g, uint8_t b) {
  std::string ppm = "P6\n" + std::to_string(width) + " " + std::to_string(height) + "\n255\n";
  for (int i = 0; i < width * height; ++i) ppm += {static_cast<char>(r), static_cast<char>(g), static_cast<char>(b)};
  return ppm;
}

TEST(JpegDecoder, ReadsBaselineProgressiveAndGreyFilesFromCjpeg) {
  struct Case {
    const char* name;
    std::string source;
    std::vector<std::string> options;
    int width, height;
    // In the decoder's byte order, so a source colour of 200, 40, 10 is listed as 10, 40, 200.
    uint8_t b, g, r;
  };
  // 9 x 5 makes 45 samples, one byte each.
  std::string pgm = "P5\n9 5\n255\n" + std::string(45, static_cast<char>(90));
  // JPEG codes blocks of 8 x 8, so 13 x 7 and 9 x 5 end inside a block and the decoder has to drop
  // the filled-up edge.
  const Case cases[] = {
      {"baseline", SolidPpm(16, 8, 200, 40, 10), {"-quality", "95"}, 16, 8, 10, 40, 200},
      {"progressive odd size", SolidPpm(13, 7, 30, 160, 220), {"-quality", "95", "-progressive"}, 13, 7, 220, 160, 30},
      {"grey", pgm, {"-grayscale"}, 9, 5, 90, 90, 90},
  };
  for (const Case& c : zr::testing::Rows(cases)) {
    SCOPED_TRACE(c.name);
    const std::string jpeg = Cjpeg(c.source, c.options);
    Image image;
    ASSERT_EQ(DecodeImage(reinterpret_cast<const uint8_t*>(jpeg.data()), jpeg.size(), &image), ImageStatus::kOk);
    ASSERT_EQ(image.width, c.width);
    ASSERT_EQ(image.height, c.height);
    EXPECT_FALSE(image.has_alpha);
    const uint8_t* p = image.pixel(c.width / 2, c.height / 2);
    // JPEG is lossy even for a solid colour, so each channel may be off by up to 4.
    EXPECT_NEAR(p[0], c.b, 4);
    EXPECT_NEAR(p[1], c.g, 4);
    EXPECT_NEAR(p[2], c.r, 4);
    EXPECT_EQ(p[3], 255);
  }
}

TEST(JpegDecoder, RefusesCutAndOversizedFiles) {
  const std::string jpeg = Cjpeg(SolidPpm(64, 64, 1, 2, 3), {});
  const auto* bytes = reinterpret_cast<const uint8_t*>(jpeg.data());
  Image image;
  // Two bytes hold no more than the start marker.
  EXPECT_EQ(DecodeJpeg(bytes, 2, &image), ImageStatus::kMalformed);
  EXPECT_EQ(DecodeJpeg(bytes, 100, &image), ImageStatus::kMalformed) << "cut in the headers";
  EXPECT_EQ(DecodeJpeg(bytes, jpeg.size() - 40, &image), ImageStatus::kMalformed) << "cut in the scan";
  // The limit is 4095 pixels for an image of 4096.
  EXPECT_EQ(DecodeJpeg(bytes, jpeg.size(), &image, 64 * 64 - 1), ImageStatus::kTooLarge);
  EXPECT_TRUE(image.bgra.empty());
  std::string garbage = jpeg;
  // 0xFF opens a marker in JPEG data, so every seventh byte from 200 on may read as a false one;
  // the closing two bytes are kept.
  for (size_t i = 200; i < garbage.size() - 2; i += 7) garbage[i] = static_cast<char>(0xFF);
  // Damaged scan data may decode to noise or fail, but never crashes or overruns.
  (void)DecodeJpeg(reinterpret_cast<const uint8_t*>(garbage.data()), garbage.size(), &image);
}

// A grey progressive JPEG whose scan script sends each coefficient band one bit at a time: 704
// scans, each a pass over the whole image, where an encoder writes about ten. (cjpeg takes no
// more than 100 scans in a script, so libjpeg writes it here.)
std::string JpegOfManyScans(int width, int height) {
  std::vector<jpeg_scan_info> scans;
  auto add = [&](int band, int high, int low) {
    jpeg_scan_info scan{};
    scan.comps_in_scan = 1;
    scan.component_index[0] = 0;
    scan.Ss = band;
    scan.Se = band;
    scan.Ah = high;
    scan.Al = low;
    scans.push_back(scan);
  };
  for (int band = 0; band < 64; ++band) {
    // The first scan of a band sends its value without the low 10 bits, and ten more add one bit
    // each, from 10 down to 0. That makes 11 scans for each of 64 bands, 704 in all.
    add(band, 0, 10);
    for (int bit = 10; bit > 0; --bit) add(band, bit, bit - 1);
  }
  jpeg_compress_struct info{};
  jpeg_error_mgr errors{};
  // The error handler must be in place before the compressor is created, since creating it can
  // already report an error. The standard handler ends the process on a fatal one.
  info.err = jpeg_std_error(&errors);
  jpeg_create_compress(&info);
  unsigned char* buffer = nullptr;
  unsigned long size = 0;
  // With a null buffer libjpeg allocates the memory itself and leaves it to the caller to free.
  jpeg_mem_dest(&info, &buffer, &size);
  info.image_width = static_cast<JDIMENSION>(width);
  info.image_height = static_cast<JDIMENSION>(height);
  info.input_components = 1;
  info.in_color_space = JCS_GRAYSCALE;
  jpeg_set_defaults(&info);
  // Set after jpeg_set_defaults, which clears the scan script. libjpeg keeps only the pointer, so
  // scans must live until compression is finished.
  info.scan_info = scans.data();
  info.num_scans = static_cast<int>(scans.size());
  jpeg_start_compress(&info, TRUE);
  std::vector<uint8_t> row(static_cast<size_t>(width));
  while (info.next_scanline < info.image_height) {
    for (int x = 0; x < width; ++x) row[static_cast<size_t>(x)] = static_cast<uint8_t>((x + info.next_scanline) * 7);
    JSAMPROW pointer = row.data();
    jpeg_write_scanlines(&info, &pointer, 1);
  }
  jpeg_finish_compress(&info);
  jpeg_destroy_compress(&info);
  // Buffer and size are final only after jpeg_finish_compress; the bytes are copied out before the
  // buffer is freed.
  std::string jpeg(reinterpret_cast<const char*>(buffer), size);
  std::free(buffer);
  return jpeg;
}

TEST(JpegDecoder, AFileOfTooManyScansIsRefusedAndUsualProgressiveFilesAreNot) {
  const std::string many = JpegOfManyScans(32, 32);
  ASSERT_GT(many.size(), 1000u);
  Image image;
  // At 32 x 32 the picture is far smaller than the 300 x 200 one accepted below, so it is the
  // number of scans that makes it too large.
  EXPECT_EQ(DecodeJpeg(reinterpret_cast<const uint8_t*>(many.data()), many.size(), &image), ImageStatus::kTooLarge);
  EXPECT_TRUE(image.bgra.empty());
  const std::string usual = Cjpeg(SolidPpm(300, 200, 1, 2, 3), {"-progressive"});
  EXPECT_EQ(DecodeJpeg(reinterpret_cast<const uint8_t*>(usual.data()), usual.size(), &image), ImageStatus::kOk);
}

TEST(ImageFiles, LoadsByContentAndReportsMissingFiles) {
  Image image;
  EXPECT_EQ(LoadImageFile("/nonexistent/picture.bmp", &image), ImageStatus::kCannotOpen);
  const std::string path = ::testing::TempDir() + "/image_files_test.bmp";
  Image in;
  in.width = 2;
  in.height = 1;
  in.bgra = {1, 2, 3, 255, 4, 5, 6, 255};
  ASSERT_TRUE(WriteBmpFile(path, in, 24));
  ASSERT_EQ(LoadImageFile(path, &image), ImageStatus::kOk);
  EXPECT_EQ(image.bgra, in.bgra);
  std::remove(path.c_str());
  const uint8_t text[] = "GIF89a....";
  // sizeof counts the closing zero too, so 11 bytes are passed; a GIF signature counts as
  // malformed, not as unsupported.
  EXPECT_EQ(DecodeImage(text, sizeof text, &image), ImageStatus::kMalformed);
}

}  // namespace
}  // namespace zr
