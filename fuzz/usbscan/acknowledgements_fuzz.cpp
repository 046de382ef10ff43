// The scanner's acknowledgements as usbacquire reads them: the replies to its vendor control
// requests and the bulk replies to its logon, machine-information and scan requests. The target
// is the device: each request takes the input's next reply, well formed or not. Whatever the
// replies, each request answers one of the results it is documented to give, and nothing reads
// or writes past a buffer.
//
// Input: records of [request: 1 byte][reply: a run with a two-byte length].
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <deque>
#include <initializer_list>
#include <memory>
#include <mutex>
#include <vector>

#include "fuzz/driver/fuzz_input.h"
#include "fuzz/setup_files/fuzz_machine_root.h"
#include "platform/base/win_error.h"
#include "platform/usb/usb_simulated_port.h"
#include "usbscan/status_codes.h"
#include "usbscan/usb_acquire_com.h"

namespace {

using oramektwain::CUsbAcquireCom;

void Check(bool holds) {
  if (!holds)
    std::abort();
}

// Answers every control request and bulk read with the next reply it was given; a request with
// none left fails as a device that does not answer.
class ReplyingDevice : public zr::UsbDeviceModel {
 public:
  zr::UsbPipeTable Pipes() override {
    zr::UsbPipeTable table{};
    table.count = 2;
    table.pipes[0] = {512, 0x81, 2, zr::kUsbPipeBulk};
    table.pipes[1] = {512, 0x02, 2, zr::kUsbPipeBulk};
    return table;
  }
  uint32_t ControlIn(const zr::UsbSetup&, std::vector<uint8_t>* reply) override {
    return Next(reply) ? zr::ERROR_SUCCESS : zr::ERROR_GEN_FAILURE;
  }
  uint32_t BulkIn(uint8_t, uint32_t size, uint32_t, std::vector<uint8_t>* data) override {
    if (!Next(data))
      return zr::ERROR_SEM_TIMEOUT;
    if (data->size() > size)
      data->resize(size);  // one transfer never brings more than was asked for
    return zr::ERROR_SUCCESS;
  }
  uint32_t BulkOut(uint8_t, const uint8_t*, uint32_t, uint32_t) override { return zr::ERROR_SUCCESS; }

  void Give(std::vector<uint8_t> reply) {
    std::lock_guard lock(mutex_);
    replies_.clear();
    replies_.push_back(std::move(reply));
  }

 private:
  bool Next(std::vector<uint8_t>* reply) {
    std::lock_guard lock(mutex_);
    if (replies_.empty())
      return false;
    *reply = std::move(replies_.front());
    replies_.pop_front();
    return true;
  }

  std::mutex mutex_;
  std::deque<std::vector<uint8_t>> replies_;
};

struct Scanner {
  Scanner() {
    zr::fuzz::FuzzMachineRoot("usb_acknowledgements", true);
    port = std::make_unique<zr::SimulatedUsbPort>(u"USB\\VID_F5A1&PID_032A&MI_02\\\u00c91", std::vector<std::u16string>{},
                                                  &device);
    Check(port->valid() && com.InitDevice() == 0 && com.device_open());
  }
  ReplyingDevice device;
  std::unique_ptr<zr::SimulatedUsbPort> port;
  CUsbAcquireCom com;
};

bool OneOf(int result, std::initializer_list<int> allowed) {
  for (const int value : allowed) {
    if (result == value)
      return true;
  }
  return false;
}

constexpr int kJams[] = {oramektwain::ZRUSBSCAN_JAM_NONE, oramektwain::ZRUSBSCAN_JAM,
                         oramektwain::ZRUSBSCAN_CANCEL_ON_MFP, oramektwain::ZRUSBSCAN_TOP_COVER_OPEN};

void Request(CUsbAcquireCom& com, uint8_t request) {
  switch (request % 10) {
    case 0:
      Check(OneOf(com.DisconnectReq(), {0, -1}));
      break;
    case 1:
      Check(OneOf(com.PageDataReq(), {0, -1, kJams[0], kJams[1], kJams[2], kJams[3]}));
      break;
    case 2:
      Check(OneOf(com.JobEndReq(), {0, -1, oramektwain::kJobEndCancelled, oramektwain::kJobEndJammed}));
      break;
    case 3:
      Check(OneOf(com.PageDataOK(), {0, -1}));
      break;
    case 4:
      Check(OneOf(com.PageDataRetryReq(), {0, -1}));
      break;
    case 5:
      Check(OneOf(com.CancelReq(), {0, -1}));
      break;
    case 6:
      Check(OneOf(com.JamCheckReq(), {-1, kJams[0], kJams[1], kJams[2], kJams[3]}));
      break;
    case 7:
      Check(OneOf(com.MachineInfoAck(), {0, -1}));
      break;
    case 8:
      Check(OneOf(com.LogonUserReq("operator", "p\xc3\xa4sswort", "0042"), {0, -1}));
      break;
    default:
      Check(OneOf(com.ScanReqAck(), {0, -1, oramektwain::kScanReplyBusy, oramektwain::kScanReplyNoDp,
                                     oramektwain::kScanReplyOther}));
      break;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static Scanner* scanner = new Scanner;  // the device stays plugged in for the whole run
  zr::fuzz::FuzzInput input(data, size);
  for (int count = 0; input.left() > 0 && count < 64; ++count) {
    const uint8_t request = input.Take<uint8_t>();
    scanner->device.Give(input.Run(1024));
    Request(scanner->com, request);
  }
  return 0;
}
