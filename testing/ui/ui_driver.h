// The user-interface test driver. It finds windows (by class, title, control id or the template
// they were made from; in this process or another one on the machine root), reads their text and
// state, waits until the thread that owns them is idle, and acts as a user would: every action is
// input queued to the owning thread, which handles it in its own message loop (a modal dialog's
// included), and the driver waits until that thread is idle again.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/window/window_manager.h"

namespace zr::testing::ui {

inline constexpr uint32_t kDefaultWaitMs = 10000;

// A top-level window of a class (empty: any) whose title is `title` (empty: any), waiting for it to
// appear; 0 when it did not within the time.
WindowHandle WaitForWindow(std::u16string_view class_name, std::u16string_view title,
                           uint32_t timeout_ms = kDefaultWaitMs);
// A dialog of this process made from template `template_id` (a top-level one or a child dialog such
// as a page), waiting for it to appear; 0 when it did not within the time.
WindowHandle WaitForDialog(uint32_t template_id, uint32_t timeout_ms = kDefaultWaitMs);
// Waits until the window has gone.
bool WaitForWindowGone(WindowHandle window, uint32_t timeout_ms = kDefaultWaitMs);
// A control below `parent` (at any depth) by its id, by its class and text, or by class and order.
WindowHandle FindControl(WindowHandle parent, uint32_t id);
WindowHandle FindControlByText(WindowHandle parent, std::u16string_view class_name, std::u16string_view text);
// The controls below `parent` in creation order, as (id, class) for comparing with a template.
std::vector<std::pair<uint32_t, std::u16string>> Controls(WindowHandle parent);

// Text and state, read without disturbing the window (other processes: as their records keep it).
std::u16string Text(WindowHandle window);
bool Visible(WindowHandle window);
bool Enabled(WindowHandle window);
// The keyboard focus of the thread that owns the window (this process only).
WindowHandle FocusOf(WindowHandle window);

// Waits until the thread that owns the window waits for messages with nothing left to do.
bool WaitIdle(WindowHandle window, uint32_t timeout_ms = kDefaultWaitMs);
// The same for a thread of this process by its id, whether or not it has windows.
bool WaitThreadIdle(uint32_t thread_id, uint32_t timeout_ms = kDefaultWaitMs);

// Actions. Each returns false when the window does not exist or its thread did not get idle.
bool Click(WindowHandle control);
bool Type(WindowHandle control, std::u16string_view text);
// A key pressed and released, sent to the focus of the window's thread; with shift held when asked.
bool Key(WindowHandle window, uint32_t virtual_key, bool shift = false);
// Alt + a letter (a mnemonic).
bool AltKey(WindowHandle window, char16_t letter);
bool PickItem(WindowHandle combo, int index);
// A list view's row clicked (it becomes the one selected and focused; NM_CLICK), or double-clicked
// (NM_DBLCLK after the click), in the middle of its first column.
bool ClickListItem(WindowHandle list, int index);
bool DoubleClickListItem(WindowHandle list, int index);
// A tree item's state image (its check box) clicked with the mouse: the cursor goes there first, as
// the tree's parent reads it (GetMessagePos) to hit-test its NM_CLICK.
bool TickTreeBox(WindowHandle tree, uint64_t item);
// A header item clicked (HDN_ITEMCLICKW to the header's parent).
bool ClickHeaderItem(WindowHandle header, int index);
// A tab control's tab clicked in its middle (TCN_SELCHANGING, then TCN_SELCHANGE to its parent).
bool ClickTab(WindowHandle tabs, int index);
bool DragTrackbar(WindowHandle trackbar, int position);
// A scroll bar control's thumb dragged to `position` (within its range less its page).
bool DragScrollBar(WindowHandle bar, int position);
bool ClickUpDown(WindowHandle updown, bool up);
// Chooses the item of the menu on show (class "#32768") with this command id; 0 closes the menu.
bool ChooseMenuItem(uint32_t command, uint32_t timeout_ms = kDefaultWaitMs);
// Answers the message box (or any dialog) titled `title` by clicking its button `id`.
bool AnswerBox(std::u16string_view title, uint32_t id, uint32_t timeout_ms = kDefaultWaitMs);

}  // namespace zr::testing::ui
