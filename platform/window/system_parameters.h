// System parameters of the machine root that windows read: the non-client metrics with the fonts of
// captions, menus, status bars and message boxes (SystemParametersInfo SPI_GETNONCLIENTMETRICS).
//
// The fonts are the ones Windows keeps under HKEY_CURRENT_USER\Control Panel\Desktop\WindowMetrics
// ("CaptionFont", "SmCaptionFont", "MenuFont", "StatusFont", "MessageFont", each a LOGFONTW);
// without them, "Segoe UI" of 9 points at the root's DPI (which draws as DejaVu Sans).
#pragma once

#include <cstdint>

#include "platform/base/export.h"
#include "platform/gdi/gdi_types.h"

namespace zr {

// NONCLIENTMETRICSW (504 bytes; 500 without the padded border, as older callers size it).
struct NonClientMetrics {
  uint32_t size = sizeof(NonClientMetrics);
  int32_t border_width = 0;
  int32_t scroll_width = 0;
  int32_t scroll_height = 0;
  int32_t caption_width = 0;
  int32_t caption_height = 0;
  LogFont caption_font;
  int32_t small_caption_width = 0;
  int32_t small_caption_height = 0;
  LogFont small_caption_font;
  int32_t menu_width = 0;
  int32_t menu_height = 0;
  LogFont menu_font;
  LogFont status_font;
  LogFont message_font;
  int32_t padded_border_width = 0;
};
static_assert(sizeof(NonClientMetrics) == 504);
inline constexpr uint32_t kNonClientMetricsSizeWithoutPadding = 500;

inline constexpr uint32_t SPI_GETNONCLIENTMETRICS = 0x0029;
inline constexpr uint32_t SPI_SETNONCLIENTMETRICS = 0x002A;

// SystemParametersInfoW for the actions above. `parameter` and the record's size field give its
// size; false with ERROR_INVALID_PARAMETER for a size that is neither form or another action.
// Setting stores the fonts for the machine root.
ZR_VISIBLE bool SystemParametersInfoW(uint32_t action, uint32_t parameter, void* data, uint32_t update_flags);

}  // namespace zr
