// Texts and pictures of the resource library. A missing string is empty and a missing picture is
// not drawn; nothing here fails.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/gdi/gdi_types.h"
#include "scanui/ui/dlg_base.h"

namespace oramektwain {

// String `id` of the library, empty when it has none.
std::u16string UiText(ResourceModule module, uint32_t id);
// At most `limit` UTF-16 units of a text, never ending inside a surrogate pair.
std::u16string_view CutText(std::u16string_view text, size_t limit);
// Sets a control's text from string `id`.
void SetItemString(WindowHandle dialog, uint32_t control, ResourceModule module, uint32_t id);
// Bitmap `id` of the library (0 when it has none); the caller deletes it.
zr::GdiObject LoadUiBitmap(ResourceModule module, uint32_t id);
// Copies bitmap `id` over the whole client area of a control (the source's whole picture
// stretched); nothing when the bitmap is missing.
void PaintBitmapInto(WindowHandle control, ResourceModule module, uint32_t id, zr::DcHandle dc = 0);

// Fills a static control's client area with the brush its parent answers WM_CTLCOLORSTATIC with,
// so that the colour shows whether or not the control fills its own background.
void FillStaticBackground(zr::DcHandle dc, WindowHandle control, zr::GdiObject brush);

}  // namespace oramektwain
