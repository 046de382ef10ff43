#pragma once

#include <memory>

#include "testing/devicesim/answer_reader.h"
#include "testing/devicesim/authentication_service.h"
#include "testing/devicesim/device_information_service.h"
#include "testing/devicesim/http_server.h"
#include "testing/devicesim/scan_operation_service.h"
#include "testing/devicesim/soap_exchange.h"

namespace zr::devicesim {

// Turns HTTP requests into the device's SOAP answers: checks the framing rules (path, method, content type,
// action header), hands the body to the service of its path and frames the answer. One per connection,
// since the SOAP contexts inside are not shared between threads.
class SoapEndpoint {
 public:
  explicit SoapEndpoint(DeviceState& device);
  Answer Handle(const HttpRequest& request, bool tls);

 private:
  Answer Dispatch(Exchange& exchange, const HttpRequest& request);
  // Answers a broken framing rule with a SOAP Sender fault.
  Answer Refuse(Exchange& exchange, soap* ctx, const std::string& reason);
  Answer Serve(Exchange& exchange, soap* service);

  DeviceState& device_;
  AnswerReader answers_;
  ScanOperationService scan_;
  AuthenticationService authentication_;
  DeviceInformationService device_information_;
};

}  // namespace zr::devicesim
