/*
 * Keeps a DPI awareness context for the process and an optional one for each thread, and registers
 * the functions under "user32.dll" for lookup by name. A thread's own context wins; until it sets
 * one, it follows the process's, including later changes. Nothing here alters drawing or metrics.
 */
#include "platform/window/dpi_awareness.h"

#include <atomic>

#include "platform/base/win_error.h"
#include "platform/loader/system_modules.h"

namespace zr {
namespace {

std::atomic<DpiAwarenessContext> g_process_context{kDpiContextUnaware};
// Zero is no valid context, so it can mean "not set". SetThreadDpiAwarenessContext refuses 0, so a
// thread that has set its own cannot go back to following the process.
thread_local DpiAwarenessContext t_thread_context = 0;  // 0: the process's

// The contexts are the run from -5 to -1, hence the reversed-looking bounds.
bool IsContext(DpiAwarenessContext context) {
  return context <= kDpiContextUnaware && context >= kDpiContextUnawareGdiScaled;
}

DpiAwarenessContext GetThreadContextEntry() { return GetThreadDpiAwarenessContext(); }
int32_t GetAwarenessEntry(DpiAwarenessContext context) { return GetAwarenessFromDpiAwarenessContext(context); }
DpiAwarenessContext SetThreadContextEntry(DpiAwarenessContext context) {
  return SetThreadDpiAwarenessContext(context);
}
// Callers by name expect a 32-bit BOOL, so the bool is widened here instead of registering
// SetProcessDPIAware itself.
int32_t SetProcessDpiAwareEntry() { return SetProcessDPIAware() ? 1 : 0; }

const SystemModuleRegistrar kUser32(
    u"user32.dll",
    {{"GetThreadDpiAwarenessContext", reinterpret_cast<void*>(&GetThreadContextEntry)},
     {"GetAwarenessFromDpiAwarenessContext", reinterpret_cast<void*>(&GetAwarenessEntry)},
     {"SetThreadDpiAwarenessContext", reinterpret_cast<void*>(&SetThreadContextEntry)},
     {"SetProcessDPIAware", reinterpret_cast<void*>(&SetProcessDpiAwareEntry)}});

}  // namespace

DpiAwarenessContext GetThreadDpiAwarenessContext() {
  return t_thread_context != 0 ? t_thread_context : g_process_context.load();
}

int32_t GetAwarenessFromDpiAwarenessContext(DpiAwarenessContext context) {
  switch (context) {
    case kDpiContextUnaware:
    case kDpiContextUnawareGdiScaled:
      return kDpiAwarenessUnaware;
    case kDpiContextSystemAware:
      return kDpiAwarenessSystemAware;
    case kDpiContextPerMonitorAware:
    case kDpiContextPerMonitorAwareV2:
      return kDpiAwarenessPerMonitorAware;
    default:
      return kDpiAwarenessInvalid;
  }
}

DpiAwarenessContext SetThreadDpiAwarenessContext(DpiAwarenessContext context) {
  if (!IsContext(context)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  // Read before the change. For a thread that had set nothing this is the process's context, and
  // putting it back later fixes that value for the thread.
  const DpiAwarenessContext previous = GetThreadDpiAwarenessContext();
  t_thread_context = context;
  return previous;
}

bool SetProcessDPIAware() {
  DpiAwarenessContext expected = kDpiContextUnaware;
  // Replaces only the unaware state, so a second call changes nothing and still succeeds.
  g_process_context.compare_exchange_strong(expected, kDpiContextSystemAware);
  return true;
}

}  // namespace zr
