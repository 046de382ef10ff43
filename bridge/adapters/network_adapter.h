// CNetworkAdapter: the ScanComm* functions on a network handle, through netacquire.
//
// The credentials the host gave belong to this handle: a second device's initialisation never
// sees the first one's user name, password or account code, and they are wiped with the adapter.
#pragma once

#include <cstdint>
#include <string>

#include "bridge/adapters/base_adapter.h"
#include "bridge/adapters/netacquire_functions.h"

namespace oramektwain {

class CNetworkAdapter : public CBaseAdapter {
 public:
  CNetworkAdapter();
  ~CNetworkAdapter() override;
  CNetworkAdapter(const CNetworkAdapter&) = delete;
  CNetworkAdapter& operator=(const CNetworkAdapter&) = delete;

  int32_t Initialize(void* place, const ScanCommInitParam& param) override;
  int32_t LoadFunctionPtrAddress() override;
  int32_t GetDllModule(zr::ModuleHandle* module) override;
  int32_t GetDeviceInfo(ScanSessionHandle session, ScanCommDeviceInfo* info) override;
  int32_t StartScan(ScanSessionHandle session, const ScanCommSettings& settings) override;
  int32_t MapScanParam(void* params, const ScanCommSettings& settings) override;
  int32_t RetrieveImage(ScanSessionHandle session, ScanCommImage* image) override;
  int32_t Exit(void* session) override;
  int32_t CancelScan(ScanSessionHandle session) override;
  int32_t GetScanStatus() override;
  int32_t MapFileFormat(int32_t code) override;
  int32_t MapJpegQuality(int32_t code) override;
  int32_t MapOriginalSize(int32_t code) override;
  int32_t MapOriginalOrientation(int32_t code) override;
  int32_t MapDuplexMode(void* params, const ScanCommSettings& settings) override;
  int32_t MapExposureLevel(int32_t code) override;
  int32_t MapImageQuality(int32_t code) override;
  int32_t MapScanResolution(int32_t code) override;
  int32_t MapColorMode(int32_t code) override;

  int32_t mapReverseOriginalSize(int32_t code);
  int32_t MapSendingSize(int32_t code);
  int32_t MapContrast(int32_t code);

  // ScanCommEndScan: closes the device session; -1 when the entry point is not bound.
  int32_t CloseSession(ScanSessionHandle session);

  // The password of a login, in UTF-8, may have at most this many bytes (the field it is kept in).
  static constexpr size_t kMaxPasswordBytes = 64;

 private:
  struct Credentials {
    int32_t auth_mode = -1;
    std::string user_name;
    std::string password;
    bool use_account_code = false;
    std::string account_code;
    void Clear();
  };

  int32_t Login(ScanSessionHandle session, int32_t mode, const ScanCommInitParam& param);
  int32_t OpenAndStart(ScanSessionHandle session, const ScanCommSettings& settings);

  int32_t mapped_file_format_ = -1;
  NetAcquireFunctions functions_;
  Credentials credentials_;
};

}  // namespace oramektwain
