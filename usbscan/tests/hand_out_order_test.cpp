// The watcher hands pages to the caller's window one at a time; a job that ends meanwhile (a cancel
// answered by the device empties the queue and posts the end marker) must not have its end marker
// reach the window before a page the watcher has already taken.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "testing/wait/step_hold.h"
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
  AcquireContext& context = Context();
  std::atomic<bool> ended{false};
  std::thread ender;
  {
    zr::testing::StepHold held(SetHandOutStepHook);  // from the first page the watcher reads
    context.Enqueue(7);
    context.events.next_page_req.Set();
    ASSERT_TRUE(held.WaitReached()) << "the watcher never took the page";

    // The watcher holds page 7 between reading and posting it; the end marker comes now.
    ender = std::thread([&] {
      SendEndMarker(context);
      ended = true;
    });
    // Half a second is time enough for an end marker that does not wait to be posted; one that
    // waits for the page is never posted while the watcher holds it.
    EXPECT_FALSE(zr::testing::WaitUntil([&] { return ended.load(); }, std::chrono::milliseconds(500)))
        << "the end marker was posted while a taken page was still to be posted";
  }
  ender.join();

  ASSERT_TRUE(session.WaitFor(
      [](const std::vector<Posted>& messages) { return testing::PageMessages(messages).size() >= 2; }));
  EXPECT_EQ(testing::PageMessages(session.Messages()), (std::vector<std::string>{"scan N/2", "scan 0/3"}));
}

}  // namespace
}  // namespace oramektwain
