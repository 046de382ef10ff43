/*
 * Answers the get and set requests for the non-client metrics, the only two actions
 * SystemParametersInfoW accepts. A get works out sizes from the system DPI, puts one default font
 * in each font field, and then lays over it the fonts stored under the current user's registry
 * key. A set writes only the fonts back to that key, so widths and heights passed in are not kept
 * and the next get computes them anew. One table ties registry value names to font fields, and
 * both directions walk it.
 */
#include "platform/window/system_parameters.h"

#include <cstring>
#include <string_view>

#include "platform/base/win_error.h"
#include "platform/registry/registry.h"
#include "platform/text/text.h"
#include "platform/window/display.h"

namespace zr {
namespace {

constexpr char16_t kWindowMetricsKey[] = u"Control Panel\\Desktop\\WindowMetrics";

// Pairs a registry value name with a pointer to the member it fills, so a font added to the table
// is both read and written.
struct FontValue {
  const char16_t* name;
  LogFont NonClientMetrics::*field;
};
constexpr FontValue kFontValues[] = {
    {u"CaptionFont", &NonClientMetrics::caption_font}, {u"SmCaptionFont", &NonClientMetrics::small_caption_font},
    {u"MenuFont", &NonClientMetrics::menu_font},       {u"StatusFont", &NonClientMetrics::status_font},
    {u"MessageFont", &NonClientMetrics::message_font},
};

LogFont DefaultFont(int dpi) {
  LogFont font;
  // A negative height asks for character height rather than cell height. Nine points give -12 at
  // 96 DPI and -18 at 144 DPI.
  font.height = -MulDiv(9, dpi, 72);
  font.weight = 400;
  font.char_set = 1;  // DEFAULT_CHARSET
  font.quality = 5;   // CLEARTYPE_QUALITY
  CopyToField(std::u16string_view(u"Segoe UI"), font.face_name, std::size(font.face_name));
  return font;
}

void ReadMetrics(NonClientMetrics* metrics) {
  const int dpi = static_cast<int>(GetDpiForSystem());
  const auto scaled = [dpi](int at96) { return MulDiv(at96, dpi, 96); };
  // The caller's size says which form of the record it passed, so it has to outlive the reset.
  const uint32_t size = metrics->size;
  *metrics = NonClientMetrics{};
  metrics->size = size;
  metrics->border_width = 1;
  metrics->scroll_width = metrics->scroll_height = GetSystemMetrics(SM_CXVSCROLL);
  // Sizes are given for 96 DPI: at 144 DPI, 36 becomes 54 and 22 becomes 33.
  metrics->caption_width = scaled(36);
  metrics->caption_height = scaled(22);
  metrics->small_caption_width = metrics->small_caption_height = scaled(22);
  metrics->menu_width = metrics->menu_height = scaled(19);
  const LogFont font = DefaultFont(dpi);
  for (const FontValue& value : kFontValues) metrics->*value.field = font;

  RegKey key;
  // Without the key the defaults set above stand, so a get still succeeds.
  if (RegKey(RegRoot::kCurrentUser).Open(kWindowMetricsKey, kKeyRead, &key) != 0) return;
  for (const FontValue& value : kFontValues) {
    LogFont stored;
    // `bytes` goes in as the room available and comes back as the stored length. A value of
    // another type or length is passed over and its default font stays.
    uint32_t type = 0, bytes = sizeof(stored);
    if (key.QueryValue(value.name, &type, &stored, &bytes) == 0 && type == kRegBinary && bytes == sizeof(stored)) {
      // A stored name may fill the whole array; readers need the terminator.
      stored.face_name[std::size(stored.face_name) - 1] = 0;
      metrics->*value.field = stored;
    }
  }
}

bool WriteFonts(const NonClientMetrics& metrics) {
  RegKey key;
  if (RegKey(RegRoot::kCurrentUser).Create(kWindowMetricsKey, kKeyAllAccess, &key) != 0) return false;
  for (const FontValue& value : kFontValues) {
    const LogFont& font = metrics.*value.field;
    // Fonts written before a failure stay written.
    if (key.SetValue(value.name, kRegBinary, &font, sizeof(font)) != 0) return false;
  }
  return true;
}

}  // namespace

bool SystemParametersInfoW(uint32_t action, uint32_t parameter, void* data, uint32_t /*update_flags*/) {
  try {
    if (action != SPI_GETNONCLIENTMETRICS && action != SPI_SETNONCLIENTMETRICS) {
      SetLastError(ERROR_INVALID_PARAMETER);
      return false;
    }
    auto* metrics = static_cast<NonClientMetrics*>(data);
    // Two record lengths are accepted, and `parameter` must be 0 or repeat the length in the
    // record.
    if (!metrics || (metrics->size != sizeof(NonClientMetrics) && metrics->size != kNonClientMetricsSizeWithoutPadding) ||
        (parameter != 0 && parameter != metrics->size)) {
      SetLastError(ERROR_INVALID_PARAMETER);
      return false;
    }
    if (action == SPI_SETNONCLIENTMETRICS) {
      if (!WriteFonts(*metrics)) {
        SetLastError(ERROR_ACCESS_DENIED);
        return false;
      }
      return true;
    }
    if (metrics->size == sizeof(NonClientMetrics)) {
      ReadMetrics(metrics);
      // Set only here, because this field lies past the end of the short form.
      metrics->padded_border_width = 4;
    } else {
      // The short form ends before the padded border: fill a whole record, copy what fits.
      NonClientMetrics whole;
      ReadMetrics(&whole);
      // The copy overwrites the caller's size field too, so it must carry the short length.
      whole.size = kNonClientMetricsSizeWithoutPadding;
      std::memcpy(static_cast<void*>(metrics), &whole, kNonClientMetricsSizeWithoutPadding);
    }
    return true;
  } catch (...) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return false;
  }
}

}  // namespace zr
