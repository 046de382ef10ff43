// What a progress bar tells beyond Windows' messages.
#pragma once

#include <cstdint>

namespace zr {

// The marquee block's place (0..99), moved on by its timer; -1 when the marquee is off.
inline constexpr uint32_t kProgressMarqueeOffset = 0x7FFF0101;

}  // namespace zr
