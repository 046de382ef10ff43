/* The window part of the C interface, used from C as a program outside the suite uses it. */
#include <string.h>

#include "zrplatform.h"

/* The round trip passes the address of one of these to zr_window_create, and OnMessage gets it
   back as its context. */
struct Seen {
  int posted;
  int data_bytes;
};

static int64_t OnMessage(zr_window window, uint32_t message, uint64_t wparam, int64_t lparam, void* context) {
  struct Seen* seen = (struct Seen*)context;
  (void)window;
  if (message == 0x8001) {
    seen->posted += 1;
    return 0;
  }
  /* The sum shows that both parameters and the result made the trip: 40 + 2 comes back as 42. */
  if (message == 0x8002)
    return (int64_t)wparam + lparam;
  if (message == 74) { /* WM_COPYDATA */
    /* Mirrors the WM_COPYDATA layout behind lparam, so the order and widths of the fields must
       stay as they are. */
    const struct {
      uint64_t tag;
      uint32_t size;
      const void* bytes;
    }* data = (const void*)(intptr_t)lparam;
    seen->data_bytes = (int)data->size;
    /* Six bytes are five of UTF-8 text (2 + 1 + 2) and the terminating zero. A mismatch answers
       -1, which step 5 rejects. */
    return data->tag == 7 && memcmp(data->bytes, "\xc3\xa9t\xc3\xa9", 6) == 0 ? 1 : -1;
  }
  return 0;
}

/* 0 when every step held, else the number of the step that failed. */
int zr_test_c_window_round_trip(void) {
  struct Seen seen = {0, 0};
  int64_t result = 0;
  int exit_code = 0;
  zr_window window = zr_window_create(OnMessage, &seen, 1);
  if (window == 0 || !zr_window_exists(window))
    return 1;
  for (int i = 0; i < 3; ++i) {
    if (zr_window_post(window, 0x8001, 0, 0) != 0)
      return 2;
  }
  if (zr_window_pump(1000, &exit_code) != 0 || seen.posted != 3)
    return 3;
  if (zr_window_send(window, 0x8002, 40, 2, 1000, &result) != 0 || result != 42)
    return 4;
  if (zr_window_send_data(window, 0, 7, "\xc3\xa9t\xc3\xa9", 6, 1000, &result) != 0 || result != 1 ||
      seen.data_bytes != 6)
    return 5;
  if (zr_window_post(window, 12 /* WM_SETTEXT */, 0, 0) != 1159)
    return 6;
  /* Nothing is queued now, so the pump must run out its 20 ms and report the timeout. */
  if (zr_window_pump(20, &exit_code) != 1460)
    return 7;
  zr_window_post_quit(4);
  if (zr_window_pump(1000, &exit_code) != ZR_WINDOW_QUIT || exit_code != 4)
    return 8;
  /* One message is dispatched, and it raises the three counted earlier to 4. */
  if (zr_window_post(window, 0x8001, 0, 0) != 0 || zr_window_dispatch_pending() != 1 || seen.posted != 4)
    return 9;
  if (zr_window_destroy(window) != 0 || zr_window_exists(window))
    return 10;
  if (zr_window_send(window, 0x8002, 0, 0, 1000, &result) != 1400)
    return 11;
  return 0;
}
