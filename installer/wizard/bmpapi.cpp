/*
 * Decodes PNG data into premultiplied 32-bit DIB sections and blends such bitmaps onto a device
 * context. Loading from a file ends in the memory loader, and the drawing calls all end in
 * DrawBitmapAt, which works through a temporary memory context. Nothing is kept between calls, so
 * the caller holds the bitmap and deletes it.
 */
#include "installer/wizard/bmpapi.h"

#include <vector>

#include "platform/file/regular_file.h"
#include "platform/gdi/gdi.h"
#include "platform/image/image.h"
#include "platform/machine/windows_path.h"
#include "platform/text/text.h"
#include "platform/window/window_manager.h"

namespace zr::wizard {
namespace {

GdiObject FromImage(const Image& image) {
  // The product is taken in 64 bits, so large dimensions cannot wrap around and slip under the
  // limit.
  const int64_t pixels = static_cast<int64_t>(image.width) * image.height;
  if (image.width <= 0 || image.height <= 0 || pixels > kMaxBitmapPixels)
    return 0;
  const size_t bytes = static_cast<size_t>(pixels) * 4;
  // The copy loop reads four bytes per pixel, so a shorter buffer is refused here.
  if (image.bgra.size() < bytes)
    return 0;
  BitmapInfoHeader header;
  header.width = image.width;
  // A negative height makes the DIB top-down, matching the row order of the decoded image, so one
  // straight loop copies it.
  header.height = -image.height;
  header.planes = 1;
  header.bit_count = 32;
  header.compression = kBiRgb;
  header.size_image = static_cast<uint32_t>(bytes);
  void* bits = nullptr;
  const GdiObject bitmap = CreateDIBSection(0, header, &bits);
  if (bitmap == 0 || bits == nullptr)
    return bitmap;
  const uint8_t* in = image.bgra.data();
  uint8_t* out = static_cast<uint8_t*>(bits);
  for (size_t i = 0; i < bytes; i += 4) {
    const unsigned alpha = in[i + 3];
    // AlphaBlend expects colours already multiplied by alpha: a channel of 200 at alpha 128
    // becomes 200 * 128 / 255 = 100.
    out[i] = static_cast<uint8_t>(in[i] * alpha / 255);
    out[i + 1] = static_cast<uint8_t>(in[i + 1] * alpha / 255);
    out[i + 2] = static_cast<uint8_t>(in[i + 2] * alpha / 255);
    out[i + 3] = static_cast<uint8_t>(alpha);
  }
  return bitmap;
}

}  // namespace

GdiObject BMPAPI::LoadPngFromMemory(const uint8_t* bytes, size_t size) {
  if (bytes == nullptr || size == 0)
    return 0;
  Image image;
  if (DecodePng(bytes, size, &image) != ImageStatus::kOk)
    return 0;
  return FromImage(image);
}

GdiObject BMPAPI::LoadPngFromFile(const std::u16string& path) {
  // A leading slash marks a path of the host system, used as it is; other paths are mapped from
  // Windows form.
  const std::filesystem::path host =
      (!path.empty() && path[0] == u'/') ? std::filesystem::path(Utf16ToUtf8(path)) : MapWindowsPath(path);
  if (host.empty())
    return 0;
  std::vector<uint8_t> bytes;
  if (ReadRegularFile(host, static_cast<size_t>(kMaxImageFileBytes), &bytes) != 0 || bytes.empty())
    return 0;
  return LoadPngFromMemory(bytes.data(), bytes.size());
}

bool BMPAPI::DrawBitmap(DcHandle dc, GdiObject bitmap) { return DrawBitmapAt(dc, bitmap, 0, 0); }

bool BMPAPI::DrawBitmapAt(DcHandle dc, GdiObject bitmap, int x, int y) {
  Size size;
  if (!GetBitmapSize(bitmap, &size))
    return false;
  const DcHandle memory = CreateCompatibleDC(dc);
  if (memory == 0)
    return false;
  const GdiObject old = SelectObject(memory, bitmap);
  BlendFunction blend;
  blend.blend_op = kAcSrcOver;
  blend.source_constant_alpha = 255;
  blend.alpha_format = kAcSrcAlpha;
  const bool drawn = old != 0 && AlphaBlend(dc, x, y, size.cx, size.cy, memory, 0, 0, size.cx, size.cy, blend);
  // The bitmap has to leave the memory context before that is deleted, so the caller can select or
  // delete it afterwards.
  if (old != 0)
    SelectObject(memory, old);
  DeleteDC(memory);
  return drawn;
}

bool BMPAPI::DrawBitmapCentered(DcHandle dc, GdiObject bitmap) {
  Size size;
  if (!GetBitmapSize(bitmap, &size))
    return false;
  int x = 0, y = 0;
  const WindowHandle window = WindowFromDC(dc);
  Rect client;
  if (window != 0 && GetClientRect(window, &client)) {
    // A 100-pixel bitmap in a 300-pixel client area starts at (300 - 100) / 2 = 100.
    if (size.cx < client.width())
      x = (client.width() - size.cx) / 2;
    if (size.cy < client.height())
      y = (client.height() - size.cy) / 2;
  }
  return DrawBitmapAt(dc, bitmap, x, y);
}

}  // namespace zr::wizard
