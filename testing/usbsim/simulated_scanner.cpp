/*
 * Plays the scanner's end of the USB conversation. BulkOut and ControlIn record a request, then
 * change the job's state and prepare an answer under one mutex; BulkIn waits on the condition
 * variable and hands out queued replies first, then transfers of the page being streamed. A scan
 * request starts a job unless the scanner is busy, a page-data request opens the next page,
 * page-ok moves on and page-retry has the same page sent again, until the job-end block follows
 * the last page. Record takes the mutex itself, so it must be called before the lock is held.
 */
#include "testing/usbsim/simulated_scanner.h"

#include <algorithm>

#include "platform/base/win_error.h"
#include "platform/clock/clock.h"
#include "platform/text/text.h"

namespace zr::usbsim {
namespace {

// The big-endian length counts class, code and body but not its own four bytes: an empty body with
// class 0x81 and code 0x80 gives 00 00 00 02 81 80.
std::vector<uint8_t> Frame(uint8_t frame_class, uint8_t code, const std::string& body) {
  const uint32_t length = static_cast<uint32_t>(body.size() + 2);
  std::vector<uint8_t> frame = {static_cast<uint8_t>(length >> 24),
                                static_cast<uint8_t>(length >> 16),
                                static_cast<uint8_t>(length >> 8),
                                static_cast<uint8_t>(length),
                                frame_class,
                                code};
  frame.insert(frame.end(), body.begin(), body.end());
  return frame;
}

std::string Upper(std::string text) {
  for (char& c : text)
    c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return text;
}

}  // namespace

SimulatedScanner::SimulatedScanner(ScannerScenario scenario) : scenario_(std::move(scenario)) {}

SimulatedScanner::~SimulatedScanner() = default;

std::vector<std::u16string> SimulatedScanner::HardwareIds() const {
  const std::u16string product = Utf8ToUtf16(Upper(scenario_.product));
  return {u"USB\\VID_F5A1&PID_" + product + u"&REV_0100&MI_02", u"USB\\VID_F5A1&PID_" + product + u"&MI_02"};
}

std::u16string SimulatedScanner::InstanceId() const {
  return u"USB\\VID_F5A1&PID_" + Utf8ToUtf16(Upper(scenario_.product)) + u"&MI_02\\" +
         Utf8ToUtf16(Upper(scenario_.instance));
}

UsbPipeTable SimulatedScanner::Pipes() {
  UsbPipeTable table{};
  table.count = 3;
  // Bit 0x80 of an endpoint address marks the direction to the host, so 0x81 and 0x83 are read and
  // 0x02 is written.
  table.pipes[0] = {512, 0x81, 2, kUsbPipeBulk};
  table.pipes[1] = {512, 0x02, 2, kUsbPipeBulk};
  table.pipes[2] = {8, 0x83, 2, kUsbPipeInterrupt};
  return table;
}

void SimulatedScanner::SetTimeouts(const UsbTimeouts& timeouts) {
  Record("timeouts " + std::to_string(timeouts.read) + "," + std::to_string(timeouts.write) + "," +
         std::to_string(timeouts.event));
}

void SimulatedScanner::Record(const std::string& request) {
  std::function<void(const std::string&)> on_request;
  {
    std::lock_guard lock(mutex_);
    requests_.push_back(request);
    on_request = on_request_;
  }
  // Called after the lock is released, on a copy, so the callback can itself use Requests() or
  // Count(), which lock the same mutex.
  if (on_request)
    on_request(request);
}

void SimulatedScanner::Queue(std::vector<uint8_t> transfer) {
  replies_.push_back(std::move(transfer));
  changed_.notify_all();
}

std::vector<uint8_t> SimulatedScanner::Reply(uint8_t kind, uint8_t status) const {
  std::vector<uint8_t> reply(8, 0);
  reply[4] = kind;
  reply[5] = status;
  return reply;
}

// Under the lock: the answer to a page-data request, with the page (or the job end) queued.
std::vector<uint8_t> SimulatedScanner::PageDataReply() {
  if (scenario_.refuse_page_data)
    return Reply(0x82, 0x81);
  // A standing jam or open cover is not counted down here: only JamCheckReply does that, so page
  // data stays refused until the host has polled often enough.
  if (jam_polls_left_ > 0)
    return Reply(0xE0, jam_status_);
  const int page_number = pages_started_ + 1;
  if (!cancelled_ && page_index_ < scenario_.pages.size()) {
    // The flag is set as the jam is reported, so the request for the same page after it clears
    // gets past this test. At least one jam check is needed to clear it, even with polls at 0.
    if (!jam_done_ && scenario_.jam_page == page_number) {
      jam_done_ = true;
      jam_polls_left_ = std::max(scenario_.jam_polls, 1);
      jam_status_ = 0x81;
      return Reply(0xE0, 0x81);
    }
    if (!panel_cancel_done_ && scenario_.panel_cancel_page == page_number) {
      panel_cancel_done_ = true;
      cancelled_ = true;
      return Reply(0xE0, 0x82);
    }
    if (!cover_done_ && scenario_.cover_page == page_number) {
      cover_done_ = true;
      jam_polls_left_ = std::max(scenario_.cover_polls, 1);
      jam_status_ = 0x83;
      return Reply(0xE0, 0x83);
    }
    // A repeated request while the page is still being read keeps its streamer and does not count
    // the page again.
    if (!streamer_) {
      // Marked on a copy, so the scenario's page stays good: with times 1 the first sending has
      // the bad block and the one after page-retry does not.
      ScenarioPage page = scenario_.pages[page_index_];
      if (scenario_.bad_block_page == page_number && bad_blocks_left_ > 0) {
        --bad_blocks_left_;
        page.bad_block_at = scenario_.bad_block_index;
      }
      ++pages_started_;
      transfers_of_page_ = 0;
      streamer_ = std::make_unique<PageStreamer>(page);
      changed_.notify_all();
    }
    return Reply(0x82, 0x80);
  }
  // All pages are done or the job is cancelled: the reply still says 0x80 and the host learns of
  // the end from the bulk pipe.
  Queue(JobEndTransfer());
  return Reply(0x82, 0x80);
}

std::vector<uint8_t> SimulatedScanner::JamCheckReply() {
  // The check that brings the count to zero already reports all clear: with polls 2, the first
  // check answers the jam status and the second 0x80.
  if (jam_polls_left_ > 0) {
    if (--jam_polls_left_ == 0)
      return Reply(0xE0, 0x80);
    return Reply(0xE0, jam_status_);
  }
  if (in_job_ && !panel_cancel_done_ && scenario_.panel_cancel_page > 0 &&
      pages_started_ >= scenario_.panel_cancel_page) {
    panel_cancel_done_ = true;
    cancelled_ = true;
    return Reply(0xE0, 0x82);
  }
  return Reply(0xE0, 0x80);
}

uint32_t SimulatedScanner::ControlIn(const UsbSetup& setup, std::vector<uint8_t>* reply) {
  static const struct {
    uint8_t code;
    const char* name;
  } kNames[] = {{0x41, "connect"}, {0x42, "disconnect"}, {0x82, "page-data"}, {0x83, "job-end"},
                {0x90, "page-ok"}, {0x91, "page-retry"}, {0xC0, "cancel"},    {0xE0, "jam-check"}};
  std::string name = "control " + std::to_string(setup.request);
  for (const auto& entry : kNames)
    if (entry.code == setup.request)
      name = entry.name;
  Record(name);
  if (setup.request_type != 0xC0)
    return ERROR_GEN_FAILURE;  // the scanner stalls anything but its vendor requests
  std::unique_lock lock(mutex_);
  if (gone_)
    return ERROR_GEN_FAILURE;
  if (scenario_.unanswered == "page" && setup.request == 0x82)
    return ERROR_SEM_TIMEOUT;
  switch (setup.request) {
    case 0x41:
      *reply = Reply(0x41, scenario_.refuse_connect ? 0x81 : 0x80);
      break;
    case 0x42:
      *reply = Reply(0x42, 0x80);
      break;
    case 0x82:
      *reply = PageDataReply();
      break;
    case 0x83:
      if (scenario_.unanswered == "job_end")
        return ERROR_SEM_TIMEOUT;
      // Jams come before a cancel or a normal end and leave the job open, so that the next scan
      // request resumes it.
      if (jams_at_end_left_ > 0) {
        --jams_at_end_left_;
        resume_after_jam_ = true;
        *reply = Reply(0xC1, 0x80);
      } else if (cancelled_ || scenario_.cancel_at_job_end) {
        *reply = Reply(0xC0, 0x80);
        in_job_ = false;
      } else {
        *reply = Reply(0x83, 0x80);
        in_job_ = false;
      }
      break;
    case 0x90:
      ++page_index_;
      *reply = Reply(0x90, 0x80);
      break;
    case 0x91:
      streamer_.reset();  // the same page again at the next page-data request
      // Taking the page back from the count gives its second sending the same number, which the
      // bad-block test compares.
      --pages_started_;
      *reply = Reply(0x90, 0x80);
      break;
    case 0xC0:
      if (in_job_)
        cancelled_ = true;
      *reply = Reply(0xC0, 0x80);
      break;
    case 0xE0:
      *reply = JamCheckReply();
      break;
    default:
      *reply = Reply(setup.request, 0x81);
  }
  return ERROR_SUCCESS;
}

uint32_t SimulatedScanner::BulkOut(uint8_t, const uint8_t* data, uint32_t size, uint32_t) {
  if (size < 6)
    return ERROR_GEN_FAILURE;
  const uint8_t frame_class = data[4];
  const uint8_t code = data[5];
  const std::string body(reinterpret_cast<const char*>(data) + 6, size - 6);
  if (frame_class == 0x21 && code == 0x00) {
    Record("machine-info");
    std::lock_guard lock(mutex_);
    if (scenario_.unanswered != "machine_info")
      Queue(Frame(0x21, 0x80, scenario_.machine_info));
  } else if (frame_class == 0x21 && code == 0x81) {
    Record("logon");
    std::lock_guard lock(mutex_);
    logons_.push_back(body);
    if (scenario_.unanswered != "logon")
      Queue(Frame(0x81, scenario_.refuse_logon ? 0x84 : 0x83, ""));
  } else if (frame_class == 0x81 && code == 0x00) {
    Record("scan");
    std::lock_guard lock(mutex_);
    scans_.push_back(body);
    if (scenario_.unanswered == "scan")
      return ERROR_SUCCESS;
    Queue(Frame(0x81, scenario_.scan_status, ""));
    if (scenario_.scan_status != 0x82) {
      // A scan after a jam at the job's end continues that job. Refilling the counters here would
      // report the jam again at every job end, and the job would never finish.
      if (!resume_after_jam_) {
        page_index_ = 0;
        pages_started_ = 0;
        cancelled_ = false;
        jam_done_ = cover_done_ = panel_cancel_done_ = false;
        bad_blocks_left_ = scenario_.bad_block_times;
        jams_at_end_left_ = scenario_.jams_at_job_end;
        streamer_.reset();
      }
      resume_after_jam_ = false;
      in_job_ = true;
    }
  } else {
    Record("bulk-out " + std::to_string(frame_class) + "/" + std::to_string(code));
  }
  return ERROR_SUCCESS;
}

uint32_t SimulatedScanner::BulkIn(uint8_t, uint32_t size, uint32_t timeout_ms, std::vector<uint8_t>* data) {
  std::function<void()> vanish;
  bool gone = false;
  {
    std::unique_lock lock(mutex_);
    const bool ready = WaitFor(changed_, lock, timeout_ms, [this] {
      return unplugged_ || gone_ || !replies_.empty() || (streamer_ && !streamer_->Done());
    });
    if (unplugged_ || gone_)
      return ERROR_GEN_FAILURE;
    if (!ready)
      return ERROR_SEM_TIMEOUT;
    // Replies go before page data, which also keeps the rest of a split transfer ahead of the
    // page's next one.
    if (!replies_.empty()) {
      *data = std::move(replies_.front());
      replies_.pop_front();
    } else {
      // The short circuit counts transfers only on the page in question: four are delivered, and
      // the fifth read makes the device vanish.
      if (scenario_.gone_at_page == pages_started_ && ++transfers_of_page_ > 4) {
        gone_ = true;
        vanish = on_gone_;
      } else {
        *data = streamer_->Next();
        if (streamer_->Done())
          streamer_.reset();
      }
    }
    gone = gone_;
    if (!gone && data->size() > size) {
      // A transfer larger than the read: the rest comes with the next read.
      replies_.emplace_front(data->begin() + size, data->end());
      // Only after the copy above, since this cuts off the rest: of 4,096 bytes and a read of 512,
      // 3,584 went back to the front of the queue.
      data->resize(size);
    }
  }
  // The callback runs outside the lock because it may lead to Unplugged(), which takes the same
  // mutex.
  if (vanish) {
    vanish();
    return ERROR_GEN_FAILURE;
  }
  return gone ? ERROR_GEN_FAILURE : ERROR_SUCCESS;
}

void SimulatedScanner::Unplugged() {
  std::lock_guard lock(mutex_);
  unplugged_ = true;
  // Without this a waiting BulkIn would sleep on until its timeout.
  changed_.notify_all();
}

void SimulatedScanner::set_on_gone(std::function<void()> on_gone) {
  std::lock_guard lock(mutex_);
  on_gone_ = std::move(on_gone);
}

void SimulatedScanner::set_on_request(std::function<void(const std::string&)> on_request) {
  std::lock_guard lock(mutex_);
  on_request_ = std::move(on_request);
}

std::vector<std::string> SimulatedScanner::Requests() const {
  std::lock_guard lock(mutex_);
  return requests_;
}

std::vector<std::string> SimulatedScanner::Logons() const {
  std::lock_guard lock(mutex_);
  return logons_;
}

std::vector<std::string> SimulatedScanner::ScanRequests() const {
  std::lock_guard lock(mutex_);
  return scans_;
}

size_t SimulatedScanner::Count(const std::string& name) const {
  std::lock_guard lock(mutex_);
  return static_cast<size_t>(std::count(requests_.begin(), requests_.end(), name));
}

}  // namespace zr::usbsim
