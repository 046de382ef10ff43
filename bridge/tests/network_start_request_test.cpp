/*
 * Runs scan settings through ScanCommStartScan and checks the StartScanReq that fake_ recorded.
 * Each test fills a ScanCommSettings, hands it to Start and compares the returned request with the
 * expected device codes. The values 71 to 75 are device defaults, a different one for each field,
 * so a field the mapping left alone can be told from one it wrote.
 */
#include <gtest/gtest.h>

#include "bridge/tests/bridge_fixture.h"
#include "testing/rows/table_rows.h"

namespace oramektwain::testing {
namespace {

class NetworkStartRequest : public BridgeTest {
 protected:
  void SetUp() override {
    Install("full");
    const ScanCommInitParam param = NetworkParam();
    // A fatal failure here makes GoogleTest skip the test body, so no test starts a scan after a
    // failed init.
    ASSERT_EQ(ScanCommInit(&handle_, &param), 0);
  }
  void TearDown() override { ScanCommExit(handle_); }
  // Uses EXPECT because the ASSERT macros need a function that returns void; after a failure the
  // caller still gets a request and its comparisons still run.
  StartScanReq Start(const ScanCommSettings& settings) {
    EXPECT_EQ(ScanCommStartScan(handle_, &settings), 0);
    StartScanReq request{};
    EXPECT_EQ(fake_.LastStartScanReq(&request), 1);
    return request;
  }
  ScanCommHandle* handle_ = nullptr;
};

TEST_F(NetworkStartRequest, MapsEverySettingOverTheDeviceDefaults) {
  ScanCommSettings settings = Settings();
  settings.ExposureLevel = 10;
  settings.PreventBleedThrough = 2;
  settings.SendingSize = 32;
  settings.Contrast = 7;
  const StartScanReq request = Start(settings);
  EXPECT_EQ(request.originalSize, 2);
  EXPECT_EQ(request.imageFileFormat, 2);
  EXPECT_EQ(request.fileSeparation, 1) << "one fresh buffer per piece";
  EXPECT_EQ(request.duplexMode, 0);
  EXPECT_EQ(request.binding, 72) << "SIMPLEX keeps the device's binding";
  EXPECT_EQ(request.originalPlacement, 1);
  EXPECT_EQ(request.imageCompressLevel, 3);
  EXPECT_EQ(request.originalOrientation, 0);
  EXPECT_EQ(request.exposureLevel, 9);
  EXPECT_EQ(request.originalImage, 1);
  EXPECT_EQ(request.scanResolution, 3);
  EXPECT_EQ(request.colorSelection, 0);
  EXPECT_EQ(request.preventBleedThrough, 1);
  EXPECT_EQ(request.sendingSize, 26);
  EXPECT_EQ(request.contrast, 8);
  EXPECT_EQ(request.zoom, 74) << "fields no map writes keep the device default";
  EXPECT_EQ(request.sharpness, 75);
}

TEST_F(NetworkStartRequest, OriginalSizeTurnsWithTheOrientation) {
  // Orientations 2 and 3 select the rotated code, 1 and 4 the upright one: size 3 gives 3 or 2.
  // Size 2 stays 1 when turned, and the unknown size 99 gives -1 either way.
  const struct {
    int32_t size, orientation, expected;
  } cases[] = {{3, 2, 3},   {3, 3, 3}, {3, 1, 2},   {3, 4, 2},  {4, 2, 5},
               {18, 3, 24}, {2, 2, 1}, {99, 2, -1}, {99, 1, -1}};
  for (const auto& c : zr::testing::Rows(cases)) {
    ScanCommSettings settings = Settings();
    settings.OriginalSize = c.size;
    settings.OriginalOrientation = c.orientation;
    EXPECT_EQ(Start(settings).originalSize, c.expected) << c.size << "/" << c.orientation;
  }
}

TEST_F(NetworkStartRequest, DuplexWritesItsThreeFieldsOrLeavesThemForBookAndUnknownCodes) {
  // Code 1 writes mode and placement but keeps binding 72. Codes 5 and 6 do write the binding, as
  // -1, which differs from leaving it alone.
  const struct {
    int32_t duplex, mode, binding, placement;
  } cases[] = {{1, 0, 72, 1}, {2, 1, 3, 2},  {3, 71, 72, 73}, {4, 1, 2, 2},
               {5, 0, -1, 2}, {6, 0, -1, 0}, {0, 71, 72, 73}, {9, 71, 72, 73}};
  for (const auto& c : zr::testing::Rows(cases)) {
    ScanCommSettings settings = Settings();
    settings.Duplex = c.duplex;
    const StartScanReq request = Start(settings);
    EXPECT_EQ(request.duplexMode, c.mode) << c.duplex;
    EXPECT_EQ(request.binding, c.binding) << c.duplex;
    EXPECT_EQ(request.originalPlacement, c.placement) << c.duplex;
  }
}

TEST_F(NetworkStartRequest, UnknownCodesAreLeftOutOfTheRequest) {
  ScanCommSettings settings{};
  settings.FileFormat = 7;
  settings.JpegQuality = 1;
  const StartScanReq request = Start(settings);
  EXPECT_EQ(request.imageFileFormat, 1);
  EXPECT_EQ(request.imageCompressLevel, 5);
  // These fields have no fallback value, so an unknown code arrives as -1, unlike file format,
  // JPEG quality and contrast.
  for (int32_t field :
       zr::testing::Rows({request.originalSize, request.originalOrientation, request.exposureLevel,
                          request.originalImage, request.scanResolution, request.colorSelection,
                          request.preventBleedThrough, request.sendingSize})) {
    EXPECT_EQ(field, -1);
  }
  EXPECT_EQ(request.contrast, 0);
  // An unknown bleed-through code is traced under its map's name, while the file format falls back
  // silently.
  EXPECT_TRUE(trace_.Contains("[ZDQ TWAIN acqbridge] MapPreventBleedThrough()\n"));
  EXPECT_FALSE(trace_.Contains("MapFileFormat"));
}

}  // namespace
}  // namespace oramektwain::testing
