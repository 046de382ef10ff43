/*
 * Installs the panel library and runs it against a host window on a dedicated thread. The
 * constructor loads and binds the library, Start creates the thread and waits for its window, and
 * ThreadMain then initializes the panel and pumps messages until Stop. Other threads hand work
 * over through a queue plus a posted message, and Callback takes it out on the host thread. One
 * mutex guards the queue, the handlers and the recorded messages, and one condition variable
 * announces startup, finished calls and new messages.
 */
#include "testing/host/ui_host.h"

#include <chrono>
#include <system_error>

#include "platform/include/zrplatform.h"
#include "platform/machine/windows_path.h"
#include "platform/window/window_manager.h"

namespace zr::host {

namespace {

constexpr uint32_t kRunCall = 0x8000 + 0x41;  // WM_APP + 0x41: a call queued for the host thread
constexpr uint32_t kPumpStepMs = 50;
constexpr char16_t kTwainFolder[] = u"C:\\Windows\\TWAIN_64\\ZDQTWAIN";

bool IsHostMessage(uint32_t message) {
  return message == ACQPANEL_WM_UI_SCAN_REQUEST || message == ACQPANEL_WM_UI_CANCEL ||
         message == ACQPANEL_WM_UI_CONTINUE || message == ACQPANEL_WM_UI_CLOSED;
}

}  // namespace

bool InstallUi(const std::filesystem::path& library, const std::filesystem::path& bundle,
               std::u16string_view language) {
  // The error_code overloads report failures through `ec` instead of throwing, which lets the
  // function answer with false.
  std::error_code ec;
  const std::filesystem::path folder = MapWindowsPath(std::u16string(kTwainFolder));
  std::filesystem::create_directories(folder, ec);
  std::filesystem::copy_file(library, folder / "libacqpanel.so", std::filesystem::copy_options::overwrite_existing,
                             ec);
  if (ec) {
    return false;
  }
  const std::filesystem::path target =
      MapWindowsPath(std::u16string(kTwainFolder) + u"\\LANG\\" + std::u16string(language) + u"\\Resource.res");
  std::filesystem::create_directories(target, ec);
  std::filesystem::copy(bundle, target,
                        std::filesystem::copy_options::recursive | std::filesystem::copy_options::overwrite_existing,
                        ec);
  return !ec;
}

UiHost::UiHost() {
  module_ = LoadModule(std::u16string(kTwainFolder) + u"\\acqpanel.dll");
  if (module_ == nullptr) {
    return;
  }
  functions_.InitializeUI = GetModuleFunction<InitializeUIFunction>(module_, "InitializeUI");
  functions_.OpenUI = GetModuleFunction<UiVoidFunction>(module_, "OpenUI");
  functions_.CloseUI = GetModuleFunction<UiVoidFunction>(module_, "CloseUI");
  functions_.ShowScanProgress = GetModuleFunction<UiVoidFunction>(module_, "ShowScanProgress");
  functions_.CloseScanProgress = GetModuleFunction<UiVoidFunction>(module_, "CloseScanProgress");
  functions_.CancelScanUI = GetModuleFunction<UiVoidFunction>(module_, "CancelScanUI");
  functions_.ShowScanInterruptionUI = GetModuleFunction<UiCodeFunction>(module_, "ShowScanInterruptionUI");
  functions_.ShowErrorMessage = GetModuleFunction<UiCodeFunction>(module_, "ShowErrorMessage");
  functions_.ShowPreviewImage = GetModuleFunction<ShowPreviewImageFunction>(module_, "ShowPreviewImage");
  // One missing export leaves bound_ false, and Start then refuses to run.
  bound_ = functions_.InitializeUI && functions_.OpenUI && functions_.CloseUI && functions_.ShowScanProgress &&
           functions_.CloseScanProgress && functions_.CancelScanUI && functions_.ShowScanInterruptionUI &&
           functions_.ShowErrorMessage && functions_.ShowPreviewImage;
}

UiHost::~UiHost() {
  // The thread must be joined first: destroying a joinable std::thread ends the process. After
  // Unload, module_ is null and no handle is kept below.
  Stop();
  // The library stays loaded, its handle kept where it stays reachable: the library's threads and
  // windows may outlive this object until the process ends.
  static auto* loaded = new std::vector<ModuleHandle>;
  // The list is shared by all UiHost objects, hence a lock of its own.
  static std::mutex loaded_mutex;
  if (module_ != nullptr) {
    std::lock_guard<std::mutex> lock(loaded_mutex);
    loaded->push_back(module_);
  }
}

bool UiHost::Start(const ScanConfig& settings, const DeviceCapability* capability, int32_t option, bool open) {
  if (!bound_ || thread_.joinable()) {
    return false;
  }
  settings_ = settings;
  option_ = option;
  // `capability` is passed on as a bare pointer and Start may return before InitializeUI has used
  // it, so the caller must keep the object alive beyond this call.
  thread_ = std::thread([this, capability, open] { ThreadMain(capability, open); });
  std::unique_lock<std::mutex> lock(mutex_);
  changed_.wait(lock, [this] { return started_; });
  return window_ != 0;
}

void UiHost::ThreadMain(const DeviceCapability* capability, bool open) {
  const uint32_t window = zr_window_create(&UiHost::Callback, this, 0);
  {
    std::lock_guard<std::mutex> lock(mutex_);
    window_ = window;
    thread_id_ = GetCurrentThreadId();
    started_ = true;
    running_ = window != 0;
  }
  changed_.notify_all();
  if (window == 0) {
    return;
  }
  // The library receives the addresses of settings_ and option_, so what it writes there shows up
  // in the copies made for later messages.
  functions_.InitializeUI(window, &settings_, capability, &option_);
  if (open) {
    functions_.OpenUI();
  }
  for (;;) {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      // An empty queue is required as well, so calls queued before Stop still run before the
      // window goes away.
      if (!running_ && calls_.empty()) {
        break;
      }
    }
    zr_window_pump(kPumpStepMs, nullptr);
  }
  zr_window_destroy(window);
}

int64_t UiHost::Callback(uint32_t window, uint32_t message, uint64_t wparam, int64_t lparam, void* context) {
  auto* self = static_cast<UiHost*>(context);
  // Each posted kRunCall runs at most one queued call, in the order of queueing.
  if (message == kRunCall) {
    std::function<void()> call;
    {
      std::lock_guard<std::mutex> lock(self->mutex_);
      if (self->calls_.empty()) {
        return 0;
      }
      call = std::move(self->calls_.front());
      self->calls_.pop_front();
    }
    // Runs with the mutex released, because the wrapper made in Run locks it again to set its
    // flag.
    call();
    return 0;
  }
  if (IsHostMessage(message)) {
    HostMessage record{message, wparam, lparam, self->settings_};
    std::function<void(const HostMessage&)> handler;
    {
      std::lock_guard<std::mutex> lock(self->mutex_);
      // Recorded before the handler runs, so a waiting thread may see the message while its
      // handler is still busy. The handler was copied out to be called without the lock.
      self->messages_.push_back(record);
      if (auto found = self->handlers_.find(message); found != self->handlers_.end()) {
        handler = found->second;
      }
    }
    self->changed_.notify_all();
    if (handler) {
      handler(record);
    }
    return 0;
  }
  (void)window;
  return 0;
}

void UiHost::Run(std::function<void()> call, bool wait) {
  // Shared ownership keeps the flag alive when Run does not wait and returns before the call has
  // run.
  auto done = std::make_shared<bool>(false);
  {
    std::lock_guard<std::mutex> lock(mutex_);
    calls_.push_back([this, call = std::move(call), done] {
      call();
      {
        std::lock_guard<std::mutex> inner(mutex_);
        *done = true;
      }
      changed_.notify_all();
    });
  }
  // Posted after the call is queued, so Callback finds it there. The host must have been started.
  zr_window_post(window_, kRunCall, 0, 0);
  // Waiting is for other threads only: the host thread would block on a call that it alone can
  // run.
  if (wait) {
    std::unique_lock<std::mutex> lock(mutex_);
    changed_.wait(lock, [&] { return *done; });
  }
}

void UiHost::OnMessage(uint32_t message, std::function<void(const HostMessage&)> handler) {
  std::lock_guard<std::mutex> lock(mutex_);
  // A second handler for the same message replaces the first.
  handlers_[message] = std::move(handler);
}

std::vector<HostMessage> UiHost::Messages() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return messages_;
}

size_t UiHost::Count(uint32_t message) const {
  std::lock_guard<std::mutex> lock(mutex_);
  size_t count = 0;
  for (const HostMessage& record : messages_) {
    count += record.message == message ? 1 : 0;
  }
  return count;
}

bool UiHost::WaitForMessages(uint32_t message, size_t count, uint32_t timeout_ms) const {
  std::unique_lock<std::mutex> lock(mutex_);
  // `count` is a total that includes messages already recorded: after one has arrived, waiting for
  // the next takes a count of 2. A timeout gives false.
  return changed_.wait_for(lock, std::chrono::milliseconds(timeout_ms), [&] {
    size_t seen = 0;
    for (const HostMessage& record : messages_) {
      seen += record.message == message ? 1 : 0;
    }
    return seen >= count;
  });
}

bool UiHost::Unload() {
  if (module_ == nullptr) {
    return false;
  }
  // The pointers are cleared before the module is freed, so a later Stop finds CloseUI null and
  // skips it.
  functions_ = UiFunctions{};
  bound_ = false;
  const bool freed = FreeModule(module_);
  module_ = nullptr;
  return freed;
}

void UiHost::Stop(bool close_ui) {
  if (!thread_.joinable()) {
    return;
  }
  // Run waits here, so CloseUI has returned while the loop is still pumping; only then is running_
  // cleared. If window creation failed, just the join remains.
  if (close_ui && window_ != 0 && functions_.CloseUI != nullptr) {
    Run([this] { functions_.CloseUI(); });
  }
  {
    std::lock_guard<std::mutex> lock(mutex_);
    running_ = false;
  }
  thread_.join();
}

}  // namespace zr::host
