// Menus as tables of items, and the pop-up menu window with its modal loop.
#include "platform/window/menu.h"

#include <algorithm>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/base/win_error.h"
#include "platform/controls/user_actions.h"
#include "platform/gdi/gdi.h"
#include "platform/text/text.h"
#include "platform/window/window_manager.h"
#include "platform/window/window_paint.h"

namespace zr {
namespace {

struct MenuItem {
  uint32_t flags = 0;  // MF_GRAYED, MF_DISABLED, MF_CHECKED, MF_SEPARATOR, MF_POPUP
  uint64_t id = 0;     // the command, or the sub-menu's handle
  std::u16string text;
};

// One table for the whole process. The mutex guards all three members below it, and pop-up and
// system menus take their handles from the same counter, so no two share a number.
struct Menus {
  std::mutex mutex;
  std::map<MenuHandle, std::vector<MenuItem>> menus;
  std::map<WindowHandle, MenuHandle> system;  // each window's system menu
  MenuHandle next = 0x4D000001;
};

// Allocated once and not freed, so a call made while the process exits still finds the table.
Menus& menus() {
  static Menus* instance = new Menus;
  return *instance;
}

constexpr uint32_t kStateBits = MF_GRAYED | MF_DISABLED | MF_CHECKED;

// The item a (menu, item, MF_BYCOMMAND / MF_BYPOSITION) triple names, searching sub-menus by
// command (lock held); null when there is none.
MenuItem* Locate(MenuHandle menu, uint32_t item, uint32_t flags, MenuHandle* owner = nullptr, size_t* index = nullptr,
                 int depth = 0) {
  const auto it = menus().menus.find(menu);
  // Two menus can hold each other, since AppendMenuW refuses just a menu put directly into itself.
  // The depth limit ends such a search instead of recursing without end.
  if (it == menus().menus.end() || depth > 16)
    return nullptr;
  std::vector<MenuItem>& items = it->second;
  if (flags & MF_BYPOSITION) {
    if (item >= items.size())
      return nullptr;
    if (owner)
      *owner = menu;
    if (index)
      *index = item;
    return &items[item];
  }
  // By command the search goes depth first in item order, so the first of several items with the
  // same id wins. A sub-menu entry is searched through but does not match itself, as its id is a
  // menu handle. The pointer returned goes into the vector, so it holds until the lock is released
  // or items are added or removed.
  for (size_t i = 0; i < items.size(); ++i) {
    if (items[i].flags & MF_POPUP) {
      if (MenuItem* found = Locate(items[i].id, item, flags, owner, index, depth + 1))
        return found;
    } else if (!(items[i].flags & MF_SEPARATOR) && items[i].id == item) {
      if (owner)
        *owner = menu;
      if (index)
        *index = i;
      return &items[i];
    }
  }
  return nullptr;
}

std::vector<MenuItem> DefaultSystemMenu() {
  return {{0, SC_RESTORE, u"&Restore"},   {0, SC_MOVE, u"&Move"},         {0, SC_SIZE, u"&Size"},
          {0, SC_MINIMIZE, u"Mi&nimize"}, {0, SC_MAXIMIZE, u"Ma&ximize"}, {MF_SEPARATOR, 0, u""},
          {0, SC_CLOSE, u"&Close\tAlt+F4"}};
}

// ---- The pop-up menu window ------------------------------------------------------------------

struct Tracking {
  // Kept as a handle, not as a copy of the items, so a change the program makes while the menu is
  // open counts at the next paint, key or click.
  MenuHandle menu = 0;
  // Set by the window procedure and read by TrackPopupMenu's loop, which ends on it. With chosen
  // still 0 the menu was closed without a choice.
  bool done = false;
  uint64_t chosen = 0;
  int hot = -1;  // the highlighted item
};

constexpr int kItemHeight = 20;
constexpr int kSeparatorHeight = 8;
constexpr int kMenuWidth = 180;

// Guards the map, not the fields of the Tracking objects in it.
std::mutex g_tracking_mutex;
std::map<WindowHandle, std::shared_ptr<Tracking>> g_tracking;

// Hands out shared ownership, so a handler can go on using the state after TrackPopupMenu has
// taken it out of the map.
std::shared_ptr<Tracking> TrackingOf(WindowHandle window) {
  std::lock_guard lock(g_tracking_mutex);
  const auto it = g_tracking.find(window);
  return it == g_tracking.end() ? nullptr : it->second;
}

// Returns a copy, so that painting and message handling run without the lock. A destroyed menu
// reads as one with no items.
std::vector<MenuItem> ItemsOf(MenuHandle menu) {
  std::lock_guard lock(menus().mutex);
  const auto it = menus().menus.find(menu);
  return it == menus().menus.end() ? std::vector<MenuItem>() : it->second;
}

// Sub-menu entries are excluded too: the pop-up window lists them but does not open them.
bool Choosable(const MenuItem& item) { return !(item.flags & (MF_GRAYED | MF_DISABLED | MF_SEPARATOR | MF_POPUP)); }

// Chooses the command when an enabled item of the menu carries it; a disabled one does nothing.
void Choose(WindowHandle window, Tracking& tracking, uint64_t command) {
  // Command 0 closes the menu with nothing chosen.
  if (command == 0) {
    tracking.done = true;
    return;
  }
  // The items are read afresh, so one that was disabled or removed since it was drawn is not
  // chosen.
  for (const MenuItem& item : ItemsOf(tracking.menu))
    if (Choosable(item) && item.id == command) {
      tracking.chosen = command;
      tracking.done = true;
      return;
    }
  (void)window;
}

// Walks the rows with the heights PaintMenu draws them at; the two must stay in step or a click
// hits the wrong item. With a command, a separator and a command, the rows start at 2, 22 and 30,
// so y = 25 gives 1, y = 30 gives 2, and y = 1 or y = 50 gives -1.
int ItemAt(const std::vector<MenuItem>& items, int y) {
  int top = 2;
  for (size_t i = 0; i < items.size(); ++i) {
    const int height = (items[i].flags & MF_SEPARATOR) ? kSeparatorHeight : kItemHeight;
    if (y >= top && y < top + height)
      return static_cast<int>(i);
    top += height;
  }
  return -1;
}

void PaintMenu(WindowHandle window, const Tracking& tracking) {
  PaintStruct paint;
  const DcHandle dc = BeginPaint(window, &paint);
  Rect client;
  GetClientRect(window, &client);
  FillRect(dc, client, GetSysColorBrush(kColorBtnFace));
  const GdiObject previous = SelectObject(dc, GetStockObject(kDefaultGuiFont));
  SetBkMode(dc, kTransparent);
  int top = 2;
  const std::vector<MenuItem> items = ItemsOf(tracking.menu);
  for (size_t i = 0; i < items.size(); ++i) {
    const MenuItem& item = items[i];
    if (item.flags & MF_SEPARATOR) {
      Rect line{4, top + kSeparatorHeight / 2, client.right - 4, top + kSeparatorHeight / 2 + 1};
      FillRect(dc, line, GetSysColorBrush(kColorBtnShadow));
      top += kSeparatorHeight;
      continue;
    }
    Rect row{2, top, client.right - 2, top + kItemHeight};
    // The arrow keys can leave hot on an item that cannot be chosen when the menu has no other; it
    // is then not highlighted.
    const bool hot = static_cast<int>(i) == tracking.hot && Choosable(item);
    if (hot)
      FillRect(dc, row, GetSysColorBrush(kColorHighlight));
    SetTextColor(dc, (item.flags & (MF_GRAYED | MF_DISABLED)) ? GetSysColor(kColorGrayText)
                     : hot                                     ? GetSysColor(kColorHighlightText)
                                                               : GetSysColor(kColorBtnText));
    Rect text{row.left + 20, row.top, row.right - 8, row.bottom};
    // Drops the shortcut after the tab: "&Close\tAlt+F4" is drawn from "&Close". Without a tab,
    // find gives npos and substr keeps the whole text.
    const std::u16string label = item.text.substr(0, item.text.find(u'\t'));
    DrawTextW(dc, label.c_str(), -1, &text, kDtSingleLine | kDtVCenter);
    top += kItemHeight;
  }
  // The earlier font goes back into the device context before EndPaint gives it up.
  SelectObject(dc, previous);
  EndPaint(window, &paint);
}

LResult MenuWindowProcedure(WindowHandle window, uint32_t message, WParam wparam, LParam lparam) {
  // There is no state for messages that arrive while CreateWindowEx is still running, nor for
  // those during destruction, as TrackPopupMenu enters it after the first and erases it before the
  // second.
  const std::shared_ptr<Tracking> tracking = TrackingOf(window);
  if (!tracking)
    return DefWindowProc(window, message, wparam, lparam);
  switch (message) {
    case kMenuChooseItem:
      Choose(window, *tracking, wparam);
      return 0;
    case WM_KEYDOWN: {
      const std::vector<MenuItem> items = ItemsOf(tracking->menu);
      const int count = static_cast<int>(items.size());
      if (wparam == VK_ESCAPE) {
        tracking->done = true;
      } else if ((wparam == VK_DOWN || wparam == VK_UP) && count > 0) {
        // Going up is adding count - 1 modulo count, which keeps the index from turning negative:
        // with 5 items and hot 2, (2 + 4) % 5 = 1. With nothing highlighted yet, Down starts at
        // the first item and Up at the last.
        const int step = wparam == VK_DOWN ? 1 : count - 1;
        int next = tracking->hot < 0 ? (wparam == VK_DOWN ? 0 : count - 1) : (tracking->hot + step) % count;
        // Skips separators, disabled items and sub-menus. The count of tries ends the loop when no
        // item can be chosen.
        for (int tries = 0; tries < count && !Choosable(items[static_cast<size_t>(next)]); ++tries)
          next = (next + step) % count;
        tracking->hot = next;
        InvalidateRect(window, nullptr, true);
      } else if (wparam == VK_RETURN && tracking->hot >= 0 && tracking->hot < count) {
        Choose(window, *tracking, items[static_cast<size_t>(tracking->hot)].id);
      }
      return 0;
    }
    case WM_LBUTTONUP: {
      const std::vector<MenuItem> items = ItemsOf(tracking->menu);
      // The words are read as signed, so a point above or left of the window gives a negative
      // coordinate and not a large one.
      const int index = ItemAt(items, SignedHighWord(static_cast<uint64_t>(lparam)));
      Rect client;
      GetClientRect(window, &client);
      const int x = SignedLowWord(static_cast<uint64_t>(lparam));
      if (index < 0 || x < 0 || x >= client.right)
        tracking->done = true;  // a click outside closes the menu
      else
        Choose(window, *tracking, items[static_cast<size_t>(index)].id);
      return 0;
    }
    case WM_PAINT:
      PaintMenu(window, *tracking);
      return 0;
    default:
      return DefWindowProc(window, message, wparam, lparam);
  }
}

// The static's initializer runs once even when several threads arrive together, so both the
// load-time registration and TrackPopupMenu can call this.
void EnsureMenuClass() {
  static const bool registered = [] {
    WindowClassInfo info;
    info.name = kMenuClass;
    info.style = CS_GLOBALCLASS;
    info.procedure = MenuWindowProcedure;
    RegisterSystemClass(info);
    return true;
  }();
  (void)registered;
}

// Registered as the library loads, as the controls are, so that every class of the layer is known
// from the start (what another process may send each is checked by class).
[[maybe_unused]] const bool menu_class_registered = (EnsureMenuClass(), true);

}  // namespace

MenuHandle CreatePopupMenu() {
  std::lock_guard lock(menus().mutex);
  const MenuHandle menu = menus().next++;
  // Makes an empty entry, which is what tells a menu without items (count 0) from no menu (count
  // -1).
  menus().menus[menu];
  return menu;
}

// Collects the sub-menus under the lock and destroys them after releasing it, since each recursive
// call locks the same non-recursive mutex. The menu is erased first, so menus that hold each other
// end the recursion: the way back finds nothing.
bool DestroyMenu(MenuHandle menu) {
  std::vector<MenuHandle> children;
  {
    std::lock_guard lock(menus().mutex);
    const auto it = menus().menus.find(menu);
    if (it == menus().menus.end()) {
      SetLastError(ERROR_INVALID_MENU_HANDLE);
      return false;
    }
    for (const MenuItem& item : it->second)
      if (item.flags & MF_POPUP)
        children.push_back(item.id);
    menus().menus.erase(it);
    // A window whose system menu is destroyed gets a new default one at its next GetSystemMenu.
    std::erase_if(menus().system, [menu](const auto& entry) { return entry.second == menu; });
  }
  for (MenuHandle child : children)
    DestroyMenu(child);
  return true;
}

bool AppendMenuW(MenuHandle menu, uint32_t flags, uint64_t id, const char16_t* text) {
  std::lock_guard lock(menus().mutex);
  const auto it = menus().menus.find(menu);
  // Refuses an unknown menu, a 4097th item, and a menu as its own sub-menu.
  if (it == menus().menus.end() || it->second.size() >= 4096 || ((flags & MF_POPUP) && id == menu)) {
    SetLastError(it == menus().menus.end() ? ERROR_INVALID_MENU_HANDLE : ERROR_INVALID_PARAMETER);
    return false;
  }
  MenuItem item;
  // Other bits of the caller's flags are dropped, so GetMenuState later returns just state and
  // kind.
  item.flags = flags & (kStateBits | MF_POPUP | MF_SEPARATOR);
  item.id = (flags & MF_SEPARATOR) ? 0 : id;
  if (text && !(flags & MF_SEPARATOR))
    item.text.assign(text, BoundedLength(text, 1024));
  it->second.push_back(std::move(item));
  return true;
}

int32_t EnableMenuItem(MenuHandle menu, uint32_t item, uint32_t flags) {
  std::lock_guard lock(menus().mutex);
  MenuItem* found = Locate(menu, item, flags);
  if (!found)
    return -1;
  const int32_t previous = static_cast<int32_t>(found->flags & (MF_GRAYED | MF_DISABLED));
  // Replaces both bits at once and leaves the rest: a checked, grayed item (0x0009) given
  // MF_ENABLED returns 1 and becomes 0x0008.
  found->flags = (found->flags & ~(MF_GRAYED | MF_DISABLED)) | (flags & (MF_GRAYED | MF_DISABLED));
  return previous;
}

int32_t CheckMenuItem(MenuHandle menu, uint32_t item, uint32_t flags) {
  std::lock_guard lock(menus().mutex);
  MenuItem* found = Locate(menu, item, flags);
  if (!found)
    return -1;
  const int32_t previous = static_cast<int32_t>(found->flags & MF_CHECKED);
  found->flags = (found->flags & ~MF_CHECKED) | (flags & MF_CHECKED);
  return previous;
}

bool RemoveMenu(MenuHandle menu, uint32_t item, uint32_t flags) {
  std::lock_guard lock(menus().mutex);
  // By command the item may sit in a sub-menu, so Locate reports which menu holds it and the erase
  // happens there. Items after it move up one position.
  MenuHandle owner = 0;
  size_t index = 0;
  if (!Locate(menu, item, flags, &owner, &index)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return false;
  }
  std::vector<MenuItem>& items = menus().menus[owner];
  items.erase(items.begin() + static_cast<std::ptrdiff_t>(index));
  return true;
}

int GetMenuItemCount(MenuHandle menu) {
  std::lock_guard lock(menus().mutex);
  const auto it = menus().menus.find(menu);
  return it == menus().menus.end() ? -1 : static_cast<int>(it->second.size());
}

uint32_t GetMenuState(MenuHandle menu, uint32_t item, uint32_t flags) {
  std::lock_guard lock(menus().mutex);
  const MenuItem* found = Locate(menu, item, flags);
  return found ? found->flags : 0xFFFFFFFFu;
}

uint32_t GetMenuItemID(MenuHandle menu, int position) {
  std::lock_guard lock(menus().mutex);
  const MenuItem* found = position >= 0 ? Locate(menu, static_cast<uint32_t>(position), MF_BYPOSITION) : nullptr;
  // A separator is an item with id 0, so it gives 0 and not 0xFFFFFFFF.
  return found && !(found->flags & MF_POPUP) ? static_cast<uint32_t>(found->id) : 0xFFFFFFFFu;
}

std::u16string GetMenuString(MenuHandle menu, uint32_t item, uint32_t flags) {
  std::lock_guard lock(menus().mutex);
  const MenuItem* found = Locate(menu, item, flags);
  return found ? found->text : std::u16string();
}

MenuHandle GetSystemMenu(WindowHandle window, bool revert) {
  if (!IsWindow(window)) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return 0;
  }
  std::lock_guard lock(menus().mutex);
  const auto it = menus().system.find(window);
  if (it != menus().system.end() && menus().menus.count(it->second)) {
    if (revert) {
      // The items are replaced under the same handle, so a handle the program got earlier stays
      // good, while its own changes to the menu are lost.
      menus().menus[it->second] = DefaultSystemMenu();
      return 0;
    }
    return it->second;
  }
  const MenuHandle menu = menus().next++;
  menus().menus[menu] = DefaultSystemMenu();
  menus().system[window] = menu;
  return revert ? 0 : menu;
}

bool SystemCloseDisabled(WindowHandle window) {
  std::lock_guard lock(menus().mutex);
  const auto it = menus().system.find(window);
  // A window whose system menu was not asked for yet has the default, with Close enabled; none is
  // made just to answer. A Close item that was removed also counts as not disabled.
  if (it == menus().system.end())
    return false;
  const MenuItem* close = Locate(it->second, SC_CLOSE, MF_BYCOMMAND);
  return close && (close->flags & (MF_GRAYED | MF_DISABLED));
}

int64_t TrackPopupMenu(MenuHandle menu, uint32_t flags, int32_t x, int32_t y, int32_t, WindowHandle owner,
                       const Rect*) {
  const std::vector<MenuItem> items = ItemsOf(menu);
  if (GetMenuItemCount(menu) < 0 || !IsWindow(owner)) {
    SetLastError(GetMenuItemCount(menu) < 0 ? ERROR_INVALID_MENU_HANDLE : ERROR_INVALID_WINDOW_HANDLE);
    return 0;
  }
  EnsureMenuClass();
  // Sent, not posted, and before the height is measured, because the owner may add, remove or
  // disable items in its handler. The items are read again below for that reason.
  SendMessage(owner, WM_INITMENUPOPUP, menu, 0);
  // Two pixels above and two below the rows, matching the start at 2 in PaintMenu and ItemAt. The
  // default system menu comes to 4 + 6 * 20 + 8 = 132.
  int height = 4;
  for (const MenuItem& item : ItemsOf(menu)) height += (item.flags & MF_SEPARATOR) ? kSeparatorHeight : kItemHeight;

  auto tracking = std::make_shared<Tracking>();
  tracking->menu = menu;
  CreateWindowArgs args;
  args.class_name = kMenuClass;
  args.style = WS_POPUP;
  args.ex_style = WS_EX_TOOLWINDOW | WS_EX_TOPMOST;
  args.x = x;
  args.y = y;
  args.width = kMenuWidth;
  args.height = height;
  args.parent = owner;
  const WindowHandle window = CreateWindowEx(args);
  if (!window)
    return 0;
  {
    std::lock_guard lock(g_tracking_mutex);
    // Entered as soon as the handle is known and before the window is shown, so the first paint
    // finds its state.
    g_tracking[window] = tracking;
  }
  ShowWindow(window, SW_SHOWNA);
  Message message;
  bool quit = false;
  int quit_code = 0;
  // The window checks end the loop when a handler destroys the menu window or the owner, where
  // nothing would set done.
  while (!tracking->done && IsWindow(window) && IsWindow(owner)) {
    // Takes messages for all of the thread's windows, so the rest of the program's windows keep
    // working while the menu is open. Zero means WM_QUIT, whose code is kept to be posted again; a
    // negative result is an error and just ends the loop.
    const int got = GetMessage(&message, 0, 0, 0);
    if (got <= 0) {
      quit = got == 0;
      quit_code = static_cast<int>(message.wparam);
      break;
    }
    // Keys go to the menu while it is open, wherever the focus is.
    if (message.message == WM_KEYDOWN || message.message == WM_CHAR)
      message.window = window;
    TranslateMessage(message);
    DispatchMessage(message);
  }
  {
    std::lock_guard lock(g_tracking_mutex);
    // Erased before DestroyWindow, so the messages of the destruction go to DefWindowProc.
    g_tracking.erase(window);
  }
  if (IsWindow(window))
    DestroyWindow(window);
  if (quit)
    PostQuitMessage(quit_code);  // the loop above it sees the quit too
  const uint64_t chosen = tracking->chosen;
  if (flags & TPM_RETURNCMD)
    return static_cast<int64_t>(chosen);
  // Posted, so this call returns before the owner handles the command. A high word of 0 and an
  // lparam of 0 are how WM_COMMAND marks a choice from a menu.
  if (chosen && !(flags & TPM_NONOTIFY))
    PostMessage(owner, WM_COMMAND, MakeLong(static_cast<uint32_t>(chosen), 0), 0);
  return chosen ? 1 : 0;
}

}  // namespace zr
