// The handle-owned storage of a capability answer: one ScanCapability and every list, range
// array and sub-record it points to. The API caller receives a copy of the record that points
// into this storage; it stays valid until the buffer is rebuilt (AllocRecord) or destroyed.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "netacquire.h"

namespace zr::netscan {

class CapabilityBuffer {
 public:
  CapabilityBuffer() = default;
  ~CapabilityBuffer();
  CapabilityBuffer(const CapabilityBuffer&) = delete;
  CapabilityBuffer& operator=(const CapabilityBuffer&) = delete;

  // Releases what the buffer held and allocates a fresh record: every list, sub-record and range
  // pointer NULL, every count 0, and every inline range and the file name length -1 ("not
  // offered"). False when out of memory.
  bool AllocRecord();

  // The record, NULL before AllocRecord.
  ScanCapability* record() const { return record_; }

  // Allocate `count` items into `list` (count > 0); the byte size is computed with an overflow
  // check. False when out of memory or the size overflows.
  bool AllocList(int32_t*& list, size_t count);
  bool AllocSizeList(double*& list, size_t count);

  // Allocate `count` ranges, or one length range, every number -1 until the device's values are
  // read in: a range the device does not send in a group it does send stays "not offered".
  bool AllocRanges(ScanRange*& ranges, size_t count);
  bool AllocLength(ScanLengthRange*& length);

  // Allocate a zero-filled sub-record into `pointer`.
  bool AllocOcrCapability(OcrCapability*& pointer);
  bool AllocBatesStampCapability(BatesStampCapability*& pointer);

  // Frees every list, range array and sub-record, and the record.
  void Destroy();

 private:
  void* Allocate(size_t count, size_t size);

  ScanCapability* record_ = nullptr;
  std::vector<void*> owned_;
};

}  // namespace zr::netscan
