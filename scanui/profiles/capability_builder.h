// Builds one DeviceCapability while a capability list is read, and keeps the finished records.
//
// Tables and lists grow geometrically while the file is read; the record's pointers are set once,
// when the read is done. Finished records are kept by the library and stay valid, unchanged, until
// it is unloaded: callers hold on to them after later reads and after the handle is closed.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

#include "scanui/profiles/include/acqpanel_records.h"

namespace oramektwain {

// A DeviceCapability with the storage its pointers point into.
struct KeptCapability {
  DeviceCapability record{};
  std::array<std::vector<CapabilityValue>, SETTING_INDEX_COUNT> tables;
  std::vector<int32_t> restrict_codes;
  std::vector<int32_t> reverse_image;
  std::vector<int32_t> rotation;
};

class CapabilityBuilder {
 public:
  CapabilityBuilder();

  // Adds an entry to table `setting`: its code, whether it is the default, no conflicts yet.
  void AppendCapabilityValue(int setting, int32_t code, bool is_default);
  // Adds a conflict with value `code` of setting `other` to the last entry of table `setting`;
  // a conflict with the entry's own setting is ignored.
  void AppendRestrictionCode(int setting, int other, int32_t code);

  void SetModel(std::u16string_view model);  // cut to the field, NUL-terminated
  void AppendReverseImage(int32_t code) { kept_->reverse_image.push_back(code); }
  void AppendRotation(int32_t code) { kept_->rotation.push_back(code); }
  void SetMaxWidth(double value) { kept_->record.max_width = value; }
  void SetMaxLength(double value) { kept_->record.max_length = value; }
  void SetMemorySize(int32_t value) { kept_->record.memory_size = value; }

  // Sets the record's pointers and hands it over.
  std::unique_ptr<KeptCapability> Finish();

 private:
  // Moves the conflicts gathered for the last entry into the shared code storage.
  void FlushPending();

  std::unique_ptr<KeptCapability> kept_;
  // Per table, where each entry's conflict codes start in restrict_codes.
  std::array<std::vector<size_t>, SETTING_INDEX_COUNT> starts_;
  // The conflicts of the last entry, per setting, until the next entry or Finish.
  std::array<std::vector<int32_t>, SETTING_INDEX_COUNT> pending_;
  int pending_setting_ = -1;
};

// Keeps a finished record for the life of the library; returns its address.
DeviceCapability* KeepCapability(std::unique_ptr<KeptCapability> capability);
// Frees every kept record. Only for programs that know no record is still in use (fuzzing).
void ReleaseKeptCapabilities();

}  // namespace oramektwain
