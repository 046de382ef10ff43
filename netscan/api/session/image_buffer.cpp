#include "netscan/api/session/image_buffer.h"

#include <sys/mman.h>

#include <cstring>

namespace orameksulve {
namespace {

// Capacities are whole large pages.
constexpr size_t kGranule = size_t{2} << 20;

size_t RoundUp(size_t size) {
  return (size + kGranule - 1) / kGranule * kGranule;
}

}  // namespace

bool ImageBuffer::Grow(size_t capacity) {
  capacity = RoundUp(capacity);
  void* grown = data_ == nullptr
                    ? mmap(nullptr, capacity, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0)
                    : mremap(data_, capacity_, capacity, MREMAP_MAYMOVE);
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

bool ImageBuffer::Append(const void* data, size_t size) {
  if (size == 0) {
    return true;
  }
  if (size > kMaxSize - size_) {
    return false;
  }
  const size_t needed = size_ + size;
  if (needed > capacity_) {
    const size_t doubled = capacity_ < kMaxSize / 2 ? capacity_ * 2 : kMaxSize;
    if (!Grow(doubled > needed ? doubled : needed)) {
      return false;
    }
  }
  std::memcpy(data_ + size_, data, size);
  size_ = needed;
  return true;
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
