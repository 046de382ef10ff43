#include "discovery/devprobe/caller_window.h"

#include "platform/window/window_manager.h"

namespace zr::discovery {

void SendToCallerWindow(WindowHandle window, uint32_t message, const void* wparam, const void* lparam) {
  if (window == 0)
    return;
  SendMessage(window, message, reinterpret_cast<WParam>(wparam), static_cast<LParam>(reinterpret_cast<intptr_t>(lparam)));
}

}  // namespace zr::discovery
