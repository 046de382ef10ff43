// The preview's image file: BMP, PNG and JPEG files made here, decoded once while unchanged,
// rewritten as bitmap files through a rename, turned, and refused when unreadable or too large.
#include <gtest/gtest.h>
#include <png.h>

#include <filesystem>
#include <cstring>
#include <fstream>

#include "platform/image/image.h"
#include "platform/machine/windows_path.h"
#include "scanui/ui/preview_image.h"
#include "testing/machine_root/fresh_machine_root.h"
#include "testing/rows/table_rows.h"
#include "testing/run_program/run_program.h"

namespace oramektwain {
namespace {

// The same name holds BMP, PNG and JPEG data in turn, so its extension says nothing about the
// format.
constexpr char16_t kImagePath[] = u"C:\\Users\\Public\\Documents\\preview.img";

// A 6 x 4 picture: red top-left pixel, blue bottom-right, grey elsewhere.
zr::Image Sample() {
  zr::Image image;
  image.width = 6;
  image.height = 4;
  // Four bytes a pixel in the order blue, green, red, alpha: 6 x 4 x 4 = 96 bytes. The loop below
  // then sets each fourth byte, the alpha, to opaque.
  image.bgra.assign(6 * 4 * 4, 0x80);
  for (size_t i = 3; i < image.bgra.size(); i += 4) image.bgra[i] = 0xFF;
  uint8_t* red = image.pixel(0, 0);
  red[0] = 0, red[1] = 0, red[2] = 0xFF;
  uint8_t* blue = image.pixel(5, 3);
  blue[0] = 0xFF, blue[1] = 0, blue[2] = 0;
  return image;
}

// Two passes through libpng: the first only works out the size, the second writes into a buffer of
// that size. The string is then cut to the length actually written. A row stride of 0 means rows
// without padding.
std::string Png(const zr::Image& image) {
  png_image png{};
  png.version = PNG_IMAGE_VERSION;
  png.width = static_cast<png_uint_32>(image.width);
  png.height = static_cast<png_uint_32>(image.height);
  png.format = PNG_FORMAT_BGRA;
  png_alloc_size_t size = 0;
  EXPECT_TRUE(png_image_write_get_memory_size(png, size, 0, image.bgra.data(), 0, nullptr));
  std::string bytes(size, '\0');
  EXPECT_TRUE(png_image_write_to_memory(&png, bytes.data(), &size, 0, image.bgra.data(), 0, nullptr));
  bytes.resize(size);
  return bytes;
}

// Builds a binary PPM in memory and pipes it through cjpeg. PPM wants red, green, blue, so the
// bytes are taken in reverse and the alpha is dropped. The sample becomes a short header and 6 x 4
// x 3 = 72 bytes of pixels. JPEG is lossy, so callers should compare sizes and not exact colours.
std::string Jpeg(const zr::Image& image) {
  std::string ppm = "P6\n" + std::to_string(image.width) + " " + std::to_string(image.height) + "\n255\n";
  for (int y = 0; y < image.height; ++y) {
    for (int x = 0; x < image.width; ++x) {
      const uint8_t* p = image.pixel(x, y);
      ppm += {static_cast<char>(p[2]), static_cast<char>(p[1]), static_cast<char>(p[0])};
    }
  }
  const auto run = zr::testing::RunProgram("/usr/bin/cjpeg", {"-quality", "100"}, ppm);
  EXPECT_EQ(run.exit_code, 0);
  return run.output;
}

std::string Bmp(const zr::Image& image) {
  const std::vector<uint8_t> bytes = zr::EncodeBmp(image, 24);
  return std::string(bytes.begin(), bytes.end());
}

// Returns fewer than n bytes when the file is shorter, and nothing when it cannot be opened,
// because only the bytes really read are kept.
std::string FileStart(const std::filesystem::path& path, size_t n) {
  std::ifstream in(path, std::ios::binary);
  std::string bytes(n, '\0');
  in.read(bytes.data(), static_cast<std::streamsize>(n));
  return bytes.substr(0, static_cast<size_t>(in.gcount()));
}

TEST(PreviewImageFile, EachFormatIsReadOnceAndRewrittenAsABitmapFile) {
  const struct {
    const char* format;
    std::string (*make)(const zr::Image&);
  } cases[] = {{"BMP", Bmp}, {"PNG", Png}, {"JPEG", Jpeg}};
  for (const auto& c : zr::testing::Rows(cases)) {
    zr::testing::FreshMachineRoot root;
    const std::filesystem::path file = root.WriteFile(kImagePath, c.make(Sample()));
    PreviewImage image;
    image.SetPath(kImagePath);
    ASSERT_NE(image.Load(), nullptr) << c.format;
    // With the call above this makes 51 loads of an unchanged file, and the counter must still
    // stand at 1.
    for (int i = 0; i < 50; ++i) ASSERT_NE(image.Load(), nullptr);
    EXPECT_EQ(image.decode_count(), 1) << c.format;
    EXPECT_NE(image.Bitmap(), 0u);

    ASSERT_TRUE(image.SaveAsBmp()) << c.format;
    // The file keeps its name and place; only its content turns into a bitmap, which starts with
    // the letters BM.
    EXPECT_EQ(FileStart(file, 2), "BM") << c.format;
    zr::Image reread;
    ASSERT_EQ(zr::LoadImageFile(file.string(), &reread), zr::ImageStatus::kOk);
    EXPECT_EQ(reread.width, 6);
    EXPECT_EQ(reread.height, 4);
    // Nothing left beside it from the rewrite.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(file.parent_path()), {}), 1) << c.format;
  }
}

TEST(PreviewImageFile, AChangedFileIsReadAgain) {
  zr::testing::FreshMachineRoot root;
  root.WriteFile(kImagePath, Bmp(Sample()));
  PreviewImage image;
  image.SetPath(kImagePath);
  ASSERT_NE(image.Load(), nullptr);
  zr::Image wider = Sample();
  wider.width = 3;
  // Cutting the buffer to 3 x 4 x 4 = 48 bytes keeps it in step with the new width. It does not
  // crop the picture, and only the width is checked later.
  wider.bgra.resize(3 * 4 * 4);
  root.WriteFile(kImagePath, Png(wider));
  const zr::Image* reread = image.Load();
  ASSERT_NE(reread, nullptr);
  EXPECT_EQ(reread->width, 3);
  // One decoding for each content of the file: the first bitmap, then the PNG that replaced it.
  EXPECT_EQ(image.decode_count(), 2);
}

TEST(PreviewImageFile, TurningThreeQuartersAndBackGivesTheSamePixels) {
  zr::testing::FreshMachineRoot root;
  const std::filesystem::path file = root.WriteFile(kImagePath, Png(Sample()));
  PreviewImage image;
  image.SetPath(kImagePath);
  // Saved as a bitmap before the reference is read, so that the original and the turned pictures
  // have gone through the same file format and can be compared byte for byte.
  ASSERT_TRUE(image.SaveAsBmp());
  zr::Image original;
  ASSERT_EQ(zr::LoadImageFile(file.string(), &original), zr::ImageStatus::kOk);

  // Three quarters clockwise: 6 x 4 becomes 4 x 6, and a pixel at (x, y) moves to (y, 5 - x),
  // which takes the red corner from (0, 0) to (0, 5).
  ASSERT_TRUE(image.Rotate(270));
  zr::Image turned;
  ASSERT_EQ(zr::LoadImageFile(file.string(), &turned), zr::ImageStatus::kOk);
  EXPECT_EQ(turned.width, 4);
  EXPECT_EQ(turned.height, 6);
  EXPECT_EQ(turned.pixel(0, 5)[2], 0xFF);  // the red corner went to the bottom left

  // 270 + 90 is a full turn, so the whole buffer must match again, not just the corners.
  ASSERT_TRUE(image.Rotate(90));
  zr::Image back;
  ASSERT_EQ(zr::LoadImageFile(file.string(), &back), zr::ImageStatus::kOk);
  EXPECT_EQ(back.bgra, original.bgra);
}

TEST(PreviewImageFile, UnreadableCutAndOversizedImagesGiveNoImageAndStayUntouched) {
  // Starts as a valid small bitmap, so the claimed size is the only thing wrong with it.
  std::string huge = Bmp(Sample());
  // Claim 30000 x 30000 pixels in the info header: above the cap before anything is allocated.
  for (int field : zr::testing::Steps({18, 22})) {
    // In a BMP file the width is at byte 18 and the height at byte 22, after the 14-byte file
    // header and the 4-byte size of the info header. The claim comes to 900 million pixels, or 3.6
    // GB at four bytes each.
    const uint32_t v = 30000;
    std::memcpy(&huge[field], &v, 4);
  }
  const std::string png = Png(Sample());
  const struct {
    const char* label;
    std::string bytes;
  } cases[] = {
      {"not an image", "hello, this is no picture at all"},
      {"cut PNG", png.substr(0, png.size() / 2)},
      {"oversized BMP", huge},
      {"empty", ""},
  };
  for (const auto& c : zr::testing::Rows(cases)) {
    zr::testing::FreshMachineRoot root;
    const std::filesystem::path file = root.WriteFile(kImagePath, c.bytes);
    PreviewImage image;
    image.SetPath(kImagePath);
    EXPECT_EQ(image.Load(), nullptr) << c.label;
    EXPECT_EQ(image.Bitmap(), 0u) << c.label;
    EXPECT_FALSE(image.SaveAsBmp()) << c.label;
    EXPECT_FALSE(image.Rotate(90)) << c.label;
    // After the refused save and turn the file must still begin as it was written. Both sides stop
    // early for content under 64 bytes, such as the 32-byte text.
    EXPECT_EQ(FileStart(file, 64), c.bytes.substr(0, 64)) << c.label;
  }
  zr::testing::FreshMachineRoot root;
  PreviewImage missing;
  missing.SetPath(u"C:\\nowhere\\gone.bmp");
  EXPECT_EQ(missing.Load(), nullptr);
  // A file that is not there counts as deleted, so this succeeds although loading fails.
  EXPECT_TRUE(missing.Delete());
}

TEST(PreviewImageFile, DeleteRemovesTheFile) {
  zr::testing::FreshMachineRoot root;
  const std::filesystem::path file = root.WriteFile(kImagePath, Bmp(Sample()));
  PreviewImage image;
  image.SetPath(kImagePath);
  // Loaded first, so the deletion is tested with the picture already held in memory.
  ASSERT_NE(image.Load(), nullptr);
  EXPECT_TRUE(image.Delete());
  EXPECT_FALSE(std::filesystem::exists(file));
}

// The file's folder is reached through the guard at each write and deletion: when the folder on the
// way has been swapped for a link since the path was given, neither the turned picture nor the
// deletion reaches the folder the link leads to.
TEST(PreviewImageFile, AFolderSwappedForALinkTakesNoWriteOrDeletionElsewhere) {
  // The run without the swap shows that the same turn and deletion succeed in an ordinary folder,
  // so the failures in the other run come from the link.
  for (const bool swapped : zr::testing::Rows({false, true})) {
    SCOPED_TRACE(swapped ? "the folder swapped for a link" : "the folder as made");
    zr::testing::FreshMachineRoot root;
    const std::string bytes = Bmp(Sample());
    std::filesystem::path file = root.WriteFile(kImagePath, bytes);
    PreviewImage image;
    image.SetPath(kImagePath);
    // The path is given and the picture decoded before the swap, so the check at write time is
    // what has to notice the link.
    ASSERT_NE(image.Load(), nullptr);
    if (swapped) {
      const std::filesystem::path folder = file.parent_path();
      const std::filesystem::path elsewhere = root.path() / "elsewhere";
      // The real folder moves away and a link takes its old name, so the path given to the image
      // would still lead to the file if links were followed.
      std::filesystem::rename(folder, elsewhere);
      std::filesystem::create_directory_symlink(elsewhere, folder);
      // From here on the test looks at the file in its real place and not through the link.
      file = elsewhere / file.filename();
    }
    EXPECT_EQ(image.Rotate(90), !swapped);
    EXPECT_EQ(image.Delete(), !swapped);
    // In the ordinary folder the deletion has removed the file; behind the link it must still
    // exist.
    EXPECT_EQ(std::filesystem::exists(file), swapped);
    if (swapped) {
      EXPECT_EQ(FileStart(file, bytes.size()), bytes) << "the file the link leads to is left as it was";
    }
  }
}

}  // namespace
}  // namespace oramektwain
