/*
 * Runs the USB adapter with no usbacquire2 behind it, first through the ScanComm exports and then
 * on CUsbAdapter directly. The direct tests write page_state() by hand, where a running job would
 * have the library's notifications fill it, and read it back through RetrieveImage and
 * GetScanStatus. StartScan clears that state, so a test sets it only after the start. The last
 * test feeds MapScanParam a poisoned block to tell written words from untouched ones.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "bridge/adapters/usb_adapter.h"
#include "bridge/tests/bridge_fixture.h"
#include "testing/rows/table_rows.h"

namespace oramektwain::testing {
namespace {

class UsbRoad : public BridgeTest {};

// Without usbacquire2 a USB handle fails at once and its other operations do what they do when
// their entry points are missing.
TEST_F(UsbRoad, AnyTypeOtherThanNetworkIsUsbAndFailsWithoutUsbacquire2) {
  for (int32_t type : zr::testing::Rows({8, 0, 99, -1})) {
    ScanCommInitParam param{};
    param.ConnectionType = type;
    // A failed init still hands out a handle, so the later calls have something to work on and
    // ScanCommExit has to be called for it.
    ScanCommHandle* handle = nullptr;
    EXPECT_EQ(ScanCommInit(&handle, &param), -1) << type;
    ASSERT_NE(handle, nullptr);
    EXPECT_TRUE(trace_.Contains("[ZDQ TWAIN acqbridge] CUsbAdapter()\n"));
    // 5 and 6 are markers: the failing call must leave both fields as the host set them.
    ScanCommDeviceInfo info{5, 6};
    EXPECT_EQ(ScanCommGetDeviceInfo(handle, &info), -1);
    EXPECT_EQ(info.AuthMode, 5);
    EXPECT_EQ(info.MemorySize, 6);
    const ScanCommSettings settings = Settings();
    EXPECT_EQ(ScanCommStartScan(handle, &settings), 0);
    EXPECT_EQ(ScanCommNextPageReq(handle), SCANCOMM_NEXT_PAGE_REQUESTED);
    ScanCommImage image{};
    EXPECT_EQ(ScanCommRetrieveImage(handle, &image), SCANCOMM_PAGE_PENDING);
    // No status has been kept, and an empty state reads as 16, connecting.
    EXPECT_EQ(ScanCommGetScanStatus(handle), 16);
    EXPECT_EQ(ScanCommEndScan(handle), 0);
    EXPECT_EQ(ScanCommResumeScan(handle), 0);
    EXPECT_EQ(ScanCommCancelScan(handle), 0);
    EXPECT_EQ(ScanCommExit(handle), -1);
  }
  EXPECT_TRUE(trace_.Contains("[ZDQ TWAIN acqbridge] nextPageReq()\n"));
  EXPECT_TRUE(trace_.Contains("[ZDQ TWAIN acqbridge] ResumeScan()\n"));
}

TEST_F(UsbRoad, PollsWaitHalfASecond) {
  CUsbAdapter adapter;
  ScanCommImage image{};
  const uint64_t start = clock_.Milliseconds();
  adapter.RetrieveImage(nullptr, &image);
  adapter.GetScanStatus();
  // Nothing is kept, so each of the two calls waits its full 500 ms: 2 x 500 = 1000.
  EXPECT_EQ(clock_.Milliseconds() - start, 1000u);
}

TEST_F(UsbRoad, PageStateBecomesTheRetrieveResults) {
  CUsbAdapter adapter;
  ScanCommImage image{};
  const ScanCommSettings settings = Settings();
  adapter.StartScan(nullptr, settings);
  // In order: page file id, last-page flag, status, page parameter. With the flag at 0, the page
  // is handed out once as READY and counted, and the next call finds nothing and returns PENDING.
  adapter.page_state() = {5, 0, 1, 0x1234};
  EXPECT_EQ(adapter.RetrieveImage(nullptr, &image), SCANCOMM_PAGE_READY);
  EXPECT_EQ(image.PageFileId, 5);
  EXPECT_EQ(image.PageCount, 1);
  EXPECT_EQ(image.LastStatus, 1);
  EXPECT_EQ(image.PageParam, 0x1234u);
  EXPECT_EQ(adapter.RetrieveImage(nullptr, &image), SCANCOMM_PAGE_PENDING);

  adapter.page_state() = {6, 1, 8, 1};
  EXPECT_EQ(adapter.RetrieveImage(nullptr, &image), SCANCOMM_LAST_PAGE);
  EXPECT_EQ(adapter.RetrieveImage(nullptr, &image), SCANCOMM_LAST_PAGE) << "the last page is handed again";
  EXPECT_EQ(image.PageFileId, 6);
  // Still 1 from page 5: a page handed out as the last one does not raise the count, however often
  // it is fetched.
  EXPECT_EQ(image.PageCount, 1);

  // File id 0 with the last-page flag set means no page is left, which reads as the end of the
  // scan instead of a last page.
  adapter.page_state() = {0, 1, 8, 1};
  EXPECT_EQ(adapter.RetrieveImage(nullptr, &image), SCANCOMM_SCAN_END);

  adapter.StartScan(nullptr, settings);
  EXPECT_EQ(adapter.RetrieveImage(nullptr, &image), SCANCOMM_PAGE_PENDING) << "a start clears the page state";
}

TEST_F(UsbRoad, StatusesOutsideTheKnownOnesReadAsConnecting) {
  CUsbAdapter adapter;
  // The rows sit on the edges of the accepted values: 1, 26 and 100 come back unchanged, while
  // their neighbours 0, 27 and 99, and the negative -1, turn into 16.
  const struct {
    int32_t kept, read;
  } cases[] = {{0, 16}, {16, 16}, {27, 16}, {99, 16}, {100, 100},
               {1, 1},  {15, 15}, {17, 17}, {26, 26}, {-1, 16}};
  for (const auto& c : zr::testing::Rows(cases)) {
    adapter.page_state().status = c.kept;
    EXPECT_EQ(adapter.GetScanStatus(), c.read) << c.kept;
  }
}

TEST_F(UsbRoad, MapsTheSettingsIntoAZeroedParameterBlock) {
  CUsbAdapter adapter;
  ScanCommSettings settings = Settings();
  settings.OriginalSize = 10;  // LETTER
  settings.SendingSize = 2;    // AUTO
  settings.OriginalOrientation = 3;
  settings.Duplex = 2;
  settings.ExposureLevel = 20;
  settings.JpegQuality = 30;
  settings.DpMode = 2;
  // A poisoned block shows which words the mapping writes and which it leaves to the caller's
  // zeroing (StartScan hands it a zeroed block).
  constexpr int32_t kPoison = 0x5A5A5A5A;
  UsbScanParams block;
  std::memset(&block, 0x5A, sizeof(block));
  adapter.MapScanParam(&block, settings);
  EXPECT_EQ(block.FileFormat, 1);
  EXPECT_EQ(block.JpegCompRate, 5);
  EXPECT_EQ(block.ImgSize, 1);
  EXPECT_EQ(block.ResizeImg, 1) << "AUTO takes the original's USB code";
  EXPECT_EQ(block.TxtOrient, 3);
  EXPECT_EQ(block.ImgType, 3);
  EXPECT_EQ(block.Rez, 300);
  EXPECT_EQ(block.ClrMode, 3);
  EXPECT_EQ(block.ImgPos, 2);
  EXPECT_EQ(block.DuplexMode, 1);
  EXPECT_EQ(block.DuplexEdge, 1) << "landscape turns the binding edge to the top";
  EXPECT_EQ(block.Bright, 2);
  EXPECT_EQ(block.AutoBright, 0);
  EXPECT_EQ(block.Contrast, 2);
  EXPECT_EQ(block.ScanMode, 2);
  EXPECT_EQ(block.Invert, kPoison) << "never written by the mapping";
  for (int32_t word : block.ScanArea) {
    EXPECT_EQ(word, 0) << "the scan area is written as no area";
  }

  settings.Duplex = 4;
  settings.OriginalOrientation = 1;
  adapter.MapScanParam(&block, settings);
  EXPECT_EQ(block.DuplexEdge, 1) << "DUPLEX_TOP in portrait binds at the top";
  settings.Duplex = 3;
  // A second poisoned block is needed because the first already holds duplex words from the
  // earlier mappings, which would hide that BOOK writes none.
  UsbScanParams book;
  std::memset(&book, 0x5A, sizeof(book));
  adapter.MapScanParam(&book, settings);
  EXPECT_EQ(book.ImgPos, kPoison) << "BOOK leaves the duplex words to the caller's zeroing";
  EXPECT_EQ(book.DuplexMode, kPoison);
  EXPECT_EQ(book.DuplexEdge, kPoison);
  settings.DpMode = 1;
  adapter.MapScanParam(&book, settings);
  EXPECT_EQ(book.ScanMode, 1);
  EXPECT_TRUE(trace_.Contains("[ZDQ TWAIN acqbridge] MapScanArea()\n"));
  EXPECT_TRUE(trace_.Contains("[ZDQ TWAIN acqbridge] MapDpMode()\n"));
  EXPECT_TRUE(trace_.Contains("[ZDQ TWAIN acqbridge] MapDensity()\n"));
}

}  // namespace
}  // namespace oramektwain::testing
