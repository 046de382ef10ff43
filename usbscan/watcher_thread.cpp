// UsbAcquireSubThread: beside the scan thread, every 500 ms it sends a pending cancel, asks the
// device's jam state every third tick while that is wanted, and hands finished pages to the caller.
#include <exception>

#include "platform/clock/clock.h"
#include "usbscan/acquire_context.h"
#include "usbscan/hand_out_step.h"
#include "usbscan/status_codes.h"
#include "usbscan/usb_log.h"

namespace oramektwain {
namespace {

void CheckJam(AcquireContext& context, CUsbAcquireCom& com) {
  AcquireEvents& events = context.events;
  switch (com.JamCheckReq()) {
    case ZRUSBSCAN_JAM_NONE:
      events.jam.Reset();
      break;
    case ZRUSBSCAN_JAM:
      WriteUsbLog("UsbAcquireSubThread  :  ZRUSBSCAN_JAM\n");
      events.jam.Set();
      SendUSBScanStatus(context, ZRUSBSCAN_STATUS_JAM);
      break;
    case ZRUSBSCAN_TOP_COVER_OPEN:
      WriteUsbLog("UsbAcquireSubThread  :  ZRUSBSCAN_TOP_COVER_OPEN\n");
      events.jam.Set();
      SendUSBScanStatus(context, ZRUSBSCAN_STATUS_TOP_COVER_OPEN);
      break;
    case ZRUSBSCAN_CANCEL_ON_MFP:
      WriteUsbLog("UsbAcquireSubThread  :  ZRUSBSCAN_CANCEL_ON_MFP\n");
      SendUSBScanStatus(context, ZRUSBSCAN_STATUS_CANCEL);
      if (!events.scan_start.IsSet())
        SendEndMarker(context);
      break;
  }
}

void DeliverPage(AcquireContext& context) {
  AcquireEvents& events = context.events;
  const bool preview = context.preview != 0;
  // A page taken here is posted before an end marker the scan thread posts meanwhile (a job ended
  // by a cancel empties the queue and closes the job at any time).
  std::lock_guard lock(context.hand_out);
  const std::optional<int32_t> oldest = context.Oldest();
  if (!oldest) {
    if (!events.end_page.IsSet())
      return;  // the request stays pending until a page arrives
    events.next_page_req.Reset();
    if (preview)
      SendUSBScanPreviewFileId(context, 0);
    else
      SendEndMarker(context);
    events.for_ds.Set();
    events.end_page.Reset();
    return;
  }
  HandOutStep();
  // The request is taken before the page is posted: a caller that asks for the next page as soon as
  // this one arrives must not have its ask reset with the one served here.
  events.next_page_req.Reset();
  if (preview) {
    if (events.first_page.IsSet()) {
      events.first_page.Reset();
      SendUSBScanPreviewFileId(context, *oldest);
    } else {
      DeletePageFile(context, 0, context.temp_folder());
    }
    context.DropOldest();
    // The scan thread asks once per preview page and once at the job's end; asks that came while
    // this one was served stay pending while pages or the job's end are still to be handled.
    if (!context.QueueEmpty() || events.end_page.IsSet())
      events.next_page_req.Set();
    return;
  }
  context.DropOldest();
  SendUSBScanFileId(context, *oldest, 0);
  events.for_ds.Set();
}

uint32_t Watch(AcquireContext& context) {
  AcquireEvents& events = context.events;
  const std::shared_ptr<CUsbAcquireCom> com = context.com();
  if (!com)
    return kWatcherThreadExitCode;
  for (int tick = 1;; tick = tick % 3 + 1) {
    zr::Sleep(500);
    if (events.disconnect.IsSet())
      return kWatcherThreadExitCode;
    if (events.cancel.IsSet()) {
      com->CancelReq();
      events.cancel.Reset();
    }
    if (tick == 2 && events.jam_check.IsSet())
      CheckJam(context, *com);
    if (events.next_page_req.IsSet())
      DeliverPage(context);
  }
}

}  // namespace

uint32_t UsbAcquireSubThread(AcquireContext* context) {
  try {
    return Watch(*context);
  } catch (const std::exception& error) {
    WriteUsbLog("UsbAcquireSubThread  :  stopped by an exception: %s", error.what());
    return kWatcherThreadExitCode;
  }
}

}  // namespace oramektwain
