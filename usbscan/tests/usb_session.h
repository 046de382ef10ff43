// A scan session for the library's tests: a fresh machine root, the simulated scanner plugged in
// over the socket transport, and a window that records what the library posts.
#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/registry/registry.h"
#include "platform/usb/usb_simulated_port.h"
#include "platform/window/message_window.h"
#include "testing/machine_root/fresh_machine_root.h"
#include "testing/usbsim/simulated_scanner.h"
#include "usbscan/include/usb_records.h"

namespace oramektwain::testing {

struct Posted {
  uint32_t message;
  uint64_t wparam;
  int64_t lparam;
};

// A window that records every message it receives, in order.
class RecordingWindow {
 public:
  RecordingWindow();
  uint64_t handle() const { return window_.handle(); }
  std::vector<Posted> Messages() const;
  // Waits (real time) until `done` holds for the messages so far.
  bool WaitFor(const std::function<bool(const std::vector<Posted>&)>& done, std::chrono::milliseconds limit =
                                                                                  std::chrono::seconds(30)) const;

 private:
  mutable std::mutex mutex_;
  mutable std::condition_variable changed_;
  std::vector<Posted> messages_;
  zr::MessageWindow window_;
};

// The statuses posted, with runs of the idle statuses (15, 21, 16, 14) folded into one.
std::vector<int> Statuses(const std::vector<Posted>& messages, bool fold_idle = true);
// The page messages (2253, 2254) as "scan <id>/<lparam>" and "preview <id>/<lparam>", ids other
// than 0 written as "N".
std::vector<std::string> PageMessages(const std::vector<Posted>& messages);
bool HasStatus(const std::vector<Posted>& messages, int status);
// The id posted with the end marker ("scan 0/1" or "preview 0/..."): whether it has come.
bool HasEndMarker(const std::vector<Posted>& messages);

// Runs `body` and waits at most `limit` (real time) for it. A call that has not come back by then
// hangs in the library, where nothing can end it: the test program reports `what` and exits.
void EndsWithin(std::chrono::milliseconds limit, const char* what, std::function<void()> body);

UsbScanParams RawParams();
UsbScanParams ColorParams();

class UsbSession {
 public:
  explicit UsbSession(zr::usbsim::ScannerScenario scenario, bool plug_in = true);
  ~UsbSession();

  int Connect(const char* temp_folder = "", const char* user = "user");
  zr::usbsim::SimulatedScanner& scanner() { return *scanner_; }
  zr::SimulatedUsbPort* port() { return port_.get(); }
  RecordingWindow& window() { return window_; }
  const zr::testing::FreshMachineRoot& root() const { return root_; }
  std::vector<Posted> Messages() const { return window_.Messages(); }
  bool WaitFor(const std::function<bool(const std::vector<Posted>&)>& done,
               std::chrono::milliseconds limit = std::chrono::seconds(30)) const {
    return window_.WaitFor(done, limit);
  }
  // Waits until the library is idle again after a job (a ready status after status 7).
  bool WaitJobOver();
  std::string PageFile(int32_t id, const std::string& folder = "ZR_TWAIN") const;

 private:
  zr::testing::FreshMachineRoot root_;
  // The root's registry, held open while the session lives.
  zr::RegKey registry_held_;
  std::unique_ptr<zr::usbsim::SimulatedScanner> scanner_;
  std::unique_ptr<zr::SimulatedUsbPort> port_;
  RecordingWindow window_;
  bool connected_ = false;
};

}  // namespace oramektwain::testing
