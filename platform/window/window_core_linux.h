// Inside the window manager: the process's window table, the per-thread queues and the one lock
// that guards both. Window procedures are never called with the lock held.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/window/process_identity_linux.h"
#include "platform/window/window_manager.h"

namespace zr::window_core {

struct ThreadQueue;

// A message sent to a window of another thread (or process), waiting to be handled there.
struct PendingSend {
  enum class State { kQueued, kRunning, kDone, kFailed, kAbandoned };
  Message message;
  // Data the layer copied so that no pointer of the sender crosses: the text of WM_SETTEXT, the
  // buffer of WM_GETTEXT, the bytes of WM_COPYDATA (zero-padded past their size).
  std::vector<uint8_t> data;
  CopyDataStruct copy_data;
  State state = State::kQueued;
  LResult result = 0;
  uint32_t error = 0;
  bool notify = false;  // nobody waits (SendNotifyMessage)
  bool post = false;    // a post to another process, waiting for its acknowledgement only
  uint32_t credit_thread = 0;  // a post's receiving thread, whose credit it holds until acknowledged
  LParam original_lparam = 0;  // the sender's own pointer (WM_GETTEXT copies back into it)
  uint64_t remote_id = 0;      // the transport's key while a reply from another process is due
  bool holds_pointer = false;  // carries a pointer of the waiting sender (same process only)
  // Failed as its receiver told it did not take it, so not run: it may go again on a new
  // connection (see kReplyNotTaken in message_transport_linux.h).
  bool again = false;
  std::shared_ptr<ThreadQueue> sender;  // wakes when done; empty for a remote or notify sender
  // Called once with the result when a remote sender waits for it (the transport's reply).
  std::function<void(const PendingSend&)> on_done;
};

struct Timer {
  WindowHandle window = 0;
  uint64_t id = 0;
  uint32_t elapse = 0;
  uint64_t due = 0;  // tick count
  std::shared_ptr<TimerProcedure> procedure;
};

// A posted message; for a post from another process also its receipt, whose release (the message
// left the queue: taken, or gone with its window or thread) acknowledges the post to its sender.
// Every road that removes an entry holds the core lock, as the release needs.
struct PostedMessage {
  Message message;
  std::shared_ptr<void> receipt;
};

struct ThreadQueue {
  ThreadQueue() = default;
  ~ThreadQueue();
  ThreadQueue(const ThreadQueue&) = delete;
  ThreadQueue& operator=(const ThreadQueue&) = delete;
  uint32_t thread_id = 0;
  std::condition_variable wake;
  // While the thread waits reading its connections to other processes itself (see
  // window_transport::WaitReadingLocked), it is woken through this descriptor as well.
  int wake_fd = -1;
  std::atomic<bool> polling{false};
  std::deque<std::shared_ptr<PendingSend>> sent;
  std::deque<PostedMessage> posted;
  std::deque<Message> input;
  bool quit = false;
  int quit_code = 0;
  std::vector<Timer> timers;
  std::vector<WindowHandle> paint;  // windows with an invalid area, in invalidation order
  bool ended = false;
  bool waiting = false;      // blocked in GetMessage / WaitMessage with nothing to do
  uint64_t last_pumped = 0;  // tick count, for SMTO_ABORTIFHUNG
  int in_send = 0;           // handling a message sent by another thread
  uint64_t changes = 0;      // counts arrivals, so a waiter sees something new came
  WindowHandle focus = 0;
  WindowHandle active = 0;
  WindowHandle capture = 0;
  uint8_t keys[256] = {};  // bit 7 down, bit 0 toggled
};

struct WindowObject {
  WindowHandle handle = 0;
  std::shared_ptr<ThreadQueue> queue;
  uint32_t thread_id = 0;
  std::u16string class_name;
  uint16_t atom = 0;
  // Its messages from WM_USER up are the application's (see AcceptFromAnotherProcess).
  bool application_class = false;
  std::shared_ptr<WindowProcedure> procedure;
  std::u16string title;
  WindowHandle parent = 0;  // 0 for top-level, kHwndMessage for message-only
  WindowHandle owner = 0;
  uint32_t style = 0;
  uint32_t ex_style = 0;
  uint64_t id = 0;
  uint64_t instance = 0;
  int64_t user_data = 0;
  std::vector<uint8_t> extra;
  std::map<std::u16string, uint64_t> properties;  // keys folded to upper case
  Rect rect;  // in the parent's client coordinates (the screen for top-level windows)
  bool invalid = false;
  Rect invalid_rect;
  bool erase = false;
  uint32_t color_key = 0;
  uint8_t alpha = 255;
  uint32_t layered_flags = 0;
  uint32_t ui_state = 0;
  uint64_t font = 0;
  bool destroying = false;
  std::vector<WindowHandle> children;  // creation order
  uint64_t created = 0;
};

struct Core {
  std::mutex mutex;
  std::unordered_map<WindowHandle, std::shared_ptr<WindowObject>> windows;
  std::unordered_map<uint32_t, std::weak_ptr<ThreadQueue>> queues;
  std::map<uint32_t, uint32_t> broadcasts;
};

// The process's core (never destroyed, so that threads ending late still find it).
Core& core();
// The calling thread's queue, made on first use; its windows go when the thread ends.
std::shared_ptr<ThreadQueue> CurrentQueue();

// Lookups under the lock.
std::shared_ptr<WindowObject> FindLocked(WindowHandle window);
std::shared_ptr<ThreadQueue> QueueOfThreadLocked(uint32_t thread_id);

// Wakes whoever waits on the queue (called with the lock held).
void NotifyLocked(ThreadQueue& queue);
// Wakes the queue's thread after its `changes` were counted under the lock, once the lock is let go.
void WakeUnlocked(ThreadQueue& queue);
// Waits as WaitFor does on the queue's condition, `me` being the calling thread's queue; a thread
// with connections to other processes of its own reads them itself meanwhile.
bool WaitForChange(std::unique_lock<std::mutex>& lock, ThreadQueue& me, uint32_t milliseconds,
                   const std::function<bool()>& ready);

// Calls a window's procedure on the calling thread, without the lock; exceptions stay inside.
LResult CallProcedure(WindowHandle window, uint32_t message, WParam wparam, LParam lparam);

// Handles every message sent to this thread (lock held on entry and exit; dropped around handlers).
// Returns how many were handled.
int ServeSentLocked(std::unique_lock<std::mutex>& lock, ThreadQueue& queue);

// Runs one pending send on the receiving thread (lock held on entry and exit).
void RunPendingLocked(std::unique_lock<std::mutex>& lock, ThreadQueue& queue, const std::shared_ptr<PendingSend>& send);

// Where a window of another process is: from its record, and whether it lives.
struct RemoteWindow {
  uint32_t pid = 0;  // the process, as process_identity_linux.h names it
  uint64_t process_start = 0;
  uint64_t process_token = 0;
  uint32_t thread_id = 0;
  std::u16string class_name;
  bool application_class = false;
  process_identity::ProcessIdentity process() const { return {pid, process_start, process_token}; }
};
std::optional<RemoteWindow> FindRemote(WindowHandle window);
// The same from a cache of this process, for sends: a handle never moves to another thread or
// process, so only its end matters, and a send finds that out itself (the peer answers that the
// window is gone, or cannot be reached); the sender then forgets the entry with ForgetRemote.
std::optional<RemoteWindow> FindRemoteCached(WindowHandle window);
void ForgetRemote(WindowHandle window);

// Handles of the machine root: a block is taken from a shared counter file at a time.
WindowHandle AllocateHandle();

// The record of a local window is written again (after a change other processes may read).
void PublishLocked(const WindowObject& window);

// Copies what a pointer message points to into send.data (WM_SETTEXT, WM_GETTEXT, WM_COPYDATA), so
// that no pointer of the sender crosses. Any other message that carries a pointer may only go to
// another thread of this process with a sender that waits (holds_pointer is set); otherwise false
// with ERROR_MESSAGE_SYNC_ONLY. ERROR_INVALID_PARAMETER for data this layer does not carry.
bool CopyForSend(PendingSend& send, bool other_process);
// Points the message of a received copy at its data: zero-pads it and rewrites lParam.
bool PointAtCopy(PendingSend& send);
// What a finished WM_GETTEXT hands back: its text units and a terminator.
std::vector<uint8_t> ReplyData(const PendingSend& send);
// Copies a finished WM_GETTEXT's text into the sender's own buffer. Returns the result the sender
// gets: for WM_GETTEXT the units copied, however many the handler claimed.
LResult CopyBack(const PendingSend& send);

// Whether a message carries a pointer in wParam or lParam that this layer cannot copy.
bool CarriesPointer(uint32_t message);

// Whether a window of class `class_name` takes `message` from another process: ERROR_SUCCESS when
// its parameters are plain numbers (or data the transport copies, which it does for a send, never
// for a post); ERROR_MESSAGE_SYNC_ONLY when a parameter may be an address; ERROR_ACCESS_DENIED for
// the layer's requests that only the window's own process may make (destroying it). A window of an
// application's class (`application_class`) takes its messages from WM_USER up as they come; a
// window of a class of this layer only those its class lists.
enum class Crossing { kSend, kPost };
uint32_t AcceptFromAnotherProcess(std::u16string_view class_name, bool application_class,
                                  const Message& message, Crossing crossing);

// What the lists above let through, so that tests aim at every entry of every class.
struct ForeignMessage {
  uint32_t message = 0;
  bool address_in_wparam = false;  // taken only when that parameter is 0
  bool address_in_lparam = false;
};
// The messages of every window (below WM_USER) another process may send.
ZR_VISIBLE std::vector<ForeignMessage> ForeignMessagesOfEveryWindow();
// A class's own messages (WM_USER up) another process may send; none for a class without a list.
ZR_VISIBLE std::vector<ForeignMessage> ForeignMessagesOfClass(std::u16string_view class_name);
// The names of the classes this layer registered in this process (every one of them: each is
// registered as the library loads), and whether each only carries an application's procedure (see
// WindowClassInfo::application_messages).
struct SystemClass {
  std::u16string name;
  bool application_messages = false;
};
ZR_VISIBLE std::vector<SystemClass> SystemClasses();

// Posted messages one queue holds at most; a post to a full queue fails with
// ERROR_NOT_ENOUGH_QUOTA, as on Windows.
inline constexpr size_t kMaxPostedMessages = 10000;
// Adds a posted message (stamped with the time) to a queue and wakes it; ERROR_NOT_ENOUGH_QUOTA
// when the queue is full, unless `past_cap` (a post of another process within its sender's credit,
// which was reported sent already). Core lock held.
uint32_t PostLocked(ThreadQueue& queue, Message message, std::shared_ptr<void> receipt = {},
                    bool past_cap = false);

uint64_t NowTicks();

// Records a window under another class name than the one it was made with (windows made by name).
void RenameClassOf(WindowHandle window, std::u16string_view name);

// Requests that act on a window in its own thread and process (sent to a window of another thread
// or process); they never reach a window procedure.
inline constexpr uint32_t kInternalFirst = 0x80000000;
inline constexpr uint32_t kInternalShowWindow = 0x80000001;  // wParam: SW_*
inline constexpr uint32_t kInternalEnableWindow = 0x80000002;  // wParam: enable
inline constexpr uint32_t kInternalActivate = 0x80000003;
inline constexpr uint32_t kInternalDestroyWindow = 0x80000004;  // an owned window goes with its owner
inline constexpr uint32_t kInternalLast = 0x800000FF;
LResult HandleInternal(WindowHandle window, uint32_t message, WParam wparam, LParam lparam);

}  // namespace zr::window_core
