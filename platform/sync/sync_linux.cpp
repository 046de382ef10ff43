#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <condition_variable>
#include <map>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include "platform/base/win_error.h"
#include "platform/clock/clock.h"
#include "platform/sync/sync.h"
#include "platform/text/text.h"

namespace zr {

struct WaitableObject {
  bool signaled = false;
  bool auto_reset = false;
  uint32_t exit_code = kThreadStillActive;  // threads only
  uint32_t thread_id = 0;
};

namespace {

// One lock and one condition for every waitable object of the process: a wait on several objects
// then needs no per-object bookkeeping, and the set/reset rates here are low.
struct WaitRoom {
  std::mutex mutex;
  std::condition_variable changed;
  std::map<std::u16string, std::weak_ptr<WaitableObject>> names;  // keyed by the upper-case name
};

WaitRoom& Room() {
  static WaitRoom* room = new WaitRoom;  // never destroyed: threads may signal during exit
  return *room;
}

std::atomic<uint32_t> g_next_thread_id{1000};

// The index of the signalled object that satisfies the wait, or -1; consumes auto-reset events.
int Satisfied(const std::vector<const Waitable*>& objects, bool wait_all) {
  if (wait_all) {
    for (const Waitable* object : objects) {
      if (!object->object()->signaled)
        return -1;
    }
    for (const Waitable* object : objects) {
      if (object->object()->auto_reset)
        object->object()->signaled = false;
    }
    return 0;
  }
  for (size_t i = 0; i < objects.size(); ++i) {
    WaitableObject& object = *objects[i]->object();
    if (!object.signaled)
      continue;
    if (object.auto_reset)
      object.signaled = false;
    return static_cast<int>(i);
  }
  return -1;
}

}  // namespace

Waitable::Waitable() = default;
Waitable::Waitable(std::shared_ptr<WaitableObject> object) : object_(std::move(object)) {}
Waitable::~Waitable() = default;
Waitable::Waitable(const Waitable&) = default;
Waitable& Waitable::operator=(const Waitable&) = default;

Event::Event() = default;

Event Event::Create(bool manual_reset, bool initially_set, std::u16string_view name) {
  WaitRoom& room = Room();
  std::lock_guard lock(room.mutex);
  if (!name.empty()) {
    const std::u16string key = ToUpper(name);
    if (auto existing = room.names[key].lock()) {
      SetLastError(ERROR_ALREADY_EXISTS);
      return Event(existing);
    }
  }
  auto object = std::make_shared<WaitableObject>();
  object->auto_reset = !manual_reset;
  object->signaled = initially_set;
  if (!name.empty())
    room.names[ToUpper(name)] = object;
  SetLastError(ERROR_SUCCESS);
  return Event(object);
}

Event Event::Open(std::u16string_view name) {
  WaitRoom& room = Room();
  std::lock_guard lock(room.mutex);
  auto it = room.names.find(ToUpper(name));
  if (name.empty() || it == room.names.end() || it->second.expired()) {
    SetLastError(ERROR_FILE_NOT_FOUND);
    return Event();
  }
  return Event(it->second.lock());
}

bool Event::Set() const {
  if (!object_) {
    SetLastError(ERROR_INVALID_HANDLE);
    return false;
  }
  WaitRoom& room = Room();
  {
    std::lock_guard lock(room.mutex);
    object_->signaled = true;
  }
  room.changed.notify_all();
  return true;
}

bool Event::Reset() const {
  if (!object_) {
    SetLastError(ERROR_INVALID_HANDLE);
    return false;
  }
  std::lock_guard lock(Room().mutex);
  object_->signaled = false;
  return true;
}

bool Event::IsSet() const {
  if (!object_)
    return false;
  std::lock_guard lock(Room().mutex);
  return object_->signaled;
}

Thread::Thread() = default;

namespace {

// A thread whose body has returned still runs its thread-local destructors, where libraries free
// their per-thread state. Such threads are joined whenever another thread starts and when the
// process ends, so that a thread reported ended has really gone before the process exits.
struct ThreadYard {
  std::mutex mutex;
  std::vector<std::pair<std::shared_ptr<WaitableObject>, std::thread>> threads;
  pid_t process = getpid();  // a forked child has copies of the records but none of the threads
};

void JoinEndedThreads();

ThreadYard& Yard() {
  static ThreadYard* yard = [] {
    std::atexit(JoinEndedThreads);
    return new ThreadYard;  // never destroyed: threads may start during exit
  }();
  return *yard;
}

void JoinEndedThreads() {
  std::vector<std::thread> ended;
  {
    ThreadYard& yard = Yard();
    if (yard.process != getpid())
      return;
    std::lock_guard lock(yard.mutex);
    std::lock_guard room(Room().mutex);
    std::erase_if(yard.threads, [&](auto& entry) {
      if (!entry.first->signaled || entry.second.get_id() == std::this_thread::get_id())
        return false;
      ended.push_back(std::move(entry.second));
      return true;
    });
  }
  for (std::thread& thread : ended)
    thread.join();
}

}  // namespace

Thread Thread::Start(std::function<uint32_t()> body) {
  auto object = std::make_shared<WaitableObject>();
  object->thread_id = g_next_thread_id++;
  JoinEndedThreads();
  try {
    std::thread thread([object, body = std::move(body)]() {
      uint32_t code = kThreadExceptionExit;
      try {
        code = body ? body() : 0;
      } catch (...) {
        // reported through the exit code
      }
      WaitRoom& room = Room();
      {
        std::lock_guard lock(room.mutex);
        object->exit_code = code;
        object->signaled = true;
      }
      room.changed.notify_all();
    });
    ThreadYard& yard = Yard();
    std::lock_guard lock(yard.mutex);
    yard.threads.emplace_back(object, std::move(thread));
  } catch (const std::system_error&) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return Thread();
  }
  return Thread(object);
}

uint32_t Thread::ExitCode() const {
  if (!object_)
    return kThreadStillActive;
  std::lock_guard lock(Room().mutex);
  return object_->exit_code;
}

uint32_t Thread::id() const {
  return object_ ? object_->thread_id : 0;
}

uint32_t WaitForObject(const Waitable& object, uint32_t milliseconds) {
  return WaitForObjects({&object}, false, milliseconds);
}

uint32_t WaitForObjects(const std::vector<const Waitable*>& objects, bool wait_all, uint32_t milliseconds) {
  if (objects.empty()) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return kWaitFailed;
  }
  for (const Waitable* object : objects) {
    if (!object || !object->valid()) {
      SetLastError(ERROR_INVALID_HANDLE);
      return kWaitFailed;
    }
  }
  WaitRoom& room = Room();
  std::unique_lock lock(room.mutex);
  int index = -1;
  WaitFor(room.changed, lock, milliseconds, [&] {
    index = Satisfied(objects, wait_all);
    return index >= 0;
  });
  return index >= 0 ? kWaitSignaled + static_cast<uint32_t>(index) : kWaitTimedOut;
}

}  // namespace zr
