// Another user's race against a check by name: two names in folders that user owns swap places
// (renameat2 RENAME_EXCHANGE) over and over on a thread of their own, so that whatever looks at one
// name and then uses it by that name again sometimes meets the other.
#pragma once

#include <fcntl.h>
#include <stdio.h>

#include <atomic>
#include <filesystem>
#include <thread>

namespace zr::testing {

class NameFlipper {
 public:
  NameFlipper(const std::filesystem::path& first, const std::filesystem::path& second)
      : thread_([this, first, second] {
          while (!stop_)
            renameat2(AT_FDCWD, first.c_str(), AT_FDCWD, second.c_str(), RENAME_EXCHANGE);
        }) {}
  ~NameFlipper() { Stop(); }
  NameFlipper(const NameFlipper&) = delete;
  NameFlipper& operator=(const NameFlipper&) = delete;

  // Ends the swapping; the names stay as the last swap left them.
  void Stop() {
    stop_ = true;
    if (thread_.joinable())
      thread_.join();
  }

 private:
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

}  // namespace zr::testing
