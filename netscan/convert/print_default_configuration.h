// The device's default copy settings (the answer of get_default_scan_to_print_configuration) read
// into a StartScanToPrintReq that the handle keeps, with every sub-record, list and text the
// reader creates for it.
#pragma once

#include <cstdint>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "netacquire.h"
#include "netscan/schema/schema_names.h"

namespace zr::netscan {

class KeptScanToPrintConfiguration {
 public:
  KeptScanToPrintConfiguration() = default;
  ~KeptScanToPrintConfiguration();
  KeptScanToPrintConfiguration(const KeptScanToPrintConfiguration&) = delete;
  KeptScanToPrintConfiguration& operator=(const KeptScanToPrintConfiguration&) = delete;

  StartScanToPrintReq& record() { return record_; }

  // A zeroed sub-record, a copy of `text` with its NUL, or `count` zeroed codes, owned here; NULL
  // when memory runs out.
  template <typename Record>
  Record* New() {
    std::unique_ptr<Record> created(new (std::nothrow) Record{});
    if (created == nullptr)
      return nullptr;
    Record* raw = created.get();
    owned_.push_back(std::shared_ptr<void>(std::move(created)));
    return raw;
  }
  char* NewText(const std::string& text);
  int32_t* NewCodes(size_t count);

 private:
  StartScanToPrintReq record_{};
  std::vector<std::shared_ptr<void>> owned_;
};

// Prepares the record's bates stamp setting when the copy block has one (see
// PrepareBatesStampSetting). False when memory runs out.
bool PrepareScanToPrintBatesStamp(KeptScanToPrintConfiguration& kept,
                                  const zrscn__COPY__SETTING__ENTRY& block);

// Reads the copy block into the copy part of the kept record, creating a sub-record for each
// nested element present (the zero-based binding fields of the new duplex, booklet and continuous
// sub-records start unset, -1). The page-number font size is read as the stamp font sizes are
// ("_105" is 10.5 points). False as soon as something cannot be allocated.
bool ReadScanToPrintDefaultConfiguration(const zrscn__COPY__SETTING__ENTRY& block,
                                         KeptScanToPrintConfiguration& kept);

// Reads the original block into the original part. Always true.
bool ReadPrintOriginalConfiguration(StartScanToPrintReq& record,
                                    const zrscn__ORIGINAL__CONFIGURATION__ENTRY& block);

}  // namespace zr::netscan
