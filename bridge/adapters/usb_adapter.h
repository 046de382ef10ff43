// CUsbAdapter: the ScanComm* functions on a USB handle, through usbacquire2.
//
// usbacquire2 reports a job by window messages to a message-only window; until that window is
// available to the bridge, initialisation ends where it ends when the library cannot be used, with
// -1 and no connection. The settings mapping and the page hand-over are complete.
#pragma once

#include <cstdint>

#include "bridge/adapters/base_adapter.h"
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

  // What the message window keeps of usbacquire's notifications.
  struct PageState {
    int32_t page_file_id = 0;
    int32_t last_page = 0;
    int32_t status = 0;
    uint64_t page_param = 0;
  };
  PageState& page_state() { return page_state_; }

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
  PageState page_state_;
};

}  // namespace oramektwain
