// The least of the window-message layer that a blocking cross-process SendMessage needs: a
// message-only window whose handler runs on a receiving thread of its process, and sending one
// message to it from any process, waiting until the handler has returned (as SendMessage waits).
//
// A handle names the owning process and the window within it, so any process of the same user can
// reach it. The full window layer (classes, per-thread queues, PostMessage, pumping) is not here;
// top_window.h has the top-level windows that programs look for.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>

#include "platform/base/export.h"

namespace zr {

using WindowHandle = uint64_t;  // 0: no window

using WindowMessageHandler = std::function<int64_t(uint32_t message, uint64_t wparam, int64_t lparam)>;

class ZR_VISIBLE MessageWindow {
 public:
  // Listens at once; valid() is false when it could not.
  explicit MessageWindow(WindowMessageHandler handler);
  // Stops receiving; a sender waiting on this window gets 0 with ERROR_INVALID_WINDOW_HANDLE.
  ~MessageWindow();
  MessageWindow(const MessageWindow&) = delete;
  MessageWindow& operator=(const MessageWindow&) = delete;

  WindowHandle handle() const;
  bool valid() const;

  struct State;

 private:
  std::shared_ptr<State> state_;
};

// Sends a message and returns the handler's result; 0 with the last error
// ERROR_INVALID_WINDOW_HANDLE when the window does not exist (anymore).
ZR_VISIBLE int64_t SendWindowMessage(WindowHandle window, uint32_t message, uint64_t wparam, int64_t lparam);

// Messages posted to every top-level window (HWND_BROADCAST). Top-level windows (top_window.h)
// take no messages, so these are only recorded, for tests to read.
ZR_VISIBLE void PostBroadcastMessage(uint32_t message, uint64_t wparam, int64_t lparam);
ZR_VISIBLE uint32_t BroadcastCount(uint32_t message);

}  // namespace zr
