#include "bridge/adapters/usb_adapter.h"

#include "bridge/support/scan_comm_log.h"
#include "platform/clock/clock.h"

namespace oramektwain {
namespace {

constexpr int32_t kNotAvailable = -1;
constexpr uint32_t kPollWaitMs = 500;
constexpr int32_t kStatusConnecting = 16;

bool IsKnownStatus(int32_t status) {
  return (status >= 1 && status <= 15) || (status >= 17 && status <= 26) || status == 100;
}

}  // namespace

CUsbAdapter::CUsbAdapter() {
  LogScanComm("CUsbAdapter()");
}

CUsbAdapter::~CUsbAdapter() {
  LogScanComm("~CUsbAdapter()");
}

int32_t CUsbAdapter::GetDllModule(zr::ModuleHandle* module) {
  LogScanComm("GetDllModule()");
  *module = LoadTwainModule(u"usbacquire2.dll");
  return 0;
}

int32_t CUsbAdapter::LoadFunctionPtrAddress() {
  LogScanComm("LoadFunctionPtrAddress()");
  zr::ModuleHandle module = nullptr;
  GetDllModule(&module);
  if (module == nullptr) {
    return 0;
  }
  auto bind = [module](auto& slot, const char* name) { BindByName(module, slot, name); };
  bind(functions_.connect, "UsbAcquireConnect");
  bind(functions_.start, "UsbAcquireStart");
  bind(functions_.disconnect, "UsbAcquireDisConnect");
  bind(functions_.cancel, "UsbAcquireCancel");
  bind(functions_.next_page_req, "UsbAcquireNextPageReq");
  bind(functions_.get_machine_info, "GetMachineInfo");
  bind(functions_.start_after_jam, "UsbAcquireStartAfterJam");
  bind(functions_.cancel_after_jam, "UsbAcquireCancelAfterJam");
  bind(functions_.logon, "UsbAcquireLogon");
  return 0;
}

// Without usbacquire2, or without the message window its notifications need, there is nothing to
// connect to: -1 before any window or connection is made.
int32_t CUsbAdapter::Initialize(void* /*place*/, const ScanCommInitParam& /*param*/) {
  LogScanComm("Initialize()");
  LoadFunctionPtrAddress();
  if (functions_.connect == nullptr) {
    return kNotAvailable;
  }
  LogScanComm("Initialize() : no message window");
  return kNotAvailable;
}

int32_t CUsbAdapter::GetDeviceInfo(ScanSessionHandle /*session*/, ScanCommDeviceInfo* /*info*/) {
  LogScanComm("GetDeviceInfo()");
  if (functions_.get_machine_info == nullptr) {
    return kNotAvailable;
  }
  UsbMachineInfo info{};
  return functions_.get_machine_info(&info);
}

int32_t CUsbAdapter::StartScan(ScanSessionHandle /*session*/, const ScanCommSettings& settings) {
  LogScanComm("StartScan()");
  page_state_ = PageState{};
  UsbScanParams params{};
  MapScanParam(&params, settings);
  if (functions_.start != nullptr) {
    functions_.start(params, settings.Preview);
  }
  return 0;
}

int32_t CUsbAdapter::RetrieveImage(ScanSessionHandle /*session*/, ScanCommImage* image) {
  LogScanComm("RetrieveImage()");
  zr::Sleep(kPollWaitMs);
  image->PageParam = page_state_.page_param;
  image->LastStatus = page_state_.status;
  if (page_state_.last_page == 1) {
    if (page_state_.page_file_id == 0) {
      return SCANCOMM_SCAN_END;
    }
    image->PageFileId = page_state_.page_file_id;
    return SCANCOMM_LAST_PAGE;
  }
  if (page_state_.page_file_id != 0) {
    image->PageCount += 1;
    image->PageFileId = page_state_.page_file_id;
    page_state_.page_file_id = 0;
    return SCANCOMM_PAGE_READY;
  }
  return SCANCOMM_PAGE_PENDING;
}

int32_t CUsbAdapter::Exit(void* /*window*/) {
  LogScanComm("Exit()");
  if (functions_.disconnect == nullptr) {
    return kNotAvailable;
  }
  return functions_.disconnect();
}

int32_t CUsbAdapter::CancelScan(ScanSessionHandle /*session*/) {
  LogScanComm("CancelScan()");
  if (functions_.cancel != nullptr) {
    functions_.cancel();
  }
  return 0;
}

int32_t CUsbAdapter::GetScanStatus() {
  zr::Sleep(kPollWaitMs);
  return IsKnownStatus(page_state_.status) ? page_state_.status : kStatusConnecting;
}

void CUsbAdapter::NextPageReq() {
  if (functions_.next_page_req != nullptr) {
    functions_.next_page_req();
  }
}

void CUsbAdapter::StartAfterJam() {
  if (functions_.start_after_jam != nullptr) {
    functions_.start_after_jam();
  }
}

}  // namespace oramektwain
