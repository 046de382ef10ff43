// The USB adapter's setting maps: the host's codes into usbacquire's scan parameter block. The
// block starts zeroed, so a word no map sets (Invert, the duplex words for BOOK) reaches the
// device as 0.
#include "bridge/adapters/usb_adapter.h"
#include "bridge/codes/setting_code_maps.h"
#include "bridge/support/scan_comm_log.h"

namespace oramektwain {

// Expects `params` to point to a UsbScanParams. TxtOrient must be set before MapDuplexMode runs,
// since the duplex edge is chosen from it. A code that a table does not list is not an error: it
// takes the table's USB default, and the result is 0 in every case.
int32_t CUsbAdapter::MapScanParam(void* params, const ScanCommSettings& settings) {
  LogScanComm("MapScanParam()");
  UsbScanParams& block = *static_cast<UsbScanParams*>(params);
  block.FileFormat = MapFileFormat(settings.FileFormat);
  block.JpegCompRate = MapJpegQuality(settings.JpegQuality);
  block.ImgSize = MapOriginalSize(settings.OriginalSize);
  block.TxtOrient = MapOriginalOrientation(settings.OriginalOrientation);
  block.ImgType = MapImageQuality(settings.ImageQuality);
  block.Rez = MapScanResolution(settings.Resolution);
  block.ClrMode = MapColorMode(settings.ColorMode);
  block.ResizeImg = MapSendingSize(settings.SendingSize, settings.OriginalSize);
  MapDuplexMode(&block, settings);
  MapDensity(&block, settings);
  LogScanComm("MapScanArea()");
  for (int32_t& word : block.ScanArea) {
    word = 0;
  }
  LogScanComm("MapDpMode()");
  // Only DpMode 2 gives 2; any other value, 0 included, gives 1.
  block.ScanMode = settings.DpMode == 2 ? 2 : 1;
  return 0;
}

// Host code 2 gives 1. Codes 0 and 1 both give 0, the first from its row and the second as the
// default.
int32_t CUsbAdapter::MapFileFormat(int32_t code) {
  return codemaps::ToUsb(codemaps::kFileFormat, code);
}

// The scale runs backwards: quality 30 gives 5 and 90 gives 1. An unlisted quality such as 80 is
// not rounded to a neighbour but gives 5, the same as 30.
int32_t CUsbAdapter::MapJpegQuality(int32_t code) {
  return codemaps::ToUsb(codemaps::kJpegQuality, code);
}

int32_t CUsbAdapter::MapOriginalSize(int32_t code) {
  LogScanComm("MapOriginalSize()");
  return codemaps::ToUsb(codemaps::kOriginalSize, code);
}

int32_t CUsbAdapter::MapOriginalOrientation(int32_t code) {
  LogScanComm("MapOriginalOrientation()");
  return codemaps::ToUsb(codemaps::kOrientation, code);
}

// Reads the TxtOrient already set: the binding edge of two-sided originals turns with the page.
int32_t CUsbAdapter::MapDuplexMode(void* params, const ScanCommSettings& settings) {
  LogScanComm("MapDuplexMode()");
  UsbScanParams& block = *static_cast<UsbScanParams*>(params);
  const codemaps::DuplexRow& row = codemaps::DuplexRowOf(settings.Duplex);
  // One field stands for the whole row here, so a row that leaves ImgPos unchanged must leave the
  // mode and edge unchanged too; otherwise kUnchanged itself would be skipped or written as a
  // value.
  if (row.usb_img_pos == codemaps::kUnchanged) {
    return 0;
  }
  const bool landscape = block.TxtOrient == 3 || block.TxtOrient == 4;
  block.ImgPos = row.usb_img_pos;
  block.DuplexMode = row.usb_duplex_mode;
  // Duplex code 2 gives edge 0 in portrait and 1 in landscape; code 4 gives the reverse.
  block.DuplexEdge = landscape ? row.usb_edge_landscape : row.usb_edge_portrait;
  return 0;
}

int32_t CUsbAdapter::MapExposureLevel(int32_t code) {
  LogScanComm("MapExposureLevel()");
  return codemaps::UsbExposureLevel(code);
}

int32_t CUsbAdapter::MapImageQuality(int32_t code) {
  LogScanComm("MapImageQuality()");
  return codemaps::ToUsb(codemaps::kImageQuality, code);
}

int32_t CUsbAdapter::MapScanResolution(int32_t code) {
  LogScanComm("MapScanResolution()");
  return codemaps::ToUsb(codemaps::kResolution, code);
}

int32_t CUsbAdapter::MapColorMode(int32_t code) {
  LogScanComm("MapColorMode()");
  return codemaps::ToUsb(codemaps::kColorMode, code);
}

// Sending size 2 follows the original: with original size 5 it gives 6. An unlisted sending size
// gives 0 and does not look at the original.
int32_t CUsbAdapter::MapSendingSize(int32_t sending_size, int32_t original_size) {
  LogScanComm("MapSendingSize()");
  return codemaps::UsbSendingSize(sending_size, original_size);
}

// Brightness and contrast both come from ExposureLevel; settings.Contrast is not read. Code 20
// gives Bright 2, AutoBright 0, Contrast 2, while code 16 has no step and gives 0, 1, 0.
int32_t CUsbAdapter::MapDensity(UsbScanParams* params, const ScanCommSettings& settings) {
  LogScanComm("MapDensity()");
  const codemaps::UsbDensity density = codemaps::UsbDensityOf(settings.ExposureLevel);
  params->Bright = density.bright;
  params->AutoBright = density.auto_bright;
  params->Contrast = density.contrast;
  return 0;
}

}  // namespace oramektwain
