// Any well-formed document through the capability list reader: no crash, and the record it makes
// holds together (counts, conflict totals, no conflict with the entry's own setting).
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "scanui/profiles/dev_list_file_handler.h"
#include "scanui/profiles/setting_fields.h"

namespace {

void Check(bool holds) {
  if (!holds) {
    std::abort();
  }
}

void CheckRecord(const DeviceCapability& record) {
  Check(record.model[DEVICECAPABILITY_MODEL_SIZE - 1] == u'\0');
  for (int s = 0; s < SETTING_INDEX_COUNT; ++s) {
    const CapabilityTable& table = record.*oramektwain::kCapabilitySettings[s].table;
    Check((table.count == 0) == (table.values == nullptr));
    for (uint32_t i = 0; i < table.count; ++i) {
      const CapabilityValue& value = table.values[i];
      int64_t total = 0;
      for (int k = 0; k < SETTING_INDEX_COUNT; ++k) {
        Check((value.restrict[k].count == 0) == (value.restrict[k].codes == nullptr));
        for (uint32_t j = 0; j < value.restrict[k].count; ++j) {
          (void)value.restrict[k].codes[j];
        }
        total += value.restrict[k].count;
      }
      Check(value.restrict[s].count == 0);
      Check(total == value.restrict_total);
      Check(value.restricted == (total > 0 ? 1 : 0));
    }
  }
  for (const CodeList* list : {&record.reverse_image, &record.rotation}) {
    Check((list->count == 0) == (list->codes == nullptr));
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  oramektwain::DevListFileHandler handler;
  if (!handler.MakeXmlObjects() || !handler.ParseText(std::string_view(reinterpret_cast<const char*>(data), size))) {
    return 0;
  }
  if (handler.DevListReader()) {
    CheckRecord(*handler.current());
    // Read twice: the first record stays as it was.
    const DeviceCapability* first = handler.current();
    Check(handler.DevListReader() && handler.current() != first);
    CheckRecord(*first);
  }
  oramektwain::ReleaseKeptCapabilities();
  return 0;
}
