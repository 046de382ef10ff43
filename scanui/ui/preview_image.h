// The preview's image file: decoded once and kept while the file stays the same (size and
// modification time), rewritten as a bitmap file through a temporary file and a rename.
//
// The file is outside input: an unreadable, cut or oversized image (more pixels than the cap, or
// more decoded bytes) leaves no image, and the view stays grey.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "platform/gdi/gdi_types.h"
#include "platform/image/image.h"

namespace oramektwain {

// A letter page at 600 dpi in colour fits: 40 Mi pixels, 160 MiB decoded.
inline constexpr int64_t kMaxPreviewPixels = int64_t{40} << 20;

class PreviewImage {
 public:
  PreviewImage() = default;
  ~PreviewImage();
  PreviewImage(const PreviewImage&) = delete;
  PreviewImage& operator=(const PreviewImage&) = delete;

  // The file (a Windows path) this image shows; forgets what was decoded.
  void SetPath(std::u16string_view windows_path);
  const std::u16string& path() const { return path_; }
  const std::filesystem::path& host_path() const { return host_path_; }

  // The decoded image, read again only when the file's size or time changed; nullptr when it
  // cannot be read.
  const zr::Image* Load();
  // A 32-bit bitmap of the decoded image for drawing (made once per decoding), 0 without an image.
  zr::GdiObject Bitmap();

  // Rewrites the file as a 24-bit bitmap file of the decoded image; false when there is no image
  // or the write failed (the file then stays as it was).
  bool SaveAsBmp();
  // Turns the file's image by 90, 180 or 270 degrees clockwise and rewrites it; false when the
  // image cannot be read or written.
  bool Rotate(int degrees);
  // Deletes the file; true when it is gone.
  bool Delete();

  // How many times the file was decoded (each drawing would otherwise read it again).
  int decode_count() const { return decode_count_; }
  // Changes whenever the image held changes (decoded, rewritten, forgotten), to a number no
  // image of the process has had before: a drawing of this stamp can be kept.
  uint64_t stamp() const { return stamp_; }

 private:
  void Forget();
  bool WriteImage(zr::Image image);

  std::u16string path_;
  std::filesystem::path host_path_;
  std::optional<zr::Image> image_;
  zr::GdiObject bitmap_ = 0;
  uintmax_t size_ = 0;
  std::filesystem::file_time_type time_{};
  int decode_count_ = 0;
  uint64_t stamp_ = NextStamp();

  static uint64_t NextStamp();
};

}  // namespace oramektwain
