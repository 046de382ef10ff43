// The screen of the machine root: its DPI (96 unless the root says otherwise), size and system
// metrics, and MulDiv with Windows' rounding.
//
// The DPI is the value "LogPixels" under HKEY_CURRENT_USER\Control Panel\Desktop, as Windows keeps
// it; tests set 144 there for a screen at 150 %.
#pragma once

#include <cstdint>

#include "platform/base/export.h"

namespace zr {

// number * numerator / denominator rounded half away from zero; -1 when the denominator is 0 or the
// result does not fit in 32 bits.
ZR_VISIBLE int32_t MulDiv(int32_t number, int32_t numerator, int32_t denominator);

// The machine root's DPI (GetDpiForSystem, GetDeviceCaps LOGPIXELSX).
ZR_VISIBLE uint32_t GetDpiForSystem();
ZR_VISIBLE bool SetSystemDpi(uint32_t dpi);  // writes the root's setting

inline constexpr int SM_CXSCREEN = 0;
inline constexpr int SM_CYSCREEN = 1;
inline constexpr int SM_CXVSCROLL = 2;
inline constexpr int SM_CYHSCROLL = 3;
inline constexpr int SM_CYCAPTION = 4;
inline constexpr int SM_CXBORDER = 5;
inline constexpr int SM_CYBORDER = 6;
inline constexpr int SM_CXDLGFRAME = 7;
inline constexpr int SM_CYDLGFRAME = 8;
inline constexpr int SM_CXICON = 11;
inline constexpr int SM_CYICON = 12;
inline constexpr int SM_CXSMICON = 49;
inline constexpr int SM_CYSMICON = 50;
inline constexpr int SM_CXEDGE = 45;
inline constexpr int SM_CYEDGE = 46;
inline constexpr int SM_CMONITORS = 80;

// The metric at the root's DPI (sizes scale with it); 0 for an index it does not know.
ZR_VISIBLE int GetSystemMetrics(int index);

}  // namespace zr
