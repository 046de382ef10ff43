// Image lists on the drawing layer: each image a premultiplied 32-bit picture, drawn by AlphaBlend.
#include "platform/controls/image_list.h"

#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/base/win_error.h"
#include "platform/gdi/gdi.h"

namespace zr {
namespace {

// Keeps each image list as shared data in one process-wide table keyed by handle, and cuts, masks,
// premultiplies and draws the pictures. Adding runs from a bitmap through ReadPixels into
// AddStrip, which stores finished pixels; drawing copies one image out and blends it through a
// temporary DIB section. One mutex guards the table and the image vectors of the lists in it. It
// is not recursive, so Find, which takes it, has to return before a caller locks it. Sizes are set
// before a list enters the table and are then read without the lock.
struct ImageListData {
  int cx = 0;
  int cy = 0;
  uint32_t flags = 0;
  std::vector<std::vector<uint32_t>> images;  // cx * cy premultiplied BGRA pixels each
};

// Handles count upwards and are not reused, so a destroyed handle cannot come to mean a newer
// list.
struct Lists {
  std::mutex mutex;
  // Shared ownership lets a call that has already found its list finish even if another thread
  // destroys the handle meanwhile.
  std::map<ImageListHandle, std::shared_ptr<ImageListData>> lists;
  ImageListHandle next = 0x5A000001;  // apart from drawing-object handles, so a mix-up fails
};

// Allocated once and not freed, so the table still exists while other static objects are destroyed
// at exit.
Lists& lists() {
  static Lists* instance = new Lists;
  return *instance;
}

// The lock is released on return; the returned pointer keeps the list alive but does not protect
// its images, so callers lock again to touch them.
std::shared_ptr<ImageListData> Find(ImageListHandle handle) {
  std::lock_guard lock(lists().mutex);
  const auto it = lists().lists.find(handle);
  if (it == lists().lists.end()) {
    SetLastError(ERROR_INVALID_HANDLE);
    return nullptr;
  }
  return it->second;
}

// A bitmap's pixels as straight BGRA rows from the top; false when it is no bitmap.
bool ReadPixels(GdiObject bitmap, int* width, int* height, std::vector<uint32_t>* pixels) {
  Size size;
  // The product is taken in 64 bits, so large sides cannot overflow before the comparison with the
  // limit.
  if (!bitmap || !GetBitmapSize(bitmap, &size) || size.cx <= 0 || size.cy <= 0 ||
      int64_t{size.cx} * size.cy > kMaxBitmapPixels)
    return false;
  *width = size.cx;
  *height = size.cy;
  pixels->assign(static_cast<size_t>(size.cx) * size.cy, 0);
  BitmapDescription description;
  // The direct copy needs a full description, a pixel pointer and 32 bits per pixel; anything else
  // takes the slow path below.
  if (GetObjectW(bitmap, sizeof(description), &description) == sizeof(description) && description.bits &&
      description.bits_pixel == 32) {
    std::memcpy(pixels->data(), description.bits, pixels->size() * 4);
    return true;
  }
  // A bitmap without pixels of its own to read: through a memory context, one pixel at a time.
  const DcHandle dc = CreateCompatibleDC(0);
  const GdiObject previous = SelectObject(dc, bitmap);
  for (int y = 0; y < size.cy; ++y)
    for (int x = 0; x < size.cx; ++x) {
      // A ColorRef has no alpha, so pixels read this way are made opaque, with red moved to bits
      // 16 to 23.
      const ColorRef c = GetPixel(dc, x, y);
      (*pixels)[static_cast<size_t>(y) * size.cx + x] =
          0xFF000000u | (uint32_t{RedOf(c)} << 16) | (uint32_t{GreenOf(c)} << 8) | BlueOf(c);
    }
  // The bitmap has to leave the context before DeleteDC, so that the caller can use or delete it
  // afterwards.
  SelectObject(dc, previous);
  DeleteDC(dc);
  return true;
}

// Drops alpha, so colours compare by their channels alone: 0x80FF4000 becomes Rgb(255, 64, 0).
ColorRef ColorOf(uint32_t bgra) {
  return Rgb(static_cast<uint8_t>(bgra >> 16), static_cast<uint8_t>(bgra >> 8), static_cast<uint8_t>(bgra));
}

uint32_t Premultiply(uint32_t bgra) {
  const uint32_t a = bgra >> 24;
  if (a == 255)
    return bgra;
  // Scales with rounding: c = 200 at a = 128 gives (25600 + 127) / 255 = 100. With a = 0 every
  // channel becomes 0.
  const auto scale = [a](uint32_t c) { return (c * a + 127) / 255; };
  return (a << 24) | (scale((bgra >> 16) & 0xFF) << 16) | (scale((bgra >> 8) & 0xFF) << 8) | scale(bgra & 0xFF);
}

// Cuts a strip into images; `transparent` says which pixels the mask removes.
template <typename Transparent>
int AddStrip(ImageListHandle handle, GdiObject bitmap, const Transparent& transparent) {
  const std::shared_ptr<ImageListData> list = Find(handle);
  int width = 0, height = 0;
  std::vector<uint32_t> pixels;
  if (!list || !ReadPixels(bitmap, &width, &height, &pixels)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return -1;
  }
  // A 32-bit picture whose alpha is zero everywhere carries no alpha: it is opaque.
  bool any_alpha = false;
  // Decided over the whole strip, so one pixel with alpha makes the alpha of all its images count.
  for (uint32_t p : pixels) any_alpha = any_alpha || (p >> 24) != 0;
  std::lock_guard lock(lists().mutex);
  const int first = static_cast<int>(list->images.size());
  // Columns left over are dropped: a width of 50 with cx = 16 gives 3 images and ignores the last
  // 2 columns. A bitmap narrower than cx gives 0 and fails.
  const int count = width / list->cx;
  if (count <= 0 || first + count > kMaxImageListImages) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return -1;
  }
  for (int i = 0; i < count; ++i) {
    // Starts out transparent, so rows below a bitmap shorter than cy stay transparent; rows beyond
    // cy are not read.
    std::vector<uint32_t> image(static_cast<size_t>(list->cx) * list->cy, 0);
    for (int y = 0; y < list->cy && y < height; ++y)
      for (int x = 0; x < list->cx; ++x) {
        const int sx = i * list->cx + x;
        uint32_t p = pixels[static_cast<size_t>(y) * width + sx];
        if (!any_alpha)
          p |= 0xFF000000u;
        // The test gets strip coordinates and the pixel before premultiplying, since scaled
        // channels would no longer match a mask colour.
        image[static_cast<size_t>(y) * list->cx + x] = transparent(sx, y, p) ? 0 : Premultiply(p);
      }
    list->images.push_back(std::move(image));
  }
  return first;
}

}  // namespace

// The last two arguments are ignored. An image may have at most 1 << 20 pixels, for example 1024 x
// 1024.
ImageListHandle ImageList_Create(int cx, int cy, uint32_t flags, int, int) {
  if (cx <= 0 || cy <= 0 || int64_t{cx} * cy > (1 << 20)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  auto data = std::make_shared<ImageListData>();
  data->cx = cx;
  data->cy = cy;
  data->flags = flags;
  std::lock_guard lock(lists().mutex);
  const ImageListHandle handle = lists().next++;
  lists().lists[handle] = std::move(data);
  return handle;
}

// Drops the table's reference; the pixels go once no running call holds the list.
bool ImageList_Destroy(ImageListHandle list) {
  std::lock_guard lock(lists().mutex);
  if (lists().lists.erase(list) == 0) {
    SetLastError(ERROR_INVALID_HANDLE);
    return false;
  }
  return true;
}

int ImageList_GetImageCount(ImageListHandle handle) {
  const std::shared_ptr<ImageListData> list = Find(handle);
  if (!list)
    return -1;
  std::lock_guard lock(lists().mutex);
  return static_cast<int>(list->images.size());
}

// Leaves *cx and *cy untouched on failure, so a caller can preset them to 0 and skip the result.
bool ImageList_GetIconSize(ImageListHandle handle, int* cx, int* cy) {
  const std::shared_ptr<ImageListData> list = Find(handle);
  if (!list || !cx || !cy)
    return false;
  *cx = list->cx;
  *cy = list->cy;
  return true;
}

// The mask is matched at strip coordinates; pixels outside it, or all of them if it cannot be
// read, are kept.
int ImageList_Add(ImageListHandle list, GdiObject bitmap, GdiObject mask) {
  int mw = 0, mh = 0;
  std::vector<uint32_t> mask_pixels;
  const bool masked = mask && ReadPixels(mask, &mw, &mh, &mask_pixels);
  return AddStrip(list, bitmap, [&](int x, int y, uint32_t) {
    // Alpha is masked off because ReadPixels may set it to 255, which would make black count as
    // non-black.
    return masked && x < mw && y < mh && (mask_pixels[static_cast<size_t>(y) * mw + x] & 0x00FFFFFF) != 0;
  });
}

int ImageList_AddMasked(ImageListHandle list, GdiObject bitmap, ColorRef mask_color) {
  return AddStrip(list, bitmap, [&](int, int, uint32_t p) { return mask_color != CLR_NONE && ColorOf(p) == mask_color; });
}

ImageListHandle ImageList_LoadImageW(ResourceModule module, const ResourceId& name, int cx, int, ColorRef mask_color,
                                     uint32_t type, uint32_t) {
  if (type != 0 || cx <= 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  const GdiObject bitmap = LoadBitmapResource(module, name);
  Size size;
  if (!bitmap || !GetBitmapSize(bitmap, &size)) {
    if (bitmap)
      DeleteObject(bitmap);
    return 0;
  }
  if (mask_color == CLR_DEFAULT) {
    int w = 0, h = 0;
    std::vector<uint32_t> pixels;
    // A successful ReadPixels guarantees at least one pixel, so pixels[0] exists.
    mask_color = ReadPixels(bitmap, &w, &h, &pixels) ? ColorOf(pixels[0]) : CLR_NONE;
  }
  const ImageListHandle list =
      ImageList_Create(cx, size.cy, ILC_COLOR32 | (mask_color != CLR_NONE ? ILC_MASK : 0), 0, 0);
  const bool added = list && ImageList_AddMasked(list, bitmap, mask_color) >= 0;
  // The list holds its own copy of the pixels, so the bitmap is no longer needed, whether or not
  // adding worked.
  DeleteObject(bitmap);
  if (!added) {
    if (list)
      ImageList_Destroy(list);
    return 0;
  }
  return list;
}

bool ImageList_Draw(ImageListHandle handle, int index, DcHandle dc, int x, int y, uint32_t) {
  const std::shared_ptr<ImageListData> list = Find(handle);
  if (!list)
    return false;
  std::vector<uint32_t> image;
  {
    // The image is copied so that the lock is not held during drawing; an add in the meantime may
    // reallocate the vector.
    std::lock_guard lock(lists().mutex);
    if (index < 0 || index >= static_cast<int>(list->images.size())) {
      SetLastError(ERROR_INVALID_PARAMETER);
      return false;
    }
    image = list->images[static_cast<size_t>(index)];
  }
  BitmapInfoHeader header;
  header.width = list->cx;
  // A negative height makes the DIB top-down, matching the stored row order.
  header.height = -list->cy;
  header.bit_count = 32;
  void* bits = nullptr;
  const GdiObject dib = CreateDIBSection(0, header, &bits);
  if (!dib || !bits)
    return false;
  std::memcpy(bits, image.data(), image.size() * 4);
  const DcHandle memory = CreateCompatibleDC(dc);
  const GdiObject previous = SelectObject(memory, dib);
  BlendFunction blend;
  blend.alpha_format = kAcSrcAlpha;
  const bool drawn = AlphaBlend(dc, x, y, list->cx, list->cy, memory, 0, 0, list->cx, list->cy, blend);
  // The DIB is deselected before it is deleted, as GDI does not delete a selected bitmap.
  SelectObject(memory, previous);
  DeleteDC(memory);
  DeleteObject(dib);
  return drawn;
}

uint32_t ImageListPixel(ImageListHandle handle, int index, int x, int y) {
  const std::shared_ptr<ImageListData> list = Find(handle);
  if (!list || x < 0 || y < 0 || x >= list->cx || y >= list->cy)
    return 0;
  std::lock_guard lock(lists().mutex);
  if (index < 0 || index >= static_cast<int>(list->images.size()))
    return 0;
  return list->images[static_cast<size_t>(index)][static_cast<size_t>(y) * list->cx + x];
}

}  // namespace zr
