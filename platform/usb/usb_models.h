// The scanner models the USB driver serves, as data: vendor and product ids with the hardware id
// each carries (interface 2 of the composite device), in the driver installer's order.
#pragma once

#include <cstdint>

namespace zr {

struct UsbScannerModel {
  uint16_t vendor_id;
  uint16_t product_id;
  const char16_t* hardware_id;
};

inline constexpr uint8_t kUsbScannerInterface = 2;

inline constexpr UsbScannerModel kUsbScannerModels[] = {
    {0xF5A1, 0x032A, u"USB\\VID_F5A1&PID_032a&MI_02"}, {0xF5A1, 0x032B, u"USB\\VID_F5A1&PID_032b&MI_02"},
    {0xF5A1, 0x032C, u"USB\\VID_F5A1&PID_032c&MI_02"}, {0xF5A1, 0x0306, u"USB\\VID_F5A1&PID_0306&MI_02"},
    {0xF5A1, 0x030B, u"USB\\VID_F5A1&PID_030b&MI_02"}, {0xF5A1, 0x030C, u"USB\\VID_F5A1&PID_030c&MI_02"},
};

}  // namespace zr
