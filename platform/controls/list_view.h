// List views ("SysListView32") in report style: columns (kept in the list's own header control),
// rows of items with sub-item texts, item data, state (selected, focused), colours, an image list,
// and the notifications a parent hears: LVN_ITEMCHANGING / LVN_ITEMCHANGED for every state change,
// LVN_KEYDOWN, LVN_COLUMNCLICK, NM_CLICK, NM_DBLCLK, and NM_CUSTOMDRAW per item and sub-item while
// it paints. Other views (icons, list, small icons) are drawn as a report too.
#pragma once

#include <cstdint>

#include "platform/controls/control_messages.h"
#include "platform/controls/custom_draw.h"

namespace zr {

inline constexpr uint32_t LVS_REPORT = 0x0001;
inline constexpr uint32_t LVS_SINGLESEL = 0x0004;
inline constexpr uint32_t LVS_SHOWSELALWAYS = 0x0008;
inline constexpr uint32_t LVS_NOCOLUMNHEADER = 0x4000;
inline constexpr uint32_t LVS_NOSORTHEADER = 0x8000;
inline constexpr uint32_t LVS_EX_GRIDLINES = 0x0001;
inline constexpr uint32_t LVS_EX_CHECKBOXES = 0x0004;
inline constexpr uint32_t LVS_EX_FULLROWSELECT = 0x0020;

inline constexpr uint32_t LVM_FIRST = 0x1000;
inline constexpr uint32_t LVM_GETBKCOLOR = LVM_FIRST + 0;
inline constexpr uint32_t LVM_SETBKCOLOR = LVM_FIRST + 1;
inline constexpr uint32_t LVM_GETIMAGELIST = LVM_FIRST + 2;
inline constexpr uint32_t LVM_SETIMAGELIST = LVM_FIRST + 3;
inline constexpr uint32_t LVM_GETITEMCOUNT = LVM_FIRST + 4;
inline constexpr uint32_t LVM_DELETEITEM = LVM_FIRST + 8;
inline constexpr uint32_t LVM_DELETEALLITEMS = LVM_FIRST + 9;
inline constexpr uint32_t LVM_GETNEXTITEM = LVM_FIRST + 12;
inline constexpr uint32_t LVM_GETITEMRECT = LVM_FIRST + 14;
inline constexpr uint32_t LVM_HITTEST = LVM_FIRST + 18;
inline constexpr uint32_t LVM_ENSUREVISIBLE = LVM_FIRST + 19;
inline constexpr uint32_t LVM_REDRAWITEMS = LVM_FIRST + 21;
inline constexpr uint32_t LVM_DELETECOLUMN = LVM_FIRST + 28;
inline constexpr uint32_t LVM_GETCOLUMNWIDTH = LVM_FIRST + 29;
inline constexpr uint32_t LVM_SETCOLUMNWIDTH = LVM_FIRST + 30;
inline constexpr uint32_t LVM_GETHEADER = LVM_FIRST + 31;
inline constexpr uint32_t LVM_GETTEXTCOLOR = LVM_FIRST + 35;
inline constexpr uint32_t LVM_SETTEXTCOLOR = LVM_FIRST + 36;
inline constexpr uint32_t LVM_GETTEXTBKCOLOR = LVM_FIRST + 37;
inline constexpr uint32_t LVM_SETTEXTBKCOLOR = LVM_FIRST + 38;
inline constexpr uint32_t LVM_UPDATE = LVM_FIRST + 42;
inline constexpr uint32_t LVM_SETITEMSTATE = LVM_FIRST + 43;
inline constexpr uint32_t LVM_GETITEMSTATE = LVM_FIRST + 44;
inline constexpr uint32_t LVM_GETSELECTEDCOUNT = LVM_FIRST + 50;
inline constexpr uint32_t LVM_SETEXTENDEDLISTVIEWSTYLE = LVM_FIRST + 54;
inline constexpr uint32_t LVM_GETEXTENDEDLISTVIEWSTYLE = LVM_FIRST + 55;
inline constexpr uint32_t LVM_GETSUBITEMRECT = LVM_FIRST + 56;
inline constexpr uint32_t LVM_SUBITEMHITTEST = LVM_FIRST + 57;
inline constexpr uint32_t LVM_GETITEMW = LVM_FIRST + 75;
inline constexpr uint32_t LVM_SETITEMW = LVM_FIRST + 76;
inline constexpr uint32_t LVM_INSERTITEMW = LVM_FIRST + 77;
inline constexpr uint32_t LVM_GETCOLUMNW = LVM_FIRST + 95;
inline constexpr uint32_t LVM_SETCOLUMNW = LVM_FIRST + 96;
inline constexpr uint32_t LVM_INSERTCOLUMNW = LVM_FIRST + 97;
inline constexpr uint32_t LVM_GETITEMTEXTW = LVM_FIRST + 115;
inline constexpr uint32_t LVM_SETITEMTEXTW = LVM_FIRST + 116;

inline constexpr uint32_t LVIF_TEXT = 0x0001;
inline constexpr uint32_t LVIF_IMAGE = 0x0002;
inline constexpr uint32_t LVIF_PARAM = 0x0004;
inline constexpr uint32_t LVIF_STATE = 0x0008;
inline constexpr uint32_t LVIS_FOCUSED = 0x0001;
inline constexpr uint32_t LVIS_SELECTED = 0x0002;
inline constexpr uint32_t LVIS_STATEIMAGEMASK = 0xF000;  // 1: unchecked, 2: checked with LVS_EX_CHECKBOXES
inline constexpr uint32_t LVNI_ALL = 0x0000;
inline constexpr uint32_t LVNI_FOCUSED = 0x0001;
inline constexpr uint32_t LVNI_SELECTED = 0x0002;
inline constexpr uint32_t LVCF_FMT = 0x0001;
inline constexpr uint32_t LVCF_WIDTH = 0x0002;
inline constexpr uint32_t LVCF_TEXT = 0x0004;
inline constexpr uint32_t LVCF_SUBITEM = 0x0008;
inline constexpr int32_t LVCFMT_LEFT = 0;
inline constexpr int32_t LVCFMT_RIGHT = 1;
inline constexpr int32_t LVCFMT_CENTER = 2;
inline constexpr int LVIR_BOUNDS = 0;
inline constexpr int LVIR_LABEL = 2;
inline constexpr int LVSIL_NORMAL = 0;
inline constexpr int LVSIL_SMALL = 1;
inline constexpr int LVSIL_STATE = 2;
inline constexpr uint32_t LVHT_NOWHERE = 0x0001;
inline constexpr uint32_t LVHT_ONITEMLABEL = 0x0004;
inline constexpr uint32_t LVHT_ONITEM = 0x000E;

inline constexpr uint32_t LVN_FIRST = static_cast<uint32_t>(-100);
inline constexpr uint32_t LVN_ITEMCHANGING = LVN_FIRST - 0;
inline constexpr uint32_t LVN_ITEMCHANGED = LVN_FIRST - 1;
inline constexpr uint32_t LVN_INSERTITEM = LVN_FIRST - 2;
inline constexpr uint32_t LVN_DELETEITEM = LVN_FIRST - 3;
inline constexpr uint32_t LVN_DELETEALLITEMS = LVN_FIRST - 4;
inline constexpr uint32_t LVN_COLUMNCLICK = LVN_FIRST - 8;
inline constexpr uint32_t LVN_KEYDOWN = LVN_FIRST - 55;

// LVCOLUMNW (the fields up to the sub-item).
struct ListViewColumn {
  uint32_t mask = 0;
  int32_t format = 0;
  int32_t cx = 0;
  char16_t* text = nullptr;
  int32_t text_max = 0;
  int32_t sub_item = 0;
};

// LVITEMW (the fields up to the indent).
struct ListViewItem {
  uint32_t mask = 0;
  int32_t item = 0;
  int32_t sub_item = 0;
  uint32_t state = 0;
  uint32_t state_mask = 0;
  char16_t* text = nullptr;  // set: the text; get: the buffer of text_max units
  int32_t text_max = 0;
  int32_t image = 0;
  LParam lparam = 0;
  int32_t indent = 0;
};

// LVHITTESTINFO.
struct ListViewHitTest {
  Point point;
  uint32_t flags = 0;
  int32_t item = -1;
  int32_t sub_item = 0;
};

// NMLISTVIEW; NM_CLICK and NM_DBLCLK carry it too (NMITEMACTIVATE), with the key flags after it.
struct NmListView {
  NotifyHeader header;
  int32_t item = -1;
  int32_t sub_item = 0;
  uint32_t new_state = 0;
  uint32_t old_state = 0;
  uint32_t changed = 0;
  Point action;
  LParam lparam = 0;
  uint32_t key_flags = 0;
};

// NMLVKEYDOWN.
struct NmListViewKeyDown {
  NotifyHeader header;
  uint16_t virtual_key = 0;
  uint32_t flags = 0;
};

}  // namespace zr
