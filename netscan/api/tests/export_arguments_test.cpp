// The exports' own checks, in argument order, before any device is asked; and the initialisers.
#include <gtest/gtest.h>

#include <stdlib.h>
#include <cstring>

#include <functional>
#include <string>

#include "device_port_check.h"
#include "netacquire.h"
#include "platform/base/environment.h"
#include "testing/rows/table_rows.h"

namespace {

// A handle on an address nothing answers on; the checks below never reach the device.
class ExportArguments : public ::testing::Test {
 protected:
  // Both checks return from here on failure, and GoogleTest then skips the test's body, so no test
  // runs with h_ still NULL or with a foreign listener in the device's place.
  void SetUp() override {
    ZR_EXPECT_DEVICE_PORTS_FREE();
    ASSERT_NE(h_ = ZRSCNInit("127.0.0.1"), nullptr);
  }
  // Runs after a failed SetUp too; h_ is NULL then, which ZRSCNExit answers with
  // ZRSCN_INVALID_HANDLE.
  void TearDown() override { ZRSCNExit(&h_); }
  ScanSessionHandle h_ = nullptr;
};

// Storage big enough for any record, passed where a device-side job record is asked for.
alignas(8) unsigned char g_record[4096];
// Views the one shared buffer as the record asked for. T must fit in its 4096 bytes and need no
// more than 8-byte alignment. No constructor runs, and what one call leaves in the buffer is there
// for the next, so a test that lets a call read it must clear it first.
template <typename T>
T* Record() {
  return reinterpret_cast<T*>(g_record);
}

// One export behind a common signature, so that the same rows serve the refusal test and, for some
// of them, the test that reaches the transport.
struct Case {
  const char* name;
  // With the flag true the argument under test is NULL; with false the call gets real storage, as
  // the transport test needs.
  std::function<int(ScanSessionHandle, bool null_argument)> call;
  // The argument is NULL in that call as well, so this code also tells which of the two refusals
  // wins.
  int null_handle;  // result with a NULL handle
};

std::vector<Case> HandleAndArgumentCases() {
  return {
      {"ZRSCNGetAuthMode",
       [](auto h, bool n) {
         int v;
         return ZRSCNGetAuthMode(h, n ? nullptr : &v);
       },
       ZRSCN_INVALID_HANDLE},
      {"ZRSCNLogin",
       [](auto h, bool n) {
         LoginReq r{};
         return ZRSCNLogin(h, n ? nullptr : &r);
       },
       ZRSCN_INVALID_HANDLE},
      {"ZRSCNOpenSession",
       [](auto h, bool n) {
         OpenSessionReq r{};
         return ZRSCNOpenSession(h, n ? nullptr : &r);
       },
       ZRSCN_INVALID_HANDLE},
      {"ZRSCNOpenSession2",
       [](auto h, bool n) {
         OpenSessionReq r{};
         return ZRSCNOpenSession2(h, n ? nullptr : &r);
       },
       ZRSCN_INVALID_HANDLE},
      {"ZRSCNStartScan",
       [](auto h, bool n) {
         StartScanReq r{};
         return ZRSCNStartScan(h, n ? nullptr : &r);
       },
       ZRSCN_INVALID_HANDLE},
      {"ZRSCNGetDefaultConfiguration",
       [](auto h, bool n) {
         StartScanReq r{};
         return ZRSCNGetDefaultConfiguration(h, n ? nullptr : &r);
       },
       ZRSCN_INVALID_HANDLE},
      {"ZRSCNGetCapability",
       [](auto h, bool n) {
         ScanCapability r{};
         return ZRSCNGetCapability(h, n ? nullptr : &r);
       },
       ZRSCN_INVALID_HANDLE},
      {"ZRSCNGetServiceInfo",
       [](auto h, bool n) {
         ServiceInfo r{};
         return ZRSCNGetServiceInfo(h, n ? nullptr : &r);
       },
       ZRSCN_INVALID_HANDLE},
      {"ZRSCNGetScannerInfo",
       [](auto h, bool n) {
         ScannerInfo r{};
         return ZRSCNGetScannerInfo(h, n ? nullptr : &r);
       },
       ZRSCN_INVALID_HANDLE},
      {"ZRSCNGetMemorySize",
       [](auto h, bool n) {
         int v;
         return ZRSCNGetMemorySize(h, n ? nullptr : &v);
       },
       ZRSCN_INVALID_HANDLE},
      {"ZRSCNRetrieveImage(data)",
       [](auto h, bool n) {
         int s;
         return ZRSCNRetrieveImage(h, nullptr, n ? nullptr : &s);
       },
       ZRSCN_INVALID_HANDLE},
      {"ZRSCNRetrieveImage(size)",
       [](auto h, bool) {
         // The flag is ignored: the data pointer is good and only the size is NULL, so with a live
         // handle the refusal can come from the size alone.
         char* d;
         return ZRSCNRetrieveImage(h, &d, nullptr);
       },
       ZRSCN_INVALID_HANDLE},
      {"ZRSCNRetrieveImage2",
       [](auto h, bool n) {
         char* d;
         return ZRSCNRetrieveImage2(h, 77, n ? nullptr : &d, nullptr);
       },
       ZRSCN_INVALID_HANDLE},
      {"ZRSCNStartScanToPrint",
       [](auto h, bool n) { return ZRSCNStartScanToPrint(h, n ? nullptr : Record<StartScanToPrintReq>()); },
       ZRSCN_INVALID_HANDLE},
      {"ZRSCNGetScanToPrintCapability",
       [](auto h, bool n) {
         return ZRSCNGetScanToPrintCapability(h, n ? nullptr : Record<ScanToPrintCapability>());
       },
       ZRSCN_INVALID_HANDLE},
      {"ZRSCNGetScanToPrintDefaultConf",
       [](auto h, bool n) {
         return ZRSCNGetScanToPrintDefaultConf(h, n ? nullptr : Record<StartScanToPrintReq>());
       },
       ZRSCN_INVALID_HANDLE},
      {"ZRSCNStartScanToBox",
       [](auto h, bool n) { return ZRSCNStartScanToBox(h, n ? nullptr : Record<StartScanToBoxReq>()); },
       ZRSCN_INVALID_HANDLE},
      {"ZRSCNGetScanToBoxCapability",
       [](auto h, bool n) { return ZRSCNGetScanToBoxCapability(h, n ? nullptr : Record<ScanCapability>()); },
       ZRSCN_INVALID_HANDLE},
      {"ZRSCNGetScanToBoxDefaultConf",
       [](auto h, bool n) {
         return ZRSCNGetScanToBoxDefaultConf(h, n ? nullptr : Record<StartScanToBoxReq>());
       },
       ZRSCN_INVALID_HANDLE},
      {"ZRSCNStartScanToSend",
       [](auto h, bool n) { return ZRSCNStartScanToSend(h, n ? nullptr : Record<StartScanToSendReq>()); },
       ZRSCN_INVALID_HANDLE},
      {"ZRSCNGetScanToSendCapability",
       [](auto h, bool n) { return ZRSCNGetScanToSendCapability(h, n ? nullptr : Record<ScanCapability>()); },
       ZRSCN_INVALID_HANDLE},
      {"ZRSCNGetScanToSendDefaultConf",
       [](auto h, bool n) {
         return ZRSCNGetScanToSendDefaultConf(h, n ? nullptr : Record<StartScanToSendReq>());
       },
       ZRSCN_INVALID_HANDLE},
      {"ZRSCNGetWsdScanDestination",
       [](auto h, bool n) {
         // The export takes the address of a pointer here, not a record, so this row and the next
         // leave g_record alone. Nothing reads the pointer after the call.
         WsdScanDestination* f;
         return ZRSCNGetWsdScanDestination(h, n ? nullptr : &f);
       },
       ZRSCN_INVALID_HANDLE},
      {"ZRSCNGetDsmSendDestination",
       [](auto h, bool n) {
         DsmSendDestination* f;
         return ZRSCNGetDsmSendDestination(h, n ? nullptr : &f);
       },
       ZRSCN_INVALID_HANDLE},
      {"ZRSCNGetNextScanToBoxCapability",
       [](auto h, bool n) {
         return ZRSCNGetNextScanToBoxCapability(h, n ? nullptr : Record<NextScanCapability>());
       },
       ZRSCN_INVALID_HANDLE},
      {"ZRSCNGetNextScanToPrintCapability",
       [](auto h, bool n) {
         // The one row where the NULL argument wins over the NULL handle; its expected code
         // differs from all the others for that reason.
         return ZRSCNGetNextScanToPrintCapability(h, n ? nullptr : Record<NextScanCapability>());
       },
       ZRSCN_INVALID_ARGUMENT},
      {"ZRSCNGetNextScanToSendCapability",
       [](auto h, bool n) {
         return ZRSCNGetNextScanToSendCapability(h, n ? nullptr : Record<NextScanCapability>());
       },
       ZRSCN_INVALID_HANDLE},
      {"ZRSCNStartNextScanToBox",
       [](auto h, bool n) { return ZRSCNStartNextScanToBox(h, n ? nullptr : Record<StartNextScanReq>()); },
       ZRSCN_INVALID_HANDLE},
      {"ZRSCNStartNextScanToPrint",
       [](auto h, bool n) { return ZRSCNStartNextScanToPrint(h, n ? nullptr : Record<StartNextScanReq>()); },
       ZRSCN_INVALID_HANDLE},
      {"ZRSCNStartNextScanToSend",
       [](auto h, bool n) { return ZRSCNStartNextScanToSend(h, n ? nullptr : Record<StartNextScanReq>()); },
       ZRSCN_INVALID_HANDLE},
  };
}

// The first call of each row has both faults and pins their order; the second has a live handle
// and only the argument missing.
TEST_F(ExportArguments, NullHandleThenNullArgumentAreRefused) {
  for (const Case& c : zr::testing::Rows(HandleAndArgumentCases())) {
    EXPECT_EQ(c.call(nullptr, true), c.null_handle) << c.name << " with a NULL handle";
    EXPECT_EQ(c.call(h_, true), ZRSCN_INVALID_ARGUMENT) << c.name << " with a NULL argument";
  }
}

TEST_F(ExportArguments, HandleOnlyExportsRefuseANullHandle) {
  // std::function lets plain exports stand beside the lambda that ZRSCNRetrieve2 needs for its
  // extra argument.
  const std::pair<const char*, std::function<int(ScanSessionHandle)>> cases[] = {
      {"ZRSCNRetrieve", ZRSCNRetrieve},
      {"ZRSCNRetrieve2", [](auto h) { return ZRSCNRetrieve2(h, 3); }},
      {"ZRSCNCancelScan", ZRSCNCancelScan},
      {"ZRSCNCloseSession", ZRSCNCloseSession},
      {"ZRSCNCloseSession2", ZRSCNCloseSession2},
      {"ZRSCNLogout", ZRSCNLogout},
      {"ZRSCNEndContinuousScanToBox", ZRSCNEndContinuousScanToBox},
      {"ZRSCNEndContinuousScanToPrint", ZRSCNEndContinuousScanToPrint},
      {"ZRSCNEndContinuousScanToSend", ZRSCNEndContinuousScanToSend},
      {"ZRSCNGetNextActionScanToBox", ZRSCNGetNextActionScanToBox},
      {"ZRSCNGetNextActionScanToPrint", ZRSCNGetNextActionScanToPrint},
      {"ZRSCNGetNextActionScanToSend", ZRSCNGetNextActionScanToSend},
      {"ZRSCNSendData", ZRSCNSendData},
  };
  for (const auto& [name, call] : zr::testing::Rows(cases)) {
    EXPECT_EQ(call(nullptr), ZRSCN_INVALID_HANDLE) << name;
  }
  int size = 0;
  // This export returns a pointer and has no result code, so it shows either refusal as NULL and
  // cannot join the table above.
  EXPECT_EQ(ZRSCNGetImage(nullptr, &size), nullptr);
  EXPECT_EQ(ZRSCNGetImage(h_, nullptr), nullptr);
  // Initialisers with a NULL handle or record do nothing and must not fail.
  ZRSCNInitStartScanToPrintReq(nullptr, Record<StartScanToPrintReq>());
  // Together these calls cover a NULL handle with a record, a live handle without one, and both
  // NULL. There is no result to compare: the test passes if it gets through them.
  ZRSCNInitStartScanToBoxReq(h_, nullptr);
  ZRSCNInitStartScanToSendReq(nullptr, nullptr);
  ZRSCNInitStartNextScanToBoxReq(nullptr, Record<StartNextScanReq>());
  ZRSCNInitStartNextScanToPrintReq(h_, nullptr);
  ZRSCNInitStartNextScanToSendReq(nullptr, nullptr);
}

TEST_F(ExportArguments, DeviceSideJobsGoToTheDevice) {
  // Nothing listens on the handle's address, so every call that reaches the device fails in the
  // transport; the records are zeroed so that no pointer in them is followed.
  std::vector<Case> device_side;
  for (const Case& c : zr::testing::Steps(HandleAndArgumentCases())) {
    const std::string name = c.name;
    // Picks rows by parts of their names: "ZRSCNStartScanToBox" holds "ScanTo" and is kept,
    // "ZRSCNStartScan" does not and stays out. A row renamed without such a part would drop out of
    // this test unnoticed.
    if (name.find("ScanTo") != std::string::npos || name.find("Destination") != std::string::npos ||
        name.find("NextScan") != std::string::npos)
      device_side.push_back(c);
  }
  // An empty selection would let the loop below pass without checking anything.
  EXPECT_FALSE(device_side.empty());
  for (const Case& c : zr::testing::Rows(device_side)) {
    // Cleared before each call, not once, because the rows share the buffer and an earlier call
    // may have written to it.
    std::memset(g_record, 0, sizeof g_record);
    EXPECT_EQ(c.call(h_, false), ZRSCN_TRANSPORT_ERROR) << c.name;
  }
  // These take the handle alone, so a live one is enough to bring them as far as the transport.
  for (auto call :
       zr::testing::Rows({ZRSCNSendData, ZRSCNGetNextActionScanToBox, ZRSCNEndContinuousScanToSend})) {
    EXPECT_EQ(call(h_), ZRSCN_TRANSPORT_ERROR);
  }
}

// ZRSCNInit can only say NULL, while ZRSCNInit_s returns a code and hands the handle out through
// its last argument, in some cases even when it fails. A caller must therefore look at the handle,
// not just the code, to know whether there is something to free.
TEST(HandleLife, InitAndExitFollowTheirContract) {
  EXPECT_EQ(ZRSCNInit(nullptr), nullptr);
  EXPECT_EQ(ZRSCNInit(""), nullptr);

  // All zeros are accepted, as the successful call further down shows, so each refused row below
  // fails through the single field it changes.
  const InitSettings settings{0, 0, 0, 0, 0};
  ScanSessionHandle h = reinterpret_cast<ScanSessionHandle>(&h);  // must stay untouched below
  // The variable's own address serves as a value that is not NULL; starting from NULL would hide a
  // call that writes NULL on failure.
  const ScanSessionHandle untouched = h;
  EXPECT_EQ(ZRSCNInit_s("127.0.0.1", nullptr, &h), ZRSCN_INVALID_ARGUMENT);
  EXPECT_EQ(ZRSCNInit_s(nullptr, &settings, &h), ZRSCN_INVALID_ARGUMENT);
  EXPECT_EQ(h, untouched);
  EXPECT_EQ(ZRSCNInit_s("127.0.0.1", &settings, nullptr), ZRSCN_INVALID_HANDLE);

  // Settings refused: the handle is still handed out and must be freed.
  const InitSettings refused[] = {{0, 0, -1, 0, 0}, {0, 0, 0, -1, 0}, {0, 0, 0, 0, -1}, {1, 0, 0, 0, 0}};
  for (const InitSettings& s : zr::testing::Rows(refused)) {
    // Reset so that a handle found after the call can only come from this call.
    h = nullptr;
    EXPECT_EQ(ZRSCNInit_s("127.0.0.1", &s, &h), ZRSCN_INVALID_ARGUMENT);
    ASSERT_NE(h, nullptr);
    int mode = 0;
    // Just some failure is required: a handle from refused settings exists to be freed, not to be
    // used.
    EXPECT_NE(ZRSCNGetAuthMode(h, &mode), ZRSCN_SUCCESS);
    EXPECT_EQ(ZRSCNExit(&h), ZRSCN_SUCCESS);
    EXPECT_EQ(h, nullptr);
  }
  h = nullptr;
  EXPECT_EQ(ZRSCNInit_s("", &settings, &h), ZRSCN_INVALID_ARGUMENT) << "an empty address";
  // Exit on a NULL handle would give ZRSCN_INVALID_HANDLE, so success shows that the empty address
  // still produced a handle, where ZRSCNInit gives NULL.
  EXPECT_EQ(ZRSCNExit(&h), ZRSCN_SUCCESS);

  h = nullptr;
  ASSERT_EQ(ZRSCNInit_s("127.0.0.1", &settings, &h), ZRSCN_SUCCESS);
  EXPECT_EQ(ZRSCNExit(&h), ZRSCN_SUCCESS);
  EXPECT_EQ(h, nullptr);
  // The first exit set the variable to NULL, so this one meets a NULL handle and not a freed one.
  EXPECT_EQ(ZRSCNExit(&h), ZRSCN_INVALID_HANDLE) << "a second exit on the same variable";
  EXPECT_EQ(ZRSCNExit(nullptr), ZRSCN_INVALID_HANDLE);
}

TEST(HandleLife, NoHandleWithoutItsTlsSetUp) {
  // Must be set before the handles are made, since the CA file is read at that point.
  zr::SetEnvironmentValue("ZR_TLS_CA_FILE", "/nonexistent/ca.pem");
  EXPECT_EQ(ZRSCNInit("https://127.0.0.1"), nullptr);
  const InitSettings settings{0, 0, 0, 0, 0};
  ScanSessionHandle h = nullptr;
  EXPECT_EQ(ZRSCNInit_s("https://127.0.0.1", &settings, &h), ZRSCN_TRANSPORT_ERROR);
  // Comes before the ASSERT, which leaves the test at once when it fails: the variable belongs to
  // the whole process and would carry the bad path into later tests.
  zr::SetEnvironmentValue("ZR_TLS_CA_FILE", std::nullopt);
  ASSERT_NE(h, nullptr);
  int mode = 0;
  // The CA setting is already withdrawn here and the call still fails, so a handle does not make
  // up later for what its init could not set up.
  EXPECT_EQ(ZRSCNGetAuthMode(h, &mode), ZRSCN_NO_MEMORY) << "a handle without proxies";
  EXPECT_EQ(ZRSCNExit(&h), ZRSCN_SUCCESS);
}

TEST(RecordDefaults, InitialisersSetTheDefaults) {
  EXPECT_EQ(startScanReqInit(nullptr), nullptr);
  EXPECT_EQ(openSessionReqInit(nullptr), nullptr);

  StartScanReq req;
  // Fills the record with a pattern no default matches: a 4-byte field the initialiser missed
  // would read 0x5A5A5A5A, or 1515870810, where zeroed memory would pass for a default of 0 or a
  // null pointer.
  std::memset(&req, 0x5A, sizeof req);
  ASSERT_EQ(startScanReqInit(&req), &req);
  EXPECT_EQ(req.duplexMode, -1);
  EXPECT_EQ(req.fileSeparation, -1);
  EXPECT_EQ(req.pagesPerFile, -1);
  // The size defaults to 50 while its tenth-of-a-millimetre field, checked below, is 0: the
  // initialiser does not derive one from the other.
  EXPECT_EQ(req.customSizeLength, 50);
  EXPECT_EQ(req.customSizeWidth, 50);
  EXPECT_EQ(req.backPageErase, 0);
  EXPECT_EQ(req.autoCropping, 0);
  EXPECT_EQ(req.sheetBorderWidth, 0);
  EXPECT_EQ(req.fileName, nullptr);
  EXPECT_EQ(req.batesStamp, nullptr);
  EXPECT_EQ(req.ocr, nullptr);
  // The fine-unit sizes have no default of their own but never keep stale memory.
  EXPECT_EQ(req.customSizeLengthTenthMm, 0);
  EXPECT_EQ(req.individualRightHundredthMm, 0);

  OpenSessionReq open;
  std::memset(&open, 0x5A, sizeof open);
  ASSERT_EQ(openSessionReqInit(&open), &open);
  EXPECT_EQ(open.hostInformationType, -1);
  EXPECT_EQ(open.deviceScreen, 0);
  // The pointers matter most after such a fill, as one left unset would be neither NULL nor valid.
  EXPECT_EQ(open.hostInformation, nullptr);
  EXPECT_EQ(open.userName, nullptr);
  EXPECT_EQ(open.password, nullptr);
  EXPECT_EQ(open.authMode, -1);
}

}  // namespace
