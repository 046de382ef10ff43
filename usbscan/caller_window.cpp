#include "usbscan/caller_window.h"

#include "platform/window/window_manager.h"

namespace oramektwain {

bool PostToCallerWindow(uint64_t window, uint32_t message, uint64_t wparam, int64_t lparam) {
  // Window 0 would post to the calling thread, which is one of the library's own.
  if (window == 0)
    return false;
  return zr::PostMessage(window, message, wparam, lparam);
}

}  // namespace oramektwain
