// The watcher hands pages to the caller's window one at a time; a job that ends meanwhile (a cancel
// answered by the device empties the queue and posts the end marker) must not have its end marker
// reach the window before a page the watcher has already taken.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "testing/wait/wait.h"
#include "usbscan/acquire_context.h"
#include "usbscan/hand_out_step.h"
#include "usbscan/tests/usb_session.h"

namespace oramektwain {
namespace {

using testing::Posted;
using testing::UsbSession;

TEST(UsbAcquireHandOut, AnEndMarkerPostedWhileAPageIsHandedOutComesAfterThePage) {
  UsbSession session(zr::usbsim::ScannerScenario{});
  ASSERT_EQ(session.Connect(), 0);

  std::mutex mutex;
  std::condition_variable changed;
  bool taken = false;
  bool release = false;
  SetHandOutStepHook([&] {
    std::unique_lock lock(mutex);
    taken = true;
    changed.notify_all();
    changed.wait_for(lock, std::chrono::seconds(30), [&] { return release; });
  });
  AcquireContext& context = Context();
  context.Enqueue(7);
  context.events.next_page_req.Set();
  {
    std::unique_lock lock(mutex);
    ASSERT_TRUE(changed.wait_for(lock, std::chrono::seconds(10), [&] { return taken; }))
        << "the watcher never took the page";
  }

  // The watcher holds page 7 between taking and posting it; the end marker comes now.
  std::atomic<bool> ended{false};
  std::thread ender([&] {
    SendEndMarker(context);
    ended = true;
  });
  // Half a second is time enough for an end marker that does not wait to be posted; one that
  // waits for the page is never posted while the watcher holds it.
  EXPECT_FALSE(zr::testing::WaitUntil([&] { return ended.load(); }, std::chrono::milliseconds(500)))
      << "the end marker was posted while a taken page was still to be posted";
  {
    std::lock_guard lock(mutex);
    release = true;
  }
  changed.notify_all();
  ender.join();
  SetHandOutStepHook(nullptr);

  ASSERT_TRUE(session.WaitFor(
      [](const std::vector<Posted>& messages) { return testing::PageMessages(messages).size() >= 2; }));
  EXPECT_EQ(testing::PageMessages(session.Messages()), (std::vector<std::string>{"scan N/2", "scan 0/3"}));
}

}  // namespace
}  // namespace oramektwain
