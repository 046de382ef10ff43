/*
 * Gives a window a thread of its own: the constructor starts the thread and blocks until Pump has
 * created the window there or failed, and the destructor posts WM_QUIT to it and joins. Both sides
 * share one State, whose handle and thread id are written before the promise is set and only read
 * afterwards. The free functions at the end pass their arguments on to SendMessage and
 * PostMessage.
 */
#include "platform/window/message_window.h"

#include <atomic>
#include <future>
#include <thread>

#include "platform/base/win_error.h"
#include "platform/window/window_manager.h"

namespace zr {

struct MessageWindow::State {
  WindowMessageHandler handler;
  WindowHandle handle = 0;
  uint32_t thread_id = 0;
  std::atomic<bool> live{false};
  std::thread pump;
};

namespace {

void EnsureMessageWindowClass() {
  static const bool registered = [] {
    WindowClassInfo info;
    info.name = u"ZrMessageWindow";
    info.application_messages = true;  // the handler is the application's
    RegisterSystemClass(info);
    return true;
  }();
  (void)registered;
}

// Registered as the library loads, as the controls are, so that every class of the layer is known
// from the start (what another process may send each is checked by class).
[[maybe_unused]] const bool message_window_class_registered = (EnsureMessageWindowClass(), true);

void Pump(MessageWindow::State* state, std::promise<void>* ready) {
  EnsureMessageWindowClass();
  CreateWindowArgs args;
  args.class_name = u"ZrMessageWindow";
  args.parent = kHwndMessage;
  const WindowHandle window = CreateWindowEx(args);
  if (window) {
    SetWindowProcedure(window, [state](WindowHandle hwnd, uint32_t message, WParam wparam, LParam lparam) -> LResult {
      // Until live is set, and again once the loop has ended, messages get the default handling,
      // as they do with an empty handler.
      if (!state->live || !state->handler)
        return DefWindowProc(hwnd, message, wparam, lparam);
      return state->handler(message, wparam, lparam);
    });
    state->handle = window;
    state->thread_id = GetCurrentThreadId();
    state->live = true;
  }
  ready->set_value();
  if (!window)
    return;
  Message message;
  // A result of 0 (WM_QUIT) or below (an error) ends the loop.
  while (GetMessage(&message, 0, 0, 0) > 0)
    DispatchMessage(message);
  state->live = false;
  DestroyWindow(window);
}

}  // namespace

MessageWindow::MessageWindow(WindowMessageHandler handler) : state_(std::make_shared<State>()) {
  state_->handler = std::move(handler);
  std::promise<void> ready;
  std::future<void> made = ready.get_future();
  State* state = state_.get();
  // The thread borrows State by raw pointer; the destructor joins it before state_ lets go.
  state_->pump = std::thread([state, &ready] { Pump(state, &ready); });
  made.wait();
}

MessageWindow::~MessageWindow() {
  // Zero means Pump made no window and ran no loop, so there is only the thread to join.
  if (state_->thread_id)
    PostThreadMessage(state_->thread_id, WM_QUIT, 0, 0);
  if (state_->pump.joinable())
    state_->pump.join();
}

WindowHandle MessageWindow::handle() const {
  return state_->handle;
}

bool MessageWindow::valid() const {
  return state_->handle != 0;
}

int64_t SendWindowMessage(WindowHandle window, uint32_t message, uint64_t wparam, int64_t lparam) {
  return SendMessage(window, message, wparam, lparam);
}

void PostBroadcastMessage(uint32_t message, uint64_t wparam, int64_t lparam) {
  PostMessage(kHwndBroadcast, message, wparam, lparam);
}

}  // namespace zr
