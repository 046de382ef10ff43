// The records that cross usbacquire's interface: the machine information with the login data, and
// the scan parameter block. The bridge and the library both build against this one header, so
// the layout is guarded once for both sides.
#pragma once

#include <cstddef>
#include <cstdint>

namespace oramektwain {

struct UsbMachineInfo {
  int32_t Dp;
  int32_t JpegRes;
  int32_t RgbRes;
  int32_t ExtMem;
  int32_t CustomSize[2];
  int32_t ScanArea[4];
  char UserId[513];
  char Password[65];
  char Code[9];
  char TempFolder[33];
};
static_assert(sizeof(UsbMachineInfo) == 660);
static_assert(offsetof(UsbMachineInfo, UserId) == 40);
static_assert(offsetof(UsbMachineInfo, TempFolder) == 627);

struct UsbScanParams {
  int32_t FileFormat;    // 0 TIFF, 1 JPEG, 2 RGB
  int32_t ImgSize;       // paper code of the original
  int32_t ImgPos;        // 1 AUTO, 2 DP, 3 TABLE
  int32_t ResizeImg;     // paper code of the output
  int32_t Rez;           // dots per inch
  int32_t ClrMode;       // 1 monochrome, 2 grey, 3 colour
  int32_t ImgType;       // 1 TEXT, 2 PHOTO, 3 TEXT+PHOTO, 4 OCR
  int32_t Bright;        // -3 .. 3
  int32_t AutoBright;    // 0 off, 1 automatic
  int32_t Contrast;      // kept, not sent
  int32_t TxtOrient;     // kept, not sent
  int32_t JpegCompRate;  // 0 stores colour and grey pages as bitmaps
  int32_t ScanMode;      // 1 CNT, 2 STEP
  int32_t Invert;        // kept, not sent
  int32_t ScanArea[4];   // all 0: no area
  int32_t DuplexMode;    // 0 one-sided, 1 two-sided
  int32_t DuplexEdge;    // 0 LEFTRIGHT, 1 TOP
};
static_assert(sizeof(UsbScanParams) == 80);
static_assert(offsetof(UsbScanParams, DuplexEdge) == 76);

}  // namespace oramektwain
