// USBENUM: the present USB devices and USB printers of the device tree, one object per call.
#pragma once

#include <string>
#include <string_view>

#include "discovery/portlister/usb_records.h"

namespace zr::portlister {

inline constexpr char16_t kMakerVendorFilter[] = u"VID_F5A1";

class USBENUM {
 public:
  // Devices of the USB enumerator whose first hardware id contains `filter` (ignoring the case of
  // A to Z; empty: every device with a hardware id). Records go to `records` when given. The count.
  int EnumUsbDevices(UsbData* records, std::u16string_view filter);
  // Devices of the USBPRINT enumerator, each with the serial of the maker's device behind it.
  int EnumUsbPrinters(UsbPrinterData* records);
  // The port behind a ParentIdPrefix: "PortName" of the USBPRINT instance below it (USB003 gives
  // 3); 0 without one.
  static int GetUsbPortNumber(const std::u16string& parent_id_prefix);
  // The registry path (below HKLM) of the first USBPRINT instance whose name contains `text`;
  // `text` unchanged when none does. Returns 0.
  static int GetFullPrefixKeyName(std::u16string& text);
};

// The index of `needle` in `haystack` ignoring the case of A to Z; npos when absent.
size_t FindNoCase(std::u16string_view haystack, std::u16string_view needle);

}  // namespace zr::portlister
