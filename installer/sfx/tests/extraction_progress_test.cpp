// The extraction's progress between the worker and a page played by a message window of its own
// thread: the worker never waits for the page per file, the page is told at most once per
// interval, and the last state the page takes is the final one.
#include "installer/sfx/extraction_progress.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

#include "platform/clock/clock.h"
#include "platform/text/text.h"
#include "platform/window/message_window.h"
#include "platform/window/window_manager.h"
#include "testing/wait/wait.h"

namespace zr::sfx {
namespace {

constexpr uint32_t kProgress = 0x9002;
constexpr uint32_t kSentinel = 0x9003;

std::u16string PathOf(int i) { return u"C:\\Ziel\\Gr\u00fc\u00dfe\\f" + U16(std::to_string(i)) + u".bin"; }

// A page that takes the progress on each of its messages and can be held up.
class Page {
 public:
  explicit Page(ExtractionProgress* progress)
      : window_([this, progress](uint32_t message, uint64_t, int64_t) -> int64_t {
          std::unique_lock lock(mutex_);
          if (message == kSentinel) {
            sentinel_ = true;
            return 0;
          }
          if (message != kProgress)
            return 0;
          ++messages_;
          held_.wait(lock, [this] { return !hold_; });
          if (std::optional<ExtractionProgress::State> state = progress->Take())
            shown_.push_back(*state);
          return 0;
        }) {}

  WindowHandle handle() const { return window_.handle(); }
  void Hold(bool hold) {
    std::lock_guard lock(mutex_);
    hold_ = hold;
    held_.notify_all();
  }
  // Every message posted before returns has been handled.
  bool Drain() {
    {
      std::lock_guard lock(mutex_);
      sentinel_ = false;
    }
    if (!PostMessage(handle(), kSentinel, 0, 0))
      return false;
    return zr::testing::WaitUntil([this] {
      std::lock_guard lock(mutex_);
      return sentinel_;
    });
  }
  int messages() {
    std::lock_guard lock(mutex_);
    return messages_;
  }
  std::vector<ExtractionProgress::State> shown() {
    std::lock_guard lock(mutex_);
    return shown_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable held_;
  bool hold_ = false;
  bool sentinel_ = false;
  int messages_ = 0;
  std::vector<ExtractionProgress::State> shown_;
  MessageWindow window_;  // last: its thread stops before the members it uses go
};

TEST(ExtractionProgress, TheWorkerDoesNotWaitForABusyPageAndThePageEndsOnTheFinalCount) {
  ExtractionProgress progress;
  Page page(&progress);
  ASSERT_TRUE(page.handle() != 0);
  progress.SetWindow(page.handle(), kProgress);
  page.Hold(true);
  for (int i = 1; i <= 5000; ++i)
    progress.Note(PathOf(i));  // would hang here if a file waited for the held page
  ASSERT_TRUE(zr::testing::WaitUntil([&] { return page.messages() >= 1; }));
  page.Hold(false);
  progress.Finish();

  const std::vector<ExtractionProgress::State> shown = page.shown();
  ASSERT_FALSE(shown.empty());
  EXPECT_EQ(shown.back().files, 5000u);
  EXPECT_EQ(shown.back().last, PathOf(5000));
  for (size_t i = 1; i < shown.size(); ++i)
    EXPECT_LT(shown[i - 1].files, shown[i].files) << "each showing is news";
  ASSERT_TRUE(page.Drain());
  EXPECT_EQ(page.shown().size(), shown.size()) << "nothing is shown after the final count";
}

TEST(ExtractionProgress, ThePageIsToldAtMostOncePerInterval) {
  FakeClock clock;  // stands still unless moved
  ExtractionProgress progress;
  Page page(&progress);
  ASSERT_TRUE(page.handle() != 0);
  progress.SetWindow(page.handle(), kProgress);
  progress.Note(PathOf(1));
  ASSERT_TRUE(page.Drain());
  EXPECT_EQ(page.messages(), 1) << "the first file is shown at once";
  for (int i = 2; i <= 1000; ++i)
    progress.Note(PathOf(i));
  ASSERT_TRUE(page.Drain());
  EXPECT_EQ(page.messages(), 1) << "no more within the interval";

  clock.Advance(ExtractionProgress::kShowIntervalMs);
  progress.Note(PathOf(1001));
  ASSERT_TRUE(page.Drain());
  EXPECT_EQ(page.messages(), 2);
  EXPECT_EQ(page.shown().back().files, 1001u);

  progress.Note(PathOf(1002));
  progress.Finish();
  EXPECT_EQ(page.messages(), 3) << "the final state is sent";
  EXPECT_EQ(page.shown().back().files, 1002u);
  EXPECT_EQ(page.shown().back().last, PathOf(1002));
}

TEST(ExtractionProgress, WithoutAPageNothingIsSentAndTheCountStillRuns) {
  ExtractionProgress progress;
  progress.Note(PathOf(1));
  progress.Note(PathOf(2));
  progress.Finish();
  const std::optional<ExtractionProgress::State> state = progress.Take();
  ASSERT_TRUE(state.has_value());
  EXPECT_EQ(state->files, 2u);
  EXPECT_FALSE(progress.Take().has_value()) << "taken once";
}

}  // namespace
}  // namespace zr::sfx
