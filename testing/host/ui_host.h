// The host stand-in's user-interface mode: plays the TWAIN data source towards acqpanel. It loads
// acqpanel.dll from the machine root's 64-bit TWAIN folder, runs a host window (made through the
// platform's C interface) on a thread of its own, calls InitializeUI and OpenUI there and records
// every host message with a copy of the ScanConfig as it was when the message arrived.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/loader/module_loader.h"
#include "scanui/ui/include/acqpanel_ui.h"

namespace zr::host {

// Copies libacqpanel.so into C:\Windows\TWAIN_64\ZDQTWAIN of the current machine root and the
// bundle folder into LANG\<language>\Resource.res beside it. False when a copy failed.
bool InstallUi(const std::filesystem::path& library, const std::filesystem::path& bundle,
               std::u16string_view language = u"en");

struct UiFunctions {
  InitializeUIFunction InitializeUI = nullptr;
  UiVoidFunction OpenUI = nullptr;
  UiVoidFunction CloseUI = nullptr;
  UiVoidFunction ShowScanProgress = nullptr;
  UiVoidFunction CloseScanProgress = nullptr;
  UiVoidFunction CancelScanUI = nullptr;
  UiCodeFunction ShowScanInterruptionUI = nullptr;
  UiCodeFunction ShowErrorMessage = nullptr;
  ShowPreviewImageFunction ShowPreviewImage = nullptr;
};

struct HostMessage {
  uint32_t message = 0;
  uint64_t wparam = 0;
  int64_t lparam = 0;
  ScanConfig settings{};  // the host's record when the message arrived
};

class UiHost {
 public:
  UiHost();
  ~UiHost();  // CloseUI on the host thread when it is running, then the thread ends
  UiHost(const UiHost&) = delete;
  UiHost& operator=(const UiHost&) = delete;

  // The library loaded and its nine exports bound.
  bool bound() const { return bound_; }
  const UiFunctions& ui() const { return functions_; }
  ModuleHandle module() const { return module_; }

  // Starts the host thread with its window and calls InitializeUI (and OpenUI when `open`) there.
  bool Start(const ScanConfig& settings, const DeviceCapability* capability, int32_t option, bool open = true);
  // Runs `call` on the host thread, from its message loop; waits until it returned when `wait`.
  void Run(std::function<void()> call, bool wait = true);
  // Runs `handler` on the host thread when `message` arrives (before it is recorded as handled).
  void OnMessage(uint32_t message, std::function<void(const HostMessage&)> handler);

  std::vector<HostMessage> Messages() const;
  // Waits until `count` host messages of that kind have arrived (real time, whatever the platform clock
  // does).
  bool WaitForMessages(uint32_t message, size_t count, uint32_t timeout_ms = 10000) const;
  size_t Count(uint32_t message) const;

  uint32_t window() const { return window_; }
  uint32_t thread_id() const { return thread_id_; }
  ScanConfig& settings() { return settings_; }
  int32_t& option() { return option_; }
  // Ends the host thread (CloseUI first when `close_ui` and the library is loaded).
  void Stop(bool close_ui = true);
  // Unloads the library, as a host may once CloseUI has returned; no export is called afterwards.
  bool Unload();

 private:
  static int64_t Callback(uint32_t window, uint32_t message, uint64_t wparam, int64_t lparam, void* context);
  void ThreadMain(const DeviceCapability* capability, bool open);

  ModuleHandle module_ = nullptr;
  UiFunctions functions_;
  bool bound_ = false;
  ScanConfig settings_{};
  int32_t option_ = 0;
  std::thread thread_;
  uint32_t window_ = 0;
  uint32_t thread_id_ = 0;
  mutable std::mutex mutex_;
  mutable std::condition_variable changed_;
  bool started_ = false;
  bool running_ = false;
  std::deque<std::function<void()>> calls_;
  std::map<uint32_t, std::function<void(const HostMessage&)>> handlers_;
  std::vector<HostMessage> messages_;
};

}  // namespace zr::host
