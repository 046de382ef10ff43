// Scan parameters the tests start from.
#pragma once

#include "usbscan/include/usb_records.h"

namespace oramektwain::testing {

// JPEG, A4 from the automatic feeder, 300 dpi colour text, compression code `compression` (0: colour
// and grey pages stored as bitmaps), one-sided, no area.
inline UsbScanParams ExampleParams(int32_t compression = 0) {
  UsbScanParams params{};
  params.FileFormat = 1;
  params.ImgSize = 4;
  params.ImgPos = 1;
  params.ResizeImg = 4;
  params.Rez = 300;
  params.ClrMode = 3;
  params.ImgType = 1;
  params.JpegCompRate = compression;
  params.ScanMode = 1;
  return params;
}

}  // namespace oramektwain::testing
