/*
 * Answers the device-information operations by handing AnswerOperation the service, the answer
 * reader, the operation's name, the request and response, and a step that completes the response.
 * The service and constitution operations fill theirs from the scenario, reached through the
 * call's device; identification and functionality pass Succeed and set no members here.
 */
#include "testing/devicesim/device_information_service.h"

#include "testing/devicesim/operation_call.h"
#include "testing/devicesim/service_information_answer.h"

namespace zr::devicesim {

int DeviceInformationService::get_USCOREservice_USCOREinformation(
    _zrdevinf__get_USCOREservice_USCOREinformationRequest* request,
    _zrdevinf__get_USCOREservice_USCOREinformationResponse& response) {
  return AnswerOperation(
      this, answers_, "get_service_information", request, response, [&](OperationCall& call) {
        // The scenario is read inside the callback, since the device is reached through the call
        // that AnswerOperation passes in.
        FillServiceInformation(this, call.device().scenario().service_information, response);
        return SOAP_OK;
      });
}

int DeviceInformationService::get_USCOREdevice_USCOREidentification_USCOREinformation(
    _zrdevinf__get_USCOREdevice_USCOREidentification_USCOREinformationRequest* request,
    _zrdevinf__get_USCOREdevice_USCOREidentification_USCOREinformationResponse& response) {
  return AnswerOperation(this, answers_, "get_device_identification_information", request, response, Succeed);
}

int DeviceInformationService::get_USCOREdevice_USCOREconstitution_USCOREinformation(
    _zrdevinf__get_USCOREdevice_USCOREconstitution_USCOREinformationRequest* request,
    _zrdevinf__get_USCOREdevice_USCOREconstitution_USCOREinformationResponse& response) {
  return AnswerOperation(
      this, answers_, "get_device_constitution_information", request, response, [&](OperationCall& call) {
        // The client reads only the first RAM entry; the other required members go out empty.
        auto* information = soap_new_zrdevinf__CONSTITUTION_USCOREINFORMATION_USCOREENTRY(this);
        // gSOAP's soap_new functions allocate in the context given, here the service itself, which
        // also releases the objects; deleting them by hand would free them twice.
        auto* ram = soap_new_zrdevinf__MEMORY_USCOREDEVICE_USCOREINFORMATION_USCOREENTRY(this);
        ram->type = "RAM";
        // Only the maximum size follows the scenario; the other four values of the entry are
        // fixed.
        ram->max_USCOREsize = call.device().scenario().ram_max_size;
        ram->used_USCOREsize = 0;
        ram->unit = "BYTE";
        ram->write_USCOREprotect = "OFF";
        information->memory_USCOREdevice_USCOREinformation.push_back(ram);
        // The response keeps just the pointer, so the entry has to stay alive until gSOAP has
        // written the answer.
        response.information = information;
        return SOAP_OK;
      });
}

int DeviceInformationService::get_USCOREdevice_USCOREfunctionality_USCOREinformation(
    _zrdevinf__get_USCOREdevice_USCOREfunctionality_USCOREinformationRequest* request,
    _zrdevinf__get_USCOREdevice_USCOREfunctionality_USCOREinformationResponse& response) {
  return AnswerOperation(this, answers_, "get_device_functionality_information", request, response, Succeed);
}

}  // namespace zr::devicesim
