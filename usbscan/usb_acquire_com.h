// CUsbAcquireCom: usbacquire's protocol with the scanner over the USB transport. Short exchanges
// are vendor control requests (reply kind in byte 4, status in byte 5, 0x80 meaning success);
// the machine information, the logon, the scan request and the page data travel on the bulk pipes.
//
// The scan thread owns the object; the watcher thread sends its cancel and jam-check requests
// through it too. Each transfer carries the time-out of its own operation and the transport runs
// the transfers of one handle one at a time, so the two threads never mix their time-outs. The
// scan parameters and the machine information are copied in and out under a lock.
#pragma once

#include <cstdint>
#include <atomic>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "platform/usb/usb_transport.h"
#include "usbscan/include/usb_records.h"

namespace oramektwain {

// Control request codes.
inline constexpr uint8_t kReqConnect = 0x41;
inline constexpr uint8_t kReqDisconnect = 0x42;
inline constexpr uint8_t kReqPageData = 0x82;
inline constexpr uint8_t kReqJobEnd = 0x83;
inline constexpr uint8_t kReqPageDataOk = 0x90;
inline constexpr uint8_t kReqPageDataRetry = 0x91;
inline constexpr uint8_t kReqCancel = 0xC0;
inline constexpr uint8_t kReqJamCheck = 0xE0;

// The driver time-out in seconds for a time-out in milliseconds: ms / 1000, at least 1.
uint32_t DriverTimeoutSeconds(uint32_t milliseconds);

class CUsbAcquireCom {
 public:
  CUsbAcquireCom();
  virtual ~CUsbAcquireCom();
  CUsbAcquireCom(const CUsbAcquireCom&) = delete;
  CUsbAcquireCom& operator=(const CUsbAcquireCom&) = delete;

  // Opening and closing. InitDevice and OpenByInterface: 0 opened or nothing matched, 2 when a
  // matching interface did not open.
  int InitDevice();
  int OpenByInterface();
  int GetPipeConfiguration(const std::u16string& path, uint32_t timeout_ms);
  int CloseDevice();
  // Sets the driver's time-outs from `milliseconds`; returns the seconds set.
  uint32_t SetTimeout(uint32_t milliseconds);
  // One read from the IN pipe, tried up to three times while it delivers nothing.
  bool ReadBulkIn(uint8_t* buffer, uint32_t size, uint32_t* read, uint32_t timeout_ms);

  // Control requests; results as the protocol defines them (0, -1, 200 .. 230, -51, -52).
  int ConnectReq();
  int DisconnectReq();
  int PageDataReq();
  int JobEndReq();
  int PageDataOK();
  int PageDataRetryReq();
  int CancelReq();
  int JamCheckReq();

  // Bulk exchanges.
  int MachineInfoReq();
  int MachineInfoAck();
  int LogonUserReq(std::string_view user, std::string_view password, std::string_view code);
  int ScanReq();
  int ScanReqAck();
  // Reads one page into a new page file of `folder`; hands the id out first. 41 page complete,
  // 42 job end (file removed), 43 bad block (drained, file kept), -1 failure (file removed).
  int ReadData(int32_t* id, std::string_view folder);

  UsbMachineInfo machine_info() const;
  UsbScanParams scan_params() const;
  void set_scan_params(const UsbScanParams& params);
  uint32_t last_error() const;
  bool device_open() const { return device_.valid(); }

 private:
  // One vendor control request: 0 with the reply's kind and status, -1 when the call failed or
  // brought no bytes.
  int ControlRequest(const char* name, uint8_t code, uint32_t timeout_ms, uint8_t* kind, uint8_t* status);
  bool WriteBulkOut(const uint8_t* data, uint32_t size, uint32_t* written, uint32_t timeout_ms);
  // Sets the time-out and writes the whole message.
  bool SendBulkMessage(const std::vector<uint8_t>& message, uint32_t timeout_ms);
  // Sets the time-out and reads a reply of at most 128 bytes into `reply`, tracing its start.
  bool ReadReply(uint8_t* reply, uint32_t* read, uint32_t timeout_ms);
  // The first six bytes of a reply (buffers hold at least that many).
  void TraceReply(uint32_t count, const uint8_t* reply);
  void Drain();
  void Failed(uint32_t error);

  zr::UsbHandle device_;
  zr::UsbHandle in_pipe_;
  zr::UsbHandle out_pipe_;
  mutable std::mutex records_mutex_;
  UsbMachineInfo machine_info_{};
  UsbScanParams scan_params_{};
  std::atomic<uint32_t> last_error_{0};
};

}  // namespace oramektwain
