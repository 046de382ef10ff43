// DPI awareness per thread and per process, and the "user32.dll" entries that report and change it
// (GetThreadDpiAwarenessContext, GetAwarenessFromDpiAwarenessContext, SetThreadDpiAwarenessContext,
// SetProcessDPIAware), which callers look up by name because older Windows releases lack them.
//
// A thread starts with its process's awareness: unaware, or system aware once SetProcessDPIAware
// ran. The awareness is kept and reported; drawing and metrics keep the machine root's DPI.
#pragma once

#include <cstdint>

#include "platform/base/export.h"

namespace zr {

// DPI_AWARENESS_CONTEXT: a handle; the documented pseudo handles are these values.
using DpiAwarenessContext = intptr_t;
inline constexpr DpiAwarenessContext kDpiContextUnaware = -1;
inline constexpr DpiAwarenessContext kDpiContextSystemAware = -2;
inline constexpr DpiAwarenessContext kDpiContextPerMonitorAware = -3;
inline constexpr DpiAwarenessContext kDpiContextPerMonitorAwareV2 = -4;
inline constexpr DpiAwarenessContext kDpiContextUnawareGdiScaled = -5;

// DPI_AWARENESS.
inline constexpr int32_t kDpiAwarenessInvalid = -1;
inline constexpr int32_t kDpiAwarenessUnaware = 0;
inline constexpr int32_t kDpiAwarenessSystemAware = 1;
inline constexpr int32_t kDpiAwarenessPerMonitorAware = 2;

ZR_VISIBLE DpiAwarenessContext GetThreadDpiAwarenessContext();
// kDpiAwarenessInvalid for a value that is no context.
ZR_VISIBLE int32_t GetAwarenessFromDpiAwarenessContext(DpiAwarenessContext context);
// The thread's previous context; 0 with ERROR_INVALID_PARAMETER for a value that is no context.
ZR_VISIBLE DpiAwarenessContext SetThreadDpiAwarenessContext(DpiAwarenessContext context);
// Makes the process system aware (threads that set nothing of their own follow); always true.
ZR_VISIBLE bool SetProcessDPIAware();

// The entries' types as callers bind them by name.
using GetThreadDpiAwarenessContextFunction = DpiAwarenessContext (*)();
using GetAwarenessFromDpiAwarenessContextFunction = int32_t (*)(DpiAwarenessContext);
using SetThreadDpiAwarenessContextFunction = DpiAwarenessContext (*)(DpiAwarenessContext);
using SetProcessDPIAwareFunction = int32_t (*)();  // BOOL

}  // namespace zr
