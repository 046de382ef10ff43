// Posting over the message-window layer: its only delivery is a blocking send, so one courier
// thread per process carries the posts in their order while the library's threads go on at once.
#include "usbscan/caller_window.h"

#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

#include "platform/window/message_window.h"

namespace oramektwain {
namespace {

struct Post {
  uint64_t window;
  uint32_t message;
  uint64_t wparam;
  int64_t lparam;
};

class Courier {
 public:
  // Posts still queued are delivered first: Run returns only once stopping_ is set and the queue
  // is empty. The join therefore also waits for a send that is still blocking.
  ~Courier() {
    {
      std::lock_guard lock(mutex_);
      stopping_ = true;
    }
    changed_.notify_all();
    if (thread_.joinable())
      thread_.join();
  }

  void Add(const Post& post) {
    {
      std::lock_guard lock(mutex_);
      // The first post starts the thread, which waits for mutex_ at the top of Run until this post
      // is in the queue.
      if (!thread_.joinable())
        thread_ = std::thread([this] { Run(); });
      posts_.push_back(post);
    }
    changed_.notify_all();
  }

  void Flush() {
    std::unique_lock lock(mutex_);
    // An empty queue is not enough: the post being sent has already left it, and only delivering_
    // still shows it.
    changed_.wait(lock, [this] { return posts_.empty() && !delivering_; });
  }

 private:
  void Run() {
    std::unique_lock lock(mutex_);
    while (true) {
      changed_.wait(lock, [this] { return stopping_ || !posts_.empty(); });
      if (posts_.empty())
        return;
      const Post post = posts_.front();
      posts_.pop_front();
      delivering_ = true;
      // The send runs without the lock, so Add can queue further posts while the receiving window
      // is slow to answer.
      lock.unlock();
      zr::SendWindowMessage(post.window, post.message, post.wparam, post.lparam);
      lock.lock();
      delivering_ = false;
      changed_.notify_all();
    }
  }

  std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<Post> posts_;
  bool delivering_ = false;
  bool stopping_ = false;
  std::thread thread_;
};

Courier& TheCourier() {
  static Courier courier;
  return courier;
}

}  // namespace

// True means queued, not delivered; only window 0 counts as gone.
bool PostToCallerWindow(uint64_t window, uint32_t message, uint64_t wparam, int64_t lparam) {
  if (window == 0)
    return false;
  TheCourier().Add({window, message, wparam, lparam});
  return true;
}

void FlushCallerWindowPosts() { TheCourier().Flush(); }

}  // namespace oramektwain
