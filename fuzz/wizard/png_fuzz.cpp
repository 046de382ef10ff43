// PNG pictures of the wizards' skins and logos, made into premultiplied bitmaps.
#include <cstddef>
#include <cstdint>

#include "installer/wizard/bmpapi.h"
#include "platform/gdi/gdi.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const zr::GdiObject bitmap = zr::wizard::BMPAPI::LoadPngFromMemory(data, size);
  if (bitmap != 0)
    zr::DeleteObject(bitmap);
  return 0;
}
