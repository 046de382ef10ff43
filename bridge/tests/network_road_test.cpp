/*
 * Calls the bridge's exported functions directly in the test process, with the scriptable
 * netacquire behind them. A test picks a variant with Install, scripts answers through fake_, runs
 * the calls on handle_ and then compares results, the fake's log and the trace. The fake's state
 * is shared by all handles of a test, so tests with several cases reset it in between; a reset
 * also puts the authentication mode back to 2 and must come before any scripting. Waiting is
 * measured on the fixture's fake clock.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "bridge/tests/bridge_fixture.h"
#include "bridge/tests/stored_form.h"
#include "platform/text/text.h"
#include "testing/rows/table_rows.h"

namespace oramektwain::testing {
namespace {

// Owns one handle for the test. A test that exits it must set handle_ to null, or TearDown would
// exit it a second time.
class NetworkRoad : public BridgeTest {
 protected:
  // Initialises a network handle; the handle is released by TearDown unless a test exits it.
  int Init(const ScanCommInitParam& param) { return ScanCommInit(&handle_, &param); }
  void TearDown() override {
    if (handle_ != nullptr) {
      ScanCommExit(handle_);
    }
  }
  // Sets UseLogin along with the two fields. The flag decides: a test sets it back to 0 to show
  // that credentials left in the record are then ignored.
  static ScanCommInitParam WithLogin(std::u16string_view user, const std::string& stored) {
    ScanCommInitParam param = NetworkParam();
    param.UseLogin = 1;
    zr::CopyToField(user, param.UserName, SCANCOMM_USER_NAME_SIZE);
    zr::CopyToField(zr::U16(stored), param.Password, SCANCOMM_PASSWORD_SIZE);
    return param;
  }
  ScanCommHandle* handle_ = nullptr;
};

TEST_F(NetworkRoad, EveryOperationGivesMinusOneWhenNetacquireIsMissing) {
  Install("none");
  ScanCommInitParam param = NetworkParam();
  EXPECT_EQ(Init(param), -1);
  // Because a failed init still gives a handle, the caller has to exit it in that case too.
  ASSERT_NE(handle_, nullptr) << "the handle is handed out whatever the result";
  // 7 and 8 are markers: the 7 checked below shows that a failed call leaves the record alone.
  ScanCommDeviceInfo info{7, 8};
  EXPECT_EQ(ScanCommGetDeviceInfo(handle_, &info), -1);
  EXPECT_EQ(info.AuthMode, 7);
  const ScanCommSettings settings = Settings();
  EXPECT_EQ(ScanCommStartScan(handle_, &settings), -1);
  ScanCommImage image{};
  EXPECT_EQ(ScanCommRetrieveImage(handle_, &image), -1);
  EXPECT_EQ(ScanCommCancelScan(handle_), -1);
  EXPECT_EQ(ScanCommEndScan(handle_), -1);
  EXPECT_EQ(ScanCommGetScanStatus(handle_), 4004);
  EXPECT_EQ(ScanCommNextPageReq(handle_), 0);
  EXPECT_EQ(ScanCommResumeScan(handle_), 0);
  // A retrieve normally waits 500 ms first, so a clock still at 0 shows that the missing entry
  // point is noticed before the wait.
  EXPECT_EQ(clock_.Milliseconds(), 0u) << "no wait without the entry point";
  EXPECT_EQ(ScanCommExit(handle_), -1);
  handle_ = nullptr;
}

TEST_F(NetworkRoad, MissingEntryPointsGiveMinusOneWithoutACall) {
  Install("partial");
  // Needed because the default mode 2 asks for no login, and the missing login entry point would
  // then go unnoticed.
  fake_.SetAuthMode(1);
  EXPECT_EQ(Init(NetworkParam()), -1) << "the login entry point is missing";
  ScanCommDeviceInfo info{};
  EXPECT_EQ(ScanCommGetDeviceInfo(handle_, &info), -1);
  // This entry point exists in the partial variant; ZRSCNGetMemorySize is the one missing. The
  // bridge therefore has to find all it needs before it makes the first call.
  EXPECT_EQ(fake_.Calls("ZRSCNGetServiceInfo"), 0);
  ScanCommImage image{};
  EXPECT_EQ(ScanCommRetrieveImage(handle_, &image), -1);
  EXPECT_EQ(ScanCommCancelScan(handle_), -1);
  EXPECT_EQ(ScanCommEndScan(handle_), -1);
  EXPECT_EQ(ScanCommExit(handle_), -1);
  handle_ = nullptr;
}

TEST_F(NetworkRoad, BuildsTheDeviceUrlAndTransportSettingsFromTheInitRecord) {
  Install("full");
  ScanCommInitParam param = NetworkParam(u"scanner.example");
  ASSERT_EQ(Init(param), 0);
  EXPECT_NE(Log().find("ZRSCNInit_s 'http://scanner.example' flags=0 timeouts=20/20/20 reserved=0"),
            std::string::npos)
      << Log();
  // The next Init overwrites handle_, so the first handle has to be released here.
  ScanCommExit(handle_);
  fake_.Reset();
  param.UseHttps = 1;
  ASSERT_EQ(Init(param), 0);
  EXPECT_NE(Log().find("ZRSCNInit_s 'https://scanner.example' flags=1 timeouts=20/20/20"), std::string::npos)
      << Log();
}

TEST_F(NetworkRoad, AnAddressTooLongForTheUrlMakesNoSession) {
  Install("full");
  const std::u16string address(255, u'a');
  EXPECT_EQ(Init(NetworkParam(address)), ZRSCN_INVALID_HANDLE);
  EXPECT_EQ(Log().find("ZRSCNInit_s"), std::string::npos);
}

TEST_F(NetworkRoad, AFailedSessionLeavesTheHandleToReportNetacquiresInvalidHandle) {
  Install("full");
  // The fake answers the init with a transport error, yet the result expected here is the invalid
  // handle: the session stays null, and the next netacquire call refuses it.
  fake_.SetInitFails(1);
  EXPECT_EQ(Init(NetworkParam()), ZRSCN_INVALID_HANDLE);
  const ScanCommSettings settings = Settings();
  EXPECT_EQ(ScanCommStartScan(handle_, &settings), ZRSCN_INVALID_HANDLE);
}

TEST_F(NetworkRoad, LogsInOnlyWhenTheDeviceAsksForAuthentication) {
  const std::string stored = StoredForm("s3cret");
  // Modes 0 and 1 lead to a login, 2 and -1 do not. The 2001 row shows that a refused login is
  // returned but the credentials are kept for the session. The last row has no login data: the
  // login then gets null pointers, the session empty strings.
  const struct {
    int mode;
    bool use_login;
    int login_result;
    const char* login_line;  // nullptr: no login
    const char* open_line;
  } cases[] = {
      {2, true, 0, nullptr, "user=(null) password=(null) mode=-1"},
      {-1, true, 0, nullptr, "user=(null) password=(null) mode=-1"},
      {0, true, 0, "ZRSCNLogin user='alice' password='s3cret' type=0",
       "user='alice' password='s3cret' mode=0"},
      {1, true, 2001, "ZRSCNLogin user='alice' password='s3cret' type=1",
       "user='alice' password='s3cret' mode=1"},
      {1, false, 0, "ZRSCNLogin user=(null) password=(null) type=1", "user='' password='' mode=1"},
  };
  Install("full");
  for (const auto& c : zr::testing::Rows(cases)) {
    // The reset comes first, since it would wipe the mode and the queued result set below.
    fake_.Reset();
    fake_.SetAuthMode(c.mode);
    fake_.PushResult("ZRSCNLogin", c.login_result);
    ScanCommInitParam param = WithLogin(u"alice", stored);
    param.UseLogin = c.use_login ? 1 : 0;
    EXPECT_EQ(Init(param), c.login_result) << c.mode;
    if (c.login_line == nullptr) {
      EXPECT_EQ(fake_.Calls("ZRSCNLogin"), 0) << c.mode;
    } else {
      EXPECT_NE(Log().find(c.login_line), std::string::npos) << Log();
    }
    const ScanCommSettings settings = Settings();
    // The result isn't checked, because this call serves only to bring the session line into the
    // log, even after a refused login.
    ScanCommStartScan(handle_, &settings);
    EXPECT_NE(Log().find(c.open_line), std::string::npos) << Log();
    EXPECT_FALSE(trace_.Contains("s3cret")) << "a password never reaches the trace";
    ScanCommExit(handle_);
    handle_ = nullptr;
  }
}

TEST_F(NetworkRoad, AStoredPasswordThatCannotBeUsedLogsInWithoutAPassword) {
  Install("full");
  // In each case the login still goes ahead with the name and a null password, and init returns
  // what the login answers. The last case decrypts to 65 bytes, one more than fits.
  const struct {
    const char* label;
    std::string stored;
  } cases[] = {
      {"empty", ""},
      {"not ciphertext", "bm90IGEgcGFzc3dvcmQ="},
      {"longer than its field once decrypted", StoredForm(std::string(65, 'p'))},
  };
  for (const auto& c : zr::testing::Rows(cases)) {
    fake_.Reset();
    fake_.SetAuthMode(0);
    EXPECT_EQ(Init(WithLogin(u"bob", c.stored)), 0) << c.label;
    EXPECT_NE(Log().find("ZRSCNLogin user='bob' password=(null) type=0"), std::string::npos)
        << c.label << Log();
    ScanCommExit(handle_);
    handle_ = nullptr;
  }
  // The other side of the limit: 64 bytes are passed on whole. This handle is left for TearDown.
  fake_.Reset();
  fake_.SetAuthMode(0);
  EXPECT_EQ(Init(WithLogin(u"bob", StoredForm(std::string(64, 'p')))), 0);
  EXPECT_NE(Log().find("password='" + std::string(64, 'p') + "'"), std::string::npos) << "64 bytes still fit";
}

// Each handle keeps what its own init record gave: a second device never logs in as the first.
TEST_F(NetworkRoad, CredentialsBelongToTheHandleThatReceivedThem) {
  Install("full");
  fake_.SetAuthMode(1);
  // Kept outside handle_, so TearDown doesn't know it and the test has to exit it itself.
  ScanCommHandle* first = nullptr;
  const ScanCommInitParam with_login = WithLogin(u"alice", StoredForm("s3cret"));
  ASSERT_EQ(ScanCommInit(&first, &with_login), 0);
  ScanCommInitParam without_login = NetworkParam(u"192.0.2.20");
  ASSERT_EQ(Init(without_login), 0);
  const ScanCommSettings settings = Settings();
  // Clears the first handle's login line, so that the search for "alice" sees only what the starts
  // write. The mode has to be set again after the reset.
  fake_.Reset();
  fake_.SetAuthMode(1);
  // The handle without a login must start first: the log keeps growing, and once the other has
  // started it contains "alice".
  ASSERT_EQ(ScanCommStartScan(handle_, &settings), 0);
  EXPECT_NE(Log().find("user='' password='' mode=1"), std::string::npos) << Log();
  EXPECT_EQ(Log().find("alice"), std::string::npos) << Log();
  ASSERT_EQ(ScanCommStartScan(first, &settings), 0);
  EXPECT_NE(Log().find("user='alice' password='s3cret' mode=1"), std::string::npos) << Log();
  ScanCommExit(first);
}

TEST_F(NetworkRoad, AnAccountCodeGoesWithTheSessionAsHostInformation) {
  Install("full");
  ScanCommInitParam param = NetworkParam();
  param.UseAccountCode = 1;
  std::strcpy(param.AccountCode, "4711");
  ASSERT_EQ(Init(param), 0);
  const ScanCommSettings settings = Settings();
  ASSERT_EQ(ScanCommStartScan(handle_, &settings), 0);
  // The request starts with type -1 and a null host, so type=0 shows that the bridge set both
  // fields for the account code.
  EXPECT_NE(Log().find("ZRSCNOpenSession type=0 host='4711'"), std::string::npos) << Log();
}

TEST_F(NetworkRoad, DeviceInfoTriesThreeTimesWhileTheDeviceSleeps) {
  Install("full");
  fake_.SetAuthMode(2);
  fake_.SetMemorySize(2048);
  ASSERT_EQ(Init(NetworkParam()), 0);
  // Three sleeping answers use up all attempts, so the error comes back and no fourth call is
  // made.
  for (int i = 0; i < 3; ++i) {
    fake_.PushResult("ZRSCNGetServiceInfo", ZRSCN_DEEP_SLEEP_NOW_ERROR);
  }
  ScanCommDeviceInfo info{-7, -7};
  EXPECT_EQ(ScanCommGetDeviceInfo(handle_, &info), ZRSCN_DEEP_SLEEP_NOW_ERROR);
  EXPECT_EQ(fake_.Calls("ZRSCNGetServiceInfo"), 3);
  // Both values are filled in although the overall result is an error, because their own calls
  // succeeded.
  EXPECT_EQ(info.AuthMode, 2);
  EXPECT_EQ(info.MemorySize, 2048);

  // One sleeping answer for each of the three calls. The second attempt can succeed only if the
  // first made all three calls in spite of the failures; stopping at the first failure would
  // spread them over three attempts.
  fake_.PushResult("ZRSCNGetServiceInfo", ZRSCN_DEEP_SLEEP_NOW_ERROR);
  fake_.PushResult("ZRSCNGetAuthMode", ZRSCN_DEEP_SLEEP_NOW_ERROR);
  fake_.PushResult("ZRSCNGetMemorySize", ZRSCN_DEEP_SLEEP_NOW_ERROR);
  ScanCommDeviceInfo second{-7, -7};
  fake_.SetMemorySize(1024);
  EXPECT_EQ(ScanCommGetDeviceInfo(handle_, &second), 0);
  // The counts weren't reset, so this is the three calls from before plus two new ones.
  EXPECT_EQ(fake_.Calls("ZRSCNGetServiceInfo"), 5);
  EXPECT_EQ(second.AuthMode, 2) << "written by the second attempt";
  EXPECT_EQ(second.MemorySize, 1024);
}

TEST_F(NetworkRoad, StartScanOpensTheSessionAgainWhileTheDeviceSleeps) {
  Install("full");
  ASSERT_EQ(Init(NetworkParam()), 0);
  const ScanCommSettings settings = Settings();
  for (int i = 0; i < 3; ++i) {
    fake_.PushResult("ZRSCNOpenSession", ZRSCN_DEEP_SLEEP_NOW_ERROR);
  }
  EXPECT_EQ(ScanCommStartScan(handle_, &settings), ZRSCN_DEEP_SLEEP_NOW_ERROR);
  EXPECT_EQ(fake_.Calls("ZRSCNOpenSession"), 3);
  // While the session can't be opened, no scan may be started on it.
  EXPECT_EQ(fake_.Calls("ZRSCNStartScan"), 0);

  fake_.Reset();
  // A start that finds the device asleep repeats the whole sequence, so open and start are each
  // called twice.
  fake_.PushResult("ZRSCNStartScan", ZRSCN_DEEP_SLEEP_NOW_ERROR);
  EXPECT_EQ(ScanCommStartScan(handle_, &settings), 0);
  EXPECT_EQ(fake_.Calls("ZRSCNOpenSession"), 2);
  EXPECT_EQ(fake_.Calls("ZRSCNStartScan"), 2);

  fake_.Reset();
  // Only the sleep error is tried again; other errors come back after one attempt.
  fake_.PushResult("ZRSCNStartScan", ZRSCN_MODIFIED_SCAN_CONFIG);
  EXPECT_EQ(ScanCommStartScan(handle_, &settings), ZRSCN_MODIFIED_SCAN_CONFIG);
  EXPECT_EQ(fake_.Calls("ZRSCNOpenSession"), 1);
}

TEST_F(NetworkRoad, InitPassesASleepingDevicesAnswerOnAtOnce) {
  Install("full");
  // Unlike the device info and the start, init doesn't repeat a sleeping answer. With no mode
  // received there is no login either.
  fake_.PushResult("ZRSCNGetAuthMode", ZRSCN_DEEP_SLEEP_NOW_ERROR);
  EXPECT_EQ(Init(NetworkParam()), ZRSCN_DEEP_SLEEP_NOW_ERROR);
  EXPECT_EQ(fake_.Calls("ZRSCNGetAuthMode"), 1);
  EXPECT_EQ(fake_.Calls("ZRSCNLogin"), 0);
}

TEST_F(NetworkRoad, EachRetrieveWaitsThenHandsOverOnePieceInTheHostsGrowingBuffer) {
  Install("full");
  ASSERT_EQ(Init(NetworkParam()), 0);
  const ScanCommSettings settings = Settings();
  ASSERT_EQ(ScanCommStartScan(handle_, &settings), 0);
  // The script alternates answers with and without data and ends with an error, so each kind is
  // followed by another retrieve.
  fake_.PushPiece(ZRSCN_IMAGE_CREATING_NOW, nullptr, 0);
  fake_.PushPiece(0, "abc", 3);
  fake_.PushPiece(ZRSCN_IMAGE_CREATING_NOW, nullptr, 0);
  fake_.PushPiece(0, "defghijkl", 9);
  fake_.PushPiece(ZRSCN_JAM_OCCURRED_ERROR, nullptr, 0);

  ScanCommImage image{};
  // -1 is a marker that shows whether an answer without data touches the field.
  image.FileFormat = -1;
  const uint64_t start = clock_.Milliseconds();
  EXPECT_EQ(ScanCommRetrieveImage(handle_, &image), ZRSCN_IMAGE_CREATING_NOW);
  EXPECT_EQ(image.ImageData, nullptr);
  EXPECT_EQ(image.PageCount, 0);
  EXPECT_EQ(image.FileFormat, -1);
  // The wait of 500 ms comes with each retrieve, whatever the answer; the six calls of this test
  // add up to 3000 ms.
  EXPECT_EQ(clock_.Milliseconds() - start, 500u);

  EXPECT_EQ(ScanCommRetrieveImage(handle_, &image), 0);
  ASSERT_NE(image.ImageData, nullptr);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(image.ImageData), image.ImageSize), "abc");
  EXPECT_EQ(image.FileFormat, 2) << "JPEG, as the start chose";
  EXPECT_EQ(image.PageCount, 1);

  EXPECT_EQ(ScanCommRetrieveImage(handle_, &image), ZRSCN_IMAGE_CREATING_NOW);
  EXPECT_EQ(image.ImageSize, 3) << "an answer without data leaves the record alone";
  EXPECT_EQ(ScanCommRetrieveImage(handle_, &image), 0);
  // The second piece replaces the first: the record holds 9 bytes, not 12. Joining the pieces is
  // the host's work.
  EXPECT_EQ(std::string(reinterpret_cast<char*>(image.ImageData), image.ImageSize), "defghijkl");
  EXPECT_EQ(image.PageCount, 2);
  EXPECT_EQ(ScanCommRetrieveImage(handle_, &image), ZRSCN_JAM_OCCURRED_ERROR);
  // The scripted pieces are used up, so the fake reports the end. The page count stays at the two
  // pieces that carried data.
  EXPECT_EQ(ScanCommRetrieveImage(handle_, &image), ZRSCN_ALL_GET_COMPLETE);
  EXPECT_EQ(image.PageCount, 2);
  EXPECT_EQ(clock_.Milliseconds() - start, 6 * 500u);
  // The buffer belongs to the caller, who releases it with free, so the bridge has to allocate it
  // with the matching C functions.
  std::free(image.ImageData);
}

TEST_F(NetworkRoad, EndScanClosesTheDeviceSessionAndExitFreesTheNetacquireSession) {
  Install("full");
  ASSERT_EQ(Init(NetworkParam()), 0);
  // A result other than 0 shows that the close's answer is handed through unchanged.
  fake_.PushResult("ZRSCNCloseSession", 2003);
  EXPECT_EQ(ScanCommEndScan(handle_), 2003);
  EXPECT_EQ(ScanCommCancelScan(handle_), 0);
  // This is a fixed value for network handles; the log shows that netacquire isn't asked.
  EXPECT_EQ(ScanCommGetScanStatus(handle_), SCANCOMM_NETWORK_STATUS);
  const std::string before = Log();
  EXPECT_EQ(before.find("GetScanStatus"), std::string::npos);
  EXPECT_EQ(ScanCommExit(handle_), 0);
  handle_ = nullptr;
  // The line breaks make this one unbroken run: the exit follows the cancel directly, without
  // closing the session a second time.
  EXPECT_NE(Log().find("ZRSCNCloseSession\nZRSCNCancelScan\nZRSCNExit\n"), std::string::npos) << Log();
  EXPECT_TRUE(trace_.Contains("[ZDQ TWAIN acqbridge] EndScan()\n"));
  EXPECT_TRUE(trace_.Contains("[ZDQ TWAIN acqbridge] ScanCommExit() : result == 0\n"));
  EXPECT_TRUE(trace_.Contains("[ZDQ TWAIN acqbridge] ~CNetworkAdapter()\n"));
}

TEST_F(NetworkRoad, TraceNamesEveryExportOnEntryAndItsResultOnExit) {
  Install("full");
  ASSERT_EQ(Init(NetworkParam()), 0);
  EXPECT_EQ(ScanCommResumeScan(handle_), 0);
  // Taken from the first captured line on, so the comparison below also checks the order of the
  // entries.
  const auto lines = trace_.Lines();
  const std::vector<std::string> expected_start = {"[ZDQ TWAIN acqbridge] ScanCommInit()\n",
                                                   "[ZDQ TWAIN acqbridge] CNetworkAdapter()\n",
                                                   "[ZDQ TWAIN acqbridge] Initialize()\n"};
  ASSERT_GE(lines.size(), expected_start.size());
  for (const auto& i_row : zr::testing::Rows(expected_start)) {
    // The index is worked out from the row's address, which holds only as long as Rows hands out
    // references into the vector and not copies.
    const size_t i = static_cast<size_t>(&i_row - expected_start.data());
    EXPECT_EQ(lines[i], expected_start[i]);
  }
  EXPECT_TRUE(trace_.Contains("[ZDQ TWAIN acqbridge] ScanCommInit() : result == 0\n"));
  EXPECT_TRUE(trace_.Contains("[ZDQ TWAIN acqbridge] ScanCommResumeScan()\n"));
  // A resume leaves just its entry line in the trace and no result line.
  EXPECT_FALSE(trace_.Contains("ScanCommResumeScan() : result"));
}

TEST_F(NetworkRoad, NullArgumentsGiveMinusOne) {
  // Nothing is installed for this first half, so these answers must come from the argument checks
  // alone.
  const ScanCommInitParam param = NetworkParam();
  EXPECT_EQ(ScanCommInit(nullptr, &param), -1);
  ScanCommHandle* handle = nullptr;
  EXPECT_EQ(ScanCommInit(&handle, nullptr), -1);
  // Without an init record no handle is made, unlike an init that fails later and still hands one
  // out.
  EXPECT_EQ(handle, nullptr);
  EXPECT_EQ(ScanCommStartScan(nullptr, nullptr), -1);
  EXPECT_EQ(ScanCommRetrieveImage(nullptr, nullptr), -1);
  EXPECT_EQ(ScanCommGetScanStatus(nullptr), -1);
  EXPECT_EQ(ScanCommExit(nullptr), -1);
  // From here the handle is valid and only the record is null, so it is the second argument's
  // check that answers.
  Install("full");
  ASSERT_EQ(Init(param), 0);
  EXPECT_EQ(ScanCommStartScan(handle_, nullptr), -1);
  EXPECT_EQ(ScanCommRetrieveImage(handle_, nullptr), -1);
  EXPECT_EQ(ScanCommGetDeviceInfo(handle_, nullptr), -1);
}

}  // namespace
}  // namespace oramektwain::testing
