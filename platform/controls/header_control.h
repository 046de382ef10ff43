// Header controls ("SysHeader32"): a row of captioned items with widths, formats and images from an
// image list; with HDS_BUTTONS a click on an item tells the parent HDN_ITEMCLICKW.
#pragma once

#include <cstdint>

#include "platform/controls/control_messages.h"

namespace zr {

inline constexpr uint32_t HDS_HORZ = 0x0000;
inline constexpr uint32_t HDS_BUTTONS = 0x0002;

inline constexpr uint32_t HDM_FIRST = 0x1200;
inline constexpr uint32_t HDM_GETITEMCOUNT = HDM_FIRST + 0;
inline constexpr uint32_t HDM_DELETEITEM = HDM_FIRST + 2;
inline constexpr uint32_t HDM_GETITEMRECT = HDM_FIRST + 7;
inline constexpr uint32_t HDM_SETIMAGELIST = HDM_FIRST + 8;
inline constexpr uint32_t HDM_GETIMAGELIST = HDM_FIRST + 9;
inline constexpr uint32_t HDM_INSERTITEMW = HDM_FIRST + 10;
inline constexpr uint32_t HDM_GETITEMW = HDM_FIRST + 11;
inline constexpr uint32_t HDM_SETITEMW = HDM_FIRST + 12;

inline constexpr uint32_t HDI_WIDTH = 0x0001;
inline constexpr uint32_t HDI_TEXT = 0x0002;
inline constexpr uint32_t HDI_FORMAT = 0x0004;
inline constexpr uint32_t HDI_LPARAM = 0x0008;
inline constexpr uint32_t HDI_IMAGE = 0x0020;

inline constexpr int32_t HDF_LEFT = 0x0000;
inline constexpr int32_t HDF_RIGHT = 0x0001;
inline constexpr int32_t HDF_CENTER = 0x0002;
inline constexpr int32_t HDF_FIXEDWIDTH = 0x0100;
inline constexpr int32_t HDF_IMAGE = 0x0800;
inline constexpr int32_t HDF_STRING = 0x4000;

inline constexpr uint32_t HDN_FIRST = static_cast<uint32_t>(-300);
inline constexpr uint32_t HDN_ITEMCHANGINGW = HDN_FIRST - 20;
inline constexpr uint32_t HDN_ITEMCHANGEDW = HDN_FIRST - 21;
inline constexpr uint32_t HDN_ITEMCLICKW = HDN_FIRST - 22;

// HDITEMW (the fields up to the image).
struct HeaderItem {
  uint32_t mask = 0;
  int32_t cxy = 0;  // the width
  char16_t* text = nullptr;
  uint64_t bitmap = 0;
  int32_t text_max = 0;
  int32_t format = 0;
  LParam lparam = 0;
  int32_t image = 0;
  int32_t order = 0;
};

// NMHEADERW.
struct NmHeader {
  NotifyHeader header;
  int32_t item = 0;
  int32_t button = 0;  // 0 left, 1 right, 2 middle
  HeaderItem* item_record = nullptr;
};

}  // namespace zr
