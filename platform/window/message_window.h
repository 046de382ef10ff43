// A message-only window served by a thread of its own: the handler runs on that thread for every
// message sent or posted to the window, from this process or another one, while the window lives.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>

#include "platform/base/export.h"
#include "platform/window/window_types.h"

namespace zr {

using WindowMessageHandler = std::function<int64_t(uint32_t message, uint64_t wparam, int64_t lparam)>;

class ZR_VISIBLE MessageWindow {
 public:
  // Makes the window and its thread at once; valid() is false when it could not.
  explicit MessageWindow(WindowMessageHandler handler);
  // Destroys the window and ends its thread; a sender still waiting on it gets 0 with
  // ERROR_INVALID_WINDOW_HANDLE.
  ~MessageWindow();
  MessageWindow(const MessageWindow&) = delete;
  MessageWindow& operator=(const MessageWindow&) = delete;

  WindowHandle handle() const;
  bool valid() const;

  struct State;

 private:
  std::shared_ptr<State> state_;
};

// SendMessage: the handler's result; 0 with ERROR_INVALID_WINDOW_HANDLE when the window does not
// exist (anymore).
ZR_VISIBLE int64_t SendWindowMessage(WindowHandle window, uint32_t message, uint64_t wparam, int64_t lparam);

// PostMessage to every top-level window (HWND_BROADCAST); BroadcastCount (window_manager.h) counts them.
ZR_VISIBLE void PostBroadcastMessage(uint32_t message, uint64_t wparam, int64_t lparam);
ZR_VISIBLE uint32_t BroadcastCount(uint32_t message);

}  // namespace zr
