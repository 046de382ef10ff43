// The operations behind a ScanSessionHandle, one per export (in slot order). Every operation runs
// on the caller's thread, returns a ZRSCN_* code and lets no exception out.
#pragma once

#include "netacquire.h"

namespace orameksulve {

class SoapScanModule {
 public:
  virtual ~SoapScanModule() = default;

  virtual int GetAuthMode(int* mode) = 0;
  virtual int OpenSession(const OpenSessionReq* req) = 0;
  virtual int StartScan(StartScanReq* req) = 0;
  virtual int CancelScan() = 0;
  virtual int RetrieveImage2(int operation, char** data, int* size) = 0;
  virtual int Retrieve2(int operation) = 0;
  virtual int Retrieve() = 0;
  virtual int RetrieveImage(char** data, int* size) = 0;
  virtual char* GetImage(int* size) = 0;
  virtual int CloseSession() = 0;
  // Ends the handle: releases everything it owns and deletes the object.
  virtual void Exit() = 0;
  virtual int GetDefaultConfiguration(StartScanReq* out) = 0;
  virtual int GetCapability(ScanCapability* out) = 0;
  virtual int GetServiceInfo(ServiceInfo* out) = 0;
  virtual int Init_s(const char* address, const InitSettings* settings) = 0;
  virtual int Login(const LoginReq* req) = 0;
  virtual int Logout() = 0;
  virtual int OpenSession2(const OpenSessionReq* req) = 0;
  virtual int CloseSessionOnly() = 0;
  virtual int GetMemorySize(int* size) = 0;
  virtual void InitStartScanToPrintReq(StartScanToPrintReq* req) = 0;
  virtual int GetScanToPrintCapability(ScanToPrintCapability* out) = 0;
  virtual int GetScanToPrintDefaultConf(StartScanToPrintReq* out) = 0;
  virtual int StartScanToPrint(const StartScanToPrintReq* req) = 0;
  virtual void InitStartScanToBoxReq(StartScanToBoxReq* req) = 0;
  virtual int GetScanToBoxCapability(ScanCapability* out) = 0;
  virtual int GetScanToBoxDefaultConf(StartScanToBoxReq* out) = 0;
  virtual int StartScanToBox(const StartScanToBoxReq* req) = 0;
  virtual void InitStartScanToSendReq(StartScanToSendReq* req) = 0;
  virtual int GetScanToSendCapability(ScanCapability* out) = 0;
  virtual int GetScanToSendDefaultConf(StartScanToSendReq* out) = 0;
  virtual int StartScanToSend(const StartScanToSendReq* req) = 0;
  virtual int GetWsdScanDestination(WsdScanDestination** first) = 0;
  virtual int GetDsmSendDestination(DsmSendDestination** first) = 0;
  virtual int SendData() = 0;
  // The device's next step (ZRSCN_NEXT_*); with CHECK_DATA_SIZE the size the device sent goes to
  // *data_size when both are there.
  virtual int GetNextAction(int32_t* data_size = nullptr) = 0;
  virtual void InitStartNextScanReq(StartNextScanReq* req) = 0;
  virtual int StartNextScan(const StartNextScanReq* req) = 0;
  virtual int EndContinuousScan() = 0;
  virtual int GetNextScanCapability(NextScanCapability* out) = 0;
  virtual int GetScannerInfo(ScannerInfo* out) = 0;
};

}  // namespace orameksulve
