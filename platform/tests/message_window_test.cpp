/*
 * Checks that sending to a window runs its handler and returns the handler's result, and that a
 * broadcast raises the count kept for its message.
 */
#include "platform/window/message_window.h"

#include <gtest/gtest.h>

#include "platform/base/win_error.h"

namespace zr {
namespace {

TEST(MessageWindows, SendWaitsForTheHandlersResult) {
  uint32_t seen_message = 0;
  uint64_t seen_wparam = 0;
  int64_t seen_lparam = 0;
  WindowHandle handle = 0;
  {
    MessageWindow window([&](uint32_t message, uint64_t wparam, int64_t lparam) -> int64_t {
      seen_message = message;
      seen_wparam = wparam;
      seen_lparam = lparam;
      return 42;
    });
    ASSERT_TRUE(window.valid());
    handle = window.handle();
    EXPECT_EQ(SendWindowMessage(handle, 0x8901, 0x00050001, -7), 42);
    EXPECT_EQ(GetLastError(), ERROR_SUCCESS);
    EXPECT_EQ(seen_message, 0x8901u) << "the handler ran before the send returned";
    EXPECT_EQ(seen_wparam, 0x00050001u);
    EXPECT_EQ(seen_lparam, -7);
  }
  // The inner scope has destroyed the window, so the saved handle is stale. A handler may return 0
  // as well; the last error tells the two apart.
  EXPECT_EQ(SendWindowMessage(handle, 1, 0, 0), 0);
  EXPECT_EQ(GetLastError(), ERROR_INVALID_WINDOW_HANDLE);
  EXPECT_EQ(SendWindowMessage(0, 1, 0, 0), 0);
}

TEST(MessageWindows, BroadcastsAreCounted) {
  // Only the difference is checked, so broadcasts counted earlier do not matter.
  const uint32_t before = BroadcastCount(0x001D);
  PostBroadcastMessage(0x001D, 0, 0);
  EXPECT_EQ(BroadcastCount(0x001D), before + 1);
}

}  // namespace
}  // namespace zr
