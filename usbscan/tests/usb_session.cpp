/*
 * Gives tests a simulated scanner and a record of what the library posts back. The library's
 * messages reach a window callback that appends them to a list under a mutex; tests wait on that
 * list or copy it, and free functions reduce a copy to values that are easy to compare. The
 * session plugs the scanner into a port, hands its window to the library on connecting, and
 * disconnects before the port goes away.
 */
#include "usbscan/tests/usb_session.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <future>
#include <stdexcept>
#include <thread>

#include "testing/machine_root/held_registry.h"
#include "usbscan/acquire_exports.h"
#include "usbscan/scan_page_file.h"
#include "usbscan/status_codes.h"
#include "usbscan/tests/scan_params.h"

namespace oramektwain::testing {
namespace {

// The library waits seconds at a time (25 s to connect, 1 s between page-data requests): these
// tests run the platform clock five times faster, unless the caller chose a scale.
const bool kFastClock = [] { return setenv("ZR_TIME_SCALE", "0.2", 0) == 0; }();

}  // namespace

// The callback uses the mutex, the condition variable and the list, so window_ is declared after
// them: it is built last and destroyed first.
RecordingWindow::RecordingWindow()
    : window_([this](uint32_t message, uint64_t wparam, int64_t lparam) -> int64_t {
        {
          std::lock_guard lock(mutex_);
          messages_.push_back({message, wparam, lparam});
        }
        changed_.notify_all();
        return 0;
      }) {}

std::vector<Posted> RecordingWindow::Messages() const {
  std::lock_guard lock(mutex_);
  return messages_;
}

bool RecordingWindow::WaitFor(const std::function<bool(const std::vector<Posted>&)>& done,
                              std::chrono::milliseconds limit) const {
  std::unique_lock lock(mutex_);
  // The predicate runs with mutex_ held, so it must use the list passed in; calling Messages()
  // from it would lock the same mutex twice.
  return changed_.wait_for(lock, limit, [&] { return done(messages_); });
}

std::vector<int> Statuses(const std::vector<Posted>& messages, bool fold_idle) {
  std::vector<int> statuses;
  for (const Posted& posted : messages) {
    if (posted.message != ZRSCN_STATUS)
      continue;
    const int status = static_cast<int>(posted.wparam);
    // With folding, 15, 15, 7, 15 becomes 15, 7, 15; a repeated status outside this set, such as
    // 8, 8, keeps both entries.
    const bool idle = status == 15 || status == 21 || status == 16 || status == 14;
    if (fold_idle && idle && !statuses.empty() && statuses.back() == status)
      continue;
    statuses.push_back(status);
  }
  return statuses;
}

std::vector<std::string> PageMessages(const std::vector<Posted>& messages) {
  std::vector<std::string> pages;
  for (const Posted& posted : messages) {
    if (posted.message != ZRSCN_SCANFILE_NUM && posted.message != ZRSCN_PREVIEWFILE_NUM)
      continue;
    pages.push_back(std::string(posted.message == ZRSCN_SCANFILE_NUM ? "scan " : "preview ") +
                    (posted.wparam == 0 ? "0" : "N") + "/" + std::to_string(posted.lparam));
  }
  return pages;
}

bool HasStatus(const std::vector<Posted>& messages, int status) {
  return std::any_of(messages.begin(), messages.end(), [status](const Posted& posted) {
    return posted.message == ZRSCN_STATUS && static_cast<int>(posted.wparam) == status;
  });
}

bool HasEndMarker(const std::vector<Posted>& messages) {
  return std::any_of(messages.begin(), messages.end(), [](const Posted& posted) {
    // For a scan, id 0 needs the low bit of lparam as well: 1 and 3 count, 2 does not. For a
    // preview, id 0 is enough.
    return (posted.message == ZRSCN_SCANFILE_NUM && posted.wparam == 0 && (posted.lparam & 1) != 0) ||
           (posted.message == ZRSCN_PREVIEWFILE_NUM && posted.wparam == 0);
  });
}

void EndsWithin(std::chrono::milliseconds limit, const char* what, std::function<void()> body) {
  // The task stores an exception thrown by the body, and done.get() rethrows it on the calling
  // thread.
  std::packaged_task<void()> task(std::move(body));
  std::future<void> done = task.get_future();
  std::thread(std::move(task)).detach();
  if (done.wait_for(limit) == std::future_status::ready)
    return done.get();
  std::fprintf(stderr, "%s did not come back within %lld ms\n", what, static_cast<long long>(limit.count()));
  std::fflush(nullptr);
  // Skips destructors and exit handlers, which could wait on the hung call; the streams are
  // flushed by hand first for that reason.
  std::_Exit(1);
}

UsbScanParams RawParams() { return ExampleParams(1); }

UsbScanParams ColorParams() {
  UsbScanParams params = ExampleParams(0);
  params.FileFormat = 2;
  return params;
}

UsbSession::UsbSession(zr::usbsim::ScannerScenario scenario, bool plug_in)
    : scanner_(std::make_unique<zr::usbsim::SimulatedScanner>(std::move(scenario))) {
  if (zr::testing::HoldMachineRegistry(&registry_held_) != 0)
    throw std::runtime_error("cannot open the registry of the session's machine");
  if (!plug_in)
    return;
  port_ = std::make_unique<zr::SimulatedUsbPort>(scanner_->InstanceId(), scanner_->HardwareIds(), scanner_.get());
  zr::SimulatedUsbPort* port = port_.get();
  scanner_->set_on_gone([port] { port->Unplug(); });
}

UsbSession::~UsbSession() {
  if (connected_)
    UsbAcquireDisConnect();
  // The port holds a raw pointer to the scanner, so it is released while scanner_ still exists.
  port_.reset();
}

int UsbSession::Connect(const char* temp_folder, const char* user) {
  UsbMachineInfo info{};
  std::snprintf(info.UserId, sizeof info.UserId, "%s", user);
  std::snprintf(info.Password, sizeof info.Password, "secret");
  std::snprintf(info.Code, sizeof info.Code, "1234");
  std::snprintf(info.TempFolder, sizeof info.TempFolder, "%s", temp_folder);
  // Set before the call, so the destructor disconnects even when connecting fails.
  connected_ = true;
  return UsbAcquireConnect(reinterpret_cast<void*>(window_.handle()), &info);
}

// An idle status counts only after a 7: 15, 7, 21 is over at the 21, while 15 alone is not. The
// search starts at the session's first message.
bool UsbSession::WaitJobOver() {
  return WaitFor([](const std::vector<Posted>& messages) {
    bool started = false;
    for (const Posted& posted : messages) {
      if (posted.message != ZRSCN_STATUS)
        continue;
      if (posted.wparam == 7)
        started = true;
      else if (started && (posted.wparam == 15 || posted.wparam == 21))
        return true;
    }
    return false;
  });
}

std::string UsbSession::PageFile(int32_t id, const std::string& folder) const { return PageFilePath(folder, id); }

}  // namespace oramektwain::testing
