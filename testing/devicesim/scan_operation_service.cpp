/*
 * Answers the operations of the scan service, each through AnswerOperation, which checks the
 * request and applies injected faults and the scenario's XML before the lambda given here runs.
 * Most operations need only fixed XML or a bare "SUCCESS" and are generated by one macro. The
 * session operations are written out because they change the device's state: open_session gives
 * the id that the later calls carry, start_scan starts a job under it, and retrieve_image hands
 * out that job's image chunk by chunk.
 */
#include "testing/devicesim/scan_operation_service.h"

#include "testing/devicesim/default_answers.h"
#include "testing/devicesim/operation_call.h"
#include "testing/devicesim/service_information_answer.h"

namespace zr::devicesim {

// Operations answered from the scenario's XML, else with `built_in` XML (nullptr: "SUCCESS" alone).
#define ZR_ANSWERED_OPERATION(name, wire_name, built_in)                                                 \
  int ScanOperationService::name(_zrscn__##name##Request* request, _zrscn__##name##Response& response) { \
    return AnswerOperation(this, answers_, wire_name, request, response, [&](OperationCall& call) {      \
      if (const char* xml = built_in)                                                                    \
        call.ReadXml(response, xml);                                                                     \
      return SOAP_OK;                                                                                    \
    });                                                                                                  \
  }

// The arguments are the generated method's name, the name used on the wire and the built-in XML.
// With nullptr the lambda does nothing, and the "SUCCESS" preset by OperationCall stands. XML that
// does not read is recorded as a violation by ReadXml, and the response still goes out with
// SOAP_OK.
ZR_ANSWERED_OPERATION(get_USCOREcapability, "get_capability", kDefaultCapabilityAnswer)
ZR_ANSWERED_OPERATION(get_USCOREdefault_USCOREconfiguration, "get_default_configuration",
                      kDefaultConfigurationAnswer)
ZR_ANSWERED_OPERATION(get_USCOREscanner_USCOREinformation, "get_scanner_information",
                      kDefaultScannerInformationAnswer)
ZR_ANSWERED_OPERATION(get_USCOREscan_USCOREto_USCOREprint_USCOREcapability, "get_scan_to_print_capability",
                      nullptr)
ZR_ANSWERED_OPERATION(get_USCOREdefault_USCOREscan_USCOREto_USCOREprint_USCOREconfiguration,
                      "get_default_scan_to_print_configuration", nullptr)
ZR_ANSWERED_OPERATION(start_USCOREscan_USCOREto_USCOREprint, "start_scan_to_print", nullptr)
ZR_ANSWERED_OPERATION(get_USCOREscan_USCOREto_USCOREbox_USCOREcapability, "get_scan_to_box_capability",
                      nullptr)
ZR_ANSWERED_OPERATION(get_USCOREdefault_USCOREscan_USCOREto_USCOREbox_USCOREconfiguration,
                      "get_default_scan_to_box_configuration", nullptr)
ZR_ANSWERED_OPERATION(start_USCOREscan_USCOREto_USCOREbox, "start_scan_to_box", nullptr)
// The client reads the scan-to-send capability and defaults through get_capability and
// get_default_configuration; these two answer "SUCCESS" alone unless the scenario says more.
ZR_ANSWERED_OPERATION(get_USCOREscan_USCOREto_USCOREsend_USCOREcapability, "get_scan_to_send_capability",
                      nullptr)
ZR_ANSWERED_OPERATION(get_USCOREdefault_USCOREscan_USCOREto_USCOREsend_USCOREconfiguration,
                      "get_default_scan_to_send_configuration", nullptr)
ZR_ANSWERED_OPERATION(start_USCOREscan_USCOREto_USCOREsend, "start_scan_to_send", nullptr)
ZR_ANSWERED_OPERATION(get_USCOREnext_USCOREaction, "get_next_action", nullptr)
ZR_ANSWERED_OPERATION(get_USCOREnext_USCOREscan_USCOREcapability, "get_next_scan_capability", nullptr)
ZR_ANSWERED_OPERATION(start_USCOREnext_USCOREscan, "start_next_scan", nullptr)
ZR_ANSWERED_OPERATION(end_USCOREcontinuous_USCOREscan, "end_continuous_scan", nullptr)
ZR_ANSWERED_OPERATION(send_USCOREdata, "send_data", nullptr)
ZR_ANSWERED_OPERATION(get_USCOREwsd_USCOREscan_USCOREdestination, "get_wsd_scan_destination", nullptr)
ZR_ANSWERED_OPERATION(get_USCOREdsm_USCOREsend_USCOREdestination, "get_dsm_send_destination", nullptr)

#undef ZR_ANSWERED_OPERATION

int ScanOperationService::get_USCOREservice_USCOREinformation(
    _zrscn__get_USCOREservice_USCOREinformationRequest* request,
    _zrscn__get_USCOREservice_USCOREinformationResponse& response) {
  // The values come from the scenario's service_information; a whole XML answer for this operation
  // in the scenario takes precedence over them.
  return AnswerOperation(
      this, answers_, "get_service_information", request, response, [&](OperationCall& call) {
        FillServiceInformation(this, call.device().scenario().service_information, response);
        return SOAP_OK;
      });
}

int ScanOperationService::open_USCOREsession(_zrscn__open_USCOREsessionRequest* request,
                                             _zrscn__open_USCOREsessionResponse& response) {
  return AnswerOperation(this, answers_, "open_session", request, response, [&](OperationCall& call) {
    // Not reached when the scenario has its own XML for open_session: the device is then not asked
    // for a session, and the client gets whatever id that XML holds.
    response.operation_USCOREid = call.device().OpenSession();
    return SOAP_OK;
  });
}

int ScanOperationService::start_USCOREscan(_zrscn__start_USCOREscanRequest* request,
                                           _zrscn__start_USCOREscanResponse& response) {
  return AnswerOperation(this, answers_, "start_scan", request, response, [&](OperationCall& call) {
    // `request` needs no null check here, nor in the other handlers that read its operation id:
    // AnswerOperation has already turned away a null request and an id without an open session.
    call.device().StartJob(request->operation_USCOREid);
    // The job id is the same for every scan; the device finds the job by the operation id instead.
    response.job_USCOREid = 1;
    return SOAP_OK;
  });
}

int ScanOperationService::cancel_USCOREscan(_zrscn__cancel_USCOREscanRequest* request,
                                            _zrscn__cancel_USCOREscanResponse& response) {
  return AnswerOperation(this, answers_, "cancel_scan", request, response, [&](OperationCall& call) {
    // Only the job is cancelled here; the client still ends the session with close_session.
    call.device().CancelJob(request->operation_USCOREid);
    return SOAP_OK;
  });
}

int ScanOperationService::close_USCOREsession(_zrscn__close_USCOREsessionRequest* request,
                                              _zrscn__close_USCOREsessionResponse& response) {
  return AnswerOperation(this, answers_, "close_session", request, response, [&](OperationCall& call) {
    // An id that no longer names an open session does not get this far; CheckOperationId has
    // already answered it with INVALID_OPERATION_ID_ERROR.
    call.device().CloseSession(request->operation_USCOREid);
    return SOAP_OK;
  });
}

int ScanOperationService::retrieve_USCOREimage(_zrscn__retrieve_USCOREimageRequest* request,
                                               _zrscn__retrieve_USCOREimageResponse& response) {
  return AnswerOperation(this, answers_, "retrieve_image", request, response, [&](OperationCall& call) {
    const ImageSettings& image = call.device().scenario().image;
    // Asked for only when no injected fault or scenario XML has decided the answer, so a call
    // answered that way takes no step from the job.
    RetrieveStep step = call.device().NextRetrieveStep(request->operation_USCOREid);
    // Every kind but kChunk is a normal response that carries just a result text, without file
    // type, size or data. A chunk keeps the preset "SUCCESS".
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
    // The response's optional members are pointers. They are allocated on the soap context, which
    // frees them in its own cleanup after the answer is sent; nothing here may delete them.
    response.file_USCOREtype = soap_new_std__string(this);
    *response.file_USCOREtype = image.file_type;
    // This is the size of the whole image, not of the chunk. The field is an int, so larger sizes
    // are held at its maximum: 3000000000 is sent as 2147483647.
    response.file_USCOREsize = soap_new_int(this);
    *response.file_USCOREsize = image.size > 0x7FFFFFFF ? 0x7FFFFFFF : static_cast<int>(image.size);
    response.image_USCOREdata = soap_new_zrscn__BINARY_USCOREDATA_USCORETYPE(this);
    xsd__base64Binary& data = response.image_USCOREdata->__item;
    // At least one byte is requested, so that a null pointer means lack of memory and not an empty
    // chunk.
    data.__ptr = static_cast<unsigned char*>(soap_malloc(this, step.size > 0 ? step.size : 1));
    if (data.__ptr == nullptr)
      return soap_receiver_fault(this, "out of memory", nullptr);
    // Here the size is narrowed without a limit, so a single chunk must fit in an int.
    data.__size = static_cast<int>(step.size);
    // The offset goes along with the size, so that the pattern can be continued from where the
    // previous chunk ended.
    image.pattern.Fill(step.offset, step.size, data.__ptr);
    // Setting `id` and `type` is what makes gSOAP send the data as an attachment; with both left
    // unset it writes base64 into the element. The offset tells the chunks' ids apart: the one at
    // 65536 becomes "chunk-65536@devicesim". soap_strdup copies the id to the context because the
    // temporary string is gone after the statement.
    if (image.transfer != ImageTransfer::kBase64) {
      // An xop:Include reference to a MIME part, or an href to a DIME record, instead of base64 text in
      // the element.
      data.id = soap_strdup(this, ("chunk-" + std::to_string(step.offset) + "@devicesim").c_str());
      data.type = soap_strdup(this, "application/octet-stream");
    }
    return SOAP_OK;
  });
}

}  // namespace zr::devicesim
