// Menus: pop-up menus that TrackPopupMenu shows as a modal loop in a window of class "#32768" (the
// user, or the test driver acting as one, chooses an item or closes it), and each window's system
// menu, whose items the program enables, disables or removes. A disabled Close item keeps
// DefWindowProc from closing the window on SC_CLOSE, as the close box and Alt+F4 are disabled then.
//
// Menu handles are numbers of this process, never reused; a destroyed menu reaches nothing.
#pragma once

#include <cstdint>
#include <string>

#include "platform/base/export.h"
#include "platform/window/window_types.h"

namespace zr {

using MenuHandle = uint64_t;  // HMENU; 0: none

inline constexpr char16_t kMenuClass[] = u"#32768";

inline constexpr uint32_t MF_BYCOMMAND = 0x0000;
inline constexpr uint32_t MF_BYPOSITION = 0x0400;
inline constexpr uint32_t MF_STRING = 0x0000;
inline constexpr uint32_t MF_ENABLED = 0x0000;
inline constexpr uint32_t MF_GRAYED = 0x0001;
inline constexpr uint32_t MF_DISABLED = 0x0002;
inline constexpr uint32_t MF_CHECKED = 0x0008;
inline constexpr uint32_t MF_POPUP = 0x0010;
inline constexpr uint32_t MF_SEPARATOR = 0x0800;

inline constexpr uint32_t TPM_LEFTALIGN = 0x0000;
inline constexpr uint32_t TPM_RIGHTBUTTON = 0x0002;
inline constexpr uint32_t TPM_NONOTIFY = 0x0080;
inline constexpr uint32_t TPM_RETURNCMD = 0x0100;

inline constexpr uint32_t SC_SIZE = 0xF000;
inline constexpr uint32_t SC_MOVE = 0xF010;

ZR_VISIBLE MenuHandle CreatePopupMenu();
// Destroys a menu and the pop-up menus it holds; false for no menu.
ZR_VISIBLE bool DestroyMenu(MenuHandle menu);
// Adds an item: a command (id), a separator, or with MF_POPUP a sub-menu (id is its handle).
ZR_VISIBLE bool AppendMenuW(MenuHandle menu, uint32_t flags, uint64_t id, const char16_t* text);
// The item's previous MF_GRAYED / MF_DISABLED bits; -1 when there is no such item.
ZR_VISIBLE int32_t EnableMenuItem(MenuHandle menu, uint32_t item, uint32_t flags);
// The previous MF_CHECKED bit; -1 when there is no such item.
ZR_VISIBLE int32_t CheckMenuItem(MenuHandle menu, uint32_t item, uint32_t flags);
// Takes an item out (a sub-menu stays alive); false when there is no such item.
ZR_VISIBLE bool RemoveMenu(MenuHandle menu, uint32_t item, uint32_t flags);
ZR_VISIBLE int GetMenuItemCount(MenuHandle menu);  // -1 for no menu
// The item's flags (MF_GRAYED, MF_DISABLED, MF_CHECKED, MF_SEPARATOR, MF_POPUP); 0xFFFFFFFF for none.
ZR_VISIBLE uint32_t GetMenuState(MenuHandle menu, uint32_t item, uint32_t flags);
// The command id at a position; 0xFFFFFFFF for a sub-menu or no item.
ZR_VISIBLE uint32_t GetMenuItemID(MenuHandle menu, int position);
ZR_VISIBLE std::u16string GetMenuString(MenuHandle menu, uint32_t item, uint32_t flags);

// The window's system menu (Restore, Move, Size, Minimize, Maximize, a separator, Close), made on
// first use; with `revert`, set back to that default and 0 is returned.
ZR_VISIBLE MenuHandle GetSystemMenu(WindowHandle window, bool revert);

// Whether the window's system menu has its Close item disabled (DefWindowProc's SC_CLOSE).
bool SystemCloseDisabled(WindowHandle window);

// Shows a pop-up menu at (x, y) for `owner` (WM_INITMENUPOPUP first) and runs its modal loop on the
// calling thread until an enabled item is chosen or the menu is closed (Esc, a click outside, the
// owner gone). With TPM_RETURNCMD: the chosen command, 0 for none. Otherwise non-zero when an item
// was chosen, whose WM_COMMAND is then posted to the owner (unless TPM_NONOTIFY).
ZR_VISIBLE int64_t TrackPopupMenu(MenuHandle menu, uint32_t flags, int32_t x, int32_t y, int32_t reserved,
                                  WindowHandle owner, const Rect* ignored);

}  // namespace zr
