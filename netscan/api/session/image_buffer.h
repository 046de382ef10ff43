// The image data of one scan job, chunks appended in arrival order. Handed out by pointer, so it
// keeps its bytes in one block; it grows geometrically so appending N chunks copies O(total) bytes.
#pragma once

#include <cstddef>
#include <cstdint>

namespace orameksulve {

class ImageBuffer {
 public:
  // The API reports sizes as 32-bit ints; a job never grows past this.
  static constexpr size_t kMaxSize = INT32_MAX;

  ImageBuffer() = default;
  ImageBuffer(const ImageBuffer&) = delete;
  ImageBuffer& operator=(const ImageBuffer&) = delete;
  ~ImageBuffer() { Clear(); }

  // Appends `size` bytes. False, with the buffer and its total unchanged, when the total would
  // pass kMaxSize or memory cannot be had.
  bool Append(const void* data, size_t size);
  // Frees the bytes; the total becomes 0.
  void Clear();

  char* data() { return data_; }
  size_t size() const { return size_; }

 private:
  char* data_ = nullptr;
  size_t size_ = 0;
  size_t capacity_ = 0;
};

}  // namespace orameksulve
