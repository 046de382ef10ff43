#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cinttypes>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "platform/clock/clock.h"
#include "platform/tests/window/window_test_support.h"
#include "platform/window/window_manager.h"
#include "testing/machine_root/fresh_machine_root.h"
#include "testing/rows/table_rows.h"

namespace zr {
namespace {

constexpr uint32_t kDouble = 0x8001;
// How long the other process holds its lock unless let go: far past every bound below.
constexpr int kHoldMs = 10000;

std::filesystem::path RecordOf(const std::filesystem::path& root, WindowHandle window) {
  char name[32];
  std::snprintf(name, sizeof(name), "%016" PRIx64, static_cast<uint64_t>(window));
  return root / "Windows" / "System32" / "config" / "zrwindows" / name;
}

std::string ReadFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// A process of the same user that holds a lock on a file until let go (or kHoldMs passed).
class LockHolder {
 public:
  LockHolder(const std::filesystem::path& file, int mode) {
    int ready[2];
    if (pipe(ready) != 0 || pipe(release_) != 0)
      return;
    pid_ = fork();
    if (pid_ == 0) {
      close(ready[0]);
      close(release_[1]);
      const int fd = open(file.c_str(), O_RDONLY | O_CLOEXEC);
      const char locked = fd >= 0 && flock(fd, mode) == 0 ? 'l' : 'x';
      (void)!write(ready[1], &locked, 1);
      pollfd go{release_[0], POLLIN, 0};
      poll(&go, 1, kHoldMs);
      _exit(0);
    }
    close(ready[1]);
    close(release_[0]);
    char locked = 0;
    locked_ = pid_ > 0 && read(ready[0], &locked, 1) == 1 && locked == 'l';
    close(ready[0]);
  }
  ~LockHolder() {
    close(release_[1]);
    if (pid_ > 0)
      waitpid(pid_, nullptr, 0);
  }
  bool locked() const { return locked_; }

 private:
  int release_[2] = {-1, -1};
  pid_t pid_ = -1;
  bool locked_ = false;
};

struct Listing {
  uint64_t elapsed_ms = UINT64_MAX;
  bool found_other = false;
  bool found_locked = false;
};

// EnumWindows in a third process: how long it took and whether it listed `other` and `locked`.
Listing ListInAnotherProcess(WindowHandle other, WindowHandle locked) {
  int report[2];
  if (pipe(report) != 0)
    return {};
  const pid_t lister = fork();
  if (lister == 0) {
    close(report[0]);
    Listing listing;
    const uint64_t start = TickCount64();
    EnumWindows([&](WindowHandle window) {
      listing.found_other = listing.found_other || window == other;
      listing.found_locked = listing.found_locked || window == locked;
      return true;
    });
    listing.elapsed_ms = TickCount64() - start;
    (void)!write(report[1], &listing, sizeof(listing));
    _exit(0);
  }
  close(report[1]);
  Listing listing;
  if (lister < 0 || read(report[0], &listing, sizeof(listing)) != static_cast<ssize_t>(sizeof(listing)))
    listing = {};
  close(report[0]);
  if (lister > 0)
    waitpid(lister, nullptr, 0);
  return listing;
}

// Another process of the user may hold a window's record locked, shared or exclusive, as long as it
// likes. A reader in a third process reads the record without its lock (records are replaced by
// rename, never rewritten in place), so the window stays listed (before, it vanished for everyone);
// and rewriting the record (the window's title changes) never waits for that lock with the window
// manager's lock held, so the window's thread and every other window of the process answer at once.
// Before, a shared lock held a 1 s SendMessageTimeout to another window until the lock went, and an
// exclusive one held EnumWindows elsewhere as long.
TEST(WindowRecordLocks, ARecordLockedByAnotherProcessStallsNoWindowAndNoReader) {
  testing::FreshMachineRoot root;
  const auto procedure = [](WindowHandle window, uint32_t message, WParam wparam, LParam lparam) -> LResult {
    if (message == kDouble)
      return static_cast<LResult>(wparam) * 2;
    return DefWindowProc(window, message, wparam, lparam);
  };
  for (const int mode : zr::testing::Rows({LOCK_SH, LOCK_EX})) {
    SCOPED_TRACE(mode == LOCK_SH ? "shared lock" : "exclusive lock");
    testing::WindowThread locked(procedure);
    testing::WindowThread other(procedure);
    ASSERT_NE(locked.window(), 0u);
    ASSERT_NE(other.window(), 0u);
    LockHolder holder(RecordOf(root.path(), locked.window()), mode);
    ASSERT_TRUE(holder.locked());

    const Listing listing = ListInAnotherProcess(other.window(), locked.window());
    EXPECT_LT(listing.elapsed_ms, 2000u) << "a reader elsewhere does not wait for the lock";
    EXPECT_TRUE(listing.found_other);
    EXPECT_TRUE(listing.found_locked) << "a locked record still shows its live window";

    uint64_t start = TickCount64();
    EXPECT_TRUE(SetWindowText(locked.window(), u"Fortschritt: \u00fcber"));
    EXPECT_LT(TickCount64() - start, 1000u) << "the window's own thread rewrote its record without waiting";
    EXPECT_EQ(GetWindowText(locked.window()), u"Fortschritt: \u00fcber");
    EXPECT_NE(ReadFile(RecordOf(root.path(), locked.window()))
                  .find("Fortschritt: \xc3\xbc"
                        "ber"),
              std::string::npos)
        << "the locked record was replaced by a new one";

    start = TickCount64();
    LResult result = 0;
    EXPECT_EQ(SendMessageTimeout(other.window(), kDouble, 21, 0, SMTO_NORMAL, 1000, &result), 1);
    EXPECT_EQ(result, 42);
    EXPECT_TRUE(PostMessage(other.window(), kDouble, 1, 0));
    EXPECT_LT(TickCount64() - start, 1000u) << "another window answered at once";
  }
}

}  // namespace
}  // namespace zr
