/*
 * Judges a proposed code in two steps: it finds the code's entry in the device's table for the
 * setting, then, for a restricted entry, compares the conflict lists with the current
 * configuration. The member pointers in kCapabilitySettings link a setting index to both records.
 */
#include "scanui/profiles/restriction_checks.h"

#include "scanui/profiles/setting_fields.h"

namespace oramektwain {
namespace {

bool Holds(const CodeList& list, int32_t code) {
  for (uint32_t i = 0; i < list.count && list.codes != nullptr; ++i) {
    if (list.codes[i] == code) {
      return true;
    }
  }
  return false;
}

}  // namespace

int32_t CheckRestriction(int setting, int32_t code, const DeviceCapability* capability, const ScanConfig* current) {
  if (capability == nullptr || current == nullptr || setting < 0 || setting >= SETTING_INDEX_COUNT) {
    return 0;
  }
  const CapabilityTable& table = capability->*kCapabilitySettings[setting].table;
  if (table.values == nullptr) {
    return 0;
  }
  // The first entry of the value decides; a value listed twice is judged by its first entry.
  const CapabilityValue* entry = nullptr;
  for (uint32_t i = 0; i < table.count; ++i) {
    if (table.values[i].code == code) {
      entry = &table.values[i];
      break;
    }
  }
  if (entry == nullptr) {
    return 0;
  }
  if (entry->restricted != 1) {
    return 1;
  }
  // The setting's own list is skipped because its current value is the one being replaced. With a
  // duplex list of {2, 3}, a current duplex of 2 gives 0, while 1 passes that list.
  for (int k = 0; k < SETTING_INDEX_COUNT; ++k) {
    if (k != setting && Holds(entry->restrict[k], current->*kCapabilitySettings[k].field)) {
      return 0;
    }
  }
  return 1;
}

}  // namespace oramektwain
