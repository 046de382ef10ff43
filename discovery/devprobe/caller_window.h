// Messages to the caller's window: one synchronous send whose two parameters are pointers that
// are valid during the call only (a sender address text and a reply or value). No window, no
// message.
#pragma once

#include <cstdint>

#include "platform/window/message_window.h"

namespace zr::discovery {

void SendToCallerWindow(WindowHandle window, uint32_t message, const void* wparam, const void* lparam);

}  // namespace zr::discovery
