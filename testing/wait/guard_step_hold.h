// Holding a road of a build with tests at one of the guard's steps (platform/file/guard_steps.h), in
// this process or in a child program it starts, so that a test acts at that exact point.
#pragma once

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <utility>

#include "platform/base/environment.h"
#include "platform/file/guard_steps.h"
#include "testing/wait/wait.h"

namespace zr::testing {

// Holds a road at its first step `step` on a path that ends in `tail` and runs `act` there, the road
// waiting: in this process through the guard's hook, in a child program through the guard's FIFOs.
class GuardStepHold {
 public:
  GuardStepHold(const std::filesystem::path& fifos, std::string_view step, std::string tail,
                std::function<void()> act)
      : fifos_(fifos), step_(step), tail_(std::move(tail)), act_(std::move(act)) {
    std::filesystem::create_directories(fifos_);
    EXPECT_EQ(mkfifo((fifos_ / "reached").c_str(), 0600), 0);
    EXPECT_EQ(mkfifo((fifos_ / "answer").c_str(), 0600), 0);
    // Open for reading first, so that the child's open for writing does not wait.
    reached_ = open((fifos_ / "reached").c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    zr::SetEnvironmentValue("ZR_GUARD_HOLD",
                            (std::string(step_) + "|" + tail_ + "|" + fifos_.string()).c_str());
    SetGuardStepHook([this](std::string_view step, std::string_view path) {
      if (step == step_ && EndsWith(path))
        ActOnce();
    });
    child_ = std::thread([this] { AnswerTheChild(); });
  }
  ~GuardStepHold() {
    stop_ = true;
    child_.join();
    SetGuardStepHook({});
    zr::SetEnvironmentValue("ZR_GUARD_HOLD", std::nullopt);
    if (reached_ >= 0)
      close(reached_);
  }
  GuardStepHold(const GuardStepHold&) = delete;
  GuardStepHold& operator=(const GuardStepHold&) = delete;

  // Whether the road reached the step (and `act` ran).
  bool done() const { return done_; }

 private:
  bool EndsWith(std::string_view path) const {
    return path.size() > tail_.size() && path.substr(path.size() - tail_.size()) == tail_ &&
           path[path.size() - tail_.size() - 1] == '/';
  }
  void ActOnce() {
    std::lock_guard<std::mutex> guard(lock_);
    if (done_)
      return;
    act_();
    done_ = true;
  }
  void AnswerTheChild() {
    char line[512];
    const auto long_wait = kDefaultWait * 6;  // a whole road under the sanitizers
    if (!WaitUntil([&] { return stop_ || read(reached_, line, sizeof line) > 0; }, long_wait) || stop_)
      return;
    ActOnce();
    int answer = -1;
    WaitUntil(
        [&] {
          answer = open((fifos_ / "answer").c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
          return stop_ || answer >= 0;
        },
        long_wait);
    if (answer >= 0)
      close(answer);  // the road goes on at the end of the answer
  }

  std::filesystem::path fifos_;
  std::string_view step_;
  std::string tail_;
  std::function<void()> act_;
  int reached_ = -1;
  std::mutex lock_;
  std::atomic<bool> done_{false};
  std::atomic<bool> stop_{false};
  std::thread child_;
};

}  // namespace zr::testing
