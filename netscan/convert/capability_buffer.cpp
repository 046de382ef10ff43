/*
 * Hands out zero-filled blocks for a capability record and what it points to, and frees them
 * together. The typed Alloc methods all go through Allocate, which enters the block in owned_;
 * Destroy walks that list, so no pointer in the record is freed on its own. AllocRecord has to
 * come before the lists, since it starts by releasing every earlier block.
 */
#include "netscan/convert/capability_buffer.h"

#include <cstdint>
#include <cstdlib>
#include <new>

namespace zr::netscan {

namespace {

constexpr ScanRange kNotOffered{-1, -1, -1};

}  // namespace

CapabilityBuffer::~CapabilityBuffer() {
  Destroy();
}

void* CapabilityBuffer::Allocate(size_t count, size_t size) {
  // Counts travel as 32-bit numbers in the records.
  if (count == 0 || count > static_cast<size_t>(INT32_MAX) || count > SIZE_MAX / size) {
    return nullptr;
  }
  // The zero fill gives a new record or sub-record its NULL pointers and zero counts, and pass two
  // skips a list whose pointer is NULL.
  void* block = std::calloc(count, size);
  if (block == nullptr) {
    return nullptr;
  }
  // The vector can fail to grow after calloc has succeeded. The block is then in no list, so it
  // would leak if it were not freed here.
  try {
    owned_.push_back(block);
  } catch (const std::bad_alloc&) {
    std::free(block);
    return nullptr;
  }
  return block;
}

bool CapabilityBuffer::AllocRecord() {
  Destroy();
  record_ = static_cast<ScanCapability*>(Allocate(1, sizeof(ScanCapability)));
  if (record_ == nullptr) {
    return false;
  }
  record_->customSizeLength = kNotOffered;
  record_->customSizeWidth = kNotOffered;
  record_->customSizeLengthTenthMm = kNotOffered;
  record_->customSizeWidthTenthMm = kNotOffered;
  record_->imageCompressLevel = kNotOffered;
  record_->fileNameMinLength = -1;
  record_->fileNameMaxLength = -1;
  record_->fileSeparationPerPage = kNotOffered;
  return true;
}

bool CapabilityBuffer::AllocList(int32_t*& list, size_t count) {
  list = static_cast<int32_t*>(Allocate(count, sizeof(int32_t)));
  return list != nullptr;
}

bool CapabilityBuffer::AllocSizeList(double*& list, size_t count) {
  list = static_cast<double*>(Allocate(count, sizeof(double)));
  return list != nullptr;
}

bool CapabilityBuffer::AllocRanges(ScanRange*& ranges, size_t count) {
  ranges = static_cast<ScanRange*>(Allocate(count, sizeof(ScanRange)));
  if (ranges == nullptr) {
    return false;
  }
  // Left zero-filled, an unsent range would read as a real one from 0 to 0.
  for (size_t i = 0; i < count; ++i) {
    ranges[i] = kNotOffered;
  }
  return true;
}

bool CapabilityBuffer::AllocLength(ScanLengthRange*& length) {
  length = static_cast<ScanLengthRange*>(Allocate(1, sizeof(ScanLengthRange)));
  if (length == nullptr) {
    return false;
  }
  *length = ScanLengthRange{-1, -1};
  return true;
}

bool CapabilityBuffer::AllocOcrCapability(OcrCapability*& pointer) {
  pointer = static_cast<OcrCapability*>(Allocate(1, sizeof(OcrCapability)));
  return pointer != nullptr;
}

bool CapabilityBuffer::AllocBatesStampCapability(BatesStampCapability*& pointer) {
  pointer = static_cast<BatesStampCapability*>(Allocate(1, sizeof(BatesStampCapability)));
  return pointer != nullptr;
}

void CapabilityBuffer::Destroy() {
  for (void* block : owned_) {
    std::free(block);
  }
  owned_.clear();
  record_ = nullptr;
}

}  // namespace zr::netscan
