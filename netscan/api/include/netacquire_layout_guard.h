/* The guard macros of the record layout checks: a size or offset that moves fails the build.
   No include guard: each layout header includes this, checks its records and undefines the macros. */

#include <stddef.h>

#ifdef __cplusplus
#define ZRSCN_LAYOUT(cond) static_assert(cond, #cond)
#else
#define ZRSCN_LAYOUT(cond) _Static_assert(cond, #cond)
#endif

#define ZRSCN_AT(type, field, offset) ZRSCN_LAYOUT(offsetof(type, field) == (offset))
