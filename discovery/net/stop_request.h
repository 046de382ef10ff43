// A stop asked of a blocking search from another thread. A search forgets every stop given before
// it began: a stop given while nothing runs (a caller's cancel of a search already over, say)
// must not empty the next search, which the caller means to run in full.
#pragma once

#include <atomic>

namespace zr::discovery {

class StopRequest {
 public:
  // Any thread: ends the search that runs now.
  void Ask();
  // A search begins: a stop given before it is forgotten.
  void Begin();
  // The search has ended: its stop is used up.
  void End();
  bool asked() const { return asked_.load(); }

 private:
  std::atomic<bool> asked_{false};
};

}  // namespace zr::discovery
