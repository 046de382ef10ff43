// A main window for the profile and preview windows to talk to: a window on a thread of its own
// that records the interface's messages (with the settings as they were when each came) and
// answers them at once.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/window/window_types.h"
#include "scanui/profiles/include/acqpanel_records.h"

namespace oramektwain::testing {

struct ReceivedMessage {
  uint32_t message;
  zr::WParam wparam;
  zr::LParam lparam;
  ScanConfig settings;
};

class MainStandIn {
 public:
  explicit MainStandIn(const ScanConfig* settings);
  ~MainStandIn();
  zr::WindowHandle window() const { return window_; }
  std::vector<ReceivedMessage> Received() const;
  std::vector<uint32_t> Messages() const;

 private:
  const ScanConfig* settings_;
  mutable std::mutex mutex_;
  std::vector<ReceivedMessage> received_;
  std::atomic<zr::WindowHandle> window_{0};
  std::atomic<uint32_t> thread_id_{0};
  std::thread thread_;
};

}  // namespace oramektwain::testing
