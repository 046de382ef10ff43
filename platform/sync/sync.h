// Events and threads, and waiting on them with a time-out through the platform clock.
//
// Events are manual-reset (stay set until reset) or auto-reset (a satisfied wait resets them).
// A named event is shared within the process: creating a name that exists hands back that event
// and sets the last error to ERROR_ALREADY_EXISTS, as Windows does. A thread is signalled when it
// has ended and keeps its exit code.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string_view>
#include <vector>

#include "platform/base/export.h"

namespace zr {

inline constexpr uint32_t kWaitSignaled = 0;    // WAIT_OBJECT_0; a wait on several adds the index
inline constexpr uint32_t kWaitTimedOut = 258;  // WAIT_TIMEOUT
inline constexpr uint32_t kWaitFailed = 0xFFFFFFFF;
inline constexpr uint32_t kThreadStillActive = 259;
// What a thread reports when its body let an exception out (the code Windows gives a thread that
// dies of an unhandled C++ exception).
inline constexpr uint32_t kThreadExceptionExit = 0xE06D7363;

struct WaitableObject;

// Something a thread can wait for. Copies refer to the same object.
class ZR_VISIBLE Waitable {
 public:
  Waitable();
  virtual ~Waitable();
  Waitable(const Waitable&);
  Waitable& operator=(const Waitable&);
  bool valid() const { return object_ != nullptr; }
  const std::shared_ptr<WaitableObject>& object() const { return object_; }

 protected:
  explicit Waitable(std::shared_ptr<WaitableObject> object);
  std::shared_ptr<WaitableObject> object_;
};

class ZR_VISIBLE Event : public Waitable {
 public:
  Event();
  // A new event, or the existing one of that name (see above). An empty name makes a private one.
  static Event Create(bool manual_reset, bool initially_set, std::u16string_view name = u"");
  // The existing event of that name; an invalid Event with ERROR_FILE_NOT_FOUND when there is none.
  static Event Open(std::u16string_view name);

  // False with ERROR_INVALID_HANDLE on an invalid Event.
  bool Set() const;
  bool Reset() const;
  // Whether it is set now, without waiting or resetting.
  bool IsSet() const;

 private:
  using Waitable::Waitable;
};

class ZR_VISIBLE Thread : public Waitable {
 public:
  Thread();
  // Runs `body` on a new thread; its result is the thread's exit code.
  static Thread Start(std::function<uint32_t()> body);
  // kThreadStillActive while it runs, then its exit code.
  uint32_t ExitCode() const;
  uint32_t id() const;

 private:
  using Waitable::Waitable;
};

// Waits until the object is signalled (kWaitSignaled) or `milliseconds` of clock time have passed
// (kWaitTimedOut); kInfinite waits without limit. A satisfied wait resets an auto-reset event.
ZR_VISIBLE uint32_t WaitForObject(const Waitable& object, uint32_t milliseconds);
// Waits for any (kWaitSignaled + the lowest index of a signalled object) or, with wait_all, for all
// of them at once (kWaitSignaled). kWaitFailed with ERROR_INVALID_HANDLE for an invalid object or
// ERROR_INVALID_PARAMETER for an empty list.
ZR_VISIBLE uint32_t WaitForObjects(const std::vector<const Waitable*>& objects, bool wait_all,
                                   uint32_t milliseconds);

}  // namespace zr
