/*
 * Keeps this process's windows and the message queue of each thread under one core mutex, runs
 * procedures for sent messages, and publishes windows as records that other processes read. A
 * thread gets its queue at its first CurrentQueue call, and a thread-local holder ends that queue,
 * its windows and its waiting senders when the thread exits. Functions named Locked expect the
 * core mutex held; RunPendingLocked and ServeSentLocked let it go while a procedure runs, so state
 * looked up earlier may have changed. Windows of other processes are found through their records,
 * behind a cache with its own mutex.
 */
#include "platform/window/window_core_linux.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <cstdlib>

#include "platform/base/win_error.h"
#include "platform/clock/clock.h"
#include "platform/window/message_transport_linux.h"
#include "platform/window/process_identity_linux.h"
#include "platform/window/window_records_linux.h"

namespace zr::window_core {
namespace {

constexpr uint32_t kFirstHandle = 0x10000;  // above HWND_BROADCAST and the small special values
// Below 2^31, so a handle stays positive when held as a signed 32-bit value.
constexpr uint32_t kLastHandle = 0x7FFFFFF0;
// Handles taken from the shared counter at a time, so the counter file is opened once for every 64
// windows.
constexpr uint32_t kHandleBlock = 64;

// Ends the thread's windows when the thread ends: no procedure runs any more, and whoever waits
// for a message sent to this thread gets ERROR_INVALID_WINDOW_HANDLE at once.
void EndThread(const std::shared_ptr<ThreadQueue>& queue) {
  Core& c = core();
  std::vector<WindowHandle> gone;
  std::deque<std::shared_ptr<PendingSend>> unanswered;
  {
    std::lock_guard lock(c.mutex);
    // Set under the lock, so QueueOfThreadLocked stops handing this queue out even while others
    // still hold a reference.
    queue->ended = true;
    for (auto it = c.windows.begin(); it != c.windows.end();) {
      if (it->second->queue == queue) {
        gone.push_back(it->first);
        it = c.windows.erase(it);
      } else {
        ++it;
      }
    }
    // Windows of other threads may be parents of those just erased and must not keep their
    // handles.
    for (auto& [handle, window] : c.windows) {
      std::erase_if(window->children, [&](WindowHandle child) {
        return std::find(gone.begin(), gone.end(), child) != gone.end();
      });
    }
    unanswered.swap(queue->sent);
    for (const auto& send : unanswered) {
      // Entries no longer queued were already settled or given up by the sender, who must not be
      // told twice.
      if (send->state != PendingSend::State::kQueued)
        continue;
      send->state = PendingSend::State::kFailed;
      send->error = ERROR_INVALID_WINDOW_HANDLE;
      if (send->sender)
        NotifyLocked(*send->sender);
      // Runs with the core mutex held, so a callback must not lock it again.
      if (send->on_done)
        send->on_done(*send);
    }
    queue->posted.clear();
    queue->timers.clear();
    c.queues.erase(queue->thread_id);
  }
  // The records are removed after the mutex is released, which keeps that work out of the lock.
  for (WindowHandle handle : gone)
    window_records::Remove(handle);
}

// Set once the thread's queue has gone with the thread's other thread-locals; code that still runs
// afterwards (destructors of statics on the main thread) gets an ended queue of its own.
thread_local bool t_queue_gone = false;

struct QueueHolder {
  std::shared_ptr<ThreadQueue> queue;
  ~QueueHolder() {
    // Set before EndThread, so a CurrentQueue call made from here on does not touch the holder
    // being destroyed.
    t_queue_gone = true;
    if (queue)
      EndThread(queue);
  }
};

thread_local QueueHolder t_queue;

}  // namespace

Core& core() {
  static Core* instance = new Core;  // never destroyed: threads may end after static destruction
  return *instance;
}

uint64_t NowTicks() {
  return TickCount64();
}

// Returns the calling thread's queue, making and registering it on first use. That first call
// takes the core mutex, so it must not be made with the mutex already held.
std::shared_ptr<ThreadQueue> CurrentQueue() {
  if (t_queue_gone) {
    // A new queue on each call, kept out of the core's map so that no sender can find it.
    auto ended = std::make_shared<ThreadQueue>();
    ended->thread_id = zr::GetCurrentThreadId();
    ended->ended = true;
    return ended;
  }
  if (!t_queue.queue) {
    auto queue = std::make_shared<ThreadQueue>();
    queue->thread_id = zr::GetCurrentThreadId();
    queue->last_pumped = NowTicks();
    Core& c = core();
    std::lock_guard lock(c.mutex);
    c.queues[queue->thread_id] = queue;
    t_queue.queue = std::move(queue);
  }
  return t_queue.queue;
}

// Gives null for an unknown handle. The shared pointer keeps the object alive after the window
// leaves the map, so finding it once does not prove that it still exists later.
std::shared_ptr<WindowObject> FindLocked(WindowHandle window) {
  Core& c = core();
  const auto it = c.windows.find(window);
  return it == c.windows.end() ? nullptr : it->second;
}

std::shared_ptr<ThreadQueue> QueueOfThreadLocked(uint32_t thread_id) {
  Core& c = core();
  const auto it = c.queues.find(thread_id);
  if (it == c.queues.end())
    return nullptr;
  // The map does not own queues: an entry whose queue has died, or has ended, counts as no queue.
  std::shared_ptr<ThreadQueue> queue = it->second.lock();
  return queue && !queue->ended ? queue : nullptr;
}

ThreadQueue::~ThreadQueue() {
  if (wake_fd >= 0)
    close(wake_fd);
}

void NotifyLocked(ThreadQueue& queue) {
  ++queue.changes;
  WakeUnlocked(queue);
}

// Wakes both kinds of waiter: those on the condition variable and a thread polling on the
// descriptor. It leaves the change count alone, which NotifyLocked raises first.
void WakeUnlocked(ThreadQueue& queue) {
  queue.wake.notify_all();
  if (queue.polling.load()) {
    const uint64_t one = 1;
    (void)!write(queue.wake_fd, &one, sizeof(one));
  }
}

bool WaitForChange(std::unique_lock<std::mutex>& lock, ThreadQueue& me, uint32_t milliseconds,
                   const std::function<bool()>& ready) {
  // An empty answer means the transport did not do the waiting, and the thread waits on its
  // condition variable instead.
  if (const std::optional<bool> done = window_transport::WaitReadingLocked(lock, me, milliseconds, ready))
    return *done;
  return WaitFor(me.wake, lock, milliseconds, ready);
}

// Calls the window's procedure without the core mutex, so the procedure may send messages or
// destroy its own window. The shared pointer copied under the lock keeps the function alive
// meanwhile. Returns 0 when the window is gone.
LResult CallProcedure(WindowHandle window, uint32_t message, WParam wparam, LParam lparam) {
  std::shared_ptr<WindowProcedure> procedure;
  {
    std::lock_guard lock(core().mutex);
    const std::shared_ptr<WindowObject> object = FindLocked(window);
    if (!object)
      return 0;
    procedure = object->procedure;
  }
  // Internal messages bypass the window's own procedure.
  if (message >= kInternalFirst && message <= kInternalLast)
    return HandleInternal(window, message, wparam, lparam);
  try {
    if (procedure && *procedure)
      return (*procedure)(window, message, wparam, lparam);
    return DefWindowProc(window, message, wparam, lparam);
  } catch (...) {
    return 0;  // a handler's failure never leaves dispatch
  }
}

void RunPendingLocked(std::unique_lock<std::mutex>& lock, ThreadQueue& queue,
                      const std::shared_ptr<PendingSend>& send) {
  if (!FindLocked(send->message.window)) {
    // The window went while the message waited.
    send->state = PendingSend::State::kFailed;
    send->error = ERROR_INVALID_WINDOW_HANDLE;
    if (send->sender)
      NotifyLocked(*send->sender);
    if (send->on_done)
      send->on_done(*send);
    return;
  }
  send->state = PendingSend::State::kRunning;
  // A depth rather than a flag, since a procedure can serve further sent messages before it
  // returns.
  ++queue.in_send;
  lock.unlock();
  const LResult result = CallProcedure(send->message.window, send->message.message, send->message.wparam,
                                       send->message.lparam);
  lock.lock();
  --queue.in_send;
  // The sender gave up while the lock was free, so it gets neither a result nor a callback.
  if (send->state == PendingSend::State::kAbandoned)
    return;
  send->state = PendingSend::State::kDone;
  send->result = result;
  if (send->sender)
    NotifyLocked(*send->sender);
  if (send->on_done)
    send->on_done(*send);
}

int ServeSentLocked(std::unique_lock<std::mutex>& lock, ThreadQueue& queue) {
  int served = 0;
  while (!queue.sent.empty()) {
    std::shared_ptr<PendingSend> send = queue.sent.front();
    // Removed before it runs, because the procedure may serve this same queue again and would
    // otherwise meet the same entry.
    queue.sent.pop_front();
    if (send->state != PendingSend::State::kQueued)
      continue;  // the sender gave up before it was handled
    RunPendingLocked(lock, queue, send);
    // Counts a message whose window had gone too, but not an abandoned one: three entries with the
    // middle one abandoned give 2, if no more arrive.
    ++served;
  }
  return served;
}

std::optional<RemoteWindow> FindRemote(WindowHandle window) {
  const std::optional<window_records::Record> record = window_records::Read(window);
  // An empty result means either no record or a window of this process.
  if (!record || process_identity::IsOwn(window_records::OwnerOf(*record)))
    return std::nullopt;
  return RemoteWindow{record->pid,       record->process_start, record->process_token,
                      record->thread_id, record->class_name,    record->application_class};
}

namespace {

struct RemoteCache {
  std::mutex mutex;
  std::filesystem::path folder;  // the records folder (machine root) the entries belong to
  std::unordered_map<WindowHandle, RemoteWindow> entries;
};

RemoteCache& remote_cache() {
  static RemoteCache* instance = new RemoteCache;
  return *instance;
}

constexpr size_t kMaxCachedRemotes = 4096;

}  // namespace

// Looks up a window of another process, reading its record only on a miss. A hit is not checked
// against the record again, so an entry stays until ForgetRemote, a change of folder or the size
// limit removes it. Misses are not stored, so a window published later is found.
std::optional<RemoteWindow> FindRemoteCached(WindowHandle window) {
  const std::filesystem::path folder = window_records::Folder();
  RemoteCache& cache = remote_cache();
  {
    std::lock_guard lock(cache.mutex);
    if (cache.folder != folder) {
      cache.entries.clear();
      cache.folder = folder;
    }
    if (const auto it = cache.entries.find(window); it != cache.entries.end())
      return it->second;
  }
  // Read without the cache mutex, so other lookups do not wait for it.
  const std::optional<RemoteWindow> remote = FindRemote(window);
  if (remote) {
    std::lock_guard lock(cache.mutex);
    if (cache.entries.size() >= kMaxCachedRemotes)
      cache.entries.clear();
    // Another thread may have switched the cache to a new folder during the read; the result would
    // then belong to the old one.
    if (cache.folder == folder)
      cache.entries[window] = *remote;
  }
  return remote;
}

void ForgetRemote(WindowHandle window) {
  RemoteCache& cache = remote_cache();
  std::lock_guard lock(cache.mutex);
  cache.entries.erase(window);
}

// Hands out handles from a block reserved for this process, and returns 0 when no block can be
// had. On a new root the counter reads as 0 and is raised to 65536; "65600" is written back and
// this process uses 65536 to 65599. The 65th call reserves again.
WindowHandle AllocateHandle() {
  static std::mutex mutex;
  static std::filesystem::path* folder_of_block = new std::filesystem::path;
  static uint32_t next = 0;
  static uint32_t end = 0;
  const std::filesystem::path folder = window_records::Folder();
  if (folder.empty())
    return 0;
  std::lock_guard lock(mutex);
  if (folder != *folder_of_block) {
    // Handles left from the old root's block are dropped, since another root has its own counter.
    next = end = 0;
    *folder_of_block = folder;
  }
  if (next == end) {
    // The counter file holds the first handle no process has taken yet; it only grows, so a
    // handle is never reused while the root lives.
    const std::string path = (folder / "next-handle").string();
    const int fd = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0)
      return 0;
    uint32_t first = 0;
    // Keeps other processes out between the read and the write, so two cannot reserve the same
    // block.
    if (flock(fd, LOCK_EX) == 0) {
      char text[32] = {};
      const ssize_t length = pread(fd, text, sizeof(text) - 1, 0);
      uint32_t stored = length > 0 ? static_cast<uint32_t>(std::strtoul(text, nullptr, 10)) : 0;
      if (stored < kFirstHandle)
        stored = kFirstHandle;
      // Leaves room for a whole block; past this point allocation fails rather than wrapping
      // round.
      if (stored <= kLastHandle - kHandleBlock) {
        char out[32];
        const int size = std::snprintf(out, sizeof(out), "%u\n", stored + kHandleBlock);
        // The block counts as reserved only once the new counter is fully written and any longer
        // old text is cut off.
        if (pwrite(fd, out, static_cast<size_t>(size), 0) == size && ftruncate(fd, size) == 0)
          first = stored;
      }
      flock(fd, LOCK_UN);
    }
    close(fd);
    if (first == 0)
      return 0;
    next = first;
    end = first + kHandleBlock;
  }
  return next++;
}

namespace {

Rect ClientOnScreenLocked(const WindowObject& window);

// Adds up the origins of the parents, calling itself through ClientOnScreenLocked. A child at (10,
// 20) in a top-level window at (100, 50) comes out at (110, 70).
Rect WindowOnScreenLocked(const WindowObject& window) {
  Rect rect = window.rect;
  if (window.parent != 0 && window.parent != kHwndMessage && (window.style & WS_CHILD)) {
    if (const std::shared_ptr<WindowObject> parent = FindLocked(window.parent)) {
      const Rect origin = ClientOnScreenLocked(*parent);
      rect.left += origin.left;
      rect.right += origin.left;
      rect.top += origin.top;
      rect.bottom += origin.top;
    }
  }
  return rect;
}

Rect ClientOnScreenLocked(const WindowObject& window) {
  return WindowOnScreenLocked(window);  // no frame is drawn: the client area is the whole window
}

}  // namespace

// Writes the whole record of a window as it stands now. Screen rectangles are computed here, so a
// child's record shows its place as of its last publishing, not of its parent's.
void PublishLocked(const WindowObject& window) {
  window_records::Record record;
  record.handle = window.handle;
  record.created = window.created;
  const process_identity::ProcessIdentity own = process_identity::Own();
  record.pid = own.pid;
  record.process_start = own.start;
  record.process_token = own.token;
  record.lock_folder = process_identity::OwnLockFolder();
  record.thread_id = window.thread_id;
  // A top-level window's parent is published as 0, but a message-only window keeps its special
  // parent value.
  record.parent = (window.style & WS_CHILD) || window.parent == kHwndMessage ? window.parent : 0;
  record.owner = window.owner;
  record.control_id = (window.style & WS_CHILD) ? window.id : 0;
  record.style = window.style;
  record.ex_style = window.ex_style;
  record.window = WindowOnScreenLocked(window);
  record.client = ClientOnScreenLocked(window);
  record.class_name = window.class_name;
  record.application_class = window.application_class;
  record.title = window.title;
  window_records::Write(record);
}

// Tells whether a message's parameters can hold addresses, which are valid only within the sending
// process. Numbers not listed, private class messages included, count as plain values.
bool CarriesPointer(uint32_t message) {
  switch (message) {
    case WM_CREATE:
    case WM_NCCREATE:
    case WM_SETTEXT:
    case WM_GETTEXT:
    case WM_GETMINMAXINFO:
    case WM_GETDLGCODE:
    case WM_DRAWITEM:
    case WM_MEASUREITEM:
    case WM_DELETEITEM:
    case WM_COMPAREITEM:
    case WM_WINDOWPOSCHANGING:
    case WM_WINDOWPOSCHANGED:
    case WM_COPYDATA:
    case WM_NOTIFY:
    case WM_HELP:
    case WM_STYLECHANGING:
    case WM_STYLECHANGED:
    case WM_NCCALCSIZE:
    case WM_WININICHANGE:
    case WM_DEVMODECHANGE:
      return true;
    // The edit, combo box, list box and scroll bar messages that pass texts or records.
    case 0x00B0: case 0x00B2: case 0x00B3: case 0x00B4: case 0x00C2: case 0x00C4: case 0x00CB:
    case 0x00E3: case 0x00E9: case 0x00EA:
    case 0x0140: case 0x0143: case 0x0145: case 0x0148: case 0x014A: case 0x014C: case 0x014D:
    case 0x0152: case 0x0158:
    case 0x0180: case 0x0181: case 0x0189: case 0x018C: case 0x018D: case 0x018F: case 0x0191:
    case 0x0192: case 0x0198: case 0x01A2:
      return true;
    default:
      return false;
  }
}

}  // namespace zr::window_core

namespace zr {

uint32_t GetCurrentThreadId() {
  // Asks the kernel once per thread and keeps the answer.
  static thread_local const uint32_t id = static_cast<uint32_t>(syscall(SYS_gettid));
  return id;
}

}  // namespace zr
