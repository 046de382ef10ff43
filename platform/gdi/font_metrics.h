// Font measures the dialog manager needs without a device context.
#pragma once

#include <string_view>

#include "platform/base/export.h"
#include "platform/gdi/gdi_types.h"

namespace zr {

struct DialogFontUnits {
  int average_width = 0;  // the dialog base unit x: average width of "A".."Z", "a".."z", rounded
  int height = 0;         // the dialog base unit y: the font's cell height (tmHeight)
};

// The face at a point size on a screen of `dpi` dots per inch (height -MulDiv(points, dpi, 72)),
// as the dialog manager measures a template font. weight 0 is normal. false when points <= 0 or
// dpi <= 0.
ZR_VISIBLE bool MeasureDialogFont(std::u16string_view face, int points, int weight, bool italic, int dpi,
                                  DialogFontUnits* units);

// The same for a LOGFONT height already in pixels (negative: character height; positive: cell).
ZR_VISIBLE bool MeasureFontAtHeight(std::u16string_view face, int height, int weight, bool italic,
                                    DialogFontUnits* units);

}  // namespace zr
