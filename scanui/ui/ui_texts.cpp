/*
 * Loads strings and bitmaps from the resource library and puts them on controls, treating a
 * missing library or resource as empty text or nothing to draw. Bitmaps are loaded for one
 * painting and freed again, so no drawing object outlives a call.
 */
#include "scanui/ui/ui_texts.h"

#include "platform/dialog/dialog_manager.h"
#include "platform/gdi/gdi.h"
#include "platform/resource/resource_bundle.h"

namespace oramektwain {

std::u16string UiText(ResourceModule module, uint32_t id) {
  if (module == 0) {
    return {};
  }
  return zr::LoadResourceString(module, id).value_or(std::u16string());
}

std::u16string_view CutText(std::u16string_view text, size_t limit) {
  if (text.size() <= limit) {
    return text;
  }
  size_t end = limit;
  // A cut must not split a surrogate pair: with limit 4 and a pair at positions 3 and 4, the high
  // half at 3 is dropped too and three units remain.
  if (end > 0 && text[end - 1] >= 0xD800 && text[end - 1] <= 0xDBFF) {
    --end;
  }
  return text.substr(0, end);
}

void SetItemString(WindowHandle dialog, uint32_t control, ResourceModule module, uint32_t id) {
  zr::SetDlgItemText(dialog, control, UiText(module, id));
}

zr::GdiObject LoadUiBitmap(ResourceModule module, uint32_t id) {
  return module == 0 ? 0 : zr::LoadBitmapResource(module, id);
}

void PaintBitmapInto(WindowHandle control, ResourceModule module, uint32_t id, zr::DcHandle dc) {
  const zr::GdiObject bitmap = LoadUiBitmap(module, id);
  if (bitmap == 0 || control == 0) {
    // The bitmap may have loaded although there is no control, and must still be freed.
    if (bitmap != 0) {
      zr::DeleteObject(bitmap);
    }
    return;
  }
  zr::Size size;
  zr::GetBitmapSize(bitmap, &size);
  zr::Rect client;
  zr::GetClientRect(control, &client);
  // A caller's dc is only borrowed; one fetched here is released below.
  const zr::DcHandle target = dc != 0 ? dc : zr::GetDC(control);
  const zr::DcHandle memory = zr::CreateCompatibleDC(target);
  const zr::GdiObject previous = zr::SelectObject(memory, bitmap);
  zr::StretchBlt(target, 0, 0, client.width(), client.height(), memory, 0, 0, size.cx, size.cy, zr::kSrcCopy);
  // The old bitmap goes back first, because a bitmap still selected into a device context cannot
  // be deleted.
  zr::SelectObject(memory, previous);
  zr::DeleteDC(memory);
  if (dc == 0) {
    zr::ReleaseDC(control, target);
  }
  zr::DeleteObject(bitmap);
}

void FillStaticBackground(zr::DcHandle dc, WindowHandle control, zr::GdiObject brush) {
  zr::Rect client;
  if (dc != 0 && brush != 0 && zr::GetClientRect(control, &client)) {
    zr::FillRect(dc, client, brush);
  }
}

}  // namespace oramektwain
