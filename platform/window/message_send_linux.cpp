// SendMessage and its kin: a send to the calling thread's own window calls the procedure at once;
// a send to another thread or process waits on the sender's queue, handling what is sent to the
// sender meanwhile, until the receiver has answered, the time ran out or the receiver went away.
#include <algorithm>
#include <cstring>

#include "platform/base/win_error.h"
#include "platform/clock/clock.h"
#include "platform/text/text.h"
#include "platform/window/message_transport_linux.h"
#include "platform/window/window_core_linux.h"
#include "platform/window/window_records_linux.h"

namespace zr {
namespace window_core {

namespace {

constexpr uint32_t kHungAfterMs = 5000;  // a thread that has not pumped for this long is hung
constexpr uint32_t kMaxTextUnits = window_transport::kMaxFrameData / 2 - 1;

}  // namespace

bool CopyForSend(PendingSend& send, bool other_process) {
  Message& m = send.message;
  send.original_lparam = m.lparam;
  switch (m.message) {
    case WM_SETTEXT: {
      const auto* text = reinterpret_cast<const char16_t*>(m.lparam);
      const size_t length = text ? BoundedLength(text, kMaxTextUnits + 1) : 0;
      if (length > kMaxTextUnits) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return false;
      }
      send.data.resize(length * 2);
      if (length)
        std::memcpy(send.data.data(), text, length * 2);
      return true;
    }
    case WM_GETTEXT:
      m.wparam = std::min<WParam>(m.wparam, kMaxTextUnits + 1);
      return true;
    case WM_COPYDATA: {
      const auto* source = reinterpret_cast<const CopyDataStruct*>(m.lparam);
      if (!source || source->size > window_transport::kMaxFrameData || (source->size && !source->bytes)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return false;
      }
      send.copy_data.data = source->data;
      const auto* bytes = static_cast<const uint8_t*>(source->bytes);
      send.data.assign(bytes, bytes + source->size);
      return true;
    }
    default:
      // A pointer this layer cannot copy stays in its process, and only with a sender that waits
      // for the answer; a null one is just a number.
      if (CarriesPointer(m.message) && m.lparam != 0) {
        if (other_process || send.notify) {
          SetLastError(ERROR_MESSAGE_SYNC_ONLY);
          return false;
        }
        send.holds_pointer = true;
      }
      return true;
  }
}

bool PointAtCopy(PendingSend& send) {
  if (send.holds_pointer)
    return true;
  Message& m = send.message;
  switch (m.message) {
    case WM_SETTEXT:
      send.data.resize(send.data.size() & ~size_t{1});
      send.data.insert(send.data.end(), 2, 0);
      m.lparam = reinterpret_cast<LParam>(send.data.data());
      return true;
    case WM_GETTEXT:
      m.wparam = std::min<WParam>(m.wparam, kMaxTextUnits + 1);
      send.data.assign(static_cast<size_t>(m.wparam) * 2 + 2, 0);
      m.lparam = reinterpret_cast<LParam>(send.data.data());
      return true;
    case WM_COPYDATA: {
      send.copy_data.size = static_cast<uint32_t>(send.data.size());
      // Zero bytes past cbData, so a receiver that reads a text to its terminator stays inside.
      send.data.resize(((send.data.size() + 8) & ~size_t{7}) + 8, 0);
      send.copy_data.bytes = send.data.data();
      m.lparam = reinterpret_cast<LParam>(&send.copy_data);
      return true;
    }
    default:
      // Anything else crosses as numbers: a pointer stays in its process (CopyForSend), and what
      // arrives from another process was checked by AcceptFromAnotherProcess.
      return true;
  }
}

uint32_t PostLocked(ThreadQueue& queue, Message message, std::shared_ptr<void> receipt, bool past_cap) {
  if (queue.posted.size() >= kMaxPostedMessages && !past_cap)
    return ERROR_NOT_ENOUGH_QUOTA;
  message.time = static_cast<uint32_t>(NowTicks());
  queue.posted.push_back(PostedMessage{message, std::move(receipt)});
  NotifyLocked(queue);
  return ERROR_SUCCESS;
}

std::vector<uint8_t> ReplyData(const PendingSend& send) {
  if (send.message.message != WM_GETTEXT || send.state != PendingSend::State::kDone)
    return {};
  const size_t capacity_units = send.data.size() / 2;
  size_t units = send.result > 0 ? static_cast<size_t>(send.result) : 0;
  units = std::min(units, capacity_units ? capacity_units - 1 : 0);
  std::vector<uint8_t> text(send.data.begin(), send.data.begin() + static_cast<std::ptrdiff_t>(units * 2));
  text.insert(text.end(), 2, 0);
  return text;
}

LResult CopyBack(const PendingSend& send) {
  if (send.message.message != WM_GETTEXT)
    return send.result;
  // The count the handler claims is not trusted past what was copied: a caller reads its buffer
  // up to the count it gets back.
  if (!send.original_lparam || send.message.wparam == 0)
    return 0;
  auto* out = reinterpret_cast<char16_t*>(send.original_lparam);
  const size_t capacity = static_cast<size_t>(send.message.wparam);
  size_t units = send.result > 0 ? static_cast<size_t>(send.result) : 0;
  units = std::min({units, capacity - 1, send.data.size() / 2});
  std::memcpy(out, send.data.data(), units * 2);
  units = static_cast<size_t>(std::find(out, out + units, u'\0') - out);  // a text ends at its terminator
  out[units] = 0;
  return static_cast<LResult>(units);
}

namespace {

bool Hung(const ThreadQueue& queue) {
  return !queue.waiting && NowTicks() - queue.last_pumped > kHungAfterMs;
}

void AbandonLocked(const std::shared_ptr<PendingSend>& send) {
  send->state = PendingSend::State::kAbandoned;
  if (send->remote_id)
    window_transport::ForgetLocked(send);
}

// Waits until the send is answered; the sender handles messages sent to itself meanwhile unless
// SMTO_BLOCK is given.
bool WaitForReplyLocked(std::unique_lock<std::mutex>& lock, ThreadQueue& me, const std::shared_ptr<PendingSend>& send,
                        const std::shared_ptr<ThreadQueue>& target, uint32_t flags, uint32_t timeout_ms) {
  const uint64_t start = NowTicks();
  while (true) {
    if (send->state == PendingSend::State::kDone)
      return true;
    if (send->state == PendingSend::State::kFailed) {
      SetLastError(send->error ? send->error : ERROR_INVALID_WINDOW_HANDLE);
      return false;
    }
    if (!(flags & SMTO_BLOCK) && !me.sent.empty()) {
      ServeSentLocked(lock, me);
      continue;
    }
    const bool hung = target && Hung(*target);
    if ((flags & SMTO_ABORTIFHUNG) && hung && send->state == PendingSend::State::kQueued) {
      AbandonLocked(send);
      SetLastError(ERROR_TIMEOUT);
      return false;
    }
    uint32_t wait = kInfinite;
    const bool unlimited = timeout_ms == kInfinite || ((flags & SMTO_NOTIMEOUTIFNOTHUNG) && target && !hung);
    if (!unlimited) {
      const uint64_t spent = NowTicks() - start;
      if (spent >= timeout_ms && !(send->holds_pointer && send->state == PendingSend::State::kRunning)) {
        // A handler already running on the sender's own data is waited for: the data must
        // outlive it. Otherwise the send is dropped.
        if (send->state == PendingSend::State::kRunning || send->state == PendingSend::State::kQueued)
          AbandonLocked(send);
        SetLastError(ERROR_TIMEOUT);
        return false;
      }
      wait = spent >= timeout_ms ? kInfinite : static_cast<uint32_t>(timeout_ms - spent);
    }
    if (target && (flags & (SMTO_ABORTIFHUNG | SMTO_NOTIMEOUTIFNOTHUNG)))
      wait = std::min<uint32_t>(wait, 100);  // look at the receiver again now and then
    const uint64_t seen = me.changes;
    WaitForChange(lock, me, wait, [&] {
      return me.changes != seen || (send->state != PendingSend::State::kQueued &&
                                    send->state != PendingSend::State::kRunning);
    });
  }
}

// Times a send to another process goes out, each on a new connection after the one before ended
// with it unanswered.
constexpr int kMaxSendTries = 4;

bool SendToOne(WindowHandle window, uint32_t message, WParam wparam, LParam lparam, uint32_t flags,
               uint32_t timeout_ms, LResult* result, bool notify) {
  const std::shared_ptr<ThreadQueue> me = CurrentQueue();
  auto send = std::make_shared<PendingSend>();
  send->message = Message{window, message, wparam, lparam, static_cast<uint32_t>(NowTicks()), {}};
  send->notify = notify;
  std::unique_lock lock(core().mutex);
  const std::shared_ptr<WindowObject> object = FindLocked(window);
  if (object && object->queue == me) {
    lock.unlock();
    const LResult answer = CallProcedure(window, message, wparam, lparam);
    if (result)
      *result = answer;
    SetLastError(ERROR_SUCCESS);
    return true;
  }
  if (!notify)
    send->sender = me;
  std::shared_ptr<ThreadQueue> target;
  std::optional<RemoteWindow> remote;
  if (object) {
    target = object->queue;
    if (!target || target->ended) {
      SetLastError(ERROR_INVALID_WINDOW_HANDLE);
      return false;
    }
    if (!CopyForSend(*send, false) || !PointAtCopy(*send))
      return false;
    target->sent.push_back(send);
    NotifyLocked(*target);
  } else {
    lock.unlock();
    // A waiting send learns from the reply when the window has gone; a notification would not.
    remote = window == 0 ? std::nullopt : notify ? FindRemote(window) : FindRemoteCached(window);
    if (!remote) {
      SetLastError(ERROR_INVALID_WINDOW_HANDLE);
      return false;
    }
    if (const uint32_t refused = AcceptFromAnotherProcess(remote->class_name, remote->application_class,
                                                          send->message, Crossing::kSend)) {
      SetLastError(refused);
      return false;
    }
    if (!CopyForSend(*send, true) || !PointAtCopy(*send))
      return false;
    // What crosses is the data, not the pointers into it.
    send->message.lparam = send->original_lparam;
    if (message == WM_COPYDATA || message == WM_SETTEXT)
      send->data.resize(message == WM_COPYDATA ? send->copy_data.size : send->data.size() - 2);
    if (!window_transport::SendRemote(*remote, send)) {
      ForgetRemote(window);
      return false;
    }
    lock.lock();
  }
  if (notify) {
    SetLastError(ERROR_SUCCESS);
    return true;
  }
  const uint64_t began = NowTicks();
  for (int tries = 1;; ++tries) {
    uint32_t left = timeout_ms;
    if (timeout_ms != kInfinite)
      left = static_cast<uint32_t>(timeout_ms - std::min<uint64_t>(NowTicks() - began, timeout_ms));
    if (WaitForReplyLocked(lock, *me, send, target, flags, left))
      break;
    if (!target && send->state == PendingSend::State::kFailed && send->again) {
      // Not run: its receiver told so as it closed the connection it went on to make room.
      // It goes again on a new one while time is left, which the receiver takes or refuses for want
      // of room; a receiver that ends every connection it is sent on is given up as having no room.
      if (tries == kMaxSendTries || (timeout_ms != kInfinite && NowTicks() - began >= timeout_ms)) {
        SetLastError(tries == kMaxSendTries ? ERROR_NOT_ENOUGH_QUOTA : ERROR_TIMEOUT);
        return false;
      }
      send->state = PendingSend::State::kQueued;
      send->error = 0;
      send->again = false;
      send->remote_id = 0;
      lock.unlock();
      if (!window_transport::SendRemote(*remote, send)) {
        ForgetRemote(window);
        return false;
      }
      lock.lock();
      continue;
    }
    if (!target && send->state == PendingSend::State::kFailed)
      ForgetRemote(window);  // gone, or its process is: the next send looks again
    return false;
  }
  lock.unlock();
  const LResult answer = CopyBack(*send);
  if (result)
    *result = answer;
  SetLastError(ERROR_SUCCESS);
  return true;
}

std::vector<WindowHandle> TopLevelWindows() {
  std::vector<WindowHandle> windows;
  for (const window_records::Record& record : window_records::ReadAll()) {
    if (record.parent == 0)
      windows.push_back(record.handle);
  }
  return windows;
}

void CountBroadcast(uint32_t message) {
  std::lock_guard lock(core().mutex);
  ++core().broadcasts[message];
}

// The top-level windows a broadcast goes to, with a connection started to each other process
// among them, so that processes that do not answer (stopped) cost one wait together.
std::vector<WindowHandle> BroadcastTargets() {
  std::vector<WindowHandle> windows = TopLevelWindows();
  for (WindowHandle window : windows) {
    if (const std::optional<RemoteWindow> remote = FindRemoteCached(window))
      window_transport::Reach(*remote);
  }
  return windows;
}

}  // namespace
}  // namespace window_core

using namespace window_core;

LResult SendMessage(WindowHandle window, uint32_t message, WParam wparam, LParam lparam) {
  LResult result = 0;
  if (window == kHwndBroadcast) {
    SendMessageTimeout(window, message, wparam, lparam, SMTO_NORMAL, kInfinite, &result);
    return 0;
  }
  return SendToOne(window, message, wparam, lparam, SMTO_NORMAL, kInfinite, &result, false) ? result : 0;
}

LResult SendMessageTimeout(WindowHandle window, uint32_t message, WParam wparam, LParam lparam, uint32_t flags,
                           uint32_t timeout_ms, LResult* result) {
  if (result)
    *result = 0;
  if (window == kHwndBroadcast) {
    // Each window gets the whole time-out; one that does not answer holds up no other.
    CountBroadcast(message);
    for (WindowHandle target : BroadcastTargets()) {
      LResult ignored = 0;
      SendToOne(target, message, wparam, lparam, flags, timeout_ms, &ignored, false);
    }
    SetLastError(ERROR_SUCCESS);
    return 1;
  }
  return SendToOne(window, message, wparam, lparam, flags, timeout_ms, result, false) ? 1 : 0;
}

bool SendNotifyMessage(WindowHandle window, uint32_t message, WParam wparam, LParam lparam) {
  if (window == kHwndBroadcast) {
    CountBroadcast(message);
    for (WindowHandle target : BroadcastTargets())
      SendToOne(target, message, wparam, lparam, SMTO_NORMAL, kInfinite, nullptr, true);
    return true;
  }
  return SendToOne(window, message, wparam, lparam, SMTO_NORMAL, kInfinite, nullptr, true);
}

bool PostMessage(WindowHandle window, uint32_t message, WParam wparam, LParam lparam) {
  if (CarriesPointer(message)) {
    SetLastError(ERROR_MESSAGE_SYNC_ONLY);
    return false;
  }
  if (window == 0)
    return PostThreadMessage(GetCurrentThreadId(), message, wparam, lparam);
  if (window == kHwndBroadcast) {
    CountBroadcast(message);
    for (WindowHandle target : BroadcastTargets())
      PostMessage(target, message, wparam, lparam);
    SetLastError(ERROR_SUCCESS);
    return true;
  }
  {
    std::lock_guard lock(core().mutex);
    if (const std::shared_ptr<WindowObject> object = FindLocked(window)) {
      if (!object->queue || object->queue->ended) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return false;
      }
      if (const uint32_t error = PostLocked(*object->queue, Message{window, message, wparam, lparam, 0, {}})) {
        SetLastError(error);
        return false;
      }
      return true;
    }
  }
  // Nobody waits for the receiver's answer, so a window that has gone is told by its record, read
  // for each post: its process removes it as the window goes.
  const std::optional<RemoteWindow> remote = FindRemote(window);
  if (!remote) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return false;
  }
  const Message post{window, message, wparam, lparam, 0, {}};
  if (const uint32_t refused =
          AcceptFromAnotherProcess(remote->class_name, remote->application_class, post, Crossing::kPost)) {
    SetLastError(refused);
    return false;
  }
  // A post never waits for its receiver: it is handed to the connection, and a peer that takes
  // nothing in (stopped, or hung) uses up the credit, after which posts fail at once.
  if (!window_transport::PostRemote(*remote, post)) {
    if (GetLastError() == ERROR_INVALID_WINDOW_HANDLE)
      ForgetRemote(window);  // gone, or its process is: the next post looks again
    return false;
  }
  SetLastError(ERROR_SUCCESS);
  return true;
}

bool PostThreadMessage(uint32_t thread_id, uint32_t message, WParam wparam, LParam lparam) {
  if (CarriesPointer(message)) {
    SetLastError(ERROR_MESSAGE_SYNC_ONLY);
    return false;
  }
  if (thread_id == GetCurrentThreadId())
    CurrentQueue();
  std::lock_guard lock(core().mutex);
  const std::shared_ptr<ThreadQueue> queue = QueueOfThreadLocked(thread_id);
  if (!queue) {
    SetLastError(ERROR_INVALID_THREAD_ID);
    return false;
  }
  if (const uint32_t error = PostLocked(*queue, Message{0, message, wparam, lparam, 0, {}})) {
    SetLastError(error);
    return false;
  }
  return true;
}

bool InSendMessage() {
  const std::shared_ptr<ThreadQueue> me = CurrentQueue();
  std::lock_guard lock(core().mutex);
  return me->in_send > 0;
}

uint32_t BroadcastCount(uint32_t message) {
  std::lock_guard lock(core().mutex);
  return core().broadcasts[message];
}

}  // namespace zr
