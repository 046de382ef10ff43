// What an engine target sets up once for its whole process.
#pragma once

#include <sanitizer/lsan_interface.h>

#include <cstdint>

#include "platform/clock/clock.h"
#include "platform/gdi/gdi.h"

namespace zr::fuzz {

// The clock every wait runs on, and the font configuration loaded, which the font verbs' first
// listing would otherwise load while an input runs. The configuration parser keeps blocks it no
// longer points at until the process ends: not this program's leak. libFuzzer calls this from
// LLVMFuzzerInitialize, before the first input, so that what stays for the process is not taken
// for a leak of that input; the replay driver calls it on its first input.
inline void PrepareEngine() {
  static const bool done = [] {
    new FakeClock(true);  // lives as long as the process
    const __lsan::ScopedDisabler font_configuration;
    EnumFontFamiliesExW(0, LogFont{}, [](const LogFont&, const TextMetrics&, uint32_t) { return false; });
    return true;
  }();
  (void)done;
}

}  // namespace zr::fuzz
