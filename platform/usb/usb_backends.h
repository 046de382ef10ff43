// The backends behind usb_transport.h. Internal to platform/usb.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/usb/usb_transport.h"

namespace zr::usbbackend {

// pipe_index: a pipe of the interface, or -1 for the interface itself. ERROR_FILE_NOT_FOUND when
// the backend does not know the path.
std::vector<std::u16string> ListSimulated();
uint32_t OpenSimulated(std::u16string_view path, int pipe_index, std::unique_ptr<UsbChannel>* out);

std::vector<std::u16string> ListLibusb();
uint32_t OpenLibusb(std::u16string_view path, int pipe_index, std::unique_ptr<UsbChannel>* out);

}  // namespace zr::usbbackend
