// What a window keeps: family, long values, properties, text, visibility and enabled state.
// A window of this process is read from its object; one of another process from its record.
#include <algorithm>
#include <cstring>

#include "platform/base/win_error.h"
#include "platform/clock/clock.h"
#include "platform/text/text.h"
#include "platform/window/window_core_linux.h"
#include "platform/window/window_records_linux.h"

namespace zr {
namespace window_core {
namespace {

// The lock is dropped on return. The shared pointer keeps the object alive, but its fields can
// change afterwards, so callers that need a steady value take the lock again. Null means the
// window is not in this process's table, and callers then turn to Remote.
std::shared_ptr<WindowObject> Local(WindowHandle window) {
  std::lock_guard lock(core().mutex);
  return FindLocked(window);
}

// Every call reads and parses the record file and checks that the owning process lives, so it is
// best made without the core's lock. On failure the last error is already set and callers need
// only return.
std::optional<window_records::Record> Remote(WindowHandle window) {
  std::optional<window_records::Record> record = window_records::Read(window);
  if (!record)
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
  return record;
}

// kHwndMessage marks a message-only window instead of naming a parent, so such a window counts as
// top-level here even with WS_CHILD, and the climbs below stop at it.
bool IsChildStyle(const WindowObject& object) {
  return (object.style & WS_CHILD) && object.parent != kHwndMessage;
}

}  // namespace

// The name changes and is published under one hold of the lock, so no other change to the object
// comes between the two. An unknown handle is ignored without setting an error.
void RenameClassOf(WindowHandle window, std::u16string_view name) {
  std::lock_guard lock(core().mutex);
  if (const auto object = FindLocked(window)) {
    object->class_name = name;
    PublishLocked(*object);
  }
}

// The receiving end of the requests that ShowWindow and EnableWindow send when the window is not
// in their own process. Here the window is found locally, so the same functions change it directly
// instead of forwarding again.
LResult HandleInternal(WindowHandle window, uint32_t message, WParam wparam, LParam) {
  switch (message) {
    case kInternalShowWindow:
      return ShowWindow(window, static_cast<int>(wparam));
    case kInternalEnableWindow:
      return EnableWindow(window, wparam != 0);
    case kInternalActivate:
      return static_cast<LResult>(SetActiveWindow(window));
    case kInternalDestroyWindow: {
      // Handled inside a GetMessage that goes on waiting for a posted message: one wakes it, so that
      // a loop that runs while the window lives (a modal dialog's) sees it gone at once.
      const bool destroyed = DestroyWindow(window);
      if (destroyed)
        PostThreadMessage(GetCurrentThreadId(), WM_NULL, 0, 0);
      return destroyed;
    }
    default:
      return 0;
  }
}

}  // namespace window_core

using namespace window_core;

// A child yields its parent and a popup its owner. An owned window with neither style yields 0,
// although GetWindow with GW_OWNER still names its owner.
WindowHandle GetParent(WindowHandle window) {
  if (const auto object = Local(window)) {
    if (IsChildStyle(*object))
      return object->parent;
    return (object->style & WS_POPUP) ? object->owner : 0;
  }
  const auto record = Remote(window);
  if (!record)
    return 0;
  // From a record, a parent other than 0 or kHwndMessage is enough; WS_CHILD is not consulted.
  // Without one, the owner counts only for a popup.
  return record->parent != 0 && record->parent != kHwndMessage ? record->parent
                                                               : ((record->style & WS_POPUP) ? record->owner : 0);
}

// Works on windows of this process only. The parent field and both child lists change under one
// lock, so no reader sees a window in two lists. The style is left alone: WS_CHILD stays as it
// was. A result of 0 means failure or that there was no parent window before.
WindowHandle SetParent(WindowHandle window, WindowHandle parent) {
  std::lock_guard lock(core().mutex);
  const auto object = FindLocked(window);
  // Parent 0 detaches the window. kHwndMessage is let through by the test below without an object
  // of its own, so the window then joins no child list.
  const auto new_parent = parent ? FindLocked(parent) : nullptr;
  if (!object || (parent && parent != kHwndMessage && !new_parent)) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return 0;
  }
  const WindowHandle previous = object->parent;
  // Unlinking comes before appending, so giving a window its present parent moves it to the end:
  // with children A, B, C, setting A again leaves B, C, A.
  if (const auto old = FindLocked(previous))
    std::erase(old->children, window);
  object->parent = parent;
  if (new_parent)
    new_parent->children.push_back(window);
  PublishLocked(*object);
  return previous == kHwndMessage ? 0 : previous;
}

// GA_PARENT answers with the direct parent. Any other flag climbs to the top of the child chain,
// and GA_ROOTOWNER then goes on through the owners.
WindowHandle GetAncestor(WindowHandle window, uint32_t flags) {
  std::lock_guard lock(core().mutex);
  auto object = FindLocked(window);
  if (!object) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return 0;
  }
  if (flags == GA_PARENT)
    return IsChildStyle(*object) ? object->parent : 0;
  // The bound ends the climb even if the links form a ring. A parent missing from this process's
  // table also ends it, and the last window found counts as the root.
  for (int depth = 0; depth < 256 && IsChildStyle(*object); ++depth) {
    const auto up = FindLocked(object->parent);
    if (!up)
      break;
    object = up;
  }
  if (flags == GA_ROOTOWNER) {
    // Only owner links are followed from here: a window owned by B, which is owned by C, ends at
    // C.
    for (int depth = 0; depth < 256 && object->owner; ++depth) {
      const auto owner = FindLocked(object->owner);
      if (!owner)
        break;
      object = owner;
    }
  }
  return object->handle;
}

WindowHandle GetWindow(WindowHandle window, uint32_t command) {
  std::lock_guard lock(core().mutex);
  const auto object = FindLocked(window);
  if (!object) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return 0;
  }
  if (command == GW_OWNER)
    return object->owner;
  if (command == GW_CHILD)
    return object->children.empty() ? 0 : object->children.front();
  // The sibling commands need a child window whose parent is in this process. A top-level window
  // gets 0, with no error set.
  const auto parent = IsChildStyle(*object) ? FindLocked(object->parent) : nullptr;
  if (!parent)
    return 0;
  const auto& siblings = parent->children;
  // With siblings A, B, C, the next of B is C, while the next of C and the previous of A are 0.
  // The end checks also cover a window absent from the list.
  const auto it = std::find(siblings.begin(), siblings.end(), window);
  switch (command) {
    case GW_HWNDFIRST:
      return siblings.front();
    case GW_HWNDLAST:
      return siblings.back();
    case GW_HWNDNEXT:
      return it != siblings.end() && it + 1 != siblings.end() ? *(it + 1) : 0;
    case GW_HWNDPREV:
      return it != siblings.begin() && it != siblings.end() ? *(it - 1) : 0;
    default:
      return 0;
  }
}

// Climbs from the window and compares parents, so a match at any depth counts and a window is not
// its own child. The climb fails at the first window that is not a child.
bool IsChild(WindowHandle parent, WindowHandle window) {
  std::lock_guard lock(core().mutex);
  for (int depth = 0; depth < 256; ++depth) {
    const auto object = FindLocked(window);
    if (!object || !IsChildStyle(*object))
      return false;
    if (object->parent == parent)
      return true;
    window = object->parent;
  }
  return false;
}

int64_t GetWindowLongPtr(WindowHandle window, int index) {
  std::unique_lock lock(core().mutex);
  const auto object = FindLocked(window);
  if (!object) {
    // The lock is released before the record file is read, so other threads do not wait on the
    // disk.
    lock.unlock();
    const auto record = Remote(window);
    if (!record)
      return 0;
    // A record holds only these values. User data, the instance and the extra bytes stay with the
    // owning process, so asking for them fails as an invalid index.
    switch (index) {
      case GWL_STYLE:
        // The cast sign-extends the 32-bit style: 0x80000000 comes back as -2147483648. Testing
        // single bits of the low half still works.
        return static_cast<int32_t>(record->style);
      case GWL_EXSTYLE:
        return static_cast<int32_t>(record->ex_style);
      case GWL_ID:
        return static_cast<int64_t>(record->control_id);
      case GWLP_HWNDPARENT:
        return static_cast<int64_t>(record->owner);
      default:
        SetLastError(ERROR_INVALID_INDEX);
        return 0;
    }
  }
  switch (index) {
    case GWL_STYLE:
      return static_cast<int32_t>(object->style);
    case GWL_EXSTYLE:
      return static_cast<int32_t>(object->ex_style);
    case GWL_ID:
      return static_cast<int64_t>(object->id);
    case GWLP_USERDATA:
      return object->user_data;
    case GWLP_HINSTANCE:
      return static_cast<int64_t>(object->instance);
    case GWLP_HWNDPARENT:
      return static_cast<int64_t>(IsChildStyle(*object) ? object->parent : object->owner);
    default:
      // A non-negative index is a byte offset into the extra bytes, and all 8 bytes must fit: with
      // 16 extra bytes, index 8 passes (8 + 8 = 16) and 9 fails. The copy allows offsets that are
      // not aligned.
      if (index >= 0 && static_cast<size_t>(index) + sizeof(int64_t) <= object->extra.size()) {
        int64_t value = 0;
        std::memcpy(&value, object->extra.data() + index, sizeof(value));
        return value;
      }
      SetLastError(ERROR_INVALID_INDEX);
      return 0;
  }
}

// Changes windows of this process only and returns the previous value. Style, extended style, id
// and owner are published because records carry them; the other values are not in a record and
// need no publishing.
int64_t SetWindowLongPtr(WindowHandle window, int index, int64_t value) {
  std::lock_guard lock(core().mutex);
  const auto object = FindLocked(window);
  if (!object) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return 0;
  }
  int64_t previous = 0;
  switch (index) {
    case GWL_STYLE:
      previous = static_cast<int32_t>(object->style);
      object->style = static_cast<uint32_t>(value);
      PublishLocked(*object);
      break;
    case GWL_EXSTYLE:
      previous = static_cast<int32_t>(object->ex_style);
      object->ex_style = static_cast<uint32_t>(value);
      PublishLocked(*object);
      break;
    case GWL_ID:
      previous = static_cast<int64_t>(object->id);
      object->id = static_cast<uint64_t>(value);
      PublishLocked(*object);
      break;
    case GWLP_USERDATA:
      previous = object->user_data;
      object->user_data = value;
      break;
    case GWLP_HINSTANCE:
      previous = static_cast<int64_t>(object->instance);
      object->instance = static_cast<uint64_t>(value);
      break;
    case GWLP_HWNDPARENT:
      previous = static_cast<int64_t>(object->owner);
      object->owner = static_cast<WindowHandle>(value);
      PublishLocked(*object);
      break;
    default:
      if (index >= 0 && static_cast<size_t>(index) + sizeof(int64_t) <= object->extra.size()) {
        // The old bytes are saved before the new ones overwrite them.
        std::memcpy(&previous, object->extra.data() + index, sizeof(previous));
        std::memcpy(object->extra.data() + index, &value, sizeof(value));
        break;
      }
      SetLastError(ERROR_INVALID_INDEX);
      return 0;
  }
  // A previous value of 0 looks like failure, so success clears the last error and lets the caller
  // tell the two apart.
  SetLastError(ERROR_SUCCESS);
  return previous;
}

WindowProcedure SetWindowProcedure(WindowHandle window, WindowProcedure procedure) {
  std::lock_guard lock(core().mutex);
  const auto object = FindLocked(window);
  if (!object) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return {};
  }
  // A window without a procedure of its own reports DefWindowProc, which gives the caller
  // something to chain to.
  WindowProcedure previous = object->procedure ? *object->procedure : WindowProcedure(DefWindowProc);
  // A new object replaces the pointer instead of being assigned into the old one, so whoever still
  // holds the old pointer keeps an unchanged procedure.
  object->procedure = std::make_shared<WindowProcedure>(std::move(procedure));
  return previous;
}

LResult CallWindowProcedure(const WindowProcedure& procedure, WindowHandle window, uint32_t message, WParam wparam,
                            LParam lparam) {
  // An exception from the procedure ends here as a result of 0 and does not unwind into the
  // caller. An empty procedure falls back to DefWindowProc.
  try {
    return procedure ? procedure(window, message, wparam, lparam) : DefWindowProc(window, message, wparam, lparam);
  } catch (...) {
    return 0;
  }
}

bool SetProp(WindowHandle window, std::u16string_view name, uint64_t value) {
  std::lock_guard lock(core().mutex);
  const auto object = FindLocked(window);
  if (!object) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return false;
  }
  // Keys are stored in upper case, so "Icon" and "ICON" are one property, and setting it again
  // replaces the value. GetProp and RemoveProp must fold names the same way.
  object->properties[ToUpper(name)] = value;
  return true;
}

uint64_t GetProp(WindowHandle window, std::u16string_view name) {
  std::lock_guard lock(core().mutex);
  const auto object = FindLocked(window);
  if (!object)
    return 0;
  const auto it = object->properties.find(ToUpper(name));
  // A stored 0, a missing property and an unknown window all read as 0.
  return it == object->properties.end() ? 0 : it->second;
}

uint64_t RemoveProp(WindowHandle window, std::u16string_view name) {
  std::lock_guard lock(core().mutex);
  const auto object = FindLocked(window);
  if (!object)
    return 0;
  const auto it = object->properties.find(ToUpper(name));
  if (it == object->properties.end())
    return 0;
  const uint64_t value = it->second;
  object->properties.erase(it);
  return value;
}

bool SetWindowText(WindowHandle window, std::u16string_view text) {
  // The message carries a bare pointer, so the view is copied to gain a terminator. The copy must
  // outlive the send, which waits without a time limit.
  const std::u16string copy(text);
  LResult result = 0;
  // Success takes both a delivered message and a nonzero answer from the window.
  return SendMessageTimeout(window, WM_SETTEXT, 0, reinterpret_cast<LParam>(copy.c_str()), SMTO_NORMAL, kInfinite,
                            &result) != 0 &&
         result != 0;
}

std::u16string GetWindowText(WindowHandle window) {
  const auto object = Local(window);
  if (!object) {
    // Another process's window: its caption as its record keeps it, without asking it.
    const auto record = Remote(window);
    return record ? record->title : std::u16string();
  }
  // The window is asked by message, so its own procedure can supply the text.
  // InternalGetWindowText reads the stored title instead.
  const LResult length = SendMessage(window, WM_GETTEXTLENGTH, 0, 0);
  if (length <= 0)
    return {};
  // One unit more than the length leaves room for the terminator: a text of 5 needs 6.
  std::u16string text(static_cast<size_t>(length) + 1, u'\0');
  const LResult copied = SendMessage(window, WM_GETTEXT, text.size(), reinterpret_cast<LParam>(text.data()));
  // The text may change between the two messages, so the count is held between 0 and the first
  // length, which also cuts off the terminator.
  text.resize(static_cast<size_t>(std::clamp<LResult>(copied, 0, length)));
  return text;
}

int GetWindowTextLength(WindowHandle window) {
  if (!Local(window))
    return static_cast<int>(GetWindowText(window).size());
  return static_cast<int>(SendMessage(window, WM_GETTEXTLENGTH, 0, 0));
}

std::u16string InternalGetWindowText(WindowHandle window) {
  if (const auto object = Local(window)) {
    // Local has already let go of the lock, so it is taken again while the title is copied.
    std::lock_guard lock(core().mutex);
    return object->title;
  }
  const auto record = Remote(window);
  return record ? record->title : std::u16string();
}

std::u16string GetClassName(WindowHandle window) {
  if (const auto object = Local(window))
    return object->class_name;
  const auto record = Remote(window);
  return record ? record->class_name : std::u16string();
}

// Returns whether the window was visible before, not whether the call succeeded. The work splits
// three ways: a window of the calling thread, of another thread, or of another process.
bool ShowWindow(WindowHandle window, int command) {
  const std::shared_ptr<ThreadQueue> me = CurrentQueue();
  bool was_visible = false;
  bool elsewhere = false;
  bool other_thread = false;
  const bool show = command != SW_HIDE;
  {
    // Messages go out only after this block releases the lock, since a window procedure may call
    // functions that take it.
    std::lock_guard lock(core().mutex);
    const auto object = FindLocked(window);
    if (!object) {
      elsewhere = true;
    } else {
      other_thread = object->queue != me;
      was_visible = (object->style & WS_VISIBLE) != 0;
      if (show)
        object->style |= WS_VISIBLE;
      else
        object->style &= ~WS_VISIBLE;
      // Minimizing leaves WS_MAXIMIZE as it was, and restoring clears both bits. Commands not
      // named here, such as SW_SHOW and SW_HIDE, touch neither.
      if (command == SW_MINIMIZE || command == SW_SHOWMINIMIZED || command == SW_SHOWMINNOACTIVE)
        object->style |= WS_MINIMIZE;
      else if (command == SW_RESTORE || command == SW_SHOWNORMAL)
        object->style &= ~(WS_MINIMIZE | WS_MAXIMIZE);
      else if (command == SW_SHOWMAXIMIZED)
        object->style = (object->style & ~WS_MINIMIZE) | WS_MAXIMIZE;
      PublishLocked(*object);
    }
  }
  if (elsewhere) {
    // Another process's window changes in its own process.
    if (!IsWindow(window)) {
      SetLastError(ERROR_INVALID_WINDOW_HANDLE);
      return false;
    }
    // The old state is read from the record before the request goes out, and the caller does not
    // wait for the change.
    was_visible = (GetWindowLongPtr(window, GWL_STYLE) & WS_VISIBLE) != 0;
    SendNotifyMessage(window, kInternalShowWindow, static_cast<WParam>(command), 0);
    return was_visible;
  }
  // The style is already changed, so another thread's window only needs telling, and only if its
  // visibility really changed.
  if (other_thread) {
    if (was_visible != show)
      SendNotifyMessage(window, WM_SHOWWINDOW, show ? 1 : 0, 0);
    return was_visible;
  }
  if (was_visible != show) {
    SendMessage(window, WM_SHOWWINDOW, show ? 1 : 0, 0);
    // A newly shown window is invalidated with erase, so its next BeginPaint sends WM_ERASEBKGND
    // first.
    if (show)
      InvalidateRect(window, nullptr, true);
  }
  const bool activate = command == SW_SHOW || command == SW_SHOWNORMAL || command == SW_RESTORE ||
                        command == SW_SHOWMAXIMIZED || command == SW_SHOWDEFAULT;
  // The style is read afresh because a WM_SHOWWINDOW handler may have changed it. Child windows
  // are not activated.
  if (activate && !(GetWindowLongPtr(window, GWL_STYLE) & WS_CHILD))
    SetActiveWindow(window);
  return was_visible;
}

bool IsWindowVisible(WindowHandle window) {
  std::unique_lock lock(core().mutex);
  if (!FindLocked(window)) {
    lock.unlock();
    // Reads the record directly instead of through Remote, so asking about a vanished window
    // leaves the last error alone.
    const auto record = window_records::Read(window);
    return record && (record->style & WS_VISIBLE);
  }
  // Each window up to the top-level one must have WS_VISIBLE: a visible button in a hidden dialog
  // is not visible.
  for (int depth = 0; depth < 256; ++depth) {
    const auto object = FindLocked(window);
    if (!object || !(object->style & WS_VISIBLE))
      return false;
    if (!IsChildStyle(*object))
      return true;
    window = object->parent;
  }
  return false;
}

// Returns whether the window was disabled before the call.
bool EnableWindow(WindowHandle window, bool enable) {
  const std::shared_ptr<ThreadQueue> me = CurrentQueue();
  bool was_disabled = false;
  bool elsewhere = false;
  bool lose_focus = false;
  {
    std::lock_guard lock(core().mutex);
    const auto object = FindLocked(window);
    if (!object) {
      elsewhere = true;
    } else {
      was_disabled = (object->style & WS_DISABLED) != 0;
      // Nothing to do when the state already matches: enabling an enabled window compares false
      // with false and returns without publishing or sending WM_ENABLE.
      if (was_disabled == !enable)
        return was_disabled;
      if (enable)
        object->style &= ~WS_DISABLED;
      else
        object->style |= WS_DISABLED;
      PublishLocked(*object);
      // A disabled window must not keep the keyboard focus. For the calling thread SetFocus does
      // this once the lock is free; another thread's queue has its focus cleared directly.
      if (!enable && object->queue->focus == window) {
        if (object->queue == me)
          lose_focus = true;
        else
          object->queue->focus = 0;
      }
    }
  }
  if (lose_focus)
    SetFocus(0);
  if (elsewhere) {
    if (!IsWindow(window)) {
      SetLastError(ERROR_INVALID_WINDOW_HANDLE);
      return false;
    }
    // The request goes out even if nothing would change, since the owning process makes that test
    // itself.
    was_disabled = !IsWindowEnabled(window);
    SendNotifyMessage(window, kInternalEnableWindow, enable ? 1 : 0, 0);
    return was_disabled;
  }
  // Another thread's window is told without waiting for it.
  SendNotifyMessage(window, WM_ENABLE, enable ? 1 : 0, 0);
  return was_disabled;
}

// Looks at the window's own bit only, not its parents'. A window that cannot be found counts as
// not enabled.
bool IsWindowEnabled(WindowHandle window) {
  if (const auto object = Local(window)) {
    std::lock_guard lock(core().mutex);
    return !(object->style & WS_DISABLED);
  }
  const auto record = Remote(window);
  return record && !(record->style & WS_DISABLED);
}

bool IsIconic(WindowHandle window) {
  return (GetWindowLongPtr(window, GWL_STYLE) & WS_MINIMIZE) != 0;
}

bool SetLayeredWindowAttributes(WindowHandle window, uint32_t color_key, uint8_t alpha, uint32_t flags) {
  std::lock_guard lock(core().mutex);
  const auto object = FindLocked(window);
  // WS_EX_LAYERED must be set first. The error tells a window without it from an unknown handle.
  if (!object || !(object->ex_style & WS_EX_LAYERED)) {
    SetLastError(object ? ERROR_INVALID_PARAMETER : ERROR_INVALID_WINDOW_HANDLE);
    return false;
  }
  if (flags & LWA_COLORKEY)
    object->color_key = color_key;
  if (flags & LWA_ALPHA)
    object->alpha = alpha;
  // The flags are replaced as a whole while unflagged values stay: setting a colour key and then
  // only LWA_ALPHA keeps the key stored, but Geometry no longer reports its flag.
  object->layered_flags = flags;
  return true;
}

bool GetLayeredWindowAttributes(WindowHandle window, uint32_t* color_key, uint8_t* alpha, uint32_t* flags) {
  std::lock_guard lock(core().mutex);
  const auto object = FindLocked(window);
  if (!object || !(object->ex_style & WS_EX_LAYERED)) {
    SetLastError(object ? ERROR_INVALID_PARAMETER : ERROR_INVALID_WINDOW_HANDLE);
    return false;
  }
  // Each output is optional. The flags tell which of the two values is in force.
  if (color_key)
    *color_key = object->color_key;
  if (alpha)
    *alpha = object->alpha;
  if (flags)
    *flags = object->layered_flags;
  return true;
}

uint32_t GetUiState(WindowHandle window) {
  std::lock_guard lock(core().mutex);
  const auto object = FindLocked(window);
  // An unknown window reads as 0, with no error set.
  return object ? object->ui_state : 0;
}

}  // namespace zr
