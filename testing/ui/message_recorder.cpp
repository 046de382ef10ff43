/*
 * Runs a window on a thread of its own and keeps what other threads send it. The window procedure
 * turns a message into a record, asks answer_ for the result and appends to messages_, which
 * mutex_ guards and arrived_ announces. Destruction stops the pump and joins the thread.
 */
#include "testing/ui/message_recorder.h"

#include <future>

#include "platform/clock/clock.h"

namespace zr::testing::ui {

MessageRecorder::MessageRecorder(bool message_only, std::function<LResult(const RecordedMessage&)> answer)
    : answer_(std::move(answer)) {
  std::promise<void> ready;
  std::future<void> made = ready.get_future();
  thread_ = std::thread([this, message_only, &ready] {
    WindowClassInfo info;
    info.name = u"ZrRecorder";
    RegisterClass(info);  // once per process; later calls fail harmlessly
    CreateWindowArgs args;
    args.class_name = u"ZrRecorder";
    args.title = u"Recorder";
    args.parent = message_only ? kHwndMessage : 0;
    window_ = CreateWindowEx(args);
    SetWindowProcedure(window_, [this](WindowHandle window, uint32_t message, WParam wparam, LParam lparam) -> LResult {
      if (message < WM_USER && message != WM_COPYDATA && message != WM_SETTEXT)
        return DefWindowProc(window, message, wparam, lparam);
      RecordedMessage record{message, wparam, lparam, 0, {}, {}};
      if (message == WM_COPYDATA && lparam) {
        const auto* data = reinterpret_cast<const CopyDataStruct*>(lparam);
        record.copy_data = data->data;
        const auto* bytes = static_cast<const uint8_t*>(data->bytes);
        record.bytes.assign(bytes, bytes + data->size);
      }
      if (message == WM_SETTEXT) {
        if (lparam)
          record.text = reinterpret_cast<const char16_t*>(lparam);
        DefWindowProc(window, message, wparam, lparam);
      }
      // Runs on the recorder's thread with the mutex free, so answer_ may call Messages(), but the
      // current message is not in there yet.
      const LResult result = answer_ ? answer_(record) : (message == WM_SETTEXT ? 1 : 0);
      {
        std::lock_guard lock(mutex_);
        messages_.push_back(std::move(record));
      }
      arrived_.notify_all();
      return result;
    });
    thread_id_ = GetCurrentThreadId();
    ready.set_value();
    Message message;
    while (GetMessage(&message, 0, 0, 0) > 0)
      DispatchMessage(message);
    // A window must be destroyed by the thread that created it, so this waits for the destructor's
    // WM_QUIT to end the loop.
    DestroyWindow(window_);
  });
  // window_ and thread_id_ are set before the promise, so the caller can use both once this
  // returns.
  made.wait();
}

MessageRecorder::~MessageRecorder() {
  PostThreadMessage(thread_id_, WM_QUIT, 0, 0);
  thread_.join();
}

std::vector<RecordedMessage> MessageRecorder::Messages() {
  std::lock_guard lock(mutex_);
  return messages_;
}

bool MessageRecorder::WaitFor(size_t count, uint32_t timeout_ms) {
  std::unique_lock lock(mutex_);
  // The count runs from construction, as nothing clears messages_: after two messages, waiting for
  // one more takes 3.
  return zr::WaitFor(arrived_, lock, timeout_ms, [&] { return messages_.size() >= count; });
}

}  // namespace zr::testing::ui
