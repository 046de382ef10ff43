/*
 * Passes unpacking progress from the worker to the page through one record guarded by mutex_, with
 * a posted message only as a hint that Take() has something to fetch.
 */
#include "installer/sfx/extraction_progress.h"

#include "platform/clock/clock.h"
#include "platform/window/window_manager.h"

namespace zr::sfx {

void ExtractionProgress::SetWindow(WindowHandle window, uint32_t message) {
  std::lock_guard lock(mutex_);
  window_ = window;
  message_ = message;
}

void ExtractionProgress::Note(const std::u16string& path) {
  WindowHandle post_to = 0;
  uint32_t message = 0;
  {
    std::lock_guard lock(mutex_);
    ++state_.files;
    state_.last = path;
    changed_ = true;
    const uint64_t now = TickCount64();
    // After a post at 1000 ms, a file at 1020 only updates the state; one at 1030 posts again if
    // Take() has run. posted_before_ exempts the first file.
    if (window_ != 0 && !posted_ && (!posted_before_ || now - posted_at_ >= kShowIntervalMs)) {
      posted_ = posted_before_ = true;
      posted_at_ = now;
      post_to = window_;
      message = message_;
    }
  }
  if (post_to != 0 && !PostMessage(post_to, message, 0, 0)) {
    std::lock_guard lock(mutex_);
    posted_ = false;  // the page is gone or its queue refused: the next file tries again
  }
}

void ExtractionProgress::Finish() {
  WindowHandle window = 0;
  uint32_t message = 0;
  {
    std::lock_guard lock(mutex_);
    window = window_;
    message = message_;
  }
  // Sent outside the lock: the page's handler calls Take(), which needs mutex_ while this thread
  // waits.
  if (window != 0)
    SendMessage(window, message, 0, 0);
}

std::optional<ExtractionProgress::State> ExtractionProgress::Take() {
  std::lock_guard lock(mutex_);
  posted_ = false;
  if (!changed_)
    return std::nullopt;
  changed_ = false;
  return state_;
}

}  // namespace zr::sfx
