// The nine functions of usbacquire, as the shared libraries export them. The tests call them
// through the core library directly.
#pragma once

#include "platform/base/export.h"
#include "usbscan/include/usb_records.h"

extern "C" {
ZR_VISIBLE int UsbAcquireConnect(void* window, oramektwain::UsbMachineInfo* info);
ZR_VISIBLE int UsbAcquireStart(oramektwain::UsbScanParams params, int preview);
ZR_VISIBLE int UsbAcquireNextPageReq();
ZR_VISIBLE int UsbAcquireCancel();
ZR_VISIBLE int UsbAcquireStartAfterJam();
ZR_VISIBLE int UsbAcquireCancelAfterJam();
ZR_VISIBLE int UsbAcquireLogon();
ZR_VISIBLE int GetMachineInfo(oramektwain::UsbMachineInfo* info);
ZR_VISIBLE int UsbAcquireDisConnect();
}
