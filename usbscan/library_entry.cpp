// Loading and unloading of libusbacquire: the debug log is set up at load and closed at unload.
#include "usbscan/usb_log.h"

namespace {

__attribute__((constructor)) void OnLoad() { oramektwain::InitUsbLog(); }

__attribute__((destructor)) void OnUnload() { oramektwain::CloseUsbLog(); }

}  // namespace
