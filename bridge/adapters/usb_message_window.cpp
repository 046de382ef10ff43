/*
 * Receives the USB library's notifications as window messages and turns them into the page state
 * that the adapter polls. The window procedure passes status messages to KeepStatus and page
 * messages to KeepPage, and both write the single record returned by UsbPages. The class must be
 * registered before the window is created, and the window destroyed before the class is
 * unregistered.
 */
#include "bridge/adapters/usb_message_window.h"

#include "bridge/support/scan_comm_log.h"
#include "platform/window/window_manager.h"

namespace oramektwain {
namespace {

// After status 9, a later 5 is dropped, so a host that polls late still sees the cancel.
void KeepStatus(uint32_t status) {
  UsbPageState& pages = UsbPages();
  if (pages.status == kUsbStatusCancel || pages.status == kUsbStatusBusy || pages.status == kUsbStatusError) {
    return;
  }
  pages.status = static_cast<int32_t>(status);
}

// The end of the job (id 0) can arrive before the host took the page posted before it, when the
// host polls late: that page is then the last one, and is kept for the host.
void KeepPage(zr::WParam wparam, zr::LParam lparam, bool keep_param) {
  UsbPageState& pages = UsbPages();
  // If page 7 is still waiting when id 0 arrives with bit 0 set, id 7 stays and last_page becomes
  // 1, so RetrieveImage returns it as the last page. Had it been taken, the id would already be 0
  // and the scan would end.
  if (wparam != 0 || pages.page_file_id == 0) {
    pages.page_file_id = static_cast<int32_t>(wparam);
  }
  pages.last_page = static_cast<int32_t>(lparam & 1);
  if (keep_param) {
    pages.page_param = static_cast<uint64_t>(lparam);
  }
}

}  // namespace

UsbPageState& UsbPages() {
  static UsbPageState pages;
  return pages;
}

zr::LResult UsbWindowProcedure(zr::WindowHandle window, uint32_t message, zr::WParam wparam, zr::LParam lparam) {
  // No exception may leave the procedure, because its caller is the message dispatcher; a message
  // that throws is answered with 0.
  try {
    const auto w = static_cast<uint32_t>(wparam);
    const auto l = static_cast<uint32_t>(lparam);
    switch (message) {
      case ZRSCN_STATUS:
        LogScanComm("ZRSCN_STATUS wParam==%u, lParam==%u", w, l);
        KeepStatus(w);
        break;
      case ZRSCN_SCANFILE_NUM:
        LogScanComm("ZRSCN_SCANFILE_NUM wParam==%u, lParam==%u", w, l);
        KeepPage(wparam, lparam, true);
        break;
      case ZRSCN_PREVIEWFILE_NUM:
        LogScanComm("ZRSCN_PREVIEWFILE_NUM wParam==%u, lParam==%u", w, l);
        KeepPage(wparam, lparam, false);
        break;
      default:
        break;
    }
    return zr::DefWindowProc(window, message, wparam, lparam);
  } catch (...) {
    return 0;
  }
}

bool RegisterUsbWindowClass() {
  zr::WindowClassInfo info;
  info.name = kUsbWindowClass;
  info.procedure = UsbWindowProcedure;
  return zr::RegisterClass(info) != 0;
}

zr::WindowHandle CreateUsbWindow() {
  zr::CreateWindowArgs args;
  args.class_name = kUsbWindowClass;
  args.parent = zr::kHwndMessage;
  return zr::CreateWindowEx(args);
}

// If the window cannot be destroyed, the class stays registered, and a later
// RegisterUsbWindowClass returns false.
void DestroyUsbWindow(zr::WindowHandle window) {
  if (zr::DestroyWindow(window)) {
    LogScanComm("Exit() : UnregisterClass() %d", zr::UnregisterClass(kUsbWindowClass) ? 1 : 0);
  } else {
    LogScanComm("DestroyWindow() FAILED");
  }
}

}  // namespace oramektwain
