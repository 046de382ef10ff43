/*
 * Gathers a device's setting values and their conflict codes in growing vectors, then points the
 * raw record at that storage in one pass. Conflict codes wait in pending_ for the entry added last
 * and reach restrict_codes grouped by setting, so a start offset and ten counts are enough to find
 * an entry's lists. Finish must be the last call on a builder, since later growth could move the
 * storage. Finished records go to a mutex-guarded list shared by the whole library.
 */
#include "scanui/profiles/capability_builder.h"

#include <algorithm>
#include <deque>
#include <mutex>

#include "scanui/profiles/field_text.h"
#include "scanui/profiles/setting_fields.h"

namespace oramektwain {
namespace {

template <typename T>
void PointAt(std::vector<T>& storage, T** pointer, uint32_t* count) {
  *pointer = storage.empty() ? nullptr : storage.data();
  *count = static_cast<uint32_t>(storage.size());
}

}  // namespace

CapabilityBuilder::CapabilityBuilder() : kept_(std::make_unique<KeptCapability>()) {}

void CapabilityBuilder::FlushPending() {
  if (pending_setting_ < 0) {
    return;
  }
  // back() is still the entry these codes were gathered for, because AppendCapabilityValue flushes
  // before it pushes the next one.
  CapabilityValue& value = kept_->tables[pending_setting_].back();
  // Codes are stored by setting index, not in reading order: pending_[1] = {5} and pending_[3] =
  // {7, 9} append 5, 7, 9 with counts 1 and 2. Finish relies on this order.
  for (int k = 0; k < SETTING_INDEX_COUNT; ++k) {
    value.restrict[k].count = static_cast<uint32_t>(pending_[k].size());
    kept_->restrict_codes.insert(kept_->restrict_codes.end(), pending_[k].begin(), pending_[k].end());
    pending_[k].clear();
  }
  pending_setting_ = -1;
}

void CapabilityBuilder::AppendCapabilityValue(int setting, int32_t code, bool is_default) {
  FlushPending();
  CapabilityValue value{};
  value.code = code;
  value.is_default = is_default ? 1 : 0;
  kept_->tables[setting].push_back(value);
  // Taken after the flush, so it lies just past the previous entry's codes. An offset survives
  // reallocation of restrict_codes where a pointer would not.
  starts_[setting].push_back(kept_->restrict_codes.size());
  pending_setting_ = setting;
}

void CapabilityBuilder::AppendRestrictionCode(int setting, int other, int32_t code) {
  if (other == setting || kept_->tables[setting].empty()) {
    return;
  }
  if (pending_setting_ != setting) {
    // Only the entry added last gathers conflicts; it is the one being read.
    return;
  }
  CapabilityValue& value = kept_->tables[setting].back();
  pending_[other].push_back(code);
  value.restrict_total += 1;
  value.restricted = 1;
}

void CapabilityBuilder::SetModel(std::u16string_view model) {
  CutToField(model, kept_->record.model, DEVICECAPABILITY_MODEL_SIZE);
}

std::unique_ptr<KeptCapability> CapabilityBuilder::Finish() {
  FlushPending();
  KeptCapability& kept = *kept_;
  int32_t* codes = kept.restrict_codes.data();
  for (int s = 0; s < SETTING_INDEX_COUNT; ++s) {
    std::vector<CapabilityValue>& table = kept.tables[s];
    for (size_t i = 0; i < table.size(); ++i) {
      // With start 4 and counts 0, 1, 0, 2 the lists become null, codes + 4, null, codes + 5.
      int32_t* next = codes + starts_[s][i];
      for (CodeList& list : table[i].restrict) {
        list.codes = list.count != 0 ? next : nullptr;
        next += list.count;
      }
    }
    CapabilityTable& out = kept.record.*kCapabilitySettings[s].table;
    PointAt(table, &out.values, &out.count);
  }
  PointAt(kept.reverse_image, &kept.record.reverse_image.codes, &kept.record.reverse_image.count);
  PointAt(kept.rotation, &kept.record.rotation.codes, &kept.record.rotation.count);
  // Leaves kept_ null, so no Append or Set call may follow.
  return std::move(kept_);
}

namespace {

struct KeptRecords {
  std::mutex lock;
  std::deque<std::unique_ptr<KeptCapability>> records;
};

KeptRecords& Kept() {
  // Destroyed when the library is unloaded (or the process ends).
  static KeptRecords kept;
  return kept;
}

}  // namespace

DeviceCapability* KeepCapability(std::unique_ptr<KeptCapability> capability) {
  KeptRecords& kept = Kept();
  std::lock_guard<std::mutex> guard(kept.lock);
  kept.records.push_back(std::move(capability));
  // The record sits in its own heap object, so its address holds while the deque grows.
  return &kept.records.back()->record;
}

void ReleaseKeptCapabilities() {
  KeptRecords& kept = Kept();
  std::lock_guard<std::mutex> guard(kept.lock);
  kept.records.clear();
}

}  // namespace oramektwain
