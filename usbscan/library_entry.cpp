// Loading and unloading of libusbacquire: the debug log is set up at load and closed at unload.
#include "usbscan/caller_window.h"
#include "usbscan/usb_log.h"

namespace {

__attribute__((constructor)) void OnLoad() { oramektwain::InitUsbLog(); }

__attribute__((destructor)) void OnUnload() {
  oramektwain::FlushCallerWindowPosts();
  oramektwain::CloseUsbLog();
}

}  // namespace
