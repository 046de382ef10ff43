// A window that pumps on a thread of its own and records what reaches it: every message with its
// numbers, and the bytes of WM_COPYDATA and the text of WM_SETTEXT.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/window/window_manager.h"

namespace zr::testing::ui {

struct RecordedMessage {
  uint32_t message = 0;
  WParam wparam = 0;
  LParam lparam = 0;
  uint64_t copy_data = 0;          // dwData of WM_COPYDATA
  std::vector<uint8_t> bytes;      // the bytes of WM_COPYDATA
  std::u16string text;             // the text of WM_SETTEXT
};

class MessageRecorder {
 public:
  // A top-level window (or message-only) of class "ZrRecorder"; `answer` gives each message's
  // result (0 when empty).
  explicit MessageRecorder(bool message_only = false, std::function<LResult(const RecordedMessage&)> answer = {});
  ~MessageRecorder();
  MessageRecorder(const MessageRecorder&) = delete;
  MessageRecorder& operator=(const MessageRecorder&) = delete;

  WindowHandle window() const { return window_; }
  // The messages at or above WM_USER, and WM_COPYDATA / WM_SETTEXT, in arrival order.
  std::vector<RecordedMessage> Messages();
  // Waits until at least `count` messages were recorded.
  bool WaitFor(size_t count, uint32_t timeout_ms = 10000);

 private:
  std::thread thread_;
  WindowHandle window_ = 0;
  uint32_t thread_id_ = 0;
  std::mutex mutex_;
  std::condition_variable arrived_;
  std::vector<RecordedMessage> messages_;
  std::function<LResult(const RecordedMessage&)> answer_;
};

}  // namespace zr::testing::ui
