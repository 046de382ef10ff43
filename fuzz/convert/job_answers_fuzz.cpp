// Outside XML read as each device answer of the device-side jobs and continuous scanning (the
// scan-to-print capability and default configuration, the WSD and DSM destination lists, the
// next-scan capability), then converted into the API records as the session converts them.
// Whatever shape the answer has after the schema's lenient reading, the readers neither crash,
// write out of bounds nor leak, and a destination list holds exactly the entries it counts, each
// text ending in its zero byte, with the empty entry after the last (no array at all when the
// device lists none).
#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz/convert/destination_walk.h"
#include "fuzz/convert/read_answer.h"
#include "netscan/convert/destination_lists.h"
#include "netscan/convert/next_scan.h"
#include "netscan/convert/print_capability.h"
#include "netscan/convert/print_default_configuration.h"

namespace {

using namespace zr::netscan;

using zr::fuzz::ReadAnswer;

void ConvertPrintCapability(soap* ctx, const std::string& text) {
  _zrscn__get__scan__to__print__capabilityResponse answer;
  if (!ReadAnswer(ctx, text, answer))
    return;
  const auto* copy = answer.copy_USCOREsetting_USCOREcapability;
  const auto* original = answer.original_USCOREconfiguration_USCOREcapability;
  ScanToPrintCapabilityBuffer buffer;
  if ((copy != nullptr && !buffer.AllocCopySetting(*copy)) ||
      (original != nullptr && !buffer.AllocOriginal(*original)))
    return;
  if (copy != nullptr) {
    CopySettingCapability filled = buffer.copy_setting();
    ReadScanToPrintCapability(filled, *copy);
  }
  if (original != nullptr) {
    PrintOriginalCapability filled = buffer.original();
    ReadPrintOriginalCapability(filled, *original);
  }
}

void ConvertPrintDefaultConfiguration(soap* ctx, const std::string& text) {
  _zrscn__get__default__scan__to__print__configurationResponse answer;
  if (!ReadAnswer(ctx, text, answer))
    return;
  KeptScanToPrintConfiguration kept;
  if (const auto* copy = answer.copy_USCOREsetting_USCOREconfiguration) {
    if (!PrepareScanToPrintBatesStamp(kept, *copy) || !ReadScanToPrintDefaultConfiguration(*copy, kept))
      return;
  }
  if (const auto* original = answer.original_USCOREconfiguration)
    ReadPrintOriginalConfiguration(kept.record(), *original);
}

void ConvertDestinations(soap* ctx, const std::string& text) {
  _zrscn__get__wsd__scan__destinationResponse wsd;
  if (ReadAnswer(ctx, text, wsd)) {
    if (WsdScanDestinationList* list = MakeWsdScanDestinationList(wsd)) {
      zr::fuzz::WalkDestinations(list->entries, list->count);
      FreeWsdScanDestinationList(list);
    }
  }
  _zrscn__get__dsm__send__destinationResponse dsm;
  if (ReadAnswer(ctx, text, dsm)) {
    if (DsmSendDestinationList* list = MakeDsmSendDestinationList(dsm)) {
      zr::fuzz::WalkDestinations(list->entries, list->count);
      FreeDsmSendDestinationList(list);
    }
  }
}

void ConvertNextScanCapability(soap* ctx, const std::string& text) {
  _zrscn__get__next__scan__capabilityResponse answer;
  if (!ReadAnswer(ctx, text, answer))
    return;
  const auto* entry = answer.next_USCOREscan_USCOREconfiguration_USCOREcapability;
  if (entry == nullptr)
    return;
  NextScanConfigCapability holder;
  if (!holder.Alloc(entry))
    return;
  NextScanCapability filled = *holder.record();
  ReadNextScanCapability(filled, *entry);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  zr::fuzz::ConvertEach(data, size,
                        {&ConvertPrintCapability, &ConvertPrintDefaultConfiguration, &ConvertDestinations,
                         &ConvertNextScanCapability});
  return 0;
}
