// The USB road's message window: usbacquire2 posts its notifications to a message-only window of
// the class "UsbWindowClass", and the window procedure keeps what they say in one process-wide
// page state that RetrieveImage and GetScanStatus read. The procedure runs on the thread that
// created the window, only while that thread dispatches its messages.
#pragma once

#include <cstdint>

#include "platform/window/window_types.h"

namespace oramektwain {

// The window messages usbacquire2 posts (WM_USER + 1228 .. 1230).
inline constexpr uint32_t ZRSCN_STATUS = 0x0400 + 1228;           // wParam status, lParam pages finished
inline constexpr uint32_t ZRSCN_SCANFILE_NUM = 0x0400 + 1229;     // wParam page id, lParam bit 0: last
inline constexpr uint32_t ZRSCN_PREVIEWFILE_NUM = 0x0400 + 1230;  // wParam page id, lParam bit 0: last

// The statuses that stay once kept, until the next start: cancel, busy, read error.
inline constexpr int32_t kUsbStatusCancel = 9;
inline constexpr int32_t kUsbStatusBusy = 11;
inline constexpr int32_t kUsbStatusError = 13;

// What the window keeps of usbacquire2's notifications: one copy in the process.
struct UsbPageState {
  int32_t page_file_id = 0;
  int32_t last_page = 0;
  int32_t status = 0;
  uint64_t page_param = 0;
};
UsbPageState& UsbPages();

inline constexpr char16_t kUsbWindowClass[] = u"UsbWindowClass";

// The class's procedure: keeps the page state, then hands every message to DefWindowProc.
zr::LResult UsbWindowProcedure(zr::WindowHandle window, uint32_t message, zr::WParam wparam, zr::LParam lparam);

// Registers "UsbWindowClass" (procedure and name only); false while the process already has it.
bool RegisterUsbWindowClass();
// The message-only window on the calling thread: no title, style 0, size 0; 0 when it cannot be made.
zr::WindowHandle CreateUsbWindow();
// Destroys the window and unregisters the class, with the trace of either outcome.
void DestroyUsbWindow(zr::WindowHandle window);

}  // namespace oramektwain
