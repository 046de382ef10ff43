// What the device tells about itself: the scan service's texts, the scanner's state and the size
// of its memory.
#include <cstdlib>

#include "netscan/api/session/soap_scan_module_impl.h"
#include "netscan/convert/device_information_reader.h"
#include "netscan/convert/result_codes.h"

namespace orameksulve {

int SoapScanModuleImpl::GetServiceInfo(ServiceInfo* out) {
  WireScope wire(this);
  _zrscn__get__service__informationRequest request;
  _zrscn__get__service__informationResponse response;
  if (const int rc =
          CallDevice(Service::kScanOperation, "get_service_information", false,
                     [&] { return scan_->get_USCOREservice_USCOREinformation(&request, response); });
      rc != ZRSCN_SUCCESS) {
    return rc;
  }
  // The call itself may succeed while the device refuses the request in its result text; `out` is
  // not written in that case.
  if (response.result != "SUCCESS") {
    return zr::netscan::ScanResultToCode(response.result);
  }
  zr::netscan::ReadServiceInformation(*out, response);
  return ZRSCN_SUCCESS;
}

int SoapScanModuleImpl::GetScannerInfo(ScannerInfo* out) {
  WireScope wire(this);
  _zrscn__get__scanner__informationRequest request;
  _zrscn__get__scanner__informationResponse response;
  if (const int rc =
          CallDevice(Service::kScanOperation, "get_scanner_information", false,
                     [&] { return scan_->get_USCOREscanner_USCOREinformation(&request, response); });
      rc != ZRSCN_SUCCESS) {
    return rc;
  }
  if (response.result != "SUCCESS") {
    return zr::netscan::ScanResultToCode(response.result);
  }
  // The status lists stay owned by the handle: the previous ones go when new ones are read.
  ScannerInfo read = *out;
  // The copy starts with empty lists, so that the failure path below frees only what this read
  // allocated. With the old pointers left in, it would free lists the handle still holds.
  read.documentProcessorStatus = nullptr;
  read.documentProcessorStatusCount = 0;
  read.platenStatus = nullptr;
  read.platenStatusCount = 0;
  if (!zr::netscan::ReadScannerInformation(read, response)) {
    // Either pointer may still be null here, which free accepts. Neither `*out` nor the handle's
    // lists have been touched, so the caller's earlier result stays usable.
    std::free(read.documentProcessorStatus);
    std::free(read.platenStatus);
    return ZRSCN_UNKNOWN_ERROR;
  }
  // The old lists go only now that the read has succeeded. Pointers a caller copied from an
  // earlier answer end here, and `*out` receives the new ones below.
  ReleaseScannerInfoLists();
  scanner_document_processor_status_ = read.documentProcessorStatus;
  scanner_platen_status_ = read.platenStatus;
  *out = read;
  return ZRSCN_SUCCESS;
}

int SoapScanModuleImpl::GetMemorySize(int* size) {
  *size = 0;
  WireScope wire(this);
  _zrscn__zrdevinf__get__device__constitution__informationRequest request;
  _zrscn__zrdevinf__get__device__constitution__informationResponse response;
  if (const int rc =
          CallDevice(Service::kDeviceInformation, "get_device_constitution_information", false,
                     [&] {
                       return device_information_->get_USCOREdevice_USCOREconstitution_USCOREinformation(
                           &request, response);
                     });
      rc != ZRSCN_SUCCESS) {
    return rc;
  }
  if (response.result != "SUCCESS") {
    return zr::netscan::DeviceInfoResultToCode(response.result);
  }
  // An answer can report success and still lack the information element, so it is checked before
  // the list is walked.
  if (response.information == nullptr) {
    return ZRSCN_UNKNOWN_ERROR;
  }
  // The first entry of type RAM decides; null entries and other types are passed over. The
  // division drops the remainder: 524288 gives 512, and 1000 gives 0.
  for (const auto* memory : response.information->memory_USCOREdevice_USCOREinformation) {
    if (memory != nullptr && memory->type == "RAM") {
      *size = memory->max_USCOREsize / 1024;
      return ZRSCN_SUCCESS;
    }
  }
  // No RAM entry was found: the size stays at the 0 set on entry.
  return ZRSCN_UNKNOWN_ERROR;
}

}  // namespace orameksulve
