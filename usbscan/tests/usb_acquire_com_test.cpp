// CUsbAcquireCom against a device that answers each request as the case says, over the socket
// transport.
#include <gtest/gtest.h>

#include <deque>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>

#include "platform/base/win_error.h"
#include "platform/debug/debug_output.h"
#include "platform/usb/usb_simulated_port.h"
#include "testing/machine_root/fresh_machine_root.h"
#include "testing/rows/table_rows.h"
#include "usbscan/scan_page_file.h"
#include "usbscan/usb_acquire_com.h"

namespace oramektwain {
namespace {

// Answers control requests from a table and bulk reads from a queue; records the time-outs.
class ScriptedDevice : public zr::UsbDeviceModel {
 public:
  // The interface has one bulk pipe in each direction; the high bit of an endpoint address, as in
  // 0x81, marks the one towards the host.
  zr::UsbPipeTable Pipes() override {
    zr::UsbPipeTable table{};
    table.count = 2;
    table.pipes[0] = {512, 0x81, 2, zr::kUsbPipeBulk};
    table.pipes[1] = {512, 0x02, 2, zr::kUsbPipeBulk};
    return table;
  }
  // Keeps only the read time-out, in the unit in which the device receives it.
  void SetTimeouts(const zr::UsbTimeouts& timeouts) override {
    std::lock_guard lock(mutex);
    seconds.push_back(timeouts.read);
  }
  // A request is counted before its answer is looked up, so failed calls count too. A code without
  // an entry fails with ERROR_GEN_FAILURE.
  uint32_t ControlIn(const zr::UsbSetup& setup, std::vector<uint8_t>* reply) override {
    std::lock_guard lock(mutex);
    ++requests[setup.request];
    const auto found = answers.find(setup.request);
    if (found == answers.end())
      return zr::ERROR_GEN_FAILURE;
    *reply = found->second;
    return zr::ERROR_SUCCESS;
  }
  // Each call takes one queued transfer whole, whatever size was asked for. An empty queue reports
  // a time-out at once, without waiting.
  uint32_t BulkIn(uint8_t, uint32_t, uint32_t, std::vector<uint8_t>* data) override {
    std::lock_guard lock(mutex);
    if (reads.empty())
      return zr::ERROR_SEM_TIMEOUT;
    *data = reads.front();
    reads.pop_front();
    return zr::ERROR_SUCCESS;
  }
  uint32_t BulkOut(uint8_t, const uint8_t* data, uint32_t size, uint32_t) override {
    std::lock_guard lock(mutex);
    written.emplace_back(data, data + size);
    return zr::ERROR_SUCCESS;
  }

  std::mutex mutex;
  // An entry is not used up, so the same answer serves any number of retries, unlike the transfers
  // in reads.
  std::map<uint8_t, std::vector<uint8_t>> answers;
  std::map<uint8_t, int> requests;
  std::deque<std::vector<uint8_t>> reads;
  std::vector<std::vector<uint8_t>> written;
  std::vector<uint32_t> seconds;
};

// A control reply of eight bytes. Kind and status sit at indexes 4 and 5, where a block header has
// its class and code.
std::vector<uint8_t> Reply(uint8_t kind, uint8_t status) { return {0, 0, 0, 0, kind, status, 0, 0}; }

class UsbAcquireComTest : public ::testing::Test {
 protected:
  // The port has to exist before InitDevice looks for an interface. InitDevice also returns 0 when
  // it finds none, so device_open is checked as well.
  void SetUp() override {
    port_ = std::make_unique<zr::SimulatedUsbPort>(u"USB\\VID_F5A1&PID_032A&MI_02\\1", std::vector<std::u16string>{},
                                                   &device_);
    ASSERT_TRUE(port_->valid());
    ASSERT_EQ(com_.InitDevice(), 0);
    ASSERT_TRUE(com_.device_open());
  }
  // Closes the handle while the port still exists.
  void TearDown() override {
    com_.CloseDevice();
    port_.reset();
  }

  zr::testing::FreshMachineRoot root_;
  // Declared before the port, which keeps a pointer to it, and so destroyed after it.
  ScriptedDevice device_;
  std::unique_ptr<zr::SimulatedUsbPort> port_;
  CUsbAcquireCom com_;
};

// Most requests accept only their own kind with status 0x80, but some follow other rules. The jam
// states 0x80 to 0x83 of kind 0xE0 give 200, 210, 220 and 230, also as a reply to PageDataReq. A
// retry is acknowledged with 0x90 and not with its own 0x91, and a cancel accepts whatever comes
// back.
TEST_F(UsbAcquireComTest, ControlRepliesGiveTheirResults) {
  struct Case {
    const char* what;
    int (CUsbAcquireCom::*request)();
    uint8_t code;
    std::vector<uint8_t> reply;  // empty: the call fails
    int result;
  };
  const Case cases[] = {
      {"connect ok", &CUsbAcquireCom::ConnectReq, 0x41, Reply(0x41, 0x80), 0},
      {"connect fails at once when the call fails", &CUsbAcquireCom::ConnectReq, 0x41, {}, -1},
      {"disconnect ok", &CUsbAcquireCom::DisconnectReq, 0x42, Reply(0x42, 0x80), 0},
      {"disconnect refused", &CUsbAcquireCom::DisconnectReq, 0x42, Reply(0x42, 0x81), -1},
      {"page data ok", &CUsbAcquireCom::PageDataReq, 0x82, Reply(0x82, 0x80), 0},
      {"page data 82/81", &CUsbAcquireCom::PageDataReq, 0x82, Reply(0x82, 0x81), -1},
      {"page data no jam", &CUsbAcquireCom::PageDataReq, 0x82, Reply(0xE0, 0x80), 200},
      {"page data jam", &CUsbAcquireCom::PageDataReq, 0x82, Reply(0xE0, 0x81), 210},
      {"page data panel cancel", &CUsbAcquireCom::PageDataReq, 0x82, Reply(0xE0, 0x82), 220},
      {"page data cover open", &CUsbAcquireCom::PageDataReq, 0x82, Reply(0xE0, 0x83), 230},
      {"page data unknown jam state", &CUsbAcquireCom::PageDataReq, 0x82, Reply(0xE0, 0x84), -1},
      {"page data other kind", &CUsbAcquireCom::PageDataReq, 0x82, Reply(0x90, 0x80), -1},
      {"job end ok", &CUsbAcquireCom::JobEndReq, 0x83, Reply(0x83, 0x80), 0},
      {"job end cancelled", &CUsbAcquireCom::JobEndReq, 0x83, Reply(0xC0, 0x80), -51},
      {"job end jammed", &CUsbAcquireCom::JobEndReq, 0x83, Reply(0xC1, 0x80), -52},
      {"job end refused", &CUsbAcquireCom::JobEndReq, 0x83, Reply(0x83, 0x81), -1},
      {"page ok", &CUsbAcquireCom::PageDataOK, 0x90, Reply(0x90, 0x80), 0},
      {"page ok refused", &CUsbAcquireCom::PageDataOK, 0x90, Reply(0x90, 0x81), -1},
      {"retry acknowledged with 0x90", &CUsbAcquireCom::PageDataRetryReq, 0x91, Reply(0x90, 0x80), 0},
      {"retry acknowledged with 0x91", &CUsbAcquireCom::PageDataRetryReq, 0x91, Reply(0x91, 0x80), -1},
      {"cancel takes any reply", &CUsbAcquireCom::CancelReq, 0xC0, Reply(0x12, 0x34), 0},
      {"cancel without reply", &CUsbAcquireCom::CancelReq, 0xC0, {}, -1},
      {"jam check none", &CUsbAcquireCom::JamCheckReq, 0xE0, Reply(0xE0, 0x80), 200},
      {"jam check jam", &CUsbAcquireCom::JamCheckReq, 0xE0, Reply(0xE0, 0x81), 210},
      {"jam check panel cancel", &CUsbAcquireCom::JamCheckReq, 0xE0, Reply(0xE0, 0x82), 220},
      {"jam check cover", &CUsbAcquireCom::JamCheckReq, 0xE0, Reply(0xE0, 0x83), 230},
      {"jam check other", &CUsbAcquireCom::JamCheckReq, 0xE0, Reply(0xE1, 0x80), -1},
  };
  for (const Case& c : zr::testing::Rows(cases)) {
    {
      // The lock must be released before the request runs, because ControlIn takes the same mutex
      // and would wait forever.
      std::lock_guard lock(device_.mutex);
      // Only the expected code has an answer, so a method that sent another code would get a
      // failed call.
      device_.answers.clear();
      if (!c.reply.empty())
        device_.answers[c.code] = c.reply;
    }
    EXPECT_EQ((com_.*c.request)(), c.result) << c.what;
  }
}

// The call itself succeeds each time but brings status 0x81, so ConnectReq asks again until 20
// requests are counted.
TEST_F(UsbAcquireComTest, ConnectAsksTwentyTimesBeforeItGivesUp) {
  device_.answers[0x41] = Reply(0x41, 0x81);
  zr::DebugCapture trace;
  EXPECT_EQ(com_.ConnectReq(), -1);
  EXPECT_EQ(device_.requests[0x41], 20);
  EXPECT_TRUE(trace.Contains("ConnectReq: request NG"));
  EXPECT_TRUE(trace.Contains("ConnectReq: invalid reply 41 81"));
}

TEST_F(UsbAcquireComTest, TimeoutsAreWholeSecondsAndAtLeastOne) {
  for (const auto& [milliseconds, seconds] : zr::testing::Rows(std::vector<std::pair<uint32_t, uint32_t>>{
           {500, 1}, {999, 1}, {1000, 1}, {10000, 10}, {30000, 30}})) {
    // The device is given seconds, not milliseconds. 500 and 999 ms would be 0 whole seconds and
    // are raised to 1.
    EXPECT_EQ(com_.SetTimeout(milliseconds), seconds);
    std::lock_guard lock(device_.mutex);
    EXPECT_EQ(device_.seconds.back(), seconds) << milliseconds << " ms as the device saw it";
  }
}

// The size is checked as well as the content: seven bytes with a matching length of 3 are refused,
// and so are five bytes. The codes 0x82, 0x8A and 0x8B have results of their own, -21, 22 and 23;
// another code such as 0x83 gives -1.
TEST_F(UsbAcquireComTest, ScanReplyMustBeExactlySixBytesOfClass81) {
  struct Case {
    std::vector<uint8_t> reply;
    int result;
  };
  const Case cases[] = {
      {{0, 0, 0, 2, 0x81, 0x80}, 0},     {{0, 0, 0, 2, 0x81, 0x82}, -21}, {{0, 0, 0, 2, 0x81, 0x8A}, 22},
      {{0, 0, 0, 2, 0x81, 0x8B}, 23},    {{0, 0, 0, 2, 0x81, 0x83}, -1},  {{0, 0, 0, 3, 0x81, 0x80, 0}, -1},
      {{0, 0, 0, 2, 0x82, 0x80}, -1},    {{0, 0, 0, 2, 0x81}, -1},
  };
  for (const Case& c : zr::testing::Rows(cases)) {
    // Replaces the whole queue, so a transfer left over from the row before cannot be read here.
    device_.reads = {c.reply};
    EXPECT_EQ(com_.ScanReqAck(), c.result) << c.reply.size() << " bytes";
  }
}

TEST_F(UsbAcquireComTest, MachineInfoAndLogonExchanges) {
  const std::string body = "\nT=ON\nE=300X300\nG=600X600\nM=128\nC=1,2\nF=3,4,5,6";
  std::vector<uint8_t> reply = {0, 0, 0, static_cast<uint8_t>(body.size() + 2), 0x21, 0x80};
  reply.insert(reply.end(), body.begin(), body.end());
  EXPECT_EQ(com_.MachineInfoReq(), 0);
  // The request is a bare frame: length 2 covers just the class and code bytes.
  EXPECT_EQ(device_.written.back(), (std::vector<uint8_t>{0, 0, 0, 2, 0x21, 0}));
  device_.reads = {reply};
  EXPECT_EQ(com_.MachineInfoAck(), 0);
  EXPECT_EQ(com_.machine_info().RgbRes, 600);
  EXPECT_EQ(com_.machine_info().ScanArea[3], 6);
  reply[5] = 0x81;
  device_.reads = {reply};
  EXPECT_EQ(com_.MachineInfoAck(), -1) << "class 0x21 code 0x81 is refused";
  EXPECT_EQ(com_.machine_info().ExtMem, 128) << "and stores nothing";

  // LogonUserReq sends the message and reads the answer in one call, so the reply is queued
  // beforehand. Code 0x83 accepts the user.
  device_.reads = {{0, 0, 0, 2, 0x81, 0x83}};
  EXPECT_EQ(com_.LogonUserReq("J\xC3\xBCrgen", "pw", "42"), 0);
  const std::string sent(device_.written.back().begin() + 6, device_.written.back().end());
  EXPECT_EQ(sent, "\nG=J\xC3\xBCrgen\nH=pw\nC=42\n");
  device_.reads = {{0, 0, 0, 2, 0x81, 0x84}};
  EXPECT_EQ(com_.LogonUserReq("user", "", ""), -1) << "0x84 refuses";
  // Remembered so that the next call can be shown to fail before anything reaches the bulk pipe; a
  // send would add an entry.
  const size_t writes = device_.written.size();
  EXPECT_EQ(com_.LogonUserReq(std::string(600, 'u'), "", ""), -1);
  EXPECT_EQ(device_.written.size(), writes) << "a logon over 512 bytes is not sent";
}

// The second block has class 0x81 and spoils the page. ReadData then keeps reading and discarding,
// including the three stray bytes, until the page-end block arrives, so that the next page starts
// on a block boundary. The block holding 'e' and 'f' must still be queued afterwards. The result
// is 43, and the file stays.
TEST_F(UsbAcquireComTest, BadBlockDrainsToThePageEndAndKeepsTheFile) {
  UsbScanParams params{};
  params.JpegCompRate = 1;
  com_.set_scan_params(params);
  device_.reads = {{0, 0, 0, 4, 0x82, 0x81, 'a', 'b'}, {0, 0, 0, 4, 0x81, 0x81, 'c', 'd'}, {1, 2, 3},
                   {0, 0, 0, 2, 0x82, 0x82}, {0, 0, 0, 4, 0x82, 0x81, 'e', 'f'}};
  int32_t id = 0;
  EXPECT_EQ(com_.ReadData(&id, "ZR_TWAIN"), 43);
  EXPECT_GT(id, 0);
  EXPECT_EQ(device_.reads.size(), 1u) << "drained up to and with the page-end block";
  EXPECT_TRUE(std::filesystem::exists(PageFilePath("ZR_TWAIN", id)));
}

// The header announces 10 bytes, 2 for the codes and 8 of data, but only two data bytes come. The
// next read finds the queue empty and times out. Unlike a bad block, a failed read deletes the
// file.
TEST_F(UsbAcquireComTest, FailedReadRemovesThePageFile) {
  UsbScanParams params{};
  params.JpegCompRate = 1;
  com_.set_scan_params(params);
  device_.reads = {{0, 0, 0, 10, 0x82, 0x81, 'a', 'b'}};
  int32_t id = 0;
  EXPECT_EQ(com_.ReadData(&id, "ZR_TWAIN"), -1);
  EXPECT_FALSE(std::filesystem::exists(PageFilePath("ZR_TWAIN", id)));
  EXPECT_NE(com_.last_error(), 0u);
}

// Finding no interface is not an error for InitDevice, so callers have to ask device_open. Without
// a device even CloseDevice returns -1, and machine_info still holds usable defaults.
TEST(UsbAcquireComWithoutDevice, EveryRequestFailsAtOnce) {
  zr::testing::FreshMachineRoot root;
  CUsbAcquireCom com;
  EXPECT_EQ(com.InitDevice(), 0) << "no interface matched";
  EXPECT_FALSE(com.device_open());
  EXPECT_EQ(com.ConnectReq(), -1);
  EXPECT_EQ(com.MachineInfoReq(), -1);
  EXPECT_EQ(com.CloseDevice(), -1);
  EXPECT_EQ(com.machine_info().JpegRes, 200) << "defaults";
  EXPECT_EQ(com.machine_info().ExtMem, 32);
}

}  // namespace
}  // namespace oramektwain
