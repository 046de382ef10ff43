// Reading and writing image files, and picking a decoder by signature.
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <new>

#include "platform/file/regular_file.h"
#include "platform/image/image.h"

namespace zr {
namespace {

// Loading reads a whole regular file into memory and lets DecodeImage choose a decoder from the
// leading bytes, not from the file name. Saving runs the other way: EncodeBmp builds the complete
// file in memory before the target is opened. FileCloser closes the stream on every early return.
struct FileCloser {
  void operator()(std::FILE* f) const { std::fclose(f); }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

}  // namespace

const char* ImageStatusName(ImageStatus status) {
  switch (status) {
    case ImageStatus::kOk: return "ok";
    case ImageStatus::kCannotOpen: return "cannot open";
    case ImageStatus::kMalformed: return "malformed";
    case ImageStatus::kTooLarge: return "too large";
    case ImageStatus::kUnsupported: return "unsupported";
  }
  return "unknown";
}

ImageStatus DecodeImage(const uint8_t* data, size_t size, Image* out, int64_t max_pixels) {
  if (data == nullptr || size < 4) return ImageStatus::kMalformed;
  if (data[0] == 'B' && data[1] == 'M') return DecodeBmp(data, size, out, max_pixels);
  if (data[0] == 0x89 && data[1] == 'P' && data[2] == 'N' && data[3] == 'G') return DecodePng(data, size, out, max_pixels);
  if (data[0] == 0xFF && data[1] == 0xD8) return DecodeJpeg(data, size, out, max_pixels);
  return ImageStatus::kMalformed;
}

ImageStatus LoadImageFile(const std::string& path, Image* out, int64_t max_pixels) {
  const int fd = OpenRegularFileForReading(path);
  File file(fd >= 0 ? fdopen(fd, "rb") : nullptr);
  if (!file) {
    // A stream from fdopen owns the descriptor; when fdopen fails it is still ours to close.
    if (fd >= 0) close(fd);
    return ImageStatus::kCannotOpen;
  }
  if (std::fseek(file.get(), 0, SEEK_END) != 0) return ImageStatus::kCannotOpen;
  const long length = std::ftell(file.get());
  if (length < 0) return ImageStatus::kCannotOpen;
  if (length > kMaxImageFileBytes) return ImageStatus::kTooLarge;
  std::rewind(file.get());
  try {
    std::vector<uint8_t> bytes(static_cast<size_t>(length));
    // An empty file skips the read and is reported as malformed by DecodeImage, which wants at
    // least 4 bytes.
    if (!bytes.empty() && std::fread(bytes.data(), 1, bytes.size(), file.get()) != bytes.size())
      return ImageStatus::kCannotOpen;
    return DecodeImage(bytes.data(), bytes.size(), out, max_pixels);
  } catch (const std::bad_alloc&) {
    return ImageStatus::kTooLarge;
  }
}

bool WriteBmpFile(const std::string& path, const Image& image, int bits_per_pixel) {
  const std::vector<uint8_t> bytes = EncodeBmp(image, bits_per_pixel);
  // Tested before fopen, because "wb" would already have emptied an existing file.
  if (bytes.empty()) return false;
  File file(std::fopen(path.c_str(), "wb"));
  if (!file) return false;
  if (std::fwrite(bytes.data(), 1, bytes.size(), file.get()) != bytes.size()) return false;
  // Buffered bytes may reach the disk only at fclose, so its result counts. Releasing first keeps
  // FileCloser from closing the stream twice.
  return std::fclose(file.release()) == 0;
}

}  // namespace zr
