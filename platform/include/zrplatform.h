/* The platform layer's C interface, for programs outside the suite (such as a TWAIN host).
 *
 * Texts are UTF-8. Functions return 0 on success or a Windows error number. */
#ifndef ZRPLATFORM_H
#define ZRPLATFORM_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define ZR_C_API __attribute__((visibility("default")))

/* Sets the folder that plays the Windows computer for this process and the programs it starts. */
ZR_C_API int zr_set_machine_root(const char* path);

/* Copies the machine root into buffer (NUL-terminated). Returns the length the root needs without
 * its NUL; when that is not less than size, the buffer holds a cut copy. 0 when no root is set. */
ZR_C_API size_t zr_get_machine_root(char* buffer, size_t size);

/* Writes one debugger line through the platform's debug sink. */
ZR_C_API void zr_debug_output(const char* text);

/* Receives every debugger line of the process; NULL stops it. */
typedef void (*zr_debug_callback)(const char* line, void* context);
ZR_C_API void zr_set_debug_callback(zr_debug_callback callback, void* context);

/* The calling thread's last-error value. */
ZR_C_API unsigned zr_get_last_error(void);
ZR_C_API void zr_set_last_error(unsigned error);

/* ---- Windows and messages ----------------------------------------------------------------------
 *
 * A window belongs to the thread that creates it; its callback runs on that thread while the thread
 * pumps (zr_window_pump, zr_window_dispatch_pending) or waits in zr_window_send. Handles are 31-bit
 * numbers, valid in every process on the same machine root. Messages are numbers (wparam, lparam);
 * the layer copies no data behind a pointer except for WM_SETTEXT (12), WM_GETTEXT (13) and
 * WM_COPYDATA (74), so other pointers must not cross threads or processes. */

typedef uint32_t zr_window; /* 0: none */

/* Receives every message of the window; returns the message's result. */
typedef int64_t (*zr_window_callback)(zr_window window, uint32_t message, uint64_t wparam, int64_t lparam,
                                      void* context);

/* Makes a window on the calling thread: a hidden top-level window, or with message_only non-zero a
 * message-only one. Returns its handle, or 0 (zr_get_last_error tells why). A NULL callback gives
 * the system's default handling. */
ZR_C_API zr_window zr_window_create(zr_window_callback callback, void* context, int message_only);

/* Destroys a window of the calling thread: 0, ERROR_ACCESS_DENIED (5) for another thread's window,
 * ERROR_INVALID_WINDOW_HANDLE (1400). */
ZR_C_API int zr_window_destroy(zr_window window);

/* Non-zero while the window exists (in any process of the machine root). */
ZR_C_API int zr_window_exists(zr_window window);

/* Queues a message: 0, 1400 for no window, ERROR_MESSAGE_SYNC_ONLY (1159) for a message that
 * carries a pointer. window 0 posts to the calling thread. */
ZR_C_API int zr_window_post(zr_window window, uint32_t message, uint64_t wparam, int64_t lparam);

/* Sends and waits for the result (timeout_ms 0xFFFFFFFF: no limit): 0 with *result set, 1400 for
 * a dead window, thread or process, ERROR_TIMEOUT (1460). */
ZR_C_API int zr_window_send(zr_window window, uint32_t message, uint64_t wparam, int64_t lparam,
                            uint32_t timeout_ms, int64_t* result);

/* Sends a block of bytes as WM_COPYDATA (dwData = tag, the bytes copied to the receiver). */
ZR_C_API int zr_window_send_data(zr_window window, uint64_t wparam, uint64_t tag, const void* bytes,
                                 uint32_t size, uint32_t timeout_ms, int64_t* result);

/* Waits up to timeout_ms for the calling thread's messages and handles all that are there:
 * 0 when at least one was handled, ERROR_TIMEOUT (1460) when none came, ZR_WINDOW_QUIT when a
 * quit request (zr_window_post_quit) was taken (its code in *exit_code, which may be NULL). */
#define ZR_WINDOW_QUIT (-1)
ZR_C_API int zr_window_pump(uint32_t timeout_ms, int* exit_code);

/* Handles the messages already waiting for the calling thread, without waiting; returns how many. */
ZR_C_API int zr_window_dispatch_pending(void);

/* Asks the calling thread's pump to end (zr_window_pump returns ZR_WINDOW_QUIT). */
ZR_C_API void zr_window_post_quit(int exit_code);

#ifdef __cplusplus
}
#endif

#endif /* ZRPLATFORM_H */
