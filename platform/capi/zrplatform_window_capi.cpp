// The window part of the C interface of zrplatform.h over the window manager.
#include <mutex>

#include "platform/base/win_error.h"
#include "platform/window/window_manager.h"
#include "zrplatform.h"

namespace {

// Turns a failed call into a nonzero result. The callers use 0 for success, so a failure that left
// the last error at 0 must still report something, namely the fallback.
int LastErrorOr(int fallback) {
  const uint32_t error = zr::GetLastError();
  return error ? static_cast<int>(error) : fallback;
}

void EnsureCWindowClass() {
  static std::once_flag once;
  // Runs both as the library loads and at each window creation. The once_flag lets the first call
  // register the class and makes later ones do nothing, also when threads race.
  std::call_once(once, [] {
    zr::WindowClassInfo info;
    info.name = u"ZrCWindow";
    info.application_messages = true;  // the callback is the program's
    zr::RegisterSystemClass(info);
  });
}

// Registered as the library loads, as the controls are, so that every class of the layer is known
// from the start (what another process may send each is checked by class).
[[maybe_unused]] const bool c_window_class_registered = (EnsureCWindowClass(), true);

}  // namespace

extern "C" {

zr_window zr_window_create(zr_window_callback callback, void* context, int message_only) {
  try {
    // Covers a window made before this file's load-time registration has run, for example from
    // another static initializer.
    EnsureCWindowClass();
    zr::CreateWindowArgs args;
    args.class_name = u"ZrCWindow";
    args.parent = message_only ? zr::kHwndMessage : 0;
    const zr::WindowHandle window = zr::CreateWindowEx(args);
    // The callback is attached only after CreateWindowEx has returned, so messages sent during
    // creation do not reach it. Without a callback the window keeps the procedure of its class.
    if (window && callback) {
      // The lambda holds the raw context pointer and does not own it. The program must keep the
      // context alive for as long as the window can receive messages.
      zr::SetWindowProcedure(window, [callback, context](zr::WindowHandle hwnd, uint32_t message, zr::WParam wparam,
                                                         zr::LParam lparam) -> zr::LResult {
        return callback(static_cast<zr_window>(hwnd), message, wparam, lparam, context);
      });
    }
    return static_cast<zr_window>(window);
  } catch (...) {
    // The return value 0 cannot say why creation failed, so the reason goes into the last error,
    // where zr_get_last_error finds it.
    zr::SetLastError(zr::ERROR_NOT_ENOUGH_MEMORY);
    return 0;
  }
}

int zr_window_destroy(zr_window window) {
  try {
    return zr::DestroyWindow(window) ? 0 : LastErrorOr(zr::ERROR_INVALID_WINDOW_HANDLE);
  } catch (...) {
    return zr::ERROR_NOT_ENOUGH_MEMORY;
  }
}

int zr_window_exists(zr_window window) {
  try {
    return zr::IsWindow(window) ? 1 : 0;
  } catch (...) {
    return 0;
  }
}

int zr_window_post(zr_window window, uint32_t message, uint64_t wparam, int64_t lparam) {
  try {
    // Success means that the message was queued, not that the window has handled it.
    return zr::PostMessage(window, message, wparam, lparam) ? 0 : LastErrorOr(zr::ERROR_INVALID_WINDOW_HANDLE);
  } catch (...) {
    return zr::ERROR_NOT_ENOUGH_MEMORY;
  }
}

int zr_window_send(zr_window window, uint32_t message, uint64_t wparam, int64_t lparam, uint32_t timeout_ms,
                   int64_t* result) {
  try {
    zr::LResult answer = 0;
    if (!zr::SendMessageTimeout(window, message, wparam, lparam, zr::SMTO_NORMAL, timeout_ms, &answer))
      return LastErrorOr(zr::ERROR_INVALID_WINDOW_HANDLE);
    // The answer is written only after a successful send. On an error the caller's variable keeps
    // its old value, and a null result pointer means that the answer is not wanted.
    if (result)
      *result = answer;
    return 0;
  } catch (...) {
    return zr::ERROR_NOT_ENOUGH_MEMORY;
  }
}

int zr_window_send_data(zr_window window, uint64_t wparam, uint64_t tag, const void* bytes, uint32_t size,
                        uint32_t timeout_ms, int64_t* result) {
  // A null pointer is accepted when the size is 0, which sends a tag without data.
  if (!bytes && size)
    return zr::ERROR_INVALID_PARAMETER;
  const zr::CopyDataStruct data{tag, size, bytes};
  return zr_window_send(window, zr::WM_COPYDATA, wparam, reinterpret_cast<zr::LParam>(&data), timeout_ms, result);
}

int zr_window_pump(uint32_t timeout_ms, int* exit_code) {
  try {
    zr::Message message;
    // The result has three cases: negative when the time ran out, 0 when WM_QUIT was taken,
    // positive for an ordinary message. The quit case skips the block below and goes straight to
    // the exit code.
    const int got = zr::GetMessageTimeout(&message, timeout_ms);
    if (got < 0)
      return zr::ERROR_TIMEOUT;
    if (got > 0) {
      zr::TranslateMessage(message);
      zr::DispatchMessage(message);
      // One call handles the message it waited for and whatever else is queued by then, so a burst
      // does not need one call per message.
      zr::PumpPendingMessages();
      zr::Message quit;
      // A handler run above may have posted a quit. Looking for it here reports it from this call
      // instead of leaving it to the next one, which might first wait.
      if (!zr::PeekMessage(&quit, 0, zr::WM_QUIT, zr::WM_QUIT, zr::PM_REMOVE))
        return 0;
      // Both ways to a quit now meet with the WM_QUIT message in the same variable, whose wparam
      // holds the exit code.
      message = quit;
    }
    if (exit_code)
      *exit_code = static_cast<int>(message.wparam);
    return ZR_WINDOW_QUIT;
  } catch (...) {
    return zr::ERROR_NOT_ENOUGH_MEMORY;
  }
}

int zr_window_dispatch_pending(void) {
  try {
    return zr::PumpPendingMessages();
  } catch (...) {
    return 0;
  }
}

void zr_window_post_quit(int exit_code) {
  try {
    zr::PostQuitMessage(exit_code);
  } catch (...) {
  }
}

}  // extern "C"
