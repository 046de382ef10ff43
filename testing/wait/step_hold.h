// Holding a thread of the product at a step of a build with tests (a hold point the product calls,
// which does nothing otherwise), so that a test acts at that exact point instead of racing it.
#pragma once

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>

#include "testing/wait/wait.h"

namespace zr::testing {

// Holds the first thread that comes to the step from now on until released; threads after it
// pass. Lets it go on whatever way the test ends. The hook keeps its own state: the thread may
// still be leaving it when this goes. `set_hook` is the step's hook setter (an empty hook removes
// it).
class StepHold {
 public:
  using HookSetter = void (*)(std::function<void()>);
  explicit StepHold(HookSetter set_hook) : set_hook_(set_hook) {
    set_hook_([state = state_] {
      if (state->reached.exchange(true))
        return;
      WaitUntil([&] { return state->released.load(); }, std::chrono::seconds(30));
    });
  }
  ~StepHold() {
    Release();
    set_hook_(nullptr);
  }
  StepHold(const StepHold&) = delete;
  StepHold& operator=(const StepHold&) = delete;

  // Until a thread is held at the step (up to 10 s).
  bool WaitReached() const {
    return WaitUntil([this] { return state_->reached.load(); }, std::chrono::seconds(10));
  }
  void Release() { state_->released = true; }

 private:
  struct State {
    std::atomic<bool> reached{false};
    std::atomic<bool> released{false};
  };
  HookSetter set_hook_;
  std::shared_ptr<State> state_ = std::make_shared<State>();
};

}  // namespace zr::testing
