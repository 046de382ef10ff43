#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace zr::devicesim {

// The bytes of the scanned image, computed from their offset so that no image is held in memory whole.
struct ImagePattern {
  enum class Kind {
    kCounter,  // byte i is i mod 251: a prime period, so a lost, doubled or shifted chunk shows
    kZero,     // all zero bytes
    kText,     // `text` repeated
    kRandom,   // a xorshift stream from `seed`
    kFile,     // the bytes of a real image file, read at each offset (zero past its end)
  };
  Kind kind = Kind::kCounter;
  std::string text;
  std::uint64_t seed = 1;
  std::shared_ptr<const class ImageFile> file;

  // Writes bytes [offset, offset + size) of the image into `out`.
  void Fill(std::uint64_t offset, std::size_t size, unsigned char* out) const;
  // The whole image of `size` bytes, for tests that compare what arrived.
  std::string Bytes(std::uint64_t offset, std::size_t size) const;
};

// "counter", "zero", "text:<text>", "random:<seed>".
bool ImagePatternFromText(const std::string& text, ImagePattern* pattern);

// An image file served as it is. The file stays open while a pattern refers to it.
class ImageFile {
 public:
  // nullptr when the file cannot be opened.
  static std::shared_ptr<const ImageFile> Open(const std::string& path);
  ~ImageFile();
  ImageFile(const ImageFile&) = delete;
  ImageFile& operator=(const ImageFile&) = delete;

  std::uint64_t size() const { return size_; }
  void Read(std::uint64_t offset, std::size_t size, unsigned char* out) const;

 private:
  ImageFile(int fd, std::uint64_t size) : fd_(fd), size_(size) {}
  int fd_;
  std::uint64_t size_;
};

}  // namespace zr::devicesim
