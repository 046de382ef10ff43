// Pictures and fonts from resources, made into drawing objects.
#include "platform/base/win_error.h"
#include "platform/gdi/gdi.h"
#include "platform/gdi/image_bitmap.h"
#include "platform/image/image.h"
#include "platform/resource/resource_bundle.h"

namespace zr {
namespace {

// Hands back a copy, so decoding no longer depends on the module staying loaded. When nothing
// comes back, the last error is the one set by the lookup or the load.
std::optional<std::vector<uint8_t>> Bytes(ResourceModule module, const ResourceId& type, const ResourceId& name) {
  const ResourceHandle found = FindResourceExW(module, type, name);
  if (found == 0) return std::nullopt;
  const uint8_t* data = LoadResourceBytes(module, found);
  if (data == nullptr) return std::nullopt;
  // The size is asked for after the load, which sets it to the count of bytes really read; the
  // zero the load appends is not part of it.
  return std::vector<uint8_t>(data, data + SizeofResource(module, found));
}

}  // namespace

GdiObject LoadBitmapResource(ResourceModule module, const ResourceId& name) {
  const std::optional<std::vector<uint8_t>> bytes = Bytes(module, kRtBitmap, name);
  if (!bytes) return 0;
  Image image;
  if (DecodeBmp(bytes->data(), bytes->size(), &image) != ImageStatus::kOk) {
    SetLastError(ERROR_INVALID_DATA);
    return 0;
  }
  // The flag is where the two loaders differ: colours stay straight here and are premultiplied for
  // a PNG.
  return CreateDibFromImage(image, false);
}

GdiObject LoadPngResource(ResourceModule module, const ResourceId& type, const ResourceId& name) {
  const std::optional<std::vector<uint8_t>> bytes = Bytes(module, type, name);
  if (!bytes) return 0;
  Image image;
  if (DecodePng(bytes->data(), bytes->size(), &image) != ImageStatus::kOk) {
    SetLastError(ERROR_INVALID_DATA);
    return 0;
  }
  return CreateDibFromImage(image, true);
}

uint64_t AddFontResourceFromModule(ResourceModule module, const ResourceId& name, uint32_t* faces) {
  // Cleared first, so both early returns leave a face count of 0.
  if (faces != nullptr) *faces = 0;
  const ResourceHandle found = FindResourceExW(module, kRtFont, name);
  if (found == 0) return 0;
  const uint8_t* data = LoadResourceBytes(module, found);
  if (data == nullptr) return 0;
  return AddFontMemResourceEx(data, SizeofResource(module, found), faces);
}

}  // namespace zr
