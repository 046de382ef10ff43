// libFuzzer's -timeout arms a timer whose SIGALRM handler returns, so a blocking call of a target or
// of a peer thread it runs comes back now and then with EINTR. That is neither a failure nor the end
// of a peer: the call is made again, a wait with the time it has left.
#pragma once

#include <poll.h>

#include <cerrno>
#include <chrono>

namespace zr::fuzz {

// Makes `call` (a system call giving a negative result and errno on failure) again while it was
// interrupted; its last result.
template <typename Call>
auto Retried(Call call) -> decltype(call()) {
  for (;;) {
    const auto result = call();
    if (!(result < 0 && errno == EINTR))
      return result;
  }
}

// poll() that goes on after an interruption with the time left of `timeout_ms` (negative: no end).
inline int PollRetried(pollfd* fds, nfds_t count, int timeout_ms) {
  const auto deadline =
      std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms < 0 ? 0 : timeout_ms);
  for (;;) {
    int wait = timeout_ms;
    if (timeout_ms >= 0) {
      const auto left =
          std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now())
              .count();
      wait = left > 0 ? static_cast<int>(left) : 0;
    }
    const int result = poll(fds, count, wait);
    if (result >= 0 || errno != EINTR)
      return result;
  }
}

}  // namespace zr::fuzz
