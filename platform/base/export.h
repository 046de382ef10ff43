// Symbol visibility. Every shared library of the suite builds with hidden visibility; what a
// library offers to other modules is marked here, so `nm -D` shows exactly that.
#pragma once

#define ZR_VISIBLE __attribute__((visibility("default")))

#ifdef __cplusplus
#define ZR_EXPORT extern "C" ZR_VISIBLE
#else
#define ZR_EXPORT ZR_VISIBLE
#endif
