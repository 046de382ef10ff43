// Authentication: which login the device wants, logging in with the enciphered password, and
// logging out. The user token of a login goes with every later scan-service call.
#include <openssl/crypto.h>

#include <cstring>

#include "netscan/api/cipher/cipher_key_texts.h"
#include "netscan/api/cipher/credential_cipher.h"
#include "netscan/api/session/soap_scan_module_impl.h"
#include "netscan/convert/result_codes.h"
#include "netscan/convert/scan_configuration_set.h"
#include "netscan/convert/session_request_builder.h"
#include "netscan/convert/value_tables.h"
#include "platform/debug/debug_output.h"

namespace orameksulve {
namespace {

// Limits of the login request (the cipher allows a little more).
constexpr size_t kMaxUserName = 1926;
constexpr size_t kMaxPassword = 383;

// The runtime's message buffer held the enciphered password or the token; wipe it.
void WipeMessageBuffer(soap* context) {
  if (context != nullptr) {
    OPENSSL_cleanse(context->buf, sizeof context->buf);
  }
}

}  // namespace

int SoapScanModuleImpl::GetAuthMode(int* mode) {
  *mode = -1;
  WireScope wire(this);
  _zrscn__zrauth__get__authentication__statusRequest request;
  _zrscn__zrauth__get__authentication__statusResponse response;
  if (const int rc = CallDevice(
          Service::kAuthentication, "get_authentication_status", false,
          [&] { return authentication_->get_USCOREauthentication_USCOREstatus(&request, response); });
      rc != ZRSCN_SUCCESS) {
    return rc;
  }
  if (response.result == "SUCCESS") {
    *mode = zr::netscan::AuthModeFromText(response.authentication_USCOREmethod);
    cipher_selector_ =
        response.security_USCORElevel != nullptr ? static_cast<int>(*response.security_USCORElevel) : 0;
    return ZRSCN_SUCCESS;
  }
  return response.result == "DEEP_SLEEP_NOW_ERROR" ? ZRSCN_DEEP_SLEEP_NOW_ERROR : ZRSCN_INTERNAL_ERROR;
}

int SoapScanModuleImpl::Login(const LoginReq* req) {
  return LoginWith(req->userName, req->password, req->authType);
}

int SoapScanModuleImpl::LoginWith(const char* user_name, const char* password, int auth_type) {
  if (user_name == nullptr || strnlen(user_name, kMaxUserName + 1) > kMaxUserName) {
    return ZRSCN_INVALID_USER_ERROR;
  }
  SecretText cipher_text;
  if (password != nullptr) {
    // Refreshes the cipher selector; a failure here shows in the login itself.
    int scratch = -1;
    GetAuthMode(&scratch);
    const size_t password_length = strnlen(password, kMaxPassword + 1);
    if (password_length > kMaxPassword) {
      return ZRSCN_INVALID_USER_ERROR;
    }
    const auto keys = LoadCipherKeyTexts();
    if (!keys) {
      // The settings are at fault, not the caller's password: say which file, never what it holds.
      zr::DebugOutput("netacquire: no login: " + CipherConfigPath().string() +
                      " is missing, unreadable or lacks the key texts of [CredentialCipher]");
      return ZRSCN_INVALID_ARGUMENT;
    }
    const int enciphered =
        cipher_selector_ == 0
            ? EncryptLoginPassword(user_name, std::string_view(password, password_length), keys->des,
                                   &cipher_text)
            : EncryptLoginPasswordAes(user_name, std::string_view(password, password_length),
                                      cipher_selector_, keys->aes, &cipher_text);
    if (enciphered < 0) {
      return ZRSCN_INVALID_USER_ERROR;
    }
  }

  WireScope wire(this);
  LoginReq record{const_cast<char*>(user_name),
                  password != nullptr ? const_cast<char*>(cipher_text.c_str()) : nullptr, auth_type};
  zr::netscan::LoginTexts texts;
  _zrscn__zrauth__login__systemRequest request;
  _zrscn__zrauth__login__systemResponse response;
  zr::netscan::BuildLoginRequest(texts, record, request);
  const int rc = CallDevice(Service::kAuthentication, "login_system", false,
                            [&] { return authentication_->login_USCOREsystem(&request, response); });
  zr::netscan::DestroyLoginTexts(texts);
  WipeMessageBuffer(authentication_.get());
  if (rc != ZRSCN_SUCCESS) {
    return rc;
  }
  const int code = zr::netscan::AuthResultToCode(response.result);
  if (code != ZRSCN_SUCCESS) {
    return code;
  }
  // A login without a token is of no use to the later calls: the device's answer is not usable.
  if (response.usertoken == nullptr || response.usertoken->token.empty()) {
    return ZRSCN_UNKNOWN_ERROR;
  }
  user_token_.Assign(response.usertoken->token);
  zr::netscan::WipeText(response.usertoken->token);
  return ZRSCN_SUCCESS;
}

int SoapScanModuleImpl::Logout() {
  return CallLogoutSystem();
}

int SoapScanModuleImpl::CallLogoutSystem() {
  WireScope wire(this);
  zrscn__zrauth__USERTOKEN__ENTRY token;
  token.token.reserve(user_token_.size());
  token.token.assign(user_token_.view());
  _zrscn__zrauth__logout__systemRequest request;
  _zrscn__zrauth__logout__systemResponse response;
  request.usertoken = &token;
  const int rc = CallDevice(Service::kAuthentication, "logout_system", false,
                            [&] { return authentication_->logout_USCOREsystem(&request, response); });
  zr::netscan::WipeText(token.token);
  WipeMessageBuffer(authentication_.get());
  if (rc != ZRSCN_SUCCESS) {
    return rc;
  }
  // The token stays: the device decides whether a later call with it is still welcome.
  return zr::netscan::AuthResultToCode(response.result);
}

}  // namespace orameksulve
