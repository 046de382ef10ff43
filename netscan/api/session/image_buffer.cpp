#include "netscan/api/session/image_buffer.h"

#include <cstdlib>
#include <cstring>

namespace orameksulve {

bool ImageBuffer::Append(const void* data, size_t size) {
  if (size == 0) {
    return true;
  }
  if (size > kMaxSize - size_) {
    return false;
  }
  const size_t needed = size_ + size;
  if (needed > capacity_) {
    size_t capacity = capacity_ < kMaxSize / 2 ? capacity_ * 2 : kMaxSize;
    if (capacity < needed) {
      capacity = needed;
    }
    char* grown = static_cast<char*>(std::realloc(data_, capacity));
    if (grown == nullptr) {
      return false;
    }
    data_ = grown;
    capacity_ = capacity;
  }
  std::memcpy(data_ + size_, data, size);
  size_ = needed;
  return true;
}

void ImageBuffer::Clear() {
  std::free(data_);
  data_ = nullptr;
  size_ = 0;
  capacity_ = 0;
}

}  // namespace orameksulve
