// UsbAcquireThread: connects, then serves scan jobs until the caller disconnects. Each state is
// one function that returns the next.
#include <exception>

#include "platform/clock/clock.h"
#include "usbscan/acquire_context.h"
#include "usbscan/status_codes.h"
#include "usbscan/usb_log.h"

namespace oramektwain {
namespace {

// Carries on the whole device conversation of one connection as a state machine: Run calls the
// function of the current step until one of them asks for teardown. A job goes from idle through
// the scan request into a cycle per page (disk check, jam wait, page-data request, read) and
// leaves it for the job end once a read brings something other than a complete page. Failed
// transfers end in an abort that returns to idle, so the connection outlives a lost job. Events
// and job state in the context are shared with the watcher thread started here, which must have
// ended before the device is closed.
enum class Step { kConnect, kIdle, kJobStart, kJobSend, kPage, kJamWait, kResume, kPageData, kRead, kJobEnd,
                  kAbort, kAbortQuiet, kTeardown };

class ScanThread {
 public:
  ScanThread(AcquireContext& context, std::shared_ptr<CUsbAcquireCom> com)
      : c_(context), e_(context.events), com_(std::move(com)) {}

  uint32_t Run() {
    Post(ZRUSBSCAN_STATUS_CONNECTING);
    Step step = Step::kConnect;
    while (step != Step::kTeardown) {
      switch (step) {
        case Step::kConnect: step = Connect(); break;
        case Step::kIdle: step = Idle(); break;
        case Step::kJobStart: step = JobStart(); break;
        case Step::kJobSend: step = JobSend(); break;
        case Step::kPage: step = Page(); break;
        case Step::kJamWait: step = JamWait(); break;
        case Step::kResume: step = Resume(); break;
        case Step::kPageData: step = PageData(); break;
        case Step::kRead: step = Read(); break;
        case Step::kJobEnd: step = JobEnd(); break;
        case Step::kAbort: step = Abort(true); break;
        case Step::kAbortQuiet: step = Abort(false); break;
        // Not reached, since the loop condition ends first; listed so that the switch names every
        // step.
        case Step::kTeardown: break;
      }
    }
    return Teardown();
  }

 private:
  bool Disconnecting() const { return e_.disconnect.IsSet(); }
  void Post(int32_t status) { SendUSBScanStatus(c_, status); }
  bool Wait(const zr::Event& event, uint32_t ms) { return zr::WaitForObject(event, ms) == zr::kWaitSignaled; }
  bool Preview() const { return c_.preview != 0; }

  // Leaves disconnect, cancel and jam alone: Connect calls this on each try, and clearing
  // disconnect here would lose a caller's request to stop.
  void ResetConnectEvents() {
    e_.scan_start.Reset();
    e_.jam_check.Reset();
    e_.start_after_jam.Reset();
    e_.cancel_after_jam.Reset();
    e_.next_page_req.Reset();
  }

  // Tries without a limit. Each request runs only if the one before succeeded, and disconnect is
  // looked at after each exchange, so a stop takes effect before the next request goes out.
  Step Connect() {
    while (true) {
      ResetConnectEvents();
      com_->InitDevice();
      if (Disconnecting())
        return Step::kTeardown;
      Post(ZRUSBSCAN_STATUS_CONNECTING);
      bool ok = com_->ConnectReq() == 0;
      WriteUsbLog("UsbAcquireThread  :  ConnectReq [%d]", ok ? 0 : -1);
      if (Disconnecting())
        return Step::kTeardown;
      if (ok) {
        WriteUsbLog("UserId = [%s]", c_.user().c_str());
        // Fixed text in place of the values, so that neither the password nor the code gets into
        // the log.
        WriteUsbLog("Password = [***]");
        WriteUsbLog("Code = [***]");
        ok = com_->LogonUserReq(c_.user(), c_.password(), c_.code()) == 0;
        WriteUsbLog("UsbAcquireThread  :  LogonUserReq [%d]", ok ? 0 : -1);
        if (Disconnecting())
          return Step::kTeardown;
      }
      if (ok) {
        ok = com_->MachineInfoReq() == 0;
        if (Disconnecting())
          return Step::kTeardown;
      }
      if (ok) {
        ok = com_->MachineInfoAck() == 0;
        WriteUsbLog("UsbAcquireThread  :  MachineInfoAck [%d]", ok ? 0 : -1);
        if (Disconnecting())
          return Step::kTeardown;
      }
      if (ok) {
        // Cleared before connect is signalled; the other way round, a cancel set by a thread that
        // connect has just woken could be wiped.
        e_.cancel.Reset();
        if (!c_.watcher_thread.valid()) {
          // The watcher works on this raw pointer, so the context must outlive it; Teardown and
          // the exception path of UsbAcquireThread both wait for the watcher.
          AcquireContext* context = &c_;
          c_.watcher_thread = zr::Thread::Start([context] { return UsbAcquireSubThread(context); });
        }
        e_.connect.Set();
        return Step::kIdle;
      }
      Post(ZRUSBSCAN_STATUS_NO_DEVICE);
      zr::Sleep(500);
    }
  }

  Step Idle() {
    while (true) {
      ResetJobState(c_);
      e_.jam_check.Set();
      Post(HasLowDiskSpace() ? ZRUSBSCAN_STATUS_LOW_DISK : ZRUSBSCAN_STATUS_READY);
      const uint32_t woke = zr::WaitForObjects({&e_.disconnect, &e_.scan_start}, false, 500);
      // The result is kWaitSignaled plus the event's place in the list: 0 for disconnect, 1 for
      // scan_start. A timeout matches neither, so the loop resets the job state and posts the
      // status again.
      if (woke == zr::kWaitSignaled)
        return Step::kTeardown;
      if (woke == zr::kWaitSignaled + 1)
        return Step::kJobStart;
    }
  }

  // Leaves scan_start set; it is cleared when the job ends, is refused as busy or is aborted. A
  // resend after a jam enters at JobSend instead, which keeps the page counter and the queue.
  Step JobStart() {
    Post(ZRUSBSCAN_STATUS_SCAN_START);
    c_.page_counter = 0;
    e_.end_page.Reset();
    c_.EmptyQueue();  // the files of ids still queued stay where they are
    e_.jam_check.Reset();
    bad_blocks_ = 0;
    jam_seen_ = false;
    return Step::kJobSend;
  }

  Step JobSend() {
    while (true) {
      const int sent = com_->ScanReq();
      WriteUsbLog("UsbAcquireThread  :  ScanReq is send [%d]", sent);
      Post(ZRUSBSCAN_STATUS_SCANNING);
      if (Disconnecting())
        return Step::kTeardown;
      if (sent != 0) {
        zr::Sleep(300);
        return Step::kAbort;
      }
      const int reply = com_->ScanReqAck();
      WriteUsbLog("UsbAcquireThread  :  ScanReqAck [%d]", reply);
      if (Disconnecting())
        return Step::kTeardown;
      if (reply == -1) {
        zr::Sleep(300);
        if (c_.jam_resume != 0)
          continue;  // resend after a jam at the job's end, without a limit
        return Step::kAbort;
      }
      if (reply == kScanReplyBusy) {
        Post(ZRUSBSCAN_STATUS_BUSY);
        e_.scan_start.Reset();
        return Step::kIdle;
      }
      c_.jam_resume = 0;
      // Only reply 22 gives 0; 23 and other accepted replies give 1.
      c_.dp_scan = reply == kScanReplyNoDp ? 0 : 1;
      return Step::kPage;
    }
  }

  // Low disk space does not leave the page cycle here: cancel is set, the status is posted and the
  // job goes on to the next step.
  Step Page() {
    if (HasLowDiskSpace()) {
      e_.cancel.Set();
      Post(ZRUSBSCAN_STATUS_LOW_DISK);
    }
    return Step::kJamWait;
  }

  Step JamWait() {
    while (true) {
      if (!Wait(e_.jam, 200))
        return Step::kResume;
      // Holds the job until a 200 ms wait passes without the jam signal; the loop does not clear
      // the event itself.
      while (Wait(e_.jam, 200)) {
        jam_seen_ = true;
        zr::Sleep(500);
        if (Disconnecting())
          return Step::kTeardown;
      }
      Post(ZRUSBSCAN_STATUS_READY);
      bool jam_again = false;
      // The paper path is free again, so the caller must choose: start goes on, cancel leaves, and
      // a new jam goes back to the outer loop. A round without a signal takes about 700 ms, then
      // disconnect is checked.
      while (!jam_again) {
        if (Wait(e_.start_after_jam, 500)) {
          e_.start_after_jam.Reset();
          return Step::kResume;
        }
        if (e_.cancel_after_jam.IsSet()) {
          e_.cancel_after_jam.Reset();
          zr::Sleep(1000);
          // Passes over Resume, so no scanning status is posted and tries_ keeps its count.
          return Step::kPageData;
        }
        if (Wait(e_.jam, 200)) {
          WriteUsbLog("JAM was already cleared from the MFP panel, but an error occured again from the MFP");
          jam_again = true;
        }
        if (Disconnecting())
          return Step::kTeardown;
      }
    }
  }

  Step Resume() {
    e_.jam_check.Reset();
    Post(ZRUSBSCAN_STATUS_SCANNING);
    tries_ = 0;
    // Later pages get more patience after a jam: with page_counter 5 the limit is 30 + 4 * 5 = 50.
    try_limit_ = jam_seen_ ? 30 + 4 * c_.page_counter : 30;
    return Step::kPageData;
  }

  Step PageData() {
    while (true) {
      last_page_data_ = com_->PageDataReq();
      WriteUsbLog("UsbAcquireThread  :  PageDataReq [%d]", last_page_data_);
      switch (last_page_data_) {
        case ZRUSBSCAN_JAM_NONE:
          e_.jam.Reset();
          break;
        case ZRUSBSCAN_JAM:
        case ZRUSBSCAN_TOP_COVER_OPEN:
          e_.jam.Set();
          e_.jam_check.Set();
          Post(last_page_data_ == ZRUSBSCAN_JAM ? ZRUSBSCAN_STATUS_JAM : ZRUSBSCAN_STATUS_TOP_COVER_OPEN);
          return Step::kJamWait;
        case ZRUSBSCAN_CANCEL_ON_MFP:
          Post(ZRUSBSCAN_STATUS_CANCEL);
          if (!e_.scan_start.IsSet())
            SendEndMarker(c_);
          break;
      }
      if (Disconnecting())
        return Step::kTeardown;
      // A jam in this reply has already returned above, so this catches one signalled elsewhere.
      if (e_.jam.IsSet())
        return Step::kJamWait;
      // A reply of 0 goes straight to Read; others are repeated after a second. With limit 30,
      // tries_ runs from 0 to 30 for 31 repeats, and the 32nd reply decides: -1 aborts, anything
      // else goes on to Read.
      if (tries_ <= try_limit_) {
        ++tries_;
        if (last_page_data_ != 0) {
          zr::Sleep(1000);
          continue;
        }
      }
      if (last_page_data_ == -1) {
        zr::Sleep(300);
        return Step::kAbort;
      }
      return Step::kRead;
    }
  }

  Step Read() {
    int reads = 0;
    jam_seen_ = false;
    while (true) {
      if (Disconnecting())
        return Step::kTeardown;
      if (e_.jam.IsSet())
        return Step::kJamWait;
      int32_t id = 0;
      const int result = com_->ReadData(&id, c_.temp_folder());
      WriteUsbLog("UsbAcquireThread  :  ReadData [%d], id [%ld]", result, static_cast<long>(id));
      if (result == kReadBadBlock)
        return BadBlock();
      if (result == -1) {
        // Three failed reads are repeated (reads 0, 1, 2); the fourth in the same call aborts.
        if (reads <= 2) {
          ++reads;
          continue;
        }
        zr::Sleep(300);
        return Step::kAbort;
      }
      if (result == kReadPageComplete) {
        // Up to four attempts to confirm the page; it counts as complete even if none succeeds.
        for (int attempt = 0; attempt < 4 && com_->PageDataOK() != 0; ++attempt) {
        }
        bad_blocks_ = 0;
      }
      return Count(result, id);
    }
  }

  // Counts bad blocks in a row, since a complete page sets the counter back to 0. From the third
  // on the job is marked cancelled, yet the retry request still goes out and the page-data cycle
  // continues.
  Step BadBlock() {
    if (++bad_blocks_ >= 3) {
      e_.cancel.Set();
      Post(ZRUSBSCAN_STATUS_RETRY_OUT);
      Post(ZRUSBSCAN_STATUS_CANCEL);
    }
    for (int attempt = 0; attempt < 4 && com_->PageDataRetryReq() != 0; ++attempt) {
    }
    return Step::kPageData;
  }

  Step Count(int result, int32_t id) {
    // The closing read counts too: two pages and the job end leave 3. So a counter of 1 in JobEnd
    // means that no complete page came before it.
    if (++c_.page_counter == 1)
      e_.first_page.Set();
    if (result == kReadPageComplete) {
      // Queued before next_page_req is set, so that a thread woken by the event finds the id.
      c_.Enqueue(id);
      if (c_.page_counter == 1 || Preview())
        e_.next_page_req.Set();
      return Step::kPage;
    }
    e_.jam_check.Reset();
    return Step::kJobEnd;
  }

  Step JobEnd() {
    // Only -1 is asked again: at most seven requests (repeat 0 to 6), 500 ms apart. Other results
    // that get this far end the loop after one pause.
    for (int repeat = 0;; ++repeat) {
      e_.end_page.Set();
      const int result = com_->JobEndReq();
      WriteUsbLog("UsbAcquireThread  :  JobEndReq [%d]", result);
      if (result == 0) {
        Post(ZRUSBSCAN_STATUS_JOB_END);
        if (c_.page_counter == 1 || Preview())
          e_.next_page_req.Set();
      } else if (result == kJobEndJammed) {
        Post(ZRUSBSCAN_STATUS_JAM);
        // Lets JobSend repeat a scan request answered with -1 instead of aborting; cleared once a
        // request is accepted.
        c_.jam_resume = 1;
        zr::Sleep(1000);
        return Step::kJobSend;
      } else if (result == kJobEndCancelled) {
        Post(ZRUSBSCAN_STATUS_CANCEL);
        if (c_.page_counter == 1 || Preview())
          e_.next_page_req.Set();
        return Step::kAbortQuiet;
      }
      if (repeat > 5)
        break;
      zr::Sleep(500);
      if (result != -1)
        break;
    }
    e_.scan_start.Reset();
    return Step::kIdle;
  }

  // The quiet form serves a job whose cancel status is already posted. Clearing scan_start keeps
  // Idle from starting the abandoned job again at once, and the end marker goes out after the
  // queue is emptied.
  Step Abort(bool post_error) {
    if (post_error)
      Post(ZRUSBSCAN_STATUS_ERROR);
    ResetConnectEvents();
    c_.EmptyQueue();
    SendEndMarker(c_);
    return Step::kIdle;
  }

  uint32_t Teardown() {
    e_.scan_start.Reset();
    com_->DisconnectReq();
    if (c_.watcher_thread.valid()) {
      // Disconnect must still be set here, because the watcher ends with it; resetting it earlier
      // could make this wait endless.
      zr::WaitForObject(c_.watcher_thread, zr::kInfinite);
      c_.watcher_thread = zr::Thread();
    }
    com_->CloseDevice();
    e_.disconnect.Reset();
    return kScanThreadExitCode;
  }

  AcquireContext& c_;
  AcquireEvents& e_;
  std::shared_ptr<CUsbAcquireCom> com_;
  int tries_ = 0;
  int try_limit_ = 30;
  bool jam_seen_ = false;
  int bad_blocks_ = 0;
  int last_page_data_ = 0;
};

}  // namespace

uint32_t UsbAcquireThread(AcquireContext* context) {
  auto com = std::make_shared<CUsbAcquireCom>();
  context->set_com(com);
  uint32_t exit_code = kScanThreadExitCode;
  try {
    exit_code = ScanThread(*context, com).Run();
  } catch (const std::exception& error) {
    WriteUsbLog("UsbAcquireThread  :  stopped by an exception: %s", error.what());
    context->events.disconnect.Set();  // the watcher ends with it
    if (context->watcher_thread.valid())
      zr::WaitForObject(context->watcher_thread, zr::kInfinite);
  }
  // Reached on both paths. After a normal run Teardown has already closed the device, so
  // CloseDevice has to bear a second call.
  com->CloseDevice();
  return exit_code;
}

}  // namespace oramektwain
