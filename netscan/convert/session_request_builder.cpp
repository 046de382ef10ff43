/*
 * Fills the login and open-session requests from the caller's records. Both login entry points
 * pass their fields to one shared helper, which keeps the method and password in a LoginTexts that
 * the request points to; that holder must live until the call is over and then go through
 * DestroyLoginTexts.
 */
#include "netscan/convert/session_request_builder.h"

#include "netscan/convert/request_slots.h"
#include "netscan/convert/value_tables.h"

namespace zr::netscan {

namespace {

bool BuildLogin(LoginTexts& texts, const char* user_name, const char* password, int32_t mode,
                _zrscn__zrauth__login__systemRequest& request) {
  texts.authentication_method = AuthModeToText(mode);
  // The method is decided first, so an unknown mode returns before the user name or password is
  // touched.
  if (texts.authentication_method.empty()) {
    return true;
  }
  request.authentication_USCOREmethod = &texts.authentication_method;
  request.userid = TextOrEmpty(user_name);
  SetGivenText(request.password, texts.password, password);
  return true;
}

}  // namespace

bool BuildLoginRequest(LoginTexts& texts, const LoginReq& record,
                       _zrscn__zrauth__login__systemRequest& request) {
  return BuildLogin(texts, record.userName, record.password, record.authType, request);
}

bool BuildSessionLoginRequest(LoginTexts& texts, const OpenSessionReq& record,
                              _zrscn__zrauth__login__systemRequest& request) {
  return BuildLogin(texts, record.userName, record.password, record.authMode, request);
}

void DestroyLoginTexts(LoginTexts& texts) {
  // The wipe has to precede shrink_to_fit, which may free the buffer together with whatever it
  // still holds.
  WipeText(texts.password);
  texts.password.shrink_to_fit();
  texts.authentication_method.clear();
  texts.authentication_method.shrink_to_fit();
}

bool BuildOpenSessionRequest(_zrscn__open__sessionRequest& request, ScanConfigurationSet& set,
                             const OpenSessionReq& record) {
  // The type is stored in the set in any case, but the request points to the entry only when both
  // type and data are there.
  set.host_information.type = HostInformationTypeToText(record.hostInformationType);
  if (!set.host_information.type.empty() && record.hostInformation != nullptr) {
    set.host_information.data = record.hostInformation;
    request.information = &set.host_information;
  }
  SetOptionalText(request.device_USCOREscreen, set.device_screen, DeviceScreenToText(record.deviceScreen));
  return true;
}

}  // namespace zr::netscan
