// The scan-to-print capability: what a copy job may set, read into a ScanToPrintCapability whose
// lists and blocks the handle's ScanToPrintCapabilityBuffer owns.
#pragma once

#include <memory>
#include <new>
#include <vector>

#include "netacquire.h"
#include "netscan/convert/capability_buffer.h"
#include "netscan/schema/schema_names.h"

namespace zr::netscan {

class ScanToPrintCapabilityBuffer {
 public:
  ScanToPrintCapabilityBuffer() = default;
  ScanToPrintCapabilityBuffer(const ScanToPrintCapabilityBuffer&) = delete;
  ScanToPrintCapabilityBuffer& operator=(const ScanToPrintCapabilityBuffer&) = delete;

  // Zeroed copy and original parts; the lists and blocks of each part that the answer offers (as
  // many codes as it has texts; every nested block it sends). False when memory runs out.
  bool AllocCopySetting(const zrscn__COPY__SETTING__CAPABILITY__ENTRY& entry);
  bool AllocOriginal(const zrscn__ORIGINAL__CONFIGURATION__CAPABILITY__ENTRY& entry);

  const CopySettingCapability& copy_setting() const { return copy_setting_; }
  const PrintOriginalCapability& original() const { return original_; }

  // A zeroed block owned here, or NULL when memory runs out.
  template <typename Block>
  Block* AllocBlock() {
    std::unique_ptr<Block> block(new (std::nothrow) Block{});
    if (block == nullptr)
      return nullptr;
    Block* raw = block.get();
    blocks_.push_back(std::shared_ptr<void>(std::move(block)));
    return raw;
  }
  // A bates stamp block with its lists, held in a capability buffer of its own.
  BatesStampCapability* AllocBatesStamp(const zrscn__BATES__STAMP__CAPABILITY__ENTRY& entry);
  CapabilityBuffer& lists() { return lists_; }

 private:
  CapabilityBuffer lists_;
  CapabilityBuffer bates_stamp_;
  std::vector<std::shared_ptr<void>> blocks_;
  CopySettingCapability copy_setting_{};
  PrintOriginalCapability original_{};
};

// Fill codes, ranges and lengths into parts prepared by the buffer from the same entries; texts
// without a code become the table's unknown value. Always true.
bool ReadScanToPrintCapability(CopySettingCapability& capability,
                               const zrscn__COPY__SETTING__CAPABILITY__ENTRY& entry);
bool ReadPrintOriginalCapability(PrintOriginalCapability& capability,
                                 const zrscn__ORIGINAL__CONFIGURATION__CAPABILITY__ENTRY& entry);

}  // namespace zr::netscan
