// Messages to the host window: always sent, the sender waiting for the host's procedure. A host
// window that has gone answers nothing and the send returns at once.
#pragma once

#include <cstdint>

#include "platform/window/window_manager.h"

namespace oramektwain {

inline zr::LResult SendToHost(zr::WindowHandle host, uint32_t message, zr::WParam wparam = 0, zr::LParam lparam = 0) {
  if (host == 0 || !zr::IsWindow(host)) {
    return 0;
  }
  return zr::SendMessage(host, message, wparam, lparam);
}

}  // namespace oramektwain
