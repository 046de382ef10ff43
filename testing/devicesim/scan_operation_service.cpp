#include "testing/devicesim/scan_operation_service.h"

#include "testing/devicesim/default_answers.h"
#include "testing/devicesim/operation_call.h"
#include "testing/devicesim/service_information_answer.h"

namespace zr::devicesim {

template <class Request, class Response>
int ScanOperationService::Answer(const char* operation, Request* request, Response& response,
                                 const char* built_in) {
  OperationCall call(this, answers_, operation, &response.result);
  if (int fault = call.CheckRules())
    return fault;
  if (call.TakeFaults())
    return SOAP_OK;
  if constexpr (requires { request->operation_USCOREid; }) {
    if (request == nullptr || !call.CheckOperationId(request->operation_USCOREid))
      return SOAP_OK;
  }
  call.ReadAnswer(response, built_in);
  return SOAP_OK;
}

// Operations whose answer is all the scenario's.
#define ZR_ANSWERED_OPERATION(name, wire_name, built_in)                                                 \
  int ScanOperationService::name(_zrscn__##name##Request* request, _zrscn__##name##Response& response) { \
    return Answer(wire_name, request, response, built_in);                                               \
  }

ZR_ANSWERED_OPERATION(get_USCOREcapability, "get_capability", kDefaultCapabilityAnswer)
ZR_ANSWERED_OPERATION(get_USCOREdefault_USCOREconfiguration, "get_default_configuration",
                      kDefaultConfigurationAnswer)
ZR_ANSWERED_OPERATION(get_USCOREscanner_USCOREinformation, "get_scanner_information",
                      kDefaultScannerInformationAnswer)
ZR_ANSWERED_OPERATION(get_USCOREscan_USCOREto_USCOREprint_USCOREcapability, "get_scan_to_print_capability",
                      "")
ZR_ANSWERED_OPERATION(get_USCOREdefault_USCOREscan_USCOREto_USCOREprint_USCOREconfiguration,
                      "get_default_scan_to_print_configuration", "")
ZR_ANSWERED_OPERATION(start_USCOREscan_USCOREto_USCOREprint, "start_scan_to_print", "")
ZR_ANSWERED_OPERATION(get_USCOREscan_USCOREto_USCOREbox_USCOREcapability, "get_scan_to_box_capability", "")
ZR_ANSWERED_OPERATION(get_USCOREdefault_USCOREscan_USCOREto_USCOREbox_USCOREconfiguration,
                      "get_default_scan_to_box_configuration", "")
ZR_ANSWERED_OPERATION(start_USCOREscan_USCOREto_USCOREbox, "start_scan_to_box", "")
// The client reads the scan-to-send capability and defaults from get_capability and
// get_default_configuration; these two answer the same content for clients that ask them.
ZR_ANSWERED_OPERATION(get_USCOREscan_USCOREto_USCOREsend_USCOREcapability, "get_scan_to_send_capability", "")
ZR_ANSWERED_OPERATION(get_USCOREdefault_USCOREscan_USCOREto_USCOREsend_USCOREconfiguration,
                      "get_default_scan_to_send_configuration", "")
ZR_ANSWERED_OPERATION(start_USCOREscan_USCOREto_USCOREsend, "start_scan_to_send", "")
ZR_ANSWERED_OPERATION(get_USCOREnext_USCOREaction, "get_next_action", "")
ZR_ANSWERED_OPERATION(get_USCOREnext_USCOREscan_USCOREcapability, "get_next_scan_capability", "")
ZR_ANSWERED_OPERATION(start_USCOREnext_USCOREscan, "start_next_scan", "")
ZR_ANSWERED_OPERATION(end_USCOREcontinuous_USCOREscan, "end_continuous_scan", "")
ZR_ANSWERED_OPERATION(send_USCOREdata, "send_data", "")
ZR_ANSWERED_OPERATION(get_USCOREwsd_USCOREscan_USCOREdestination, "get_wsd_scan_destination", "")
ZR_ANSWERED_OPERATION(get_USCOREdsm_USCOREsend_USCOREdestination, "get_dsm_send_destination", "")

#undef ZR_ANSWERED_OPERATION

int ScanOperationService::get_USCOREservice_USCOREinformation(
    _zrscn__get_USCOREservice_USCOREinformationRequest*,
    _zrscn__get_USCOREservice_USCOREinformationResponse& response) {
  OperationCall call(this, answers_, "get_service_information", &response.result);
  if (int fault = call.CheckRules())
    return fault;
  if (call.TakeFaults() || call.ReadAnswer(response))
    return SOAP_OK;
  FillServiceInformation(this, call.device().scenario().service_information, response);
  return SOAP_OK;
}

int ScanOperationService::open_USCOREsession(_zrscn__open_USCOREsessionRequest*,
                                             _zrscn__open_USCOREsessionResponse& response) {
  OperationCall call(this, answers_, "open_session", &response.result);
  if (int fault = call.CheckRules())
    return fault;
  if (call.TakeFaults())
    return SOAP_OK;
  response.operation_USCOREid = call.device().OpenSession();
  return SOAP_OK;
}

int ScanOperationService::start_USCOREscan(_zrscn__start_USCOREscanRequest* request,
                                           _zrscn__start_USCOREscanResponse& response) {
  OperationCall call(this, answers_, "start_scan", &response.result);
  if (int fault = call.CheckRules())
    return fault;
  if (call.TakeFaults() || !call.CheckOperationId(request->operation_USCOREid))
    return SOAP_OK;
  call.device().StartJob(request->operation_USCOREid);
  response.job_USCOREid = 1;
  return SOAP_OK;
}

int ScanOperationService::cancel_USCOREscan(_zrscn__cancel_USCOREscanRequest* request,
                                            _zrscn__cancel_USCOREscanResponse& response) {
  OperationCall call(this, answers_, "cancel_scan", &response.result);
  if (int fault = call.CheckRules())
    return fault;
  if (call.TakeFaults() || !call.CheckOperationId(request->operation_USCOREid))
    return SOAP_OK;
  call.device().CancelJob(request->operation_USCOREid);
  return SOAP_OK;
}

int ScanOperationService::retrieve_USCOREimage(_zrscn__retrieve_USCOREimageRequest* request,
                                               _zrscn__retrieve_USCOREimageResponse& response) {
  OperationCall call(this, answers_, "retrieve_image", &response.result);
  if (int fault = call.CheckRules())
    return fault;
  if (call.TakeFaults() || !call.CheckOperationId(request->operation_USCOREid))
    return SOAP_OK;
  const ImageSettings& image = call.device().scenario().image;
  RetrieveStep step = call.device().NextRetrieveStep(request->operation_USCOREid);
  switch (step.kind) {
    case RetrieveStep::Kind::kNoJob:
      response.result = "JOB_CANCELED_ERROR";
      return SOAP_OK;
    case RetrieveStep::Kind::kCreating:
      response.result = "IMAGE_CREATING_NOW";
      return SOAP_OK;
    case RetrieveStep::Kind::kComplete:
      response.result = "ALL_GET_COMPLETE";
      return SOAP_OK;
    case RetrieveStep::Kind::kChunk:
      break;
  }
  response.file_USCOREtype = soap_new_std__string(this);
  *response.file_USCOREtype = image.file_type;
  response.file_USCOREsize = soap_new_int(this);
  *response.file_USCOREsize = image.size > 0x7FFFFFFF ? 0x7FFFFFFF : static_cast<int>(image.size);
  response.image_USCOREdata = soap_new_zrscn__BINARY_USCOREDATA_USCORETYPE(this);
  xsd__base64Binary& data = response.image_USCOREdata->__item;
  data.__ptr = static_cast<unsigned char*>(soap_malloc(this, step.size > 0 ? step.size : 1));
  if (data.__ptr == nullptr)
    return soap_receiver_fault(this, "out of memory", nullptr);
  data.__size = static_cast<int>(step.size);
  image.pattern.Fill(step.offset, step.size, data.__ptr);
  if (image.transfer == ImageTransfer::kMtom) {
    // An xop:Include reference to a MIME part instead of base64 text in the element.
    data.id = soap_strdup(this, ("chunk-" + std::to_string(step.offset) + "@devicesim").c_str());
    data.type = soap_strdup(this, "application/octet-stream");
  }
  return SOAP_OK;
}

int ScanOperationService::close_USCOREsession(_zrscn__close_USCOREsessionRequest* request,
                                              _zrscn__close_USCOREsessionResponse& response) {
  OperationCall call(this, answers_, "close_session", &response.result);
  if (int fault = call.CheckRules())
    return fault;
  if (call.TakeFaults() || !call.CheckOperationId(request->operation_USCOREid))
    return SOAP_OK;
  call.device().CloseSession(request->operation_USCOREid);
  return SOAP_OK;
}

}  // namespace zr::devicesim
