// The one way usbacquire reaches its caller: a message posted to the caller's window. Posting
// never blocks and keeps the order of the posts.
#pragma once

#include <cstdint>

namespace oramektwain {

// Posts the message; false, with the last error ERROR_INVALID_WINDOW_HANDLE, when the window is
// gone.
bool PostToCallerWindow(uint64_t window, uint32_t message, uint64_t wparam, int64_t lparam);

}  // namespace oramektwain
