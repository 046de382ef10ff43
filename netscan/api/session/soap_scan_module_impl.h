// The session behind a ScanSessionHandle: one device, its three SOAP proxies, the login token, the
// open scan session and every result the API hands out by pointer.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "netscan/api/cipher/secret_text.h"
#include "netscan/api/session/device_job_results.h"
#include "netscan/api/session/endpoints.h"
#include "netscan/api/session/image_buffer.h"
#include "netscan/api/session/soap_scan_module.h"
#include "netscan/api/session/transport.h"
#include "netscan/convert/capability_buffer.h"
#include "netscan/schema/inflate_state.h"
#include "netscan/schema/schema_namespaces.h"
#include "soapScanOperationSoapBindingProxy.h"
#include "soapZRSCN_AuthenticationAuthorizationSoapBindingProxy.h"
#include "soapZRSCN_DeviceInformationSoapBindingProxy.h"

namespace orameksulve {

class SoapScanModuleImpl final : public SoapScanModule {
 public:
  SoapScanModuleImpl();
  ~SoapScanModuleImpl() override;
  SoapScanModuleImpl(const SoapScanModuleImpl&) = delete;
  SoapScanModuleImpl& operator=(const SoapScanModuleImpl&) = delete;

  // Makes the three proxies for `address` with the handle's transport settings. 0, 10002 when a
  // proxy cannot be made, 10004 for an empty address, or 28 when TLS cannot be set up.
  int BuildEndpoints(const char* address);

  int GetAuthMode(int* mode) override;
  int OpenSession(const OpenSessionReq* req) override;
  int StartScan(StartScanReq* req) override;
  int CancelScan() override;
  int RetrieveImage2(int operation, char** data, int* size) override;
  int Retrieve2(int operation) override;
  int Retrieve() override;
  int RetrieveImage(char** data, int* size) override;
  char* GetImage(int* size) override;
  int CloseSession() override;
  void Exit() override;
  int GetDefaultConfiguration(StartScanReq* out) override;
  int GetCapability(ScanCapability* out) override;
  int GetServiceInfo(ServiceInfo* out) override;
  int Init_s(const char* address, const InitSettings* settings) override;
  int Login(const LoginReq* req) override;
  int Logout() override;
  int OpenSession2(const OpenSessionReq* req) override;
  int CloseSessionOnly() override;
  int GetMemorySize(int* size) override;
  void InitStartScanToPrintReq(StartScanToPrintReq* req) override;
  int GetScanToPrintCapability(ScanToPrintCapability* out) override;
  int GetScanToPrintDefaultConf(StartScanToPrintReq* out) override;
  int StartScanToPrint(const StartScanToPrintReq* req) override;
  void InitStartScanToBoxReq(StartScanToBoxReq* req) override;
  int GetScanToBoxCapability(ScanCapability* out) override;
  int GetScanToBoxDefaultConf(StartScanToBoxReq* out) override;
  int StartScanToBox(const StartScanToBoxReq* req) override;
  void InitStartScanToSendReq(StartScanToSendReq* req) override;
  int GetScanToSendCapability(ScanCapability* out) override;
  int GetScanToSendDefaultConf(StartScanToSendReq* out) override;
  int StartScanToSend(const StartScanToSendReq* req) override;
  int GetWsdScanDestination(WsdScanDestination** first) override;
  int GetDsmSendDestination(DsmSendDestination** first) override;
  int SendData() override;
  int GetNextAction(int32_t* data_size = nullptr) override;
  void InitStartNextScanReq(StartNextScanReq* req) override;
  int StartNextScan(const StartNextScanReq* req) override;
  int EndContinuousScan() override;
  int GetNextScanCapability(NextScanCapability* out) override;
  int GetScannerInfo(ScannerInfo* out) override;

 private:
  enum class Service { kScanOperation, kAuthentication, kDeviceInformation };
  // Retrieval flavours of one image request.
  enum class Delivery { kHandOut, kKeep };

  // Releases what the proxies read from the wire when an operation ends, after it has copied out
  // its results: memory stays bounded by one answer, not by every answer of the handle's life.
  class WireScope {
   public:
    explicit WireScope(SoapScanModuleImpl* session) : session_(session) {}
    WireScope(const WireScope&) = delete;
    WireScope& operator=(const WireScope&) = delete;
    ~WireScope() { session_->ReleaseWireObjects(); }

   private:
    SoapScanModuleImpl* session_;
  };

  // Frees every handle-owned result and the proxies (the handle's end).
  void ReleaseSessionObjects();
  void ReleaseProxies();
  int CreateProxies();
  bool HasProxies() const { return scan_ && authentication_ && device_information_; }
  soap* ContextOf(Service service);
  const std::string& EndpointOf(Service service) const;
  // Drops what the proxies read from the wire once an operation has copied out its results.
  void ReleaseWireObjects();
  void SetOperationHeader(Service service, const std::string& action);

  // The common call pattern: sets the header, makes the call (`call` invokes the proxy operation on
  // the current proxy), follows one redirect to the same host, and maps transport results. Returns
  // 0 when the device answered (the caller then reads the result text) or the final code.
  template <typename Call>
  int CallDevice(Service service, std::string_view operation, bool start_operation, Call&& call);
  int FollowRedirect(Service service);

  int LoginWith(const char* user_name, const char* password, int auth_type);
  int CallLogoutSystem();
  int CallOpenSession(const OpenSessionReq* req);
  int CallCloseSession();
  int RetrieveChunk(int operation, bool with_operation, Delivery delivery, char** data, int* size);
  // Keeps one chunk as the retrieval mode says; `size_hint` is the image size the device announced
  // (0: none).
  int StoreChunk(const unsigned char* bytes, int count, size_t size_hint, Delivery delivery, char** data,
                 int* size);
  void ReleaseScannerInfoLists();
  // A scan-service result the operation does not handle itself: its code, after the scan session
  // has been closed. The second form answers a sleeping device without closing.
  int CloseSessionAfter(const std::string& result);
  int CloseSessionAfterUnlessAsleep(const std::string& result);

  std::unique_ptr<ScanOperationSoapBindingProxy> scan_;
  std::unique_ptr<ZRSCN_AuthenticationAuthorizationSoapBindingProxy> authentication_;
  std::unique_ptr<ZRSCN_DeviceInformationSoapBindingProxy> device_information_;
  SecretText user_token_;
  std::string operation_id_;
  int last_chunk_size_ = 0;
  ServiceEndpoints endpoints_;
  int cipher_selector_ = 0;
  // The chunk handed out last in single-chunk mode, and the block the next one is read into: the
  // two change places when a chunk arrives whole, so a failed call leaves the last chunk as it was
  // and every chunk lands in memory an earlier one already touched.
  ImageBuffer single_chunk_;
  ImageBuffer next_chunk_;
  _wsse__UsernameToken username_token_{};
  _wsse__Security security_header_{};
  std::unique_ptr<zr::netscan::CapabilityBuffer> capability_buffer_;
  int retrieval_mode_ = -1;
  ImageBuffer image_;
  bool image_complete_ = false;
  StartScanReq* kept_default_configuration_ = nullptr;
  bool keep_image_ = false;
  TransportSettings transport_;
  // Status lists handed out by GetScannerInfo, owned here until the next call or the end.
  int32_t* scanner_document_processor_status_ = nullptr;
  int32_t* scanner_platen_status_ = nullptr;
  // Results of the device-side jobs and of continuous scanning.
  DeviceJobResults job_results_;
};

// True for the redirect statuses the session follows once.
inline bool IsRedirectStatus(int code) {
  return code == 301 || code == 302 || code == 303 || code == 307;
}
inline bool IsHttpStatus(int code) {
  return code >= ZRSCN_HTTP_STATUS_FIRST && code <= ZRSCN_HTTP_STATUS_LAST;
}

template <typename Call>
int SoapScanModuleImpl::CallDevice(Service service, std::string_view operation, bool start_operation,
                                   Call&& call) {
  if (!HasProxies()) {
    return ZRSCN_NO_MEMORY;
  }
  std::string action =
      std::string(service == Service::kScanOperation    ? zr::schema::kScanOperationNamespace
                  : service == Service::kAuthentication ? zr::schema::kAuthenticationNamespace
                                                        : zr::schema::kDeviceInformationNamespace) +
      "/" + std::string(operation);
  SetOperationHeader(service, action);
  int rc = call();
  if (rc == SOAP_OK) {
    return ZRSCN_SUCCESS;
  }
  zr::schema::ReleaseInflateState(ContextOf(service));
  if (IsRedirectStatus(rc)) {
    if (const int rebuilt = FollowRedirect(service); rebuilt != ZRSCN_SUCCESS) {
      return rebuilt;
    }
    SetOperationHeader(service, action);
    rc = call();
    if (rc == SOAP_OK) {
      return ZRSCN_SUCCESS;
    }
    zr::schema::ReleaseInflateState(ContextOf(service));
    return IsHttpStatus(rc) ? rc : ZRSCN_TRANSPORT_ERROR;
  }
  if (IsHttpStatus(rc) && !start_operation) {
    return rc;
  }
  return ZRSCN_TRANSPORT_ERROR;
}

}  // namespace orameksulve
