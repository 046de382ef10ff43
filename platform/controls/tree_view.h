// Tree views ("SysTreeView32"): items under items, each with a text, item data, an image and a
// state image (check boxes: 1 unchecked, 2 checked), a caret (the selected item), expansion, hit
// testing, and the notifications a parent hears: TVN_SELCHANGING / TVN_SELCHANGED, TVN_KEYDOWN,
// TVN_DELETEITEMW and NM_CLICK (the parent finds where with GetMessagePos and TVM_HITTEST).
//
// Item handles are numbers that are never reused while the tree lives; a deleted item's handle
// reaches nothing.
#pragma once

#include <cstdint>

#include "platform/controls/control_messages.h"

namespace zr {

using TreeItemHandle = uint64_t;  // HTREEITEM
// The negative constants wrap to the top of the unsigned 64-bit range: this one is
// 0xFFFFFFFFFFFF0000, with TVI_FIRST and TVI_LAST at the next two values. No real item may be
// given one of these numbers as its handle.
inline constexpr TreeItemHandle TVI_ROOT = static_cast<TreeItemHandle>(-0x10000);
inline constexpr TreeItemHandle TVI_FIRST = static_cast<TreeItemHandle>(-0x0FFFF);
inline constexpr TreeItemHandle TVI_LAST = static_cast<TreeItemHandle>(-0x0FFFE);

inline constexpr uint32_t TVS_HASBUTTONS = 0x0001;
inline constexpr uint32_t TVS_HASLINES = 0x0002;
inline constexpr uint32_t TVS_LINESATROOT = 0x0004;
inline constexpr uint32_t TVS_SHOWSELALWAYS = 0x0020;
inline constexpr uint32_t TVS_CHECKBOXES = 0x0100;

inline constexpr uint32_t TV_FIRST = 0x1100;
inline constexpr uint32_t TVM_DELETEITEM = TV_FIRST + 1;
inline constexpr uint32_t TVM_EXPAND = TV_FIRST + 2;
inline constexpr uint32_t TVM_GETITEMRECT = TV_FIRST + 4;
inline constexpr uint32_t TVM_GETCOUNT = TV_FIRST + 5;
inline constexpr uint32_t TVM_GETIMAGELIST = TV_FIRST + 8;
inline constexpr uint32_t TVM_SETIMAGELIST = TV_FIRST + 9;
inline constexpr uint32_t TVM_GETNEXTITEM = TV_FIRST + 10;
inline constexpr uint32_t TVM_SELECTITEM = TV_FIRST + 11;
inline constexpr uint32_t TVM_HITTEST = TV_FIRST + 17;
inline constexpr uint32_t TVM_ENSUREVISIBLE = TV_FIRST + 20;
inline constexpr uint32_t TVM_SETBKCOLOR = TV_FIRST + 29;
inline constexpr uint32_t TVM_SETTEXTCOLOR = TV_FIRST + 30;
inline constexpr uint32_t TVM_GETITEMSTATE = TV_FIRST + 39;
inline constexpr uint32_t TVM_INSERTITEMW = TV_FIRST + 50;
inline constexpr uint32_t TVM_GETITEMW = TV_FIRST + 62;
inline constexpr uint32_t TVM_SETITEMW = TV_FIRST + 63;

// These are codes, not bits, so compare them for equality: TVGN_PARENT (3) has the bits of
// TVGN_NEXT and TVGN_PREVIOUS, and TVGN_ROOT is zero.
inline constexpr uint32_t TVGN_ROOT = 0x0;
inline constexpr uint32_t TVGN_NEXT = 0x1;
inline constexpr uint32_t TVGN_PREVIOUS = 0x2;
inline constexpr uint32_t TVGN_PARENT = 0x3;
inline constexpr uint32_t TVGN_CHILD = 0x4;
inline constexpr uint32_t TVGN_FIRSTVISIBLE = 0x5;
inline constexpr uint32_t TVGN_NEXTVISIBLE = 0x6;
inline constexpr uint32_t TVGN_PREVIOUSVISIBLE = 0x7;
inline constexpr uint32_t TVGN_CARET = 0x9;

inline constexpr uint32_t TVIF_TEXT = 0x0001;
inline constexpr uint32_t TVIF_IMAGE = 0x0002;
inline constexpr uint32_t TVIF_PARAM = 0x0004;
inline constexpr uint32_t TVIF_STATE = 0x0008;
inline constexpr uint32_t TVIF_HANDLE = 0x0010;
inline constexpr uint32_t TVIF_SELECTEDIMAGE = 0x0020;
inline constexpr uint32_t TVIF_CHILDREN = 0x0040;
inline constexpr uint32_t TVIS_SELECTED = 0x0002;
inline constexpr uint32_t TVIS_EXPANDED = 0x0020;
// Bits 12 to 15 of an item's state hold a number rather than separate flags, which leaves room for
// state images 1 to 15, with 0 for none.
inline constexpr uint32_t TVIS_STATEIMAGEMASK = 0xF000;
// Checked is image 2, so index 2 gives 0x2000. The index is not masked: 16 would give 0x10000,
// outside TVIS_STATEIMAGEMASK, and read back as 0.
constexpr uint32_t IndexToStateImageMask(uint32_t index) { return index << 12; }
// The other state bits are masked off before the shift: 0x2022 (selected, expanded, image 2) gives
// 2.
constexpr uint32_t StateImageIndex(uint32_t state) { return (state & TVIS_STATEIMAGEMASK) >> 12; }

inline constexpr int TVSIL_NORMAL = 0;
// The two list numbers are not consecutive, so they cannot index a two-element array directly.
inline constexpr int TVSIL_STATE = 2;
inline constexpr uint32_t TVE_COLLAPSE = 0x1;
inline constexpr uint32_t TVE_EXPAND = 0x2;
// Toggle has both the collapse and the expand bit set, so testing for TVE_EXPAND with a bitwise
// and also matches a toggle.
inline constexpr uint32_t TVE_TOGGLE = 0x3;
inline constexpr uint32_t TVC_UNKNOWN = 0x0;
inline constexpr uint32_t TVC_BYMOUSE = 0x1;
inline constexpr uint32_t TVC_BYKEYBOARD = 0x2;

inline constexpr uint32_t TVHT_NOWHERE = 0x0001;
inline constexpr uint32_t TVHT_ONITEMICON = 0x0002;
inline constexpr uint32_t TVHT_ONITEMLABEL = 0x0004;
inline constexpr uint32_t TVHT_ONITEMINDENT = 0x0008;
inline constexpr uint32_t TVHT_ONITEMRIGHT = 0x0020;
inline constexpr uint32_t TVHT_ONITEMSTATEICON = 0x0040;
// The union is 0x46. The indent and the space right of the label are left out, so a hit there can
// name an item without being on it.
inline constexpr uint32_t TVHT_ONITEM = TVHT_ONITEMICON | TVHT_ONITEMLABEL | TVHT_ONITEMSTATEICON;

// Notification codes are negative numbers kept unsigned: -400 is 0xFFFFFE70, and TVN_KEYDOWN,
// twelve lower, is 0xFFFFFE64. Compare them as uint32_t, since a signed 64-bit -412 would not
// match.
inline constexpr uint32_t TVN_FIRST = static_cast<uint32_t>(-400);
inline constexpr uint32_t TVN_KEYDOWN = TVN_FIRST - 12;
inline constexpr uint32_t TVN_SELCHANGINGW = TVN_FIRST - 50;
inline constexpr uint32_t TVN_SELCHANGEDW = TVN_FIRST - 51;
inline constexpr uint32_t TVN_DELETEITEMW = TVN_FIRST - 58;

// TVITEMW.
struct TreeViewItem {
  // TVIF_ bits name the fields that take part in a get or set; a field whose bit is clear is not
  // meaningful.
  uint32_t mask = 0;
  TreeItemHandle item = 0;
  uint32_t state = 0;
  // Selects which bits of state are meant, so a check box can change without touching selection or
  // expansion.
  uint32_t state_mask = 0;
  // A plain pointer that owns nothing: the caller provides the buffer, and text_max gives its room
  // in characters when text is read out.
  char16_t* text = nullptr;
  int32_t text_max = 0;
  int32_t image = 0;
  int32_t selected_image = 0;
  int32_t children = 0;
  LParam lparam = 0;
};

// TVINSERTSTRUCTW.
struct TreeViewInsert {
  TreeItemHandle parent = TVI_ROOT;
  // With both defaults left alone, a new item goes in at the top level, after its existing
  // siblings.
  TreeItemHandle insert_after = TVI_LAST;
  TreeViewItem item;
};

// TVHITTESTINFO.
struct TreeViewHitTest {
  Point point;
  uint32_t flags = 0;
  TreeItemHandle item = 0;
};

// NMTREEVIEWW.
struct NmTreeView {
  // The header stays the first member so that the NotifyHeader pointer a parent receives can be
  // cast to the whole structure.
  NotifyHeader header;
  uint32_t action = 0;
  TreeViewItem old_item;
  TreeViewItem new_item;
  Point drag;
};

// NMTVKEYDOWN.
struct NmTreeViewKeyDown {
  NotifyHeader header;
  uint16_t virtual_key = 0;
  uint32_t flags = 0;
};

}  // namespace zr
