/*
 * Declares a gSOAP service whose operation handlers share one answer reader, which the creator
 * supplies. The handlers override those of the generated base class, so gSOAP's dispatch reaches
 * them by operation, and each returns a gSOAP status code.
 */
#pragma once

#include "soapZRSCN_DeviceInformationSoapBindingService.h"
#include "testing/devicesim/answer_reader.h"

namespace zr::devicesim {

// The device's device-information service. The constitution answer carries the scenario's RAM entry.
class DeviceInformationService : public ZRSCN_DeviceInformationSoapBindingService {
 public:
  explicit DeviceInformationService(AnswerReader& answers) : answers_(answers) {}
  // The generated base class asks for a way to clone the service; this one gives null, so code
  // that needs a clone can't use it.
  ZRSCN_DeviceInformationSoapBindingService* copy() override { return nullptr; }

  int get_USCOREservice_USCOREinformation(
      _zrdevinf__get_USCOREservice_USCOREinformationRequest* request,
      _zrdevinf__get_USCOREservice_USCOREinformationResponse& response) override;
  int get_USCOREdevice_USCOREidentification_USCOREinformation(
      _zrdevinf__get_USCOREdevice_USCOREidentification_USCOREinformationRequest* request,
      _zrdevinf__get_USCOREdevice_USCOREidentification_USCOREinformationResponse& response) override;
  int get_USCOREdevice_USCOREconstitution_USCOREinformation(
      _zrdevinf__get_USCOREdevice_USCOREconstitution_USCOREinformationRequest* request,
      _zrdevinf__get_USCOREdevice_USCOREconstitution_USCOREinformationResponse& response) override;
  int get_USCOREdevice_USCOREfunctionality_USCOREinformation(
      _zrdevinf__get_USCOREdevice_USCOREfunctionality_USCOREinformationRequest* request,
      _zrdevinf__get_USCOREdevice_USCOREfunctionality_USCOREinformationResponse& response) override;

 private:
  // Held by reference and not owned, so the reader must outlive the service.
  AnswerReader& answers_;
};

}  // namespace zr::devicesim
