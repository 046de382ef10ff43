// The USB transport: what the still-image USB driver offers a scanner library. It lists the present
// interfaces of the still-image class, opens one by its path, reports its pipe table, opens a bulk
// pipe as "<path>\<index>", and carries vendor control requests and bulk transfers.
//
// Every transfer carries its own time-out (clock time, see clock.h) and transfers on one handle
// run one at a time, so a request never runs with another thread's time-out. Results are Windows
// error numbers: ERROR_FILE_NOT_FOUND for an interface or pipe that is not there,
// ERROR_SEM_TIMEOUT when the device did not answer in time, ERROR_GEN_FAILURE when the device is
// gone, ERROR_INVALID_HANDLE on a closed handle.
//
// Backends, in listing order: simulated devices of the device tree (platform/devices), reached
// over an owner-only socket (usb_simulated_port.h is the device side); then real devices through
// libusb (the models of usb_models.h, interface 2).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/base/export.h"

namespace zr {

inline constexpr uint32_t kUsbPipeControl = 0;
inline constexpr uint32_t kUsbPipeIsochronous = 1;
inline constexpr uint32_t kUsbPipeBulk = 2;
inline constexpr uint32_t kUsbPipeInterrupt = 3;

struct UsbPipeInfo {
  uint16_t maximum_packet_size;
  uint8_t endpoint_address;  // bit 7: IN
  uint8_t interface_number;
  uint32_t pipe_type;  // kUsbPipe*
};
static_assert(sizeof(UsbPipeInfo) == 8);

// The driver's pipe table: a count and up to eight entries (68 bytes).
struct UsbPipeTable {
  uint32_t count;
  UsbPipeInfo pipes[8];
};
static_assert(sizeof(UsbPipeTable) == 68);

// The driver's time-outs, in seconds.
struct UsbTimeouts {
  uint32_t read;
  uint32_t write;
  uint32_t event;
};

// A control request's setup words.
struct UsbSetup {
  uint8_t request_type;  // 0xC0: vendor request, device to host
  uint8_t request;
  uint16_t value;
  uint16_t index;
  uint16_t length;
};

// The largest transfer one call carries.
inline constexpr uint32_t kUsbMaxTransfer = 65536;

class UsbChannel;

// An open interface or pipe. Copies share it; it closes with its last copy or Close().
class ZR_VISIBLE UsbHandle {
 public:
  UsbHandle();
  ~UsbHandle();
  UsbHandle(const UsbHandle&);
  UsbHandle& operator=(const UsbHandle&);
  bool valid() const;
  void Close();

  struct State;
  explicit UsbHandle(std::shared_ptr<State> state);
  const std::shared_ptr<State>& state() const { return state_; }

 private:
  std::shared_ptr<State> state_;
};

// Paths of the present still-image interfaces, simulated ones first.
ZR_VISIBLE std::vector<std::u16string> ListImageInterfaces();

// Opens an interface by its path, or one of its pipes as "<path>\<index>".
ZR_VISIBLE uint32_t UsbOpen(std::u16string_view path, UsbHandle* out);
ZR_VISIBLE uint32_t UsbGetPipeConfiguration(const UsbHandle& handle, UsbPipeTable* table);
ZR_VISIBLE uint32_t UsbSetTimeouts(const UsbHandle& handle, const UsbTimeouts& timeouts);
// A control request towards the host: up to setup.length reply bytes into `reply`.
ZR_VISIBLE uint32_t UsbControlIn(const UsbHandle& handle, const UsbSetup& setup, uint8_t* reply,
                                 uint32_t capacity, uint32_t* returned, uint32_t timeout_ms);
// One device transfer of at most `size` bytes (the read returns what that transfer carried).
ZR_VISIBLE uint32_t UsbRead(const UsbHandle& handle, void* buffer, uint32_t size, uint32_t* read,
                            uint32_t timeout_ms);
ZR_VISIBLE uint32_t UsbWrite(const UsbHandle& handle, const void* data, uint32_t size, uint32_t* written,
                             uint32_t timeout_ms);

// What a backend gives for an open interface or pipe. Calls arrive one at a time.
class UsbChannel {
 public:
  virtual ~UsbChannel() = default;
  virtual uint32_t PipeConfiguration(UsbPipeTable* table) = 0;
  virtual uint32_t SetTimeouts(const UsbTimeouts& timeouts) = 0;
  virtual uint32_t ControlIn(const UsbSetup& setup, uint8_t* reply, uint32_t capacity, uint32_t* returned,
                             uint32_t timeout_ms) = 0;
  virtual uint32_t Read(void* buffer, uint32_t size, uint32_t* read, uint32_t timeout_ms) = 0;
  virtual uint32_t Write(const void* data, uint32_t size, uint32_t* written, uint32_t timeout_ms) = 0;
};

}  // namespace zr
