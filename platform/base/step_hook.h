// The hook a test build sets at a step of one of the product's threads, so that a test acts at that
// exact point instead of racing it. Set and copied under a lock of its own; the step runs its copy
// outside that lock, so that a hook may block. Only the hold points' test-build code includes this.
#pragma once

#include <functional>
#include <mutex>
#include <utility>

namespace zr {

// `Args` are what the step hands its hook (none for most).
template <typename... Args>
class BasicStepHook {
 public:
  void Set(std::function<void(Args...)> hook) {
    std::lock_guard lock(lock_);
    run_ = std::move(hook);
  }
  // The hook as it is now; empty when none is set.
  std::function<void(Args...)> Get() {
    std::lock_guard lock(lock_);
    return run_;
  }

 private:
  std::mutex lock_;
  std::function<void(Args...)> run_;
};

using StepHook = BasicStepHook<>;

}  // namespace zr
