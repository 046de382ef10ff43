// Image lists: rows of equal-sized images that list views, tree views and headers draw from.
//
// Images are kept as premultiplied 32-bit pixels; a masked list turns the pixels of its mask colour
// (or the mask bitmap's white pixels) transparent. Handles are numbers of this process; a handle
// that was destroyed, or never made, reaches nothing (calls fail).
#pragma once

#include <cstdint>

#include "platform/base/export.h"
#include "platform/gdi/gdi_types.h"
#include "platform/resource/resource_bundle.h"

namespace zr {

using ImageListHandle = uint64_t;  // HIMAGELIST; 0: none

inline constexpr uint32_t ILC_MASK = 0x0001;
inline constexpr uint32_t ILC_COLOR = 0x0000;
inline constexpr uint32_t ILC_COLOR24 = 0x0018;
inline constexpr uint32_t ILC_COLOR32 = 0x0020;
inline constexpr uint32_t ILD_NORMAL = 0x0000;
inline constexpr uint32_t ILD_TRANSPARENT = 0x0001;
inline constexpr ColorRef CLR_NONE = 0xFFFFFFFF;
inline constexpr ColorRef CLR_DEFAULT = 0xFF000000;
inline constexpr uint32_t LR_CREATEDIBSECTION = 0x2000;
inline constexpr uint32_t LR_LOADTRANSPARENT = 0x0020;

// The most images one list holds, so that a wrong width on a large bitmap cannot run away.
inline constexpr int kMaxImageListImages = 4096;

// An empty list of cx x cy images (`initial` and `grow` only size its storage on Windows).
ZR_VISIBLE ImageListHandle ImageList_Create(int cx, int cy, uint32_t flags, int initial, int grow);
ZR_VISIBLE bool ImageList_Destroy(ImageListHandle list);
// -1 on failure.
ZR_VISIBLE int ImageList_GetImageCount(ImageListHandle list);
ZR_VISIBLE bool ImageList_GetIconSize(ImageListHandle list, int* cx, int* cy);
// Adds the images a bitmap holds side by side (its width cut into list-wide pieces); `mask`, a
// bitmap of the same size whose non-black pixels are transparent, or 0. The first new index, -1.
ZR_VISIBLE int ImageList_Add(ImageListHandle list, GdiObject bitmap, GdiObject mask);
// As ImageList_Add with the pixels of colour `mask_color` transparent.
ZR_VISIBLE int ImageList_AddMasked(ImageListHandle list, GdiObject bitmap, ColorRef mask_color);
// A new list from a bitmap resource of a module, images `cx` wide and as high as the bitmap, with
// `mask_color` transparent (CLR_NONE: none; CLR_DEFAULT: the top-left pixel's colour). Only
// IMAGE_BITMAP (0) is known; 0 when the resource is missing or no bitmap.
ZR_VISIBLE ImageListHandle ImageList_LoadImageW(ResourceModule module, const ResourceId& name, int cx, int grow,
                                                ColorRef mask_color, uint32_t type, uint32_t flags);
// Draws image `index` at (x, y), transparent pixels leaving the context as it was.
ZR_VISIBLE bool ImageList_Draw(ImageListHandle list, int index, DcHandle dc, int x, int y, uint32_t style);
// The premultiplied BGRA pixel (alpha in the top byte) of an image, for tests; 0 when out of range.
ZR_VISIBLE uint32_t ImageListPixel(ImageListHandle list, int index, int x, int y);

}  // namespace zr
