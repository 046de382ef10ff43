// CUsbAdapter: the ScanComm* functions on a USB handle, through usbacquire2.
//
// usbacquire2 reports a job by window messages to a message-only window that Initialize makes on
// the calling thread (usb_message_window.h); the page state those messages leave is process-wide,
// so a process holds one USB session at a time.
#pragma once

#include <cstdint>

#include "bridge/adapters/base_adapter.h"
#include "bridge/adapters/usb_message_window.h"
#include "usbscan/include/usb_records.h"

namespace oramektwain {

class CUsbAdapter : public CBaseAdapter {
 public:
  CUsbAdapter();
  ~CUsbAdapter() override;
  CUsbAdapter(const CUsbAdapter&) = delete;
  CUsbAdapter& operator=(const CUsbAdapter&) = delete;

  int32_t Initialize(void* place, const ScanCommInitParam& param) override;
  int32_t LoadFunctionPtrAddress() override;
  int32_t GetDllModule(zr::ModuleHandle* module) override;
  int32_t GetDeviceInfo(ScanSessionHandle session, ScanCommDeviceInfo* info) override;
  int32_t StartScan(ScanSessionHandle session, const ScanCommSettings& settings) override;
  int32_t MapScanParam(void* params, const ScanCommSettings& settings) override;
  int32_t RetrieveImage(ScanSessionHandle session, ScanCommImage* image) override;
  int32_t Exit(void* window) override;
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

  int32_t MapSendingSize(int32_t sending_size, int32_t original_size);
  int32_t MapDensity(UsbScanParams* params, const ScanCommSettings& settings);

  // ScanCommNextPageReq and ScanCommResumeScan; an unbound entry point is skipped.
  void NextPageReq();
  void StartAfterJam();

  // What the message window keeps of usbacquire's notifications (one copy in the process).
  using PageState = UsbPageState;
  PageState& page_state() { return UsbPages(); }

 private:
  struct Functions {
    int (*connect)(void*, UsbMachineInfo*) = nullptr;
    int (*start)(UsbScanParams, int) = nullptr;
    int (*disconnect)() = nullptr;
    int (*cancel)() = nullptr;
    int (*next_page_req)() = nullptr;
    int (*get_machine_info)(UsbMachineInfo*) = nullptr;
    int (*start_after_jam)() = nullptr;
    int (*cancel_after_jam)() = nullptr;  // bound, never called
    int (*logon)() = nullptr;             // bound, never called
  };
  Functions functions_;
  zr::WindowHandle window_ = 0;
  bool owns_class_ = false;
  bool connected_ = false;  // UsbAcquireConnect was called for this handle
};

}  // namespace oramektwain
