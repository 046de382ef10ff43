// What the extraction page shows while the worker unpacks: how many files are in place and the
// last one's path. The worker notes each file and never waits for the page on the way: it posts
// the page one message when kShowIntervalMs have passed since the last and that one was taken,
// and the page takes the latest state when the message arrives. Finish() sends the final state
// and returns once the page has taken it, so the last value the page shows is the final count.
#pragma once

#include <cstdint>
#include <mutex>
#include <optional>
#include <string>

#include "platform/window/window_types.h"

namespace zr::sfx {

class ExtractionProgress {
 public:
  static constexpr uint64_t kShowIntervalMs = 30;

  struct State {
    uint32_t files = 0;
    std::u16string last;  // the path of the last file noted
  };

  // The page and the message that tells it to Take(); without a window nothing is shown.
  void SetWindow(WindowHandle window, uint32_t message);

  // Worker: one more file, at `path`.
  void Note(const std::u16string& path);
  // Worker: no more files. Sends the page its message and returns when it was handled.
  void Finish();

  // Page: the state when it changed since the last Take(), else nothing to show.
  std::optional<State> Take();

 private:
  std::mutex mutex_;
  WindowHandle window_ = 0;
  uint32_t message_ = 0;
  State state_;
  bool changed_ = false;
  bool posted_ = false;          // a message is on its way and was not taken yet
  uint64_t posted_at_ = 0;       // clock milliseconds of the last post
  bool posted_before_ = false;
};

}  // namespace zr::sfx
