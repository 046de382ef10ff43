// The device side of a simulated USB device: plugs a device node with one still-image interface
// into the device tree and serves the transport's calls from a model on an owner-only socket. A
// simulated scanner (testing/usbsim) is a model behind one of these.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/base/export.h"
#include "platform/usb/usb_transport.h"

namespace zr {

// What a simulated device answers. Calls come from one serving thread per open handle, so they may
// run at once; a model guards its own state. Results are Windows error numbers.
class UsbDeviceModel {
 public:
  virtual ~UsbDeviceModel() = default;
  virtual UsbPipeTable Pipes() = 0;
  virtual void SetTimeouts(const UsbTimeouts& timeouts) { (void)timeouts; }
  virtual uint32_t ControlIn(const UsbSetup& setup, std::vector<uint8_t>* reply) = 0;
  // One device transfer of at most `size` bytes from the IN endpoint; waits up to `timeout_ms` of
  // clock time for one (ERROR_SEM_TIMEOUT).
  virtual uint32_t BulkIn(uint8_t endpoint, uint32_t size, uint32_t timeout_ms, std::vector<uint8_t>* data) = 0;
  virtual uint32_t BulkOut(uint8_t endpoint, const uint8_t* data, uint32_t size, uint32_t timeout_ms) = 0;
  // The device was unplugged: end every wait at once.
  virtual void Unplugged() {}
};

class ZR_VISIBLE SimulatedUsbPort {
 public:
  // Plugs the device in on the current machine root and serves `model` (not owned) until unplugged.
  SimulatedUsbPort(std::u16string_view instance_id, const std::vector<std::u16string>& hardware_ids,
                   UsbDeviceModel* model);
  // Unplugs.
  ~SimulatedUsbPort();
  SimulatedUsbPort(const SimulatedUsbPort&) = delete;
  SimulatedUsbPort& operator=(const SimulatedUsbPort&) = delete;

  bool valid() const;
  const std::u16string& interface_path() const;
  // Marks the device absent and drops every open handle (the host then sees ERROR_GEN_FAILURE).
  void Unplug();

  struct State;

 private:
  std::unique_ptr<State> state_;
};

}  // namespace zr
