/*
 * Keeps one growing block of anonymous mapped memory with a byte total beside it. Reserve and
 * ReserveTail check the size limit and get room through Grow, the one place that maps or remaps,
 * while Append copies into the tail and only then raises the total. A failure on the way leaves
 * the block, total and capacity as they were.
 */
#include "netscan/api/session/image_buffer.h"

#include <sys/mman.h>

#include <algorithm>
#include <cstring>
#include <utility>

namespace orameksulve {
namespace {

// Capacities are whole large pages.
constexpr size_t kGranule = size_t{2} << 20;

size_t RoundUp(size_t size) {
  // 3 MiB becomes 4 MiB, exactly 2 MiB stays 2 MiB, and 0 stays 0.
  return (size + kGranule - 1) / kGranule * kGranule;
}

}  // namespace

bool ImageBuffer::Grow(size_t capacity) {
  capacity = RoundUp(capacity);
  void* grown = data_ == nullptr
                    ? mmap(nullptr, capacity, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0)
                    : mremap(data_, capacity_, capacity, MREMAP_MAYMOVE);
  // A failed mremap leaves the old mapping in place, so the members must not change before this
  // check.
  if (grown == MAP_FAILED) {
    return false;
  }
  madvise(grown, capacity, MADV_HUGEPAGE);  // a hint; without large pages nothing changes
  data_ = static_cast<char*>(grown);
  capacity_ = capacity;
  return true;
}

bool ImageBuffer::Reserve(size_t total) {
  if (total > kMaxSize) {
    return false;
  }
  return total <= capacity_ || Grow(total);
}

char* ImageBuffer::ReserveTail(size_t size) {
  // Subtracting avoids the wrap that size_ + size could suffer with a huge size.
  if (size > kMaxSize - size_) {
    return nullptr;
  }
  const size_t needed = size_ + size;
  if (needed > capacity_ || data_ == nullptr) {
    const size_t doubled = capacity_ < kMaxSize / 2 ? capacity_ * 2 : kMaxSize;
    // The 1 covers a zero-byte request on an empty buffer, since mmap refuses a length of 0.
    if (!Grow(std::max({doubled, needed, size_t{1}}))) {
      return nullptr;
    }
  }
  return data_ + size_;
}

bool ImageBuffer::Append(const void* data, size_t size) {
  if (size == 0) {
    return true;
  }
  char* tail = ReserveTail(size);
  if (tail == nullptr) {
    return false;
  }
  std::memcpy(tail, data, size);
  size_ += size;
  return true;
}

void ImageBuffer::Swap(ImageBuffer& other) {
  std::swap(data_, other.data_);
  std::swap(size_, other.size_);
  std::swap(capacity_, other.capacity_);
}

void ImageBuffer::Clear() {
  if (data_ != nullptr) {
    munmap(data_, capacity_);
  }
  data_ = nullptr;
  size_ = 0;
  capacity_ = 0;
}

}  // namespace orameksulve
