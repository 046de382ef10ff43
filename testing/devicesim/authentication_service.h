/*
 * Overrides the handlers of a gSOAP-generated service class so that a simulated device can answer
 * its requests. Each handler receives a parsed request and fills the response object it is given.
 * All of them share one AnswerReader, which belongs to the caller and must outlive the service.
 */
#pragma once

#include "soapZRSCN_AuthenticationAuthorizationSoapBindingService.h"
#include "testing/devicesim/answer_reader.h"

namespace zr::devicesim {

// The device's authentication/authorization service: authentication status, login with the encrypted
// password, logout, user information.
class AuthenticationService : public ZRSCN_AuthenticationAuthorizationSoapBindingService {
 public:
  explicit AuthenticationService(AnswerReader& answers) : answers_(answers) {}
  // Makes no duplicate, so a caller that wants a second service has to construct one itself.
  ZRSCN_AuthenticationAuthorizationSoapBindingService* copy() override { return nullptr; }

  int get_USCOREservice_USCOREinformation(
      _zrauth__get_USCOREservice_USCOREinformationRequest* request,
      _zrauth__get_USCOREservice_USCOREinformationResponse& response) override;
  int login_USCOREsystem(_zrauth__login_USCOREsystemRequest* request,
                         _zrauth__login_USCOREsystemResponse& response) override;
  int logout_USCOREsystem(_zrauth__logout_USCOREsystemRequest* request,
                          _zrauth__logout_USCOREsystemResponse& response) override;
  int get_USCOREauthentication_USCOREstatus(
      _zrauth__get_USCOREauthentication_USCOREstatusRequest* request,
      _zrauth__get_USCOREauthentication_USCOREstatusResponse& response) override;
  int get_USCOREuser_USCOREinformation(_zrauth__get_USCOREuser_USCOREinformationRequest* request,
                                       _zrauth__get_USCOREuser_USCOREinformationResponse& response) override;

 private:
  // Handed to AnswerOperation() by each handler and not used directly by them.
  AnswerReader& answers_;
};

}  // namespace zr::devicesim
