// Custom drawing (NM_CUSTOMDRAW): the stages a list view, tree view or header asks its parent about
// while it paints, and what the parent may answer.
#pragma once

#include <cstdint>

#include "platform/gdi/gdi_types.h"
#include "platform/window/window_types.h"

namespace zr {

inline constexpr uint32_t CDDS_PREPAINT = 0x00000001;
inline constexpr uint32_t CDDS_POSTPAINT = 0x00000002;
inline constexpr uint32_t CDDS_ITEM = 0x00010000;
inline constexpr uint32_t CDDS_ITEMPREPAINT = CDDS_ITEM | CDDS_PREPAINT;
inline constexpr uint32_t CDDS_ITEMPOSTPAINT = CDDS_ITEM | CDDS_POSTPAINT;
inline constexpr uint32_t CDDS_SUBITEM = 0x00020000;

inline constexpr int64_t CDRF_DODEFAULT = 0x00;
inline constexpr int64_t CDRF_NEWFONT = 0x02;
inline constexpr int64_t CDRF_SKIPDEFAULT = 0x04;
inline constexpr int64_t CDRF_NOTIFYPOSTPAINT = 0x10;
inline constexpr int64_t CDRF_NOTIFYITEMDRAW = 0x20;
inline constexpr int64_t CDRF_NOTIFYSUBITEMDRAW = 0x20;

inline constexpr uint32_t CDIS_SELECTED = 0x0001;
inline constexpr uint32_t CDIS_FOCUS = 0x0010;

// NMCUSTOMDRAW.
struct NmCustomDraw {
  NotifyHeader header;
  uint32_t draw_stage = 0;
  DcHandle dc = 0;
  Rect rect;
  uint64_t item_spec = 0;  // the item's index (list view) or handle (tree view)
  uint32_t item_state = 0;
  LParam item_lparam = 0;
};

// NMLVCUSTOMDRAW: colours the parent may change for the item or sub-item being drawn.
struct NmListViewCustomDraw {
  NmCustomDraw base;
  ColorRef text_color = 0;
  ColorRef text_background = 0;
  int32_t sub_item = 0;
};

// NMTVCUSTOMDRAW.
struct NmTreeViewCustomDraw {
  NmCustomDraw base;
  ColorRef text_color = 0;
  ColorRef text_background = 0;
  int32_t level = 0;
};

}  // namespace zr
