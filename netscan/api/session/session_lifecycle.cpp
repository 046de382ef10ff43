// The session's life: making it, its proxies and endpoints, the SOAP header of each call, and the
// end of the handle.
#include <cstdlib>
#include <new>

#include "netscan/api/session/session_factory.h"
#include "netscan/api/session/soap_runtime_link.h"
#include "netscan/api/session/soap_scan_module_impl.h"
#include "netscan/api/session/staged_receive.h"
#include "netscan/convert/default_configuration_reader.h"
#include "netscan/schema/context_limits.h"

namespace orameksulve {

SoapScanModule* CreateSoapScanModule(const char* address) {
  auto* module = new (std::nothrow) SoapScanModuleImpl();
  if (module == nullptr) {
    return nullptr;
  }
  // A handle whose proxies do not exist (or could not be given their TLS set-up) could only ever
  // fail; the caller gets no handle instead.
  if (module->BuildEndpoints(address) != ZRSCN_SUCCESS) {
    delete module;
    return nullptr;
  }
  return module;
}

SoapScanModule* CreateEmptySoapScanModule() {
  return new (std::nothrow) SoapScanModuleImpl();
}

SoapScanModuleImpl::SoapScanModuleImpl() {
  security_header_.UsernameToken = &username_token_;
}

SoapScanModuleImpl::~SoapScanModuleImpl() {
  ReleaseSessionObjects();
}

void SoapScanModuleImpl::Exit() {
  delete this;
}

int SoapScanModuleImpl::CreateProxies() {
  ReleaseProxies();
  LinkSoapRuntimeOnce();
  scan_.reset(new (std::nothrow) ScanOperationSoapBindingProxy());
  authentication_.reset(new (std::nothrow) ZRSCN_AuthenticationAuthorizationSoapBindingProxy());
  device_information_.reset(new (std::nothrow) ZRSCN_DeviceInformationSoapBindingProxy());
  return HasProxies() ? ZRSCN_SUCCESS : ZRSCN_NO_MEMORY;
}

void SoapScanModuleImpl::ReleaseProxies() {
  // The runtime's destructors close the connections and free what the contexts hold.
  authentication_.reset();
  scan_.reset();
  device_information_.reset();
}

int SoapScanModuleImpl::BuildEndpoints(const char* address) {
  auto endpoints = BuildServiceEndpoints(address != nullptr ? address : "");
  if (!endpoints) {
    return ZRSCN_INVALID_ARGUMENT;
  }
  if (const int rc = CreateProxies(); rc != ZRSCN_SUCCESS) {
    return rc;
  }
  endpoints_ = std::move(*endpoints);
  const struct {
    soap* context;
    bool mtom_input;  // only the scan service answers with attachments
  } proxies[] = {
      {scan_.get(), true},
      {authentication_.get(), false},
      {device_information_.get(), false},
  };
  // Image chunks come from the scan service: over plain HTTP it reads the socket in large pieces
  // (without the memory for that it simply reads as the runtime does). Before the transport is set up,
  // whose bound on an answer counts the bytes of every read, these included.
  if (!endpoints_.tls) {
    UseStagedReceive(scan_.get());
  }
  PeerTrust trust;  // read once for the three proxies
  for (const auto& proxy : proxies) {
    if (PrepareContext(proxy.context, transport_, endpoints_, proxy.mtom_input, trust) != SOAP_OK) {
      // Without its TLS context a proxy would talk to an unverified peer: no proxies at all then.
      ReleaseProxies();
      return ZRSCN_TRANSPORT_ERROR;
    }
  }
  scan_->soap_endpoint = endpoints_.scan_operation.c_str();
  authentication_->soap_endpoint = endpoints_.authentication.c_str();
  device_information_->soap_endpoint = endpoints_.device_information.c_str();
  return ZRSCN_SUCCESS;
}

int SoapScanModuleImpl::Init_s(const char* address, const InitSettings* settings) {
  if (settings->connectTimeout < 0 || settings->sendTimeout < 0 || settings->receiveTimeout < 0) {
    return ZRSCN_INVALID_ARGUMENT;
  }
  if (settings->reserved != 0) {
    return ZRSCN_INVALID_ARGUMENT;
  }
  // 0 keeps the transport's default time-out.
  const auto timeout = [](int32_t seconds) { return seconds > 0 ? seconds : kDefaultTimeoutSeconds; };
  transport_.connect_timeout = timeout(settings->connectTimeout);
  transport_.send_timeout = timeout(settings->sendTimeout);
  transport_.receive_timeout = timeout(settings->receiveTimeout);
  transport_.ignore_certificate_date = (settings->flags & ZRSCN_FLAG_IGNORE_CERT_DATE) != 0;
  transport_.ignore_certificate_name = (settings->flags & ZRSCN_FLAG_IGNORE_CERT_NAME) != 0;
  return BuildEndpoints(address);
}

soap* SoapScanModuleImpl::ContextOf(Service service) {
  switch (service) {
    case Service::kScanOperation:
      return scan_.get();
    case Service::kAuthentication:
      return authentication_.get();
    case Service::kDeviceInformation:
      break;
  }
  return device_information_.get();
}

const std::string& SoapScanModuleImpl::EndpointOf(Service service) const {
  switch (service) {
    case Service::kScanOperation:
      return endpoints_.scan_operation;
    case Service::kAuthentication:
      return endpoints_.authentication;
    case Service::kDeviceInformation:
      break;
  }
  return endpoints_.device_information;
}

void SoapScanModuleImpl::SetOperationHeader(Service service, const std::string& action) {
  soap* context = ContextOf(service);
  // The header record lives in the context's memory, which is released after every operation.
  context->header = nullptr;
  // The user token goes only to the scan service, and only while one is held.
  _wsse__Security* security = nullptr;
  if (service == Service::kScanOperation && !user_token_.empty()) {
    username_token_.Username = const_cast<char*>(user_token_.c_str());
    security = &security_header_;
  }
  char* action_text = const_cast<char*>(action.c_str());
  switch (service) {
    case Service::kScanOperation:
      scan_->soap_header(security, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, action_text, nullptr,
                         nullptr);
      break;
    case Service::kAuthentication:
      authentication_->soap_header(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, action_text,
                                   nullptr, nullptr);
      break;
    case Service::kDeviceInformation:
      device_information_->soap_header(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                                       action_text, nullptr, nullptr);
      break;
  }
}

int SoapScanModuleImpl::FollowRedirect(Service service) {
  const std::string address = ParseRedirectLocation(ContextOf(service)->endpoint, EndpointOf(service));
  if (address.empty()) {
    return ZRSCN_TRANSPORT_ERROR;
  }
  // Only the connection is rebuilt, with the handle's own transport settings; the login, the open
  // session and every result handed out stay as they are.
  const int rc = BuildEndpoints(address.c_str());
  return rc == ZRSCN_SUCCESS || rc == ZRSCN_NO_MEMORY ? rc : ZRSCN_TRANSPORT_ERROR;
}

void SoapScanModuleImpl::ReleaseWireObjects() {
  for (soap* context : {ContextOf(Service::kScanOperation), ContextOf(Service::kAuthentication),
                        ContextOf(Service::kDeviceInformation)}) {
    if (context != nullptr) {
      soap_destroy(context);
      soap_end(context);
      zr::schema::ReleaseAnswerBytes(context);
      context->header = nullptr;
    }
  }
}

void SoapScanModuleImpl::ReleaseSessionObjects() {
  capability_buffer_.reset();
  job_results_ = DeviceJobResults{};
  single_chunk_.Clear();
  next_chunk_.Clear();
  ReleaseProxies();
  image_.Clear();
  if (kept_default_configuration_ != nullptr) {
    zr::netscan::ReleaseDefaultConfiguration(*kept_default_configuration_);
    delete kept_default_configuration_;
    kept_default_configuration_ = nullptr;
  }
  ReleaseScannerInfoLists();
  user_token_.Clear();
  username_token_.Username = nullptr;
}

void SoapScanModuleImpl::ReleaseScannerInfoLists() {
  std::free(scanner_document_processor_status_);
  std::free(scanner_platen_status_);
  scanner_document_processor_status_ = nullptr;
  scanner_platen_status_ = nullptr;
}

}  // namespace orameksulve
