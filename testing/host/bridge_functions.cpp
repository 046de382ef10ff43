/*
 * Loads the bridge module by its Windows path and fills the table of function pointers through
 * which the host calls it. Load succeeds only when the module and all ten names resolve, so
 * callers need no check per slot.
 */
#include "testing/host/bridge_functions.h"

#include <type_traits>

namespace zr::host {
namespace {

ModuleHandle g_bridge_module = nullptr;

}  // namespace

bool Bridge::Load() {
  g_bridge_module = LoadModule(u"C:\\Windows\\TWAIN_64\\ZDQTWAIN\\acqbridge.dll");
  const ModuleHandle module = g_bridge_module;
  if (module == nullptr) {
    return false;
  }
  auto bind = [module](auto& slot, const char* name) {
    slot = GetModuleFunction<std::remove_reference_t<decltype(slot)>>(module, name);
    return slot != nullptr;
  };
  bool all = bind(Init, "ScanCommInit");
  // bind stands left of && so that it still runs after an earlier name was missing.
  all = bind(GetDeviceInfo, "ScanCommGetDeviceInfo") && all;
  all = bind(StartScan, "ScanCommStartScan") && all;
  all = bind(RetrieveImage, "ScanCommRetrieveImage") && all;
  all = bind(EndScan, "ScanCommEndScan") && all;
  all = bind(Exit, "ScanCommExit") && all;
  all = bind(NextPageReq, "ScanCommNextPageReq") && all;
  all = bind(CancelScan, "ScanCommCancelScan") && all;
  all = bind(GetScanStatus, "ScanCommGetScanStatus") && all;
  all = bind(ResumeScan, "ScanCommResumeScan") && all;
  return all;
}

}  // namespace zr::host
