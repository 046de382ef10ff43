// Outside XML read as each answer the conversion readers take (capability, default configuration,
// service and scanner information) and then converted into the API records: whatever shape the
// answer has after the schema's lenient reading, the readers must neither crash nor write out of
// bounds nor leak.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "fuzz/convert/read_answer.h"
#include "netscan/convert/capability_reader.h"
#include "netscan/convert/default_configuration_reader.h"
#include "netscan/convert/device_information_reader.h"

namespace {

using namespace zr::netscan;

using zr::fuzz::ReadAnswer;

void ConvertCapability(soap* ctx, const std::string& text) {
  _zrscn__get__capabilityResponse answer;
  if (!ReadAnswer(ctx, text, answer)) {
    return;
  }
  CapabilityBuffer buffer;
  if (buffer.AllocRecord() && AllocCapabilityLists(buffer, answer)) {
    ScanCapability copy = *buffer.record();
    ReadCapabilityValues(copy, answer);
  }
}

void ConvertDefaultConfiguration(soap* ctx, const std::string& text) {
  _zrscn__get__default__configurationResponse answer;
  if (!ReadAnswer(ctx, text, answer)) {
    return;
  }
  StartScanReq record{};
  if (PrepareDefaultConfiguration(record, answer)) {
    ReadDefaultConfiguration(record, answer);
  }
  ReleaseDefaultConfiguration(record);
}

void ConvertDeviceInformation(soap* ctx, const std::string& text) {
  _zrscn__get__service__informationResponse service;
  if (ReadAnswer(ctx, text, service)) {
    ServiceInfo info{};
    ReadServiceInformation(info, service);
  }
  _zrscn__get__scanner__informationResponse scanner;
  if (ReadAnswer(ctx, text, scanner)) {
    ScannerInfo info{};
    ReadScannerInformation(info, scanner);
    std::free(info.documentProcessorStatus);
    std::free(info.platenStatus);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  zr::fuzz::ConvertEach(data, size,
                        {&ConvertCapability, &ConvertDefaultConfiguration, &ConvertDeviceInformation});
  return 0;
}
