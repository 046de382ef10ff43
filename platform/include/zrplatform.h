/* The platform layer's C interface, for programs outside the suite (such as a TWAIN host).
 *
 * Texts are UTF-8. Functions return 0 on success or a Windows error number. */
#ifndef ZRPLATFORM_H
#define ZRPLATFORM_H

#include <stddef.h>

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

#ifdef __cplusplus
}
#endif

#endif /* ZRPLATFORM_H */
