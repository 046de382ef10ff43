// The simulated USB scanner: answers the scan library's control requests and bulk messages byte for
// byte as the scanner does, sends pages as page_stream.h cuts them, follows a scenario
// (scanner_scenario.h) and records every request it receives.
#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/usb/usb_simulated_port.h"
#include "testing/usbsim/page_stream.h"
#include "testing/usbsim/scanner_scenario.h"

namespace zr::usbsim {

class SimulatedScanner : public UsbDeviceModel {
 public:
  explicit SimulatedScanner(ScannerScenario scenario);
  ~SimulatedScanner() override;

  UsbPipeTable Pipes() override;
  void SetTimeouts(const UsbTimeouts& timeouts) override;
  uint32_t ControlIn(const UsbSetup& setup, std::vector<uint8_t>* reply) override;
  uint32_t BulkIn(uint8_t endpoint, uint32_t size, uint32_t timeout_ms, std::vector<uint8_t>* data) override;
  uint32_t BulkOut(uint8_t endpoint, const uint8_t* data, uint32_t size, uint32_t timeout_ms) override;
  void Unplugged() override;

  // Called (outside the scanner's lock) when the scenario makes the device vanish.
  void set_on_gone(std::function<void()> on_gone);
  // Called with each request as it is recorded.
  void set_on_request(std::function<void(const std::string&)> on_request);

  // Every request so far: "connect", "disconnect", "page-data", "job-end", "page-ok", "page-retry",
  // "cancel", "jam-check", "machine-info", "logon", "scan", "timeouts <seconds>", "set-timeout ...".
  std::vector<std::string> Requests() const;
  // The bodies of the logon messages and scan requests received, from the byte after the frame.
  std::vector<std::string> Logons() const;
  std::vector<std::string> ScanRequests() const;
  // Convenience: how many requests of one name were recorded.
  size_t Count(const std::string& name) const;

  const ScannerScenario& scenario() const { return scenario_; }
  // The hardware ids and instance id the scanner plugs in with.
  std::vector<std::u16string> HardwareIds() const;
  std::u16string InstanceId() const;

 private:
  void Record(const std::string& request);
  void Queue(std::vector<uint8_t> transfer);
  std::vector<uint8_t> Reply(uint8_t kind, uint8_t status) const;
  std::vector<uint8_t> PageDataReply();
  std::vector<uint8_t> JamCheckReply();

  ScannerScenario scenario_;
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<std::vector<uint8_t>> replies_;
  std::unique_ptr<PageStreamer> streamer_;
  std::vector<std::string> requests_;
  std::vector<std::string> logons_;
  std::vector<std::string> scans_;
  std::function<void()> on_gone_;
  std::function<void(const std::string&)> on_request_;
  bool unplugged_ = false;
  bool gone_ = false;
  // The job.
  bool in_job_ = false;
  bool cancelled_ = false;
  bool resume_after_jam_ = false;
  size_t page_index_ = 0;   // next page of the job
  int pages_started_ = 0;   // pages begun in this job, counted from 1
  int jam_polls_left_ = 0;  // while a jam or an open cover stands
  uint8_t jam_status_ = 0x80;
  bool jam_done_ = false;
  bool cover_done_ = false;
  bool panel_cancel_done_ = false;
  int bad_blocks_left_ = 0;
  int jams_at_end_left_ = 0;
  size_t transfers_of_page_ = 0;
};

}  // namespace zr::usbsim
