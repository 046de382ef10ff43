// The two passes of the capability reader. Both walk a capability answer element by element in
// the same order (capability_reader.cpp holds the one walk), so what pass one allocates is exactly
// what pass two fills.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

#include "netacquire.h"
#include "netscan/convert/capability_buffer.h"
#include "netscan/convert/response_fields.h"
#include "netscan/convert/value_tables.h"
#include "netscan/schema/schema_names.h"

namespace zr::netscan {

using NumericalCapability = zrscn__VARIABLE__TYPE__NUMERICAL__CAPABILITY__ENTRY;
using StringCapability = zrscn__VARIABLE__TYPE__STRING__CAPABILITY__ENTRY;
using Texts = std::vector<std::string>;

// Pass one: sizes and allocates; stops allocating at the first failure.
class AllocationPass {
 public:
  explicit AllocationPass(CapabilityBuffer& buffer) : buffer_(buffer) {}

  bool ok() const { return ok_; }

  void List(int32_t*& list, int32_t&, const Texts& texts, FromTextConverter) {
    if (ok_ && !texts.empty()) {
      ok_ = buffer_.AllocList(list, texts.size());
    }
  }
  void ListWithCount(int32_t*& list, int32_t& count, const Texts& texts, FromTextConverter from_text) {
    List(list, count, texts, from_text);
  }
  void SizeList(double*& list, int32_t&, const Texts& texts) {
    if (ok_ && !texts.empty()) {
      ok_ = buffer_.AllocSizeList(list, texts.size());
    }
  }
  void Range(ScanRange&, const NumericalCapability*) {}
  void Length(int32_t&, int32_t&, const StringCapability*) {}
  // A group of ranges kept outside the record, allocated as a whole when the group was sent.
  void Ranges(ScanRange*& ranges, int32_t&, std::initializer_list<const NumericalCapability*> elements) {
    if (ok_) {
      ok_ = buffer_.AllocRanges(ranges, elements.size());
    }
  }
  void AllocatedLength(ScanLengthRange*& length, int32_t&, const StringCapability* element) {
    if (ok_ && element != nullptr) {
      ok_ = buffer_.AllocLength(length);
    }
  }
  OcrCapability* SubRecord(OcrCapability*& pointer) {
    ok_ = ok_ && buffer_.AllocOcrCapability(pointer);
    return ok_ ? pointer : nullptr;
  }
  BatesStampCapability* SubRecord(BatesStampCapability*& pointer) {
    ok_ = ok_ && buffer_.AllocBatesStampCapability(pointer);
    return ok_ ? pointer : nullptr;
  }

 private:
  CapabilityBuffer& buffer_;
  bool ok_ = true;
};

// Pass two: writes counts, codes and ranges into what pass one allocated. It never allocates; a
// list or array that is missing (pass one not run on this answer) is passed over, not written.
class ReadingPass {
 public:
  bool ok() const { return true; }

  void List(int32_t*& list, int32_t& count, const Texts& texts, FromTextConverter from_text) {
    if (texts.empty() || list == nullptr) {
      return;
    }
    for (size_t i = 0; i < texts.size(); ++i) {
      list[i] = from_text(texts[i]);
    }
    count = static_cast<int32_t>(texts.size());
  }
  // The OCR lists: the count is written even when no text came.
  void ListWithCount(int32_t*& list, int32_t& count, const Texts& texts, FromTextConverter from_text) {
    if (texts.empty()) {
      count = 0;
    }
    List(list, count, texts, from_text);
  }
  void SizeList(double*& list, int32_t& count, const Texts& texts) {
    if (texts.empty() || list == nullptr) {
      return;
    }
    for (size_t i = 0; i < texts.size(); ++i) {
      list[i] = StampFontSizeFromText(texts[i]);
    }
    count = static_cast<int32_t>(texts.size());
  }
  void Range(ScanRange& range, const NumericalCapability* element) {
    if (element != nullptr) {
      range = ScanRange{element->min_USCOREvalue, element->max_USCOREvalue, element->step};
    }
  }
  void Length(int32_t& min, int32_t& max, const StringCapability* element) {
    if (element != nullptr) {
      min = element->min_USCORElength;
      max = element->max_USCORElength;
    }
  }
  void Ranges(ScanRange*& ranges, int32_t& count,
              std::initializer_list<const NumericalCapability*> elements) {
    if (ranges == nullptr) {
      return;
    }
    size_t i = 0;
    for (const NumericalCapability* element : elements) {
      Range(ranges[i++], element);
    }
    count = 1;
  }
  void AllocatedLength(ScanLengthRange*& length, int32_t& count, const StringCapability* element) {
    if (element == nullptr || length == nullptr) {
      return;
    }
    Length(length->min, length->max, element);
    count = 1;
  }
  template <typename SubRecordType>
  SubRecordType* SubRecord(SubRecordType*& pointer) {
    return pointer;
  }
};

}  // namespace zr::netscan
