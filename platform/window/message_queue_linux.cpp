// Getting, peeking and dispatching: the per-thread queue in Windows' order, timers and WM_PAINT.
#include <algorithm>

#include "platform/base/win_error.h"
#include "platform/clock/clock.h"
#include "platform/window/cursor.h"
#include "platform/window/window_core_linux.h"

namespace zr {
namespace window_core {
namespace {

// Picks a thread's next message and hands it on. Get loops over NextLocked, which serves sent
// messages, then looks for a posted message, the quit flag, input, an invalid window and a due
// timer, in that order; if none fits, Get sleeps until the queue changes or a timer falls due.
// Paint and timer messages are not stored but made on the spot from the invalid flag and the due
// time. The queues are shared between threads under the core lock, which is released before a
// window or timer procedure is called from here.
thread_local Point t_message_point;  // the point of the message the thread last took

// SetTimer raises shorter intervals to this, so a timer set with 0 is not due again the moment its
// tick is taken.
constexpr uint32_t kMinimumTimerMs = 10;
// Bounds PumpPendingMessages: a window that is never validated yields WM_PAINT on each peek and
// would otherwise keep the loop running for good.
constexpr int kMaxPumpedAtOnce = 10000;

// Walks up the parents from `window`. A window without WS_CHILD ends the walk, so a popup does not
// count as a descendant, and the 256 steps end it even if the parents form a ring. A window is not
// its own child, which is why Matches compares for equality first.
bool IsChildLocked(WindowHandle parent, WindowHandle window) {
  for (int depth = 0; depth < 256 && window != 0; ++depth) {
    const std::shared_ptr<WindowObject> object = FindLocked(window);
    if (!object || !(object->style & WS_CHILD))
      return false;
    if (object->parent == parent)
      return true;
    window = object->parent;
  }
  return false;
}

// hwnd 0: any message of the thread; -1 (as a handle): thread messages only.
bool Matches(const Message& m, WindowHandle filter, uint32_t min, uint32_t max) {
  if (filter == static_cast<WindowHandle>(-1)) {
    if (m.window != 0)
      return false;
  } else if (filter != 0 && m.window != filter && !IsChildLocked(filter, m.window)) {
    return false;
  }
  // Two zeros mean no range at all; otherwise both ends are included, so min 5 with max 0 matches
  // nothing.
  return (min == 0 && max == 0) || (m.message >= min && m.message <= max);
}

// The two overloads let TakeFrom search the posted and the input queue with the same code, though
// their entries differ in type.
const Message& MessageOf(const Message& message) {
  return message;
}
const Message& MessageOf(const PostedMessage& posted) {
  return posted.message;
}

// Taking a posted message releases its receipt (core lock held), which acknowledges a post of
// another process to its sender.
template <typename Entry>
bool TakeFrom(std::deque<Entry>& queue, Message* out, WindowHandle filter, uint32_t min, uint32_t max,
              bool remove) {
  // Entries that don't match are skipped and stay in place, so a filtered call leaves the order of
  // the others unchanged.
  for (auto it = queue.begin(); it != queue.end(); ++it) {
    if (Matches(MessageOf(*it), filter, min, max)) {
      *out = MessageOf(*it);
      if (remove)
        queue.erase(it);
      return true;
    }
  }
  return false;
}

// Bit 0x80 is "down" and bit 0x01 flips with each new press, not with auto-repeat. From 0x00: down
// gives 0x81, a repeat leaves 0x81, up gives 0x01, the next down 0x80, up 0x00. It runs as input
// is removed, so the key state follows what the thread has taken, not what has arrived.
void NoteKey(ThreadQueue& queue, const Message& m) {
  const uint32_t key = static_cast<uint32_t>(m.wparam & 0xFF);
  if (m.message == WM_KEYDOWN || m.message == WM_SYSKEYDOWN) {
    if (!(queue.keys[key] & 0x80))
      queue.keys[key] ^= 0x01;
    queue.keys[key] |= 0x80;
  } else if (m.message == WM_KEYUP || m.message == WM_SYSKEYUP) {
    queue.keys[key] &= 0x7F;
  }
}

enum class Found { kMessage, kQuit, kNothing };

Found NextLocked(std::unique_lock<std::mutex>& lock, ThreadQueue& me, Message* out, WindowHandle filter,
                 uint32_t min, uint32_t max, bool remove) {
  // Hung in message_send_linux.cpp reads this, so a thread that merely peeks now and then is not
  // taken for hung.
  me.last_pumped = NowTicks();
  // Comes before the search, so what a handler posts to this thread is found in the same pass.
  ServeSentLocked(lock, me);
  if (TakeFrom(me.posted, out, filter, min, max, remove))
    return Found::kMessage;
  // Quit is a flag, not an entry in the queue: matching posted messages come out ahead of it
  // however late they were posted, and several PostQuitMessage calls give one WM_QUIT with the
  // last code. A filter on one window never sees it.
  if (me.quit && (filter == 0 || filter == static_cast<WindowHandle>(-1)) &&
      ((min == 0 && max == 0) || (WM_QUIT >= min && WM_QUIT <= max))) {
    *out = Message{0, WM_QUIT, static_cast<WParam>(me.quit_code), 0, static_cast<uint32_t>(NowTicks()), {}};
    if (remove)
      me.quit = false;
    return Found::kQuit;
  }
  if (TakeFrom(me.input, out, filter, min, max, remove)) {
    if (remove)
      NoteKey(me, *out);
    return Found::kMessage;
  }
  // ValidateRect clears the flag and leaves the entry, which is dropped here. A window validated
  // and invalidated again in between is listed twice; both entries go once it is valid.
  std::erase_if(me.paint, [](WindowHandle window) {
    const std::shared_ptr<WindowObject> object = FindLocked(window);
    return !object || !object->invalid;
  });
  for (WindowHandle window : me.paint) {
    const Message paint{window, WM_PAINT, 0, 0, static_cast<uint32_t>(NowTicks()), {}};
    if (Matches(paint, filter, min, max)) {
      *out = paint;  // stays until the window is validated
      return Found::kMessage;
    }
  }
  const uint64_t now = NowTicks();
  for (Timer& timer : me.timers) {
    // The procedure's address serves as a mark that DispatchMessage looks up among the live
    // timers; it is 0 for a timer without a procedure.
    const Message tick{timer.window, WM_TIMER, timer.id,
                       static_cast<LParam>(reinterpret_cast<intptr_t>(timer.procedure.get())),
                       static_cast<uint32_t>(now), {}};
    if (timer.due <= now && Matches(tick, filter, min, max)) {
      *out = tick;
      // Counted from now, not from the missed due time, so late ticks merge: with an interval of
      // 100 and due at 1000, a tick taken at 1350 is next due at 1450, and the three between are
      // not made up.
      if (remove)
        timer.due = now + timer.elapse;
      return Found::kMessage;
    }
  }
  return Found::kNothing;
}

// UINT64_MAX stands for "no timer"; callers must test for it before they subtract the current
// time.
uint64_t NextTimerDue(const ThreadQueue& me) {
  uint64_t due = UINT64_MAX;
  for (const Timer& timer : me.timers)
    due = std::min(due, timer.due);
  return due;
}

// 1 message, 0 WM_QUIT, -1 time-out (or nothing, without waiting).
int Get(Message* out, WindowHandle filter, uint32_t min, uint32_t max, bool remove, bool wait, uint32_t timeout_ms) {
  const std::shared_ptr<ThreadQueue> me = CurrentQueue();
  Message scratch;
  // With no place to put it, the message is still taken and its point and cursor still handled.
  if (!out)
    out = &scratch;
  std::unique_lock lock(core().mutex);
  if (filter != 0 && filter != static_cast<WindowHandle>(-1)) {
    const std::shared_ptr<WindowObject> object = FindLocked(filter);
    if (!object || object->queue != me) {
      SetLastError(ERROR_INVALID_WINDOW_HANDLE);
      // Kept apart from -1, so callers can tell a bad filter window from a time-out.
      return -2;
    }
  }
  const uint64_t start = NowTicks();
  while (true) {
    const Found found = NextLocked(lock, *me, out, filter, min, max, remove);
    // Peeking without removal changes neither the point nor the cursor. After the unlock the queue
    // is not touched again: a message was found, so the check below returns.
    if (found == Found::kMessage && remove) {
      t_message_point = out->point;
      lock.unlock();
      SendSetCursorFor(*out);  // the mouse's window chooses the cursor before it gets the input
    }
    // A WM_QUIT that was posted like an ordinary message gives 0 too, not just the one made from
    // the quit flag.
    if (found != Found::kNothing)
      return found == Found::kMessage && out->message != WM_QUIT ? 1 : 0;
    if (!wait)
      return -1;
    uint64_t wait_ms = kInfinite;
    if (timeout_ms != kInfinite) {
      // Measured from the start of the call, so wake-ups that bring nothing suitable do not
      // prolong it: with a time-out of 500 and a wake-up after 200, at most 300 remain.
      const uint64_t spent = NowTicks() - start;
      if (spent >= timeout_ms) {
        SetLastError(ERROR_TIMEOUT);
        return -1;
      }
      wait_ms = timeout_ms - spent;
    }
    // A timer falling due changes nothing in the queue and wakes nobody, so the sleep itself has
    // to end at that time.
    const uint64_t due = NextTimerDue(*me);
    if (due != UINT64_MAX) {
      const uint64_t now = NowTicks();
      wait_ms = std::min<uint64_t>(wait_ms, due > now ? due - now : 0);
    }
    // Read under the lock still held from the search, so a change counted after the search ends
    // the wait instead of being missed.
    const uint64_t seen = me->changes;
    // Tells other threads that this one is asleep for messages: Hung then ignores how long ago it
    // pumped, and WaitQueueIdle requires it.
    me->waiting = true;
    WaitForChange(lock, *me, static_cast<uint32_t>(wait_ms), [&] { return me->changes != seen; });
    me->waiting = false;
  }
}

}  // namespace
}  // namespace window_core

using namespace window_core;

uint32_t GetMessagePos() {
  return MakeLong(static_cast<uint32_t>(t_message_point.x), static_cast<uint32_t>(t_message_point.y));
}

int GetMessage(Message* message, WindowHandle window, uint32_t min, uint32_t max) {
  const int result = Get(message, window, min, max, true, true, kInfinite);
  // Get has no time limit here, so -1 reaches the caller just for an invalid filter window.
  return result == -2 ? -1 : result;
}

bool PeekMessage(Message* message, WindowHandle window, uint32_t min, uint32_t max, uint32_t remove) {
  // WM_QUIT (0) counts as a message found; both "nothing there" and a bad filter window become
  // false.
  return Get(message, window, min, max, (remove & PM_REMOVE) != 0, false, 0) >= 0;
}

int GetMessageTimeout(Message* message, uint32_t timeout_ms) {
  // The queue is searched before the time is checked, so a time-out of 0 still takes a message
  // that is ready.
  const int result = Get(message, 0, 0, 0, true, true, timeout_ms);
  return result == -2 ? -1 : result;
}

// Sleeps at most once and returns true whatever woke it, so true does not promise a message;
// callers peek and come back.
bool WaitMessage() {
  const std::shared_ptr<ThreadQueue> me = CurrentQueue();
  std::unique_lock lock(core().mutex);
  ServeSentLocked(lock, *me);
  if (!me->posted.empty() || !me->input.empty() || me->quit || !me->paint.empty())
    return true;
  const uint64_t seen = me->changes;
  const uint64_t due = NextTimerDue(*me);
  const uint64_t now = NowTicks();
  const uint32_t wait = due == UINT64_MAX ? kInfinite : static_cast<uint32_t>(due > now ? due - now : 0);
  me->waiting = true;
  WaitForChange(lock, *me, wait, [&] { return me->changes != seen; });
  me->waiting = false;
  return true;
}

LResult DispatchMessage(const Message& message) {
  if (message.message == WM_TIMER && message.lparam != 0) {
    // A shared copy keeps the procedure alive while it runs without the lock, even if it kills or
    // replaces its own timer.
    std::shared_ptr<TimerProcedure> procedure;
    {
      const std::shared_ptr<ThreadQueue> me = CurrentQueue();
      std::lock_guard lock(core().mutex);
      for (const Timer& timer : me->timers) {
        // lparam is compared, never followed as a pointer. If the timer was killed or replaced
        // since the tick was taken, nothing matches and the message goes to the window procedure
        // instead.
        if (timer.window == message.window && timer.id == message.wparam &&
            reinterpret_cast<intptr_t>(timer.procedure.get()) == message.lparam)
          procedure = timer.procedure;
      }
    }
    if (procedure && *procedure) {
      // An exception stops here, so it does not unwind the caller's message loop; the tick counts
      // as handled.
      try {
        (*procedure)(message.window, WM_TIMER, message.wparam, static_cast<uint32_t>(TickCount()));
      } catch (...) {
      }
      return 0;
    }
  }
  if (message.window == 0)
    return 0;
  {
    const std::shared_ptr<ThreadQueue> me = CurrentQueue();
    std::lock_guard lock(core().mutex);
    const std::shared_ptr<WindowObject> object = FindLocked(message.window);
    if (!object || object->queue != me) {
      SetLastError(object ? ERROR_WINDOW_OF_OTHER_THREAD : ERROR_INVALID_WINDOW_HANDLE);
      return 0;
    }
  }
  // Called after the lock's scope has ended, since a handler that calls InvalidateRect or
  // PostMessage locks the same non-recursive mutex.
  return CallProcedure(message.window, message.message, message.wparam, message.lparam);
}

bool TranslateMessage(const Message& message) {
  if (message.message != WM_KEYDOWN && message.message != WM_SYSKEYDOWN)
    return false;
  const uint32_t key = static_cast<uint32_t>(message.wparam);
  const bool shift = (GetKeyState(VK_SHIFT) & 0x8000) != 0;
  char16_t character = 0;
  // Letter keys carry the capital's code: 'A' (0x41) becomes 'a' (0x61) unless Shift is down.
  if (key >= 'A' && key <= 'Z')
    character = static_cast<char16_t>(shift ? key : key + ('a' - 'A'));
  else if ((key >= '0' && key <= '9') || key == VK_SPACE || key == VK_RETURN || key == VK_TAB ||
           key == VK_ESCAPE || key == VK_BACK)
    character = static_cast<char16_t>(key);
  if (!character)
    return false;
  const std::shared_ptr<ThreadQueue> me = CurrentQueue();
  std::lock_guard lock(core().mutex);
  // Put at the front, and posted messages come before input, so the character is taken before the
  // next key and typing keeps its order. It goes in directly, without the size limit PostLocked
  // applies.
  me->posted.push_front(
      PostedMessage{Message{message.window, message.message == WM_KEYDOWN ? WM_CHAR : WM_SYSCHAR, character,
                            message.lparam, message.time, message.point},
                    {}});
  NotifyLocked(*me);
  return true;
}

int PumpPendingMessages() {
  int handled = 0;
  Message message;
  while (handled < kMaxPumpedAtOnce && PeekMessage(&message, 0, 0, 0, PM_REMOVE)) {
    if (message.message == WM_QUIT) {
      // The peek has cleared the quit flag; setting it again lets the caller's own loop see
      // WM_QUIT and end as well.
      PostQuitMessage(static_cast<int>(message.wparam));
      break;
    }
    TranslateMessage(message);
    DispatchMessage(message);
    ++handled;
  }
  return handled;
}

void PostQuitMessage(int exit_code) {
  const std::shared_ptr<ThreadQueue> me = CurrentQueue();
  std::lock_guard lock(core().mutex);
  me->quit = true;
  me->quit_code = exit_code;
  NotifyLocked(*me);
}

bool PostInputMessage(WindowHandle window, uint32_t message, WParam wparam, LParam lparam) {
  std::lock_guard lock(core().mutex);
  const std::shared_ptr<WindowObject> object = FindLocked(window);
  if (!object || !object->queue || object->queue->ended) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return false;
  }
  // GetCursorPos runs with the core lock held, so it must not take that lock itself.
  Point cursor;
  GetCursorPos(&cursor);  // where the mouse was when the input arrived (GetMessagePos)
  object->queue->input.push_back(Message{window, message, wparam, lparam, static_cast<uint32_t>(NowTicks()), cursor});
  NotifyLocked(*object->queue);
  return true;
}

uint64_t SetTimer(WindowHandle window, uint64_t id, uint32_t elapse_ms, TimerProcedure procedure) {
  // Guarded by the core lock and raised before use, so the first id given out is 0x7FF1.
  static uint64_t next_thread_timer = 0x7FF0;
  const std::shared_ptr<ThreadQueue> me = CurrentQueue();
  std::lock_guard lock(core().mutex);
  if (window != 0) {
    const std::shared_ptr<WindowObject> object = FindLocked(window);
    if (!object || object->queue != me) {
      SetLastError(ERROR_INVALID_WINDOW_HANDLE);
      return 0;
    }
  } else {
    // The caller's id is ignored without a window, so such a call adds a new timer and never
    // replaces one; the returned id is needed to kill it.
    id = ++next_thread_timer;
  }
  const uint32_t elapse = std::clamp<uint32_t>(elapse_ms, kMinimumTimerMs, 0x7FFFFFFF);
  Timer timer{window, id, elapse, NowTicks() + elapse,
              procedure ? std::make_shared<TimerProcedure>(std::move(procedure)) : nullptr};
  // Setting a window's timer again under the same id replaces interval and procedure and starts
  // the wait afresh.
  const auto it = std::find_if(me->timers.begin(), me->timers.end(),
                               [&](const Timer& t) { return t.window == window && t.id == id; });
  if (it != me->timers.end())
    *it = std::move(timer);
  else
    me->timers.push_back(std::move(timer));
  NotifyLocked(*me);
  // 0 means failure, so success with id 0 is reported as 1. The timer itself keeps id 0, which
  // KillTimer must be given.
  return window != 0 && id == 0 ? 1 : id;
}

bool KillTimer(WindowHandle window, uint64_t id) {
  const std::shared_ptr<ThreadQueue> me = CurrentQueue();
  std::lock_guard lock(core().mutex);
  // Ticks are made from this list when asked for, so none is left waiting in the queue after the
  // timer is gone.
  const size_t removed =
      std::erase_if(me->timers, [&](const Timer& t) { return t.window == window && t.id == id; });
  if (!removed)
    SetLastError(ERROR_INVALID_PARAMETER);
  return removed != 0;
}

namespace {

// Waits until the queue `find` gives (under the lock) waits for messages with nothing to do;
// false at once when there is no such queue, with `missing` as the last error.
bool WaitQueueIdle(const std::function<std::shared_ptr<ThreadQueue>()>& find, uint32_t missing, uint32_t timeout_ms) {
  const uint64_t start = NowTicks();
  while (true) {
    {
      std::lock_guard lock(core().mutex);
      // Looked up anew in each round, so a window or thread that goes away ends the wait with
      // `missing` rather than by time-out.
      const std::shared_ptr<ThreadQueue> queue = find();
      if (!queue) {
        SetLastError(missing);
        return false;
      }
      // Idle: waiting, with nothing sent, posted or typed, and no window left to paint.
      const bool painted = std::none_of(queue->paint.begin(), queue->paint.end(), [](WindowHandle window) {
        // The list may still name windows already validated or gone, so the flag decides, not
        // whether the list is empty.
        const std::shared_ptr<WindowObject> object = FindLocked(window);
        return object && object->invalid;
      });
      // `waiting` alone is not enough: it stays true between the arrival of a message and the
      // moment the sleeping thread wakes.
      if (queue->waiting && queue->sent.empty() && queue->posted.empty() && queue->input.empty() && painted)
        return true;
    }
    if (timeout_ms != kInfinite && NowTicks() - start >= timeout_ms) {
      SetLastError(ERROR_TIMEOUT);
      return false;
    }
    // Outside the lock's scope, so the watched thread can get on with its work between looks.
    Sleep(1);
  }
}

}  // namespace

bool WaitForInputIdle(WindowHandle window, uint32_t timeout_ms) {
  return WaitQueueIdle(
      [window]() -> std::shared_ptr<ThreadQueue> {
        const std::shared_ptr<WindowObject> object = FindLocked(window);
        return object ? object->queue : nullptr;
      },
      ERROR_INVALID_WINDOW_HANDLE, timeout_ms);
}

bool WaitForThreadIdle(uint32_t thread_id, uint32_t timeout_ms) {
  return WaitQueueIdle([thread_id] { return QueueOfThreadLocked(thread_id); }, ERROR_INVALID_THREAD_ID, timeout_ms);
}

bool InvalidateRect(WindowHandle window, const Rect* rect, bool erase) {
  std::lock_guard lock(core().mutex);
  const std::shared_ptr<WindowObject> object = FindLocked(window);
  if (!object) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return false;
  }
  const Rect whole{0, 0, object->rect.width(), object->rect.height()};
  const Rect area = rect ? *rect : whole;
  if (object->invalid) {
    // Grows to the box around both areas: (0,0,10,10) and (50,50,60,60) give (0,0,60,60),
    // including the space between.
    object->invalid_rect = Rect{std::min(object->invalid_rect.left, area.left), std::min(object->invalid_rect.top, area.top),
                                std::max(object->invalid_rect.right, area.right),
                                std::max(object->invalid_rect.bottom, area.bottom)};
  } else {
    // The window is listed just as it turns invalid; further calls merely widen the area.
    object->invalid = true;
    object->invalid_rect = area;
    object->queue->paint.push_back(window);
  }
  // Once asked for, erasing stays asked for until the window is validated, even if later calls
  // pass false.
  object->erase = object->erase || erase;
  NotifyLocked(*object->queue);
  return true;
}

bool ValidateRect(WindowHandle window, const Rect* rect) {
  std::lock_guard lock(core().mutex);
  const std::shared_ptr<WindowObject> object = FindLocked(window);
  if (!object) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return false;
  }
  const Rect& r = object->invalid_rect;
  // Just a rectangle covering the whole invalid area validates. With (0,0,60,60) invalid,
  // validating (0,0,60,30) changes nothing, and WM_PAINT keeps coming.
  if (!rect || (rect->left <= r.left && rect->top <= r.top && rect->right >= r.right && rect->bottom >= r.bottom)) {
    object->invalid = false;
    object->erase = false;
  }
  return true;
}

bool GetUpdateRect(WindowHandle window, Rect* rect) {
  std::lock_guard lock(core().mutex);
  const std::shared_ptr<WindowObject> object = FindLocked(window);
  if (!object || !object->invalid) {
    if (rect)
      *rect = Rect{};
    return false;
  }
  if (rect)
    *rect = object->invalid_rect;
  return true;
}

bool UpdateWindow(WindowHandle window) {
  bool invalid = false;
  {
    std::lock_guard lock(core().mutex);
    const std::shared_ptr<WindowObject> object = FindLocked(window);
    if (!object) {
      SetLastError(ERROR_INVALID_WINDOW_HANDLE);
      return false;
    }
    // Copied out so that the lock is released before SendMessage, which takes it again.
    invalid = object->invalid;
  }
  if (invalid)
    SendMessage(window, WM_PAINT, 0, 0);
  return true;
}

}  // namespace zr
