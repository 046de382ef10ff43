// The USB road with the real usbacquire2 and the simulated scanner plugged into the test's machine
// root: what the exports make of the library's connection, messages and page files.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "bridge/include/acqbridge.h"
#include "bridge/tests/stored_form.h"
#include "platform/debug/debug_output.h"
#include "platform/machine/windows_path.h"
#include "platform/registry/registry.h"
#include "platform/text/text.h"
#include "platform/window/window_manager.h"
#include "testing/machine_root/fresh_machine_root.h"
#include "testing/machine_root/held_registry.h"
#include "testing/rows/table_rows.h"
#include "testing/secret_watch/freed_secret_watch.h"
#include "testing/usbsim/simulated_scanner.h"
#include "testing/wait/wait.h"

namespace oramektwain::testing {
namespace {

// Byte i is the low eight bits of i * 13 + seed, so seed 3 starts 3, 16, 29. Pages with different
// seeds differ from their first byte, and a swapped or shifted page file fails the comparison.
zr::usbsim::ScenarioPage RawPage(size_t bytes, uint32_t seed) {
  zr::usbsim::ScenarioPage page;
  page.raw.resize(bytes);
  for (size_t i = 0; i < bytes; ++i) {
    page.raw[i] = static_cast<uint8_t>(i * 13 + seed);
  }
  page.seed = seed;
  return page;
}

// Each test calls Plug before its first ScanCommInit, since the library is looked up in the
// machine root and the scanner has to be on its port. Members are destroyed in reverse order: the
// port goes before the scanner it points to, and the root goes last, after the registry key held
// open on it.
class UsbSession : public ::testing::Test {
 protected:
  // Plugs the scanner in and puts usbacquire2 in the TWAIN folder. The library is linked rather
  // than copied, so every test's root names the one file the process has already loaded.
  void Plug(zr::usbsim::ScannerScenario scenario) {
    ASSERT_EQ(zr::testing::HoldMachineRegistry(&registry_held_), 0u);
    const auto target = root_.Map(u"C:\\Windows\\TWAIN_64\\ZDQTWAIN\\libusbacquire2.so");
    std::filesystem::create_directories(target.parent_path());
    std::filesystem::create_symlink(ZR_USBACQUIRE2_LIBRARY, target);
    // Plug takes the scenario by value and gives its own copy away here, so a test can still
    // compare page files with the scenario it kept.
    scanner_ = std::make_unique<zr::usbsim::SimulatedScanner>(std::move(scenario));
    port_ = std::make_unique<zr::SimulatedUsbPort>(scanner_->InstanceId(), scanner_->HardwareIds(), scanner_.get());
    zr::SimulatedUsbPort* port = port_.get();
    // The callback captures the raw port pointer, so it may run only while port_ lives.
    scanner_->set_on_gone([port] { port->Unplug(); });
  }

  static ScanCommInitParam UsbParam() {
    ScanCommInitParam param{};
    param.ConnectionType = SCANCOMM_CONNECTION_USB;
    return param;
  }

  // `stored` is the password in its stored form, not as plain text; the tests make it with
  // StoredForm, or pass text that cannot be decrypted.
  static ScanCommInitParam LoginParam(std::u16string_view user, const std::string& stored, std::string_view code) {
    ScanCommInitParam param = UsbParam();
    param.UseLogin = 1;
    zr::CopyToField(user, param.UserName, SCANCOMM_USER_NAME_SIZE);
    zr::CopyToField(zr::Utf8ToUtf16(stored), param.Password, SCANCOMM_PASSWORD_SIZE);
    param.UseAccountCode = 1;
    // The code is copied as raw bytes, cut at the field's size. The zeroed param supplies the
    // bytes after a shorter code; a code that fills the field has no terminator.
    std::memcpy(param.AccountCode, code.data(), std::min(code.size(), sizeof(param.AccountCode)));
    return param;
  }

  // One page of the job: a next-page request, then polls with pumping until it is not pending.
  static int NextPage(ScanCommHandle* handle, ScanCommImage& image) {
    EXPECT_EQ(ScanCommNextPageReq(handle), SCANCOMM_NEXT_PAGE_REQUESTED);
    // An empty poll waits 500 ms in the adapter, so 120 of them allow about a minute before the
    // caller gets PENDING and its check fails.
    for (int polls = 0; polls < 120; ++polls) {
      // The library's notifications reach the window only when this thread dispatches them.
      // Without the pump, each poll would find the same empty state.
      zr::PumpPendingMessages();
      const int result = ScanCommRetrieveImage(handle, &image);
      if (result != SCANCOMM_PAGE_PENDING) {
        return result;
      }
    }
    return SCANCOMM_PAGE_PENDING;
  }

  static ScanCommSettings JpegSettings() {
    ScanCommSettings settings{};
    // The words land on the first twelve 32-bit fields in declaration order, and fields after them
    // stay 0. A change to the order of ScanCommSettings silently changes the job these tests ask
    // for.
    const int32_t words[12] = {2, 50, 3, 1, 1, 1, 2, 4, 1, 1, 1, 4};
    std::memcpy(&settings, words, sizeof(words));
    return settings;
  }

  // The page file's name is its id in decimal. A file that cannot be opened reads as an empty
  // string, so a missing page shows up as a mismatch with the scenario's bytes.
  std::string PageFile(int32_t id) const {
    const std::u16string path =
        zr::KnownFolderPath(zr::KnownFolder::kTemp) + u"\\ZDQ_TWAIN\\" + zr::Utf8ToUtf16(std::to_string(id));
    std::ifstream in(zr::MapWindowsPath(path), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }

  static std::string Bytes(const zr::usbsim::ScenarioPage& page) { return std::string(page.raw.begin(), page.raw.end()); }

  zr::testing::FreshMachineRoot root_;
  // The root's registry, held open while the test runs.
  zr::RegKey registry_held_;
  zr::DebugCapture trace_;
  std::unique_ptr<zr::usbsim::SimulatedScanner> scanner_;
  std::unique_ptr<zr::SimulatedUsbPort> port_;
};

TEST_F(UsbSession, InitializeLogsInAndPagesLandInTheirFolder) {
  zr::usbsim::ScannerScenario scenario;
  scenario.pages = {RawPage(6000, 3), RawPage(9000, 4)};
  Plug(scenario);
  ScanCommHandle* handle = nullptr;
  const ScanCommInitParam param = LoginParam(u"J\u00fcrgen", StoredForm("s\u00e9cret"), "12345678");
  ASSERT_EQ(ScanCommInit(&handle, &param), 0);
  const ScanCommSettings settings = JpegSettings();
  ASSERT_EQ(ScanCommStartScan(handle, &settings), 0);
  ScanCommImage image{};
  ASSERT_EQ(NextPage(handle, image), SCANCOMM_PAGE_READY);
  EXPECT_EQ(PageFile(image.PageFileId), Bytes(scenario.pages[0]));
  ASSERT_EQ(NextPage(handle, image), SCANCOMM_PAGE_READY);
  EXPECT_EQ(PageFile(image.PageFileId), Bytes(scenario.pages[1]));
  // Both pages came as READY, so both are counted. The third request below finds no page and gets
  // SCAN_END.
  EXPECT_EQ(image.PageCount, 2);
  EXPECT_EQ(NextPage(handle, image), SCANCOMM_SCAN_END);

  ASSERT_EQ(scanner_->Logons().size(), 1u);
  // The literal is split after \xA9 because a hex escape takes in every hex digit that follows,
  // and the c of "cret" is one. The r after \xBC is not, so the user name needs no split.
  EXPECT_EQ(scanner_->Logons()[0], "\nG=J\xC3\xBCrgen\nH=s\xC3\xA9" "cret\nC=12345678\n");
  EXPECT_EQ(ScanCommExit(handle), 0);
  EXPECT_TRUE(trace_.Contains("Exit() : UnregisterClass() 1"));
  for (const std::string& line : trace_.Lines()) {
    // "cret" is the password's plain ASCII tail, so it is found however the letter before it is
    // encoded.
    EXPECT_EQ(line.find("cret"), std::string::npos) << line;
  }
}

TEST_F(UsbSession, TheLoginIsWipedOnceTheLibraryHasIt) {
  // Connected, the library hands the record back with its texts emptied; refused (its page
  // folder is a link), it leaves the record as it was given.
  Plug(zr::usbsim::ScannerScenario{});
  // The index that Found() reports counts into this list: 0 is the user name, 1 the password in
  // UTF-8, 2 the account code.
  const std::vector<std::string> secrets = {"Zacharias", "s\xC3\xA9" "cret-pw", "87654321"};
  const ScanCommInitParam param = LoginParam(u"Zacharias", StoredForm("s\u00e9cret-pw"), "87654321");
  // The connected row has to run first. Its logon is the single one that both rows check for
  // below; the refused row must add none.
  for (const bool refused : zr::testing::Rows({false, true})) {
    SCOPED_TRACE(refused ? "refused" : "connected");
    const auto pages = zr::MapWindowsPath(zr::KnownFolderPath(zr::KnownFolder::kTemp) + u"\\ZDQ_TWAIN");
    if (refused) {
      // The connected row may have left a real folder here, and a link cannot be created over an
      // existing path.
      std::filesystem::remove_all(pages);
      std::filesystem::create_directories(root_.path() / "elsewhere");
      std::filesystem::create_directory_symlink(root_.path() / "elsewhere", pages);
    }
    ScanCommHandle* handle = nullptr;
    int result = -1;
    std::vector<size_t> found;
    {
      // The watch covers the init call alone, and its findings are taken before it goes out of
      // scope. The test's own `secrets` and `param` outlive it, so they are not among the blocks
      // freed meanwhile.
      zr::testing::FreedSecretWatch watch(secrets);
      result = ScanCommInit(&handle, &param);
      found = watch.Found();
    }
    EXPECT_EQ(result == 0, !refused);
    EXPECT_TRUE(found.empty()) << "secret " << (found.empty() ? 0 : found[0]) << " was freed unwiped";
    ASSERT_EQ(scanner_->Logons().size(), 1u);
    EXPECT_EQ(scanner_->Logons()[0], "\nG=Zacharias\nH=s\xC3\xA9" "cret-pw\nC=87654321\n");
    // A refused handle still has to be exited, and its exit returns 0 like that of a connected
    // one.
    EXPECT_EQ(ScanCommExit(handle), 0);
  }
}

// What cannot go into its field goes empty, and the trace says which field without its value.
TEST_F(UsbSession, LoginFieldsThatCannotBeSentGoEmpty) {
  zr::usbsim::ScannerScenario scenario;
  scenario.pages = {RawPage(3000, 1)};
  Plug(scenario);
  // Counted in characters the name is 257 long; it is the two UTF-8 bytes of each that take it
  // past 512.
  const std::u16string long_user(257, u'\u00e4');  // 514 bytes of UTF-8
  const struct {
    const char* name;
    ScanCommInitParam param;
    const char* logon;
    const char* trace;
  } cases[] = {
      {"undecryptable password", LoginParam(u"ann", "bm53NPTubKcrooYcpRT=", "7"), "\nG=ann\nH=\nC=7\n",
       "stored password cannot be decrypted"},
      {"user name over 512 bytes", LoginParam(long_user, StoredForm("pw"), "7"), "\nG=\nH=pw\nC=7\n",
       "user name does not fit"},
      {"password over 64 bytes", LoginParam(u"ann", StoredForm(std::string(65, 'q')), "7"), "\nG=ann\nH=\nC=7\n",
       "password does not fit"},
      {"account code over 8", LoginParam(u"ann", StoredForm("pw"), "123456789"), "\nG=ann\nH=pw\nC=\n",
       "account code does not fit"},
  };
  for (const auto& c : zr::testing::Rows(cases)) {
    SCOPED_TRACE(c.name);
    // The rows share one scanner, whose logons pile up, so each row checks for exactly one more
    // than it started with.
    const size_t logons = scanner_->Logons().size();
    ScanCommHandle* handle = nullptr;
    // An unusable field does not fail the init: the logon goes out with that field empty, and the
    // page below still arrives.
    ASSERT_EQ(ScanCommInit(&handle, &c.param), 0);
    const ScanCommSettings settings = JpegSettings();
    ScanCommStartScan(handle, &settings);
    ScanCommImage image{};
    EXPECT_EQ(NextPage(handle, image), SCANCOMM_PAGE_READY);
    // The window class can be held by one handle at a time, so without this exit the next row's
    // init would return -1.
    EXPECT_EQ(ScanCommExit(handle), 0);
    ASSERT_EQ(scanner_->Logons().size(), logons + 1);
    EXPECT_EQ(scanner_->Logons().back(), c.logon);
    EXPECT_TRUE(trace_.Contains(c.trace));
  }
  for (const std::string& line : trace_.Lines()) {
    EXPECT_EQ(line.find("qqqq"), std::string::npos) << line;
    EXPECT_EQ(line.find("123456789"), std::string::npos) << line;
    EXPECT_EQ(line.find("\xC3\xA4\xC3\xA4"), std::string::npos) << line;
  }
}

// The class is the process's: a second handle cannot have it, gets -1 without connecting, and its
// exit leaves the first handle's session alone. After the first exits, a new handle works.
TEST_F(UsbSession, ASecondHandleWaitsForTheFirstToExit) {
  zr::usbsim::ScannerScenario scenario;
  scenario.pages = {RawPage(4000, 5)};
  Plug(scenario);
  const ScanCommInitParam param = UsbParam();
  ScanCommHandle* first = nullptr;
  ASSERT_EQ(ScanCommInit(&first, &param), 0);
  ScanCommHandle* second = nullptr;
  // The count of one connect below shows that the -1 came before any contact with the scanner.
  EXPECT_EQ(ScanCommInit(&second, &param), -1);
  EXPECT_EQ(scanner_->Count("connect"), 1u);
  EXPECT_EQ(ScanCommExit(second), 0);
  EXPECT_EQ(scanner_->Count("disconnect"), 0u);

  const ScanCommSettings settings = JpegSettings();
  ASSERT_EQ(ScanCommStartScan(first, &settings), 0);
  ScanCommImage image{};
  EXPECT_EQ(NextPage(first, image), SCANCOMM_PAGE_READY) << "the first handle still scans";
  EXPECT_EQ(PageFile(image.PageFileId), Bytes(scenario.pages[0]));
  EXPECT_EQ(ScanCommExit(first), 0);

  ScanCommHandle* again = nullptr;
  // This works only because the first handle's exit gave up the window class.
  ASSERT_EQ(ScanCommInit(&again, &param), 0);
  ASSERT_EQ(ScanCommStartScan(again, &settings), 0);
  image = ScanCommImage{};
  EXPECT_EQ(NextPage(again, image), SCANCOMM_PAGE_READY);
  EXPECT_EQ(ScanCommExit(again), 0);
}

TEST_F(UsbSession, NothingMovesUntilTheHostPumps) {
  zr::usbsim::ScannerScenario scenario;
  scenario.pages = {RawPage(2000, 6)};
  Plug(scenario);
  const ScanCommInitParam param = UsbParam();
  ScanCommHandle* handle = nullptr;
  ASSERT_EQ(ScanCommInit(&handle, &param), 0);
  const ScanCommSettings settings = JpegSettings();
  ASSERT_EQ(ScanCommStartScan(handle, &settings), 0);
  ASSERT_EQ(ScanCommNextPageReq(handle), SCANCOMM_NEXT_PAGE_REQUESTED);
  ScanCommImage image{};
  // Four polls at 500 ms give the library about two seconds to post, so PENDING here comes from
  // the missing pump and not from a slow scanner.
  for (int poll = 0; poll < 4; ++poll) {
    EXPECT_EQ(ScanCommRetrieveImage(handle, &image), SCANCOMM_PAGE_PENDING);
  }
  EXPECT_EQ(ScanCommGetScanStatus(handle), 16) << "no status was taken either";
  // Once this thread dispatches its messages (the library's posts arrive only so), the page comes.
  int result = SCANCOMM_PAGE_PENDING;
  zr::testing::WaitUntil([&] {
    zr::PumpPendingMessages();
    // The result is kept outside the lambda because the poll that ends the wait may also consume
    // the page; another poll afterwards could not be relied on to return READY.
    return (result = ScanCommRetrieveImage(handle, &image)) != SCANCOMM_PAGE_PENDING;
  });
  EXPECT_EQ(result, SCANCOMM_PAGE_READY);
  EXPECT_EQ(ScanCommExit(handle), 0);
}

TEST_F(UsbSession, DeviceInfoLeavesTheHostsRecord) {
  Plug({});
  const ScanCommInitParam param = UsbParam();
  ScanCommHandle* handle = nullptr;
  ASSERT_EQ(ScanCommInit(&handle, &param), 0);
  ScanCommDeviceInfo info{5, 6};
  // The call succeeds with the library present, yet the markers 5 and 6 stay as they were.
  EXPECT_EQ(ScanCommGetDeviceInfo(handle, &info), 0);
  EXPECT_EQ(info.AuthMode, 5);
  EXPECT_EQ(info.MemorySize, 6);
  EXPECT_EQ(ScanCommExit(handle), 0);
}

// A window is destroyed by its own thread only: an exit from another thread still disconnects,
// and says that the window stayed.
TEST_F(UsbSession, ExitFromAnotherThreadCannotDestroyTheWindow) {
  Plug({});
  const ScanCommInitParam param = UsbParam();
  ScanCommHandle* handle = nullptr;
  ASSERT_EQ(ScanCommInit(&handle, &param), 0);
  // -5 differs from the 0 expected below, so the check passes only if the thread stored the exit's
  // result. The join comes before the read, so the two threads do not race on it.
  int result = -5;
  std::thread([&] { result = ScanCommExit(handle); }).join();
  EXPECT_EQ(result, 0);
  EXPECT_TRUE(trace_.Contains("DestroyWindow() FAILED"));
  EXPECT_EQ(scanner_->Count("disconnect"), 1u);
  // The window and the class stay until their thread lets them go.
  const zr::WindowHandle window = zr::FindWindowEx(zr::kHwndMessage, 0, u"UsbWindowClass", u"");
  ASSERT_NE(window, 0u);
  // This thread created the window, so it can destroy it. The window goes before its class, since
  // a class with a live window cannot be unregistered, and a class left behind would make a later
  // init in this process fail.
  EXPECT_TRUE(zr::DestroyWindow(window));
  EXPECT_TRUE(zr::UnregisterClass(u"UsbWindowClass"));
}

}  // namespace
}  // namespace oramektwain::testing
