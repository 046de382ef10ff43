// The one way usbacquire reaches its caller: a message posted to the caller's window. Posting
// never blocks and keeps the order of the posts.
#pragma once

#include <cstdint>

namespace oramektwain {

// Posts the message; false when the window is known to be gone.
bool PostToCallerWindow(uint64_t window, uint32_t message, uint64_t wparam, int64_t lparam);

// Waits until everything posted so far has been handed over (used before unloading).
void FlushCallerWindowPosts();

}  // namespace oramektwain
