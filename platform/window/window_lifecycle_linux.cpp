// Window classes, and making and destroying windows.
#include <algorithm>
#include <time.h>

#include <atomic>
#include <map>

#include "platform/base/win_error.h"
#include "platform/text/text.h"
#include "platform/window/display.h"
#include "platform/window/message_transport_linux.h"
#include "platform/window/process_identity_linux.h"
#include "platform/window/window_core_linux.h"
#include "platform/window/window_paint.h"
#include "platform/window/window_records_linux.h"

namespace zr {
namespace window_core {
namespace {

// One registered class. CreateWindowEx copies the name, atom and procedure from it into each new
// window, so a window keeps working from its own copies and later comes back here only to lower
// the count.
struct ClassEntry {
  WindowClassInfo info;
  uint16_t atom = 0;
  // Windows made from this class and not yet torn down. CreateWindowEx raises it,
  // DestroyTreeLocked lowers it, and UnregisterClass refuses while it is above zero.
  size_t windows = 0;
  bool system = false;
};

struct ClassTable {
  std::map<std::u16string, std::shared_ptr<ClassEntry>> process;  // keyed by upper-case name
  std::map<std::u16string, std::shared_ptr<ClassEntry>> system;
  // One counter serves both tables, so process and system classes draw from the same run: the
  // first class registered gets 0xC000, the next 0xC001.
  uint16_t next_atom = 0xC000;
};

ClassTable& classes() {
  // Allocated once and never deleted, so no static destructor can take the table away from threads
  // still running at exit.
  static ClassTable* table = new ClassTable;  // guarded by the core lock
  return *table;
}

std::shared_ptr<ClassEntry> FindClassLocked(std::u16string_view name) {
  const std::u16string key = ToUpper(name);
  ClassTable& table = classes();
  // The process table is searched first, so a class the application registers under a system
  // class's name hides the system one.
  if (const auto it = table.process.find(key); it != table.process.end())
    return it->second;
  if (const auto it = table.system.find(key); it != table.system.end())
    return it->second;
  return nullptr;
}

// Machine-wide creation order: the monotonic clock is shared by every process.
uint64_t CreationTime() {
  static std::atomic<uint64_t> last{0};
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  uint64_t value = static_cast<uint64_t>(now.tv_sec) * 1000000000u + static_cast<uint64_t>(now.tv_nsec);
  // If the exchange fails, `previous` is reloaded and the check runs again. Say `last` is 400 and
  // two threads both read 500: the first stores 500, the second fails, sees 500, moves to 501 and
  // stores that.
  uint64_t previous = last.load();
  while (true) {
    if (value <= previous)
      value = previous + 1;  // two windows of this process never share a time
    if (last.compare_exchange_weak(previous, value))
      return value;
  }
}

}  // namespace

// Declared ahead of its definition because CreateWindowEx uses it to undo a refused creation.
void DestroyTreeLocked(std::unique_lock<std::mutex>& lock, WindowHandle window);

}  // namespace window_core

using namespace window_core;

uint16_t RegisterClass(const WindowClassInfo& info) {
  if (info.name.empty()) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  std::lock_guard lock(core().mutex);
  ClassTable& table = classes();
  const std::u16string key = ToUpper(info.name);
  // Only the process table is checked, so a name already used by a system class is still accepted.
  if (table.process.count(key)) {
    SetLastError(ERROR_CLASS_ALREADY_EXISTS);
    return 0;
  }
  auto entry = std::make_shared<ClassEntry>();
  entry->info = info;
  entry->atom = table.next_atom++;
  table.process[key] = entry;
  return entry->atom;
}

// There is no duplicate check here, unlike RegisterClass: a second registration under the same
// name takes the place of the first.
void RegisterSystemClass(const WindowClassInfo& info) {
  std::lock_guard lock(core().mutex);
  ClassTable& table = classes();
  auto entry = std::make_shared<ClassEntry>();
  entry->info = info;
  entry->atom = table.next_atom++;
  entry->system = true;
  table.system[ToUpper(info.name)] = entry;
}

namespace window_core {

std::vector<SystemClass> SystemClasses() {
  std::lock_guard lock(core().mutex);
  std::vector<SystemClass> listed;
  for (const auto& [key, entry] : classes().system)
    listed.push_back({entry->info.name, entry->info.application_messages});
  return listed;
}

}  // namespace window_core

bool UnregisterClass(std::u16string_view name) {
  std::lock_guard lock(core().mutex);
  ClassTable& table = classes();
  // System classes are not searched, so naming one gives ERROR_CLASS_DOES_NOT_EXIST.
  const auto it = table.process.find(ToUpper(name));
  if (it == table.process.end()) {
    SetLastError(ERROR_CLASS_DOES_NOT_EXIST);
    return false;
  }
  if (it->second->windows > 0) {
    SetLastError(ERROR_CLASS_HAS_WINDOWS);
    return false;
  }
  table.process.erase(it);
  return true;
}

bool GetClassInfo(std::u16string_view name, WindowClassInfo* info) {
  std::lock_guard lock(core().mutex);
  const std::shared_ptr<ClassEntry> entry = FindClassLocked(name);
  if (!entry) {
    SetLastError(ERROR_CLASS_DOES_NOT_EXIST);
    return false;
  }
  // A null `info` is allowed and turns the call into a plain test of whether the class exists.
  if (info)
    *info = entry->info;
  return true;
}

namespace {

// CW_USEDEFAULT resolved: a top-level window a caption's height in from the screen's corner, three
// quarters of the screen in size; a child window 0.
CreateWindowArgs WithDefaultPlacement(const CreateWindowArgs& given) {
  CreateWindowArgs args = given;
  const bool child = (args.style & WS_CHILD) != 0;
  // x alone decides for both coordinates, and width for both sizes; whatever was given in y or
  // height is overwritten.
  if (args.x == CW_USEDEFAULT) {
    args.x = args.y = child ? 0 : GetSystemMetrics(SM_CYCAPTION);
  }
  if (args.width == CW_USEDEFAULT) {
    // Multiplied before dividing, to round only once: a 1920 by 1080 screen gives a window of 1440
    // by 810.
    args.width = child ? 0 : GetSystemMetrics(SM_CXSCREEN) * 3 / 4;
    args.height = child ? 0 : GetSystemMetrics(SM_CYSCREEN) * 3 / 4;
  }
  return args;
}

}  // namespace

WindowHandle CreateWindowEx(const CreateWindowArgs& given) {
  const CreateWindowArgs args = WithDefaultPlacement(given);
  const std::shared_ptr<ThreadQueue> me = CurrentQueue();
  if (!window_transport::EnsureListening())
    return 0;  // the cause is the last error
  const WindowHandle handle = AllocateHandle();
  if (handle == 0) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return 0;
  }
  auto object = std::make_shared<WindowObject>();
  {
    // The lock covers only the set-up. It must be released before the first CallProcedure, since a
    // window procedure may call functions such as IsWindow that take this same non-recursive
    // mutex.
    std::lock_guard lock(core().mutex);
    const std::shared_ptr<ClassEntry> entry = FindClassLocked(args.class_name);
    if (!entry) {
      SetLastError(ERROR_CANNOT_FIND_WND_CLASS);
      return 0;
    }
    const bool child = (args.style & WS_CHILD) != 0;
    std::shared_ptr<WindowObject> parent;
    if (args.parent != 0 && args.parent != kHwndMessage) {
      parent = FindLocked(args.parent);
      if (!parent) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return 0;
      }
    } else if (child && args.parent == 0) {
      SetLastError(ERROR_TLW_WITH_WSCHILD);
      return 0;
    }
    object->handle = handle;
    object->queue = me;
    object->thread_id = me->thread_id;
    object->class_name = entry->info.name;
    object->atom = entry->atom;
    object->application_class = !entry->system || entry->info.application_messages;
    if (entry->info.procedure)
      object->procedure = std::make_shared<WindowProcedure>(entry->info.procedure);
    object->title = args.title;
    object->style = args.style;
    object->ex_style = args.ex_style;
    object->instance = args.instance;
    // The class's request is held to 0..4096: -8 gives no extra space and 10000 gives 4096, all
    // zeroed.
    object->extra.assign(static_cast<size_t>(std::clamp(entry->info.window_extra, 0, 4096)), 0);
    // A negative size counts as zero, so right and bottom never fall left of or above the origin:
    // x 10 with width -5 gives left 10, right 10.
    object->rect = Rect{args.x, args.y, args.x + std::max(0, args.width), args.y + std::max(0, args.height)};
    object->created = CreationTime();
    if (args.parent == kHwndMessage) {
      object->parent = kHwndMessage;
    } else if (child) {
      object->parent = args.parent;
      object->id = args.menu_or_id;
      parent->children.push_back(handle);
    } else if (parent) {
      // A top-level window's "parent" is its owner, the root of the given window.
      std::shared_ptr<WindowObject> root = parent;
      // Climbs until a window without WS_CHILD. If an ancestor is gone, `root` ends up null and
      // the new window has no owner.
      while (root && (root->style & WS_CHILD))
        root = FindLocked(root->parent);
      object->owner = root ? root->handle : 0;
    }
    // Counted under the same lock that found the class, so UnregisterClass cannot remove it in
    // between.
    ++entry->windows;
    core().windows[handle] = object;
    PublishLocked(*object);
  }
  window_paint::Created(handle, std::max(0, args.width), std::max(0, args.height));
  // The initializers run in field order, with height before width and y before x. The text
  // pointers point into `args`, so a procedure may use them only during the call.
  CreateStruct create{args.create_param, args.menu_or_id, args.parent, args.height, args.width, args.y, args.x,
                      args.style, args.title.c_str(), args.class_name.c_str(), args.ex_style};
  const LParam create_lparam = reinterpret_cast<LParam>(&create);
  // A 0 from WM_NCCREATE skips WM_CREATE altogether; for WM_CREATE only -1 means refusal.
  if (CallProcedure(handle, WM_NCCREATE, 0, create_lparam) == 0 ||
      CallProcedure(handle, WM_CREATE, 0, create_lparam) == -1) {
    // Saved first because the teardown runs procedures that may change the last error the caller
    // is to see.
    const uint32_t error = GetLastError();
    std::unique_lock lock(core().mutex);
    // The procedure may already have destroyed the window itself before refusing.
    if (FindLocked(handle))
      DestroyTreeLocked(lock, handle);
    SetLastError(error);
    return 0;
  }
  if (!IsWindow(handle))
    return 0;  // destroyed while it was being made
  // Width goes in the low word and height in the high one: 800 by 600 is packed as 0x02580320.
  CallProcedure(handle, WM_SIZE, 0, MakeLong(static_cast<uint32_t>(std::max(0, args.width)),
                                              static_cast<uint32_t>(std::max(0, args.height))));
  CallProcedure(handle, WM_MOVE, 0, MakeLong(static_cast<uint32_t>(args.x), static_cast<uint32_t>(args.y)));
  if ((args.style & WS_CHILD) && !(args.ex_style & WS_EX_NOPARENTNOTIFY))
    SendMessage(args.parent, WM_PARENTNOTIFY, MakeLong(WM_CREATE, static_cast<uint32_t>(args.menu_or_id)),
                static_cast<LParam>(handle));
  if (args.style & WS_VISIBLE) {
    CallProcedure(handle, WM_SHOWWINDOW, 1, 0);
    InvalidateRect(handle, nullptr, true);
  }
  // Clears any error the procedures left behind during a creation that succeeded.
  SetLastError(ERROR_SUCCESS);
  return handle;
}

namespace window_core {

// Destroys a window and its children (lock held on entry and exit).
void DestroyTreeLocked(std::unique_lock<std::mutex>& lock, WindowHandle window) {
  // This reference keeps the object alive through the unlocked stretches and after its entry is
  // erased from the window table below.
  std::shared_ptr<WindowObject> object = FindLocked(window);
  // A procedure that calls DestroyWindow on the same window from WM_DESTROY comes back here and
  // returns at once, so the teardown runs only once.
  if (!object || object->destroying)
    return;
  object->destroying = true;
  // Owned windows go first, with their owner; those of other threads go on their own threads,
  // whose procedures may run nowhere else, as soon as those threads pump.
  std::vector<WindowHandle> owned, owned_elsewhere;
  // Handles are gathered before anything is destroyed, because each destruction erases from this
  // map and would upset the loop.
  for (const auto& [handle, other] : core().windows) {
    if (other->owner == window && !other->destroying)
      (other->queue == object->queue ? owned : owned_elsewhere).push_back(handle);
  }
  if (!owned_elsewhere.empty()) {
    lock.unlock();
    for (WindowHandle handle : owned_elsewhere)
      SendNotifyMessage(handle, kInternalDestroyWindow, 0, 0);
    lock.lock();
  }
  // Newest first: windows created at 10, 20 and 30 are destroyed as 30, 20, 10.
  std::sort(owned.begin(), owned.end(),
            [](WindowHandle a, WindowHandle b) { return FindLocked(a)->created > FindLocked(b)->created; });
  for (WindowHandle handle : owned)
    DestroyTreeLocked(lock, handle);

  // Read while the lock is still held, as both values are used after it is released.
  const bool notify_parent = (object->style & WS_CHILD) && !(object->ex_style & WS_EX_NOPARENTNOTIFY);
  const WindowHandle parent = object->parent;
  lock.unlock();
  if (notify_parent)
    SendMessage(parent, WM_PARENTNOTIFY, MakeLong(WM_DESTROY, static_cast<uint32_t>(object->id)),
                static_cast<LParam>(window));
  CallProcedure(window, WM_DESTROY, 0, 0);
  lock.lock();
  // A copy, because each child erases itself from the parent's list as it goes. For a parent P
  // with one child C the order is WM_DESTROY to P, WM_DESTROY to C, WM_NCDESTROY to C,
  // WM_NCDESTROY to P.
  const std::vector<WindowHandle> children = object->children;
  for (WindowHandle child : children)
    DestroyTreeLocked(lock, child);
  lock.unlock();
  CallProcedure(window, WM_NCDESTROY, 0, 0);
  lock.lock();

  // The queue is swept only after WM_NCDESTROY, so timers and posts the procedure added in its
  // last handlers are removed too.
  ThreadQueue& queue = *object->queue;
  std::erase_if(queue.timers, [&](const Timer& t) { return t.window == window; });
  std::erase(queue.paint, window);
  // What is still queued for the window goes with it, or a later pump would hand it out.
  std::erase_if(queue.posted, [&](const PostedMessage& p) { return p.message.window == window; });
  std::erase_if(queue.input, [&](const Message& m) { return m.window == window; });
  if (queue.focus == window)
    queue.focus = 0;
  if (queue.active == window)
    queue.active = 0;
  if (queue.capture == window)
    queue.capture = 0;
  if (const std::shared_ptr<WindowObject> up = FindLocked(parent))
    std::erase(up->children, window);
  // Stops at zero, since an unsigned count would otherwise wrap to a huge value and block
  // UnregisterClass.
  if (const std::shared_ptr<ClassEntry> entry = FindClassLocked(object->class_name))
    entry->windows = entry->windows ? entry->windows - 1 : 0;
  // Left until here so that the handle can still be looked up while the window's last messages
  // run.
  core().windows.erase(window);
  window_records::Remove(window);
  lock.unlock();
  window_paint::Destroyed(window);
  // Taken again because callers, including the loops above that destroy owned windows and
  // children, go on using the locked tables.
  lock.lock();
}

}  // namespace window_core

bool DestroyWindow(WindowHandle window) {
  const std::shared_ptr<ThreadQueue> me = CurrentQueue();
  std::unique_lock lock(core().mutex);
  const std::shared_ptr<WindowObject> object = FindLocked(window);
  if (!object) {
    lock.unlock();  // a record of another process is read without the lock
    // A handle unknown here but with a record belongs to another process, hence access denied;
    // without a record it is simply invalid.
    SetLastError(window != 0 && window_records::Read(window) ? ERROR_ACCESS_DENIED : ERROR_INVALID_WINDOW_HANDLE);
    return false;
  }
  if (object->queue != me) {
    SetLastError(ERROR_ACCESS_DENIED);
    return false;
  }
  DestroyTreeLocked(lock, window);
  return true;
}

bool IsWindow(WindowHandle window) {
  if (window == 0 || window == kHwndBroadcast || window == kHwndMessage)
    return false;
  {
    std::lock_guard lock(core().mutex);
    // A window found in this process is judged by its thread's queue alone: once that has ended
    // the answer is false, and the records are not asked.
    if (const std::shared_ptr<WindowObject> object = FindLocked(window))
      return !object->queue->ended;
  }
  return window_records::Read(window).has_value();
}

uint32_t GetWindowThreadProcessId(WindowHandle window, uint32_t* process_id) {
  uint32_t pid = 0, thread = 0;
  {
    std::lock_guard lock(core().mutex);
    if (const std::shared_ptr<WindowObject> object = FindLocked(window)) {
      pid = process_identity::Own().pid;
      thread = object->thread_id;
    }
  }
  // Still 0 when this process has no such window; only then is the record read, after the lock is
  // released. If that fails too, both the thread and `*process_id` come back as 0.
  if (!pid) {
    if (const std::optional<window_records::Record> record = window_records::Read(window)) {
      pid = record->pid;
      thread = record->thread_id;
    } else {
      SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    }
  }
  if (process_id)
    *process_id = pid;
  return thread;
}

}  // namespace zr
