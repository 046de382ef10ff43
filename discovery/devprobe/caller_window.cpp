/*
 * Sends a window message whose two pointers are widened to plain integers, meaningful only within
 * this address space.
 */
#include "discovery/devprobe/caller_window.h"

namespace zr::discovery {

void SendToCallerWindow(WindowHandle window, uint32_t message, const void* wparam, const void* lparam) {
  if (window == 0)
    return;
  SendWindowMessage(window, message, reinterpret_cast<uint64_t>(wparam),
                    static_cast<int64_t>(reinterpret_cast<intptr_t>(lparam)));
}

}  // namespace zr::discovery
