// The image data of one scan job, chunks appended in arrival order. Handed out by pointer, so it
// keeps its bytes in one block. The block is mapped memory that grows geometrically and is
// remapped rather than copied when it grows; large pages are asked for, since page faults are a
// noticeable share of the time a large scan takes.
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

  // Makes room for `total` bytes in all, when the device announces the image's size. Only a hint:
  // false (and nothing changed) when the size is out of range or the memory cannot be reserved.
  bool Reserve(size_t total);
  // Appends `size` bytes. False, with the buffer and its total unchanged, when the total would
  // pass kMaxSize or memory cannot be had.
  bool Append(const void* data, size_t size);
  // Room for `size` more bytes after the total, to be written in place and then added with
  // CommitTail: returns where they go, or nullptr (nothing changed) as Append would fail. The
  // room moves when a later call has to grow the block, its bytes with it.
  char* ReserveTail(size_t size);
  // Adds `size` bytes written at the tail; at most what the last ReserveTail made room for.
  void CommitTail(size_t size) { size_ += size; }
  // True when `bytes` is where the next bytes would go.
  bool IsTail(const void* bytes) const { return data_ != nullptr && bytes == data_ + size_; }
  // The total becomes 0 and the block stays, so the next bytes land in memory already touched.
  void Rewind() { size_ = 0; }
  // Exchanges the blocks and totals of the two buffers.
  void Swap(ImageBuffer& other);
  // Frees the bytes; the total becomes 0.
  void Clear();

  char* data() { return data_; }
  size_t size() const { return size_; }

 private:
  bool Grow(size_t capacity);

  char* data_ = nullptr;
  size_t size_ = 0;
  size_t capacity_ = 0;
};

}  // namespace orameksulve
