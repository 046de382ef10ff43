/*
 * Runs a body on its own thread while the starting or waiting thread polls an atomic flag about
 * once a millisecond, handling pending messages between polls.
 */
#include "scanui/ui/window_thread.h"

#include <chrono>

#include "platform/window/window_manager.h"

namespace oramektwain {
namespace {

// Handles what was sent to the calling thread until `done` holds.
template <typename Done>
void PumpUntil(Done done) {
  while (!done()) {
    zr::PumpPendingMessages();
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}

}  // namespace

void WindowThread::Start(std::function<void()> body) {
  Wait();
  started_ = false;
  finished_ = false;
  thread_ = std::thread([this, body = std::move(body)] {
    try {
      body();
    } catch (...) {
    }
    // Set here too, so that Start returns when the body throws or ends without calling Started().
    started_ = true;
    finished_ = true;
  });
  PumpUntil([this] { return started_.load(); });
}

void WindowThread::Wait() {
  if (!thread_.joinable() || on_this_thread()) {
    return;
  }
  PumpUntil([this] { return finished_.load(); });
  thread_.join();
}

}  // namespace oramektwain
