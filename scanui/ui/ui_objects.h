// The module keeps every context and window object it makes until the process ends: windows on
// other threads may still reach an object after its window went, so none is freed early. The
// list is reachable for the whole run, so the leak checker counts nothing in it as lost, and it is
// never destroyed, so no object dies under a thread that still runs at exit.
#pragma once

#include <memory>
#include <mutex>
#include <vector>

namespace oramektwain {

class KeptObjects {
 public:
  template <typename T>
  static T* Keep(std::unique_ptr<T> object) {
    T* raw = object.get();
    std::lock_guard<std::mutex> lock(mutex());
    list().push_back(std::shared_ptr<void>(std::move(object)));
    return raw;
  }

 private:
  static std::mutex& mutex();
  static std::vector<std::shared_ptr<void>>& list();
};

template <typename T, typename... Args>
T* MakeKept(Args&&... args) {
  return KeptObjects::Keep(std::make_unique<T>(std::forward<Args>(args)...));
}

}  // namespace oramektwain
