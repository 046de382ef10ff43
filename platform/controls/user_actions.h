// What the test driver sends to act on controls as a user would, beyond the messages Windows
// defines. They arrive through the owning thread's queue like input.
#pragma once

#include <cstdint>

namespace zr {

// To a combo box: the user picks item wParam from its open list (CBN_SELCHANGE when it changes,
// then CBN_SELENDOK and CBN_CLOSEUP when the list was open).
inline constexpr uint32_t kComboChooseItem = 0x7FFF0001;
// To a trackbar: the user drags the thumb to position wParam (TB_THUMBTRACK, TB_THUMBPOSITION,
// TB_ENDTRACK to the parent).
inline constexpr uint32_t kTrackbarDragTo = 0x7FFF0002;
// To a tree view: the user clicks the state image (check box) of item lParam.
inline constexpr uint32_t kTreeClickStateImage = 0x7FFF0003;
// To a menu window: the user chooses the item with command id wParam (0: closes the menu).
inline constexpr uint32_t kMenuChooseItem = 0x7FFF0004;
// To an up-down control: the user clicks the up (wParam 1) or down (wParam 0) arrow.
inline constexpr uint32_t kUpDownClick = 0x7FFF0005;

// To a scroll bar control: the user drags the thumb to position wParam, kept within the bar's
// range less its page (SB_THUMBTRACK, SB_THUMBPOSITION, SB_ENDSCROLL to the parent). Where the
// thumb lands is the parent's to decide, as with a real drag.
inline constexpr uint32_t kScrollBarDragTo = 0x7FFF0006;

}  // namespace zr
