/*
 * Answers login, logout, status and information requests from the device's scenario. Each handler
 * passes an operation name and a callable to AnswerOperation(), and the callable gets an
 * OperationCall that leads to the device state. A login goes through CheckLogin(), where the first
 * failed check decides the result text. Success issues a token on the device, and a logout looks
 * that token up again.
 */
#include "testing/devicesim/authentication_service.h"

#include "netscan/api/cipher/credential_cipher.h"
#include "testing/devicesim/operation_call.h"
#include "testing/devicesim/service_information_answer.h"

namespace zr::devicesim {
namespace {

// The result text of a login attempt; on "SUCCESS" the password matched the user's.
std::string CheckLogin(OperationCall& call, const _zrauth__login_USCOREsystemRequest& request) {
  DeviceState& device = call.device();
  const AuthenticationSettings& auth = device.scenario().authentication;
  const std::string method =
      request.authentication_USCOREmethod != nullptr ? *request.authentication_USCOREmethod : "";
  // Mode "OFF" accepts any method, or none. In every other mode the request must name exactly the
  // scenario's method, and a missing one counts as empty.
  if (auth.mode != "OFF" && method != auth.mode)
    return "INVALID_AUTHENTICATION_TYPE_ERROR";
  const DeviceUser* user = nullptr;
  for (const DeviceUser& candidate : auth.users) {
    // The loop does not stop at a match, so if two users share a name the later one counts.
    if (candidate.name == request.userid)
      user = &candidate;
  }
  if (user == nullptr)
    return "INVALID_USERID_ERROR";
  // A request without a password succeeds only for a user whose password is empty. This comes
  // before the key check, so such logins work without cipher keys.
  if (request.password == nullptr)
    return user->password.empty() ? "SUCCESS" : "INVALID_PASSWORD_ERROR";

  Exchange& exchange = ExchangeOf(call.ctx());
  if (!device.cipher_keys()) {
    exchange.Violate("cipher", "the device has no cipher key texts (netacquire.ini not found)");
    return "INTERNAL_ERROR";
  }
  orameksulve::SecretText password;
  bool decrypted = false;
  // Level 0 uses the DES form, every other level the AES form. The AES text carries its own level,
  // which must equal the scenario's: with 2 in the text and 1 in the scenario the login is refused
  // even though it decrypted.
  if (auth.security_level == 0) {
    decrypted = orameksulve::DecryptLoginPassword(request.userid, *request.password,
                                                  device.cipher_keys()->des, &password);
  } else {
    std::int32_t level = 0;
    decrypted = orameksulve::DecryptLoginPasswordAes(request.userid, *request.password,
                                                     device.cipher_keys()->aes, &password, &level);
    if (decrypted && level != static_cast<std::int32_t>(auth.security_level)) {
      exchange.Violate("cipher", "the AES prefix carries security level " + std::to_string(level) +
                                     ", the device reported " + std::to_string(auth.security_level));
      return "INVALID_PASSWORD_ERROR";
    }
  }
  if (!decrypted) {
    exchange.Violate("cipher", "the password does not decrypt with the form of security level " +
                                   std::to_string(auth.security_level));
    return "INVALID_PASSWORD_ERROR";
  }
  // A wrong password that decrypts properly is an ordinary failed login, so unlike the cases above
  // it records no violation.
  return password.view() == user->password ? "SUCCESS" : "INVALID_PASSWORD_ERROR";
}

}  // namespace

int AuthenticationService::get_USCOREservice_USCOREinformation(
    _zrauth__get_USCOREservice_USCOREinformationRequest* request,
    _zrauth__get_USCOREservice_USCOREinformationResponse& response) {
  return AnswerOperation(
      this, answers_, "get_service_information", request, response, [&](OperationCall& call) {
        FillServiceInformation(this, call.device().scenario().service_information, response);
        return SOAP_OK;
      });
}

int AuthenticationService::login_USCOREsystem(_zrauth__login_USCOREsystemRequest* request,
                                              _zrauth__login_USCOREsystemResponse& response) {
  return AnswerOperation(this, answers_, "login_system", request, response, [&](OperationCall& call) {
    response.result = CheckLogin(call, *request);
    if (response.result == "SUCCESS") {
      // Allocated in the service's own soap context, which frees it along with the rest of the
      // answer, so nothing is deleted here.
      response.usertoken = soap_new_zrauth__USERTOKEN_USCOREENTRY(this);
      response.usertoken->encode = "HEX";
      response.usertoken->token = call.device().IssueToken();
    }
    return SOAP_OK;
  });
}

int AuthenticationService::logout_USCOREsystem(_zrauth__logout_USCOREsystemRequest* request,
                                               _zrauth__logout_USCOREsystemResponse& response) {
  return AnswerOperation(this, answers_, "logout_system", request, response, [&](OperationCall& call) {
    // The client keeps sending its token after a logout, so the device keeps accepting it.
    if (request->usertoken == nullptr || !call.device().IsIssuedToken(request->usertoken->token)) {
      response.result = "INVALID_TOKEN_ERROR";
    }
    return SOAP_OK;
  });
}

int AuthenticationService::get_USCOREauthentication_USCOREstatus(
    _zrauth__get_USCOREauthentication_USCOREstatusRequest* request,
    _zrauth__get_USCOREauthentication_USCOREstatusResponse& response) {
  return AnswerOperation(this, answers_, "get_authentication_status", request, response,
                         [&](OperationCall& call) {
                           // The level reported here is the one CheckLogin() later holds the
                           // client's encrypted password to, as both read the same scenario
                           // settings.
                           const AuthenticationSettings& auth = call.device().scenario().authentication;
                           response.authentication_USCOREmethod = auth.mode;
                           response.security_USCORElevel = soap_new_unsignedInt(this);
                           *response.security_USCORElevel = auth.security_level;
                           return SOAP_OK;
                         });
}

int AuthenticationService::get_USCOREuser_USCOREinformation(
    _zrauth__get_USCOREuser_USCOREinformationRequest* request,
    _zrauth__get_USCOREuser_USCOREinformationResponse& response) {
  return AnswerOperation(this, answers_, "get_user_information", request, response, Succeed);
}

}  // namespace zr::devicesim
