/*
 * Fills a table of function pointers from a loaded library, one exported name per slot, so that
 * the adapter can call it without linking to it.
 */
#include "bridge/adapters/netacquire_functions.h"

#include "bridge/adapters/base_adapter.h"

namespace oramektwain {

void NetAcquireFunctions::Bind(zr::ModuleHandle module) {
  // The generic parameter takes each slot's own pointer type, so the looked-up address is cast to
  // that member's signature. Nothing checks that the signature matches the export.
  auto bind = [module](auto& slot, const char* name) { BindByName(module, slot, name); };
  bind(init_s_first, "ZRSCNInit_s");
  bind(init_s, "ZRSCNInit_s");
  bind(get_auth_mode, "ZRSCNGetAuthMode");
  bind(open_session_req_init, "openSessionReqInit");
  bind(open_session, "ZRSCNOpenSession");
  bind(start_scan_req_init, "startScanReqInit");
  bind(start_scan, "ZRSCNStartScan");
  bind(retrieve_image, "ZRSCNRetrieveImage");
  bind(retrieve_image2, "ZRSCNRetrieveImage2");
  bind(close_session, "ZRSCNCloseSession");
  bind(exit, "ZRSCNExit");
  bind(get_capability, "ZRSCNGetCapability");
  bind(get_default_configuration, "ZRSCNGetDefaultConfiguration");
  bind(get_service_info, "ZRSCNGetServiceInfo");
  bind(cancel_scan, "ZRSCNCancelScan");
  bind(login, "ZRSCNLogin");
  bind(logout, "ZRSCNLogout");
  bind(get_memory_size, "ZRSCNGetMemorySize");
}

}  // namespace oramektwain
