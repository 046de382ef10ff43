// The entry points of netacquire that the network adapter binds by name. The bridge never links
// netacquire: it loads the library at run time and keeps these pointers, null when not found.
#pragma once

#include "netscan/api/include/netacquire.h"
#include "platform/loader/module_loader.h"

namespace oramektwain {

struct NetAcquireFunctions {
  using InitS = int (*)(const char*, const InitSettings*, ScanSessionHandle*);
  using GetAuthMode = int (*)(ScanSessionHandle, int*);
  using OpenSessionReqInit = OpenSessionReq* (*)(OpenSessionReq*);
  using OpenSession = int (*)(ScanSessionHandle, OpenSessionReq*);
  using StartScanReqInit = StartScanReq* (*)(StartScanReq*);
  using StartScan = int (*)(ScanSessionHandle, StartScanReq*);
  using RetrieveImage = int (*)(ScanSessionHandle, char**, int*);
  using RetrieveImage2 = int (*)(ScanSessionHandle, int, char**, int*);
  using HandleOnly = int (*)(ScanSessionHandle);
  using Exit = int (*)(ScanSessionHandle*);
  using GetCapability = int (*)(ScanSessionHandle, ScanCapability*);
  using GetDefaultConfiguration = int (*)(ScanSessionHandle, StartScanReq*);
  using GetServiceInfo = int (*)(ScanSessionHandle, ServiceInfo*);
  using Login = int (*)(ScanSessionHandle, LoginReq*);
  using GetMemorySize = int (*)(ScanSessionHandle, int*);

  // In the order they are bound. "ZRSCNInit_s" is looked up twice; the second is the one called.
  InitS init_s_first = nullptr;
  InitS init_s = nullptr;
  GetAuthMode get_auth_mode = nullptr;
  OpenSessionReqInit open_session_req_init = nullptr;
  OpenSession open_session = nullptr;
  StartScanReqInit start_scan_req_init = nullptr;
  StartScan start_scan = nullptr;
  RetrieveImage retrieve_image = nullptr;
  RetrieveImage2 retrieve_image2 = nullptr;  // bound, never called
  HandleOnly close_session = nullptr;
  Exit exit = nullptr;
  GetCapability get_capability = nullptr;
  GetDefaultConfiguration get_default_configuration = nullptr;
  GetServiceInfo get_service_info = nullptr;
  HandleOnly cancel_scan = nullptr;
  Login login = nullptr;
  HandleOnly logout = nullptr;  // bound, never called
  GetMemorySize get_memory_size = nullptr;

  // Looks every name up in `module`; a name not found leaves its pointer null.
  void Bind(zr::ModuleHandle module);
};

}  // namespace oramektwain
