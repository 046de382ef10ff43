/*
 * Posts notifications to the USB message window and checks what CUsbAdapter reports afterwards.
 * The adapter is never given the window: the window's handler and the adapter meet in page state
 * they share. A post changes that state only once this thread pumps, and StartScan clears it.
 * Tests therefore start a scan, deliver messages, then retrieve and read the status.
 */
#include <gtest/gtest.h>

#include <vector>

#include "bridge/adapters/usb_adapter.h"
#include "bridge/adapters/usb_message_window.h"
#include "bridge/tests/bridge_fixture.h"
#include "platform/base/win_error.h"
#include "platform/window/window_manager.h"
#include "testing/rows/table_rows.h"

namespace oramektwain::testing {
namespace {

// The message window on its own, fed by real posts and a pump: what the library never posts.
class UsbWindow : public BridgeTest {
 protected:
  // The class has to be registered before a window of it can be created, and registering fails
  // while an earlier test's class is still held.
  void SetUp() override {
    ASSERT_TRUE(RegisterUsbWindowClass());
    window_ = CreateUsbWindow();
    ASSERT_NE(window_, 0u);
  }
  void TearDown() override { DestroyUsbWindow(window_); }

  // Posting only queues the message; the pump on this thread, which owns the window, runs the
  // handler before Deliver returns.
  void Deliver(uint32_t message, zr::WParam wparam, zr::LParam lparam) {
    ASSERT_TRUE(zr::PostMessage(window_, message, wparam, lparam));
    zr::PumpPendingMessages();
  }

  zr::WindowHandle window_ = 0;
};

TEST_F(UsbWindow, NotificationsBecomeTheRetrieveAndStatusResults) {
  // For a file message, wparam is the page file id and lparam carries the last-page mark; for
  // ZRSCN_STATUS, wparam is the status.
  struct Post {
    uint32_t message;
    zr::WParam wparam;
    zr::LParam lparam;
  };
  struct Case {
    const char* name;
    std::vector<Post> posts;
    // 3000 is a page ready, 3001 pending, 3003 the last page and 3004 the end of the scan.
    std::vector<int> retrieved;  // RetrieveImage results in order
    int32_t page_file_id;        // after the last retrieve
    // Only pages handed out as ready count, so a page that comes back as 3003 leaves this at 0.
    int32_t page_count;
    int32_t status;              // GetScanStatus after the posts
  };
  // An end marker, id 0 with lparam 1, does not overwrite a page still waiting: after {5, 0} and
  // {0, 1} the id stays 5 and the page turns into the last one, 3003. Statuses 9, 11 and 13 hold
  // against a later status, while a jam, 2, gives way to 15.
  const Case cases[] = {
      {"a page, then nothing more", {{ZRSCN_SCANFILE_NUM, 5, 0}}, {3000, 3001}, 5, 1, 16},
      {"the last page is handed again", {{ZRSCN_SCANFILE_NUM, 5, 1}}, {3003, 3003, 3003}, 5, 0, 16},
      {"no further page", {{ZRSCN_SCANFILE_NUM, 0, 1}}, {3004, 3004}, 0, 0, 16},
      {"a preview's last page", {{ZRSCN_PREVIEWFILE_NUM, 7, 1}}, {3003}, 7, 0, 16},
      {"the preview end before the host took the preview",
       {{ZRSCN_PREVIEWFILE_NUM, 7, 1}, {ZRSCN_PREVIEWFILE_NUM, 0, 1}}, {3003}, 7, 0, 16},
      {"the end marker before the host took the page",
       {{ZRSCN_SCANFILE_NUM, 5, 0}, {ZRSCN_SCANFILE_NUM, 0, 1}}, {3003, 3003}, 5, 0, 16},
      {"cancel sticks", {{ZRSCN_STATUS, 9, 0}, {ZRSCN_STATUS, 15, 0}}, {3001}, 0, 0, 9},
      {"busy sticks", {{ZRSCN_STATUS, 11, 0}, {ZRSCN_STATUS, 1, 0}}, {3001}, 0, 0, 11},
      {"read error sticks", {{ZRSCN_STATUS, 13, 0}, {ZRSCN_STATUS, 8, 0}}, {3001}, 0, 0, 13},
      {"a jam is replaced", {{ZRSCN_STATUS, 2, 0}, {ZRSCN_STATUS, 15, 0}}, {3001}, 0, 0, 15},
      {"status 0 reads as connecting", {{ZRSCN_STATUS, 0, 0}}, {3001}, 0, 0, 16},
      {"status 27 reads as connecting", {{ZRSCN_STATUS, 27, 0}}, {3001}, 0, 0, 16},
      {"status 99 reads as connecting", {{ZRSCN_STATUS, 99, 0}}, {3001}, 0, 0, 16},
      {"status 100 reads as itself", {{ZRSCN_STATUS, 100, 3}}, {3001}, 0, 0, 100},
      {"other messages change nothing", {{0x0400 + 1231, 5, 1}}, {3001}, 0, 0, 16},
  };
  CUsbAdapter adapter;
  const ScanCommSettings settings = Settings();
  for (const Case& c : zr::testing::Rows(cases)) {
    SCOPED_TRACE(c.name);
    // One adapter serves all rows, so without this start a page or a sticking status such as 9
    // would carry over into the next row.
    adapter.StartScan(nullptr, settings);
    for (const Post& post : c.posts) {
      Deliver(post.message, post.wparam, post.lparam);
    }
    ScanCommImage image{};
    for (int expected : c.retrieved) {
      EXPECT_EQ(adapter.RetrieveImage(nullptr, &image), expected);
    }
    EXPECT_EQ(image.PageFileId, c.page_file_id);
    EXPECT_EQ(image.PageCount, c.page_count);
    EXPECT_EQ(adapter.GetScanStatus(), c.status);
  }
}

TEST_F(UsbWindow, PagesKeepTheirParameterAndPreviewsLeaveIt) {
  CUsbAdapter adapter;
  adapter.StartScan(nullptr, Settings());
  Deliver(ZRSCN_STATUS, 1, 0);
  // The value needs more than 32 bits: PageParam must keep it whole, while the trace below shows
  // only its low half, 4. Bit 0 is clear, and the page comes back as READY; the preview's 3 has it
  // set and comes back as the last page.
  Deliver(ZRSCN_SCANFILE_NUM, 3, 0x200000004);
  ScanCommImage image{};
  EXPECT_EQ(adapter.RetrieveImage(nullptr, &image), SCANCOMM_PAGE_READY);
  EXPECT_EQ(image.PageParam, 0x200000004u);
  EXPECT_EQ(image.LastStatus, 1);
  Deliver(ZRSCN_PREVIEWFILE_NUM, 4, 3);
  EXPECT_EQ(adapter.RetrieveImage(nullptr, &image), SCANCOMM_LAST_PAGE);
  EXPECT_EQ(image.PageParam, 0x200000004u) << "a preview leaves the page parameter";
  EXPECT_TRUE(trace_.Contains("ZRSCN_STATUS wParam==1, lParam==0"));
  EXPECT_TRUE(trace_.Contains("ZRSCN_SCANFILE_NUM wParam==3, lParam==4"));
  EXPECT_TRUE(trace_.Contains("ZRSCN_PREVIEWFILE_NUM wParam==4, lParam==3"));

  adapter.StartScan(nullptr, Settings());
  EXPECT_EQ(adapter.RetrieveImage(nullptr, &image), SCANCOMM_PAGE_PENDING) << "a start clears everything";
  // The record still held the old parameter, so a 0 here shows that a pending retrieve fills it in
  // too.
  EXPECT_EQ(image.PageParam, 0u);
}

TEST_F(UsbWindow, NothingIsKeptUntilTheThreadPumps) {
  CUsbAdapter adapter;
  // Posted directly instead of through Deliver, which would pump at once.
  ASSERT_TRUE(zr::PostMessage(window_, ZRSCN_SCANFILE_NUM, 5, 0));
  ScanCommImage image{};
  EXPECT_EQ(adapter.RetrieveImage(nullptr, &image), SCANCOMM_PAGE_PENDING);
  EXPECT_EQ(zr::PumpPendingMessages(), 1);
  EXPECT_EQ(adapter.RetrieveImage(nullptr, &image), SCANCOMM_PAGE_READY);
}

TEST_F(UsbWindow, TheClassCanBeHadOnceAtATime) {
  // SetUp already holds the class, so this second registration has to fail, with the Win32 error
  // for a class that already exists.
  EXPECT_FALSE(RegisterUsbWindowClass());
  EXPECT_EQ(zr::GetLastError(), 1410u);
}

}  // namespace
}  // namespace oramektwain::testing
