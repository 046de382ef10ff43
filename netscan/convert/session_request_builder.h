// The two requests that open a session with the device: the authentication service's login and
// the scan service's open_session.
#pragma once

#include <string>

#include "netacquire.h"
#include "netscan/convert/scan_configuration_set.h"
#include "netscan/schema/schema_names.h"

namespace zr::netscan {

// The texts a built login request points at; keep it alive until the call has returned, then
// release it with DestroyLoginTexts.
struct LoginTexts {
  LoginTexts() = default;
  // A holder dropped without DestroyLoginTexts still does not leave the password in freed memory.
  ~LoginTexts() { WipeText(password); }
  LoginTexts(const LoginTexts&) = delete;
  LoginTexts& operator=(const LoginTexts&) = delete;

  std::string authentication_method;
  std::string password;  // already enciphered by the session
};

// Fills `request` from a LoginReq: `authentication_method` from the mode (0 local, 1 network),
// `userid` from the user name (NULL counts as empty), `password` when the record's password is
// not NULL (an empty one is sent empty). A mode with no text leaves the request at its defaults
// (empty userid, nothing else). Always true.
bool BuildLoginRequest(LoginTexts& texts, const LoginReq& record,
                       _zrscn__zrauth__login__systemRequest& request);

// The same from the user name, password and authentication mode of an OpenSessionReq.
bool BuildSessionLoginRequest(LoginTexts& texts, const OpenSessionReq& record,
                              _zrscn__zrauth__login__systemRequest& request);

// Wipes and releases the password text, then the method text.
void DestroyLoginTexts(LoginTexts& texts);

// Fills `request` from an OpenSessionReq: `information` (the set's host information entry) when
// the host information type has a text and the host information text is not NULL; `device_screen`
// when the device screen code has a text. Always true.
bool BuildOpenSessionRequest(_zrscn__open__sessionRequest& request, ScanConfigurationSet& set,
                             const OpenSessionReq& record);

}  // namespace zr::netscan
