// The network adapter's setting maps: the host's codes into netacquire's start request. Every
// field not written here keeps the device default the request was filled with.
#include "bridge/adapters/network_adapter.h"
#include "bridge/codes/setting_code_maps.h"
#include "bridge/support/scan_comm_log.h"

namespace oramektwain {
namespace {

// Lets a map row say "leave this alone": on kUnchanged the field keeps the value the request
// already had.
void SetUnlessUnchanged(int32_t& field, int32_t value) {
  if (value != codemaps::kUnchanged) {
    field = value;
  }
}

}  // namespace

// `params` must point to a StartScanReq, since the cast from void* is not checked. Expects a
// request already filled with defaults, because the duplex step may leave fields untouched.
int32_t CNetworkAdapter::MapScanParam(void* params, const ScanCommSettings& settings) {
  LogScanComm("MapScanParam()");
  StartScanReq& request = *static_cast<StartScanReq*>(params);
  // Tests the host's own orientation code, not the mapped one. Codes 2 and 3 take the size from
  // the rotated map; with 1, for example, the plain size table is used.
  const bool rotated = settings.OriginalOrientation == 2 || settings.OriginalOrientation == 3;
  request.originalSize =
      rotated ? mapReverseOriginalSize(settings.OriginalSize) : MapOriginalSize(settings.OriginalSize);
  // Kept in the adapter as well as in the request, because RetrieveImage later puts it on each
  // image it returns. It is -1 until the first mapping.
  mapped_file_format_ = MapFileFormat(settings.FileFormat);
  request.imageFileFormat = mapped_file_format_;
  // One fresh buffer per piece of image data, and ZRSCN_ALL_GET_COMPLETE at the end of the job.
  request.fileSeparation = 1;
  // Takes the request itself, as one duplex code can set three fields.
  MapDuplexMode(&request, settings);
  // From here on the mapped values are written as they come, without the kUnchanged test that the
  // duplex fields get.
  request.imageCompressLevel = MapJpegQuality(settings.JpegQuality);
  request.originalOrientation = MapOriginalOrientation(settings.OriginalOrientation);
  request.exposureLevel = MapExposureLevel(settings.ExposureLevel);
  request.originalImage = MapImageQuality(settings.ImageQuality);
  request.scanResolution = MapScanResolution(settings.Resolution);
  request.colorSelection = MapColorMode(settings.ColorMode);
  LogScanComm("MapPreventBleedThrough()");
  request.preventBleedThrough = codemaps::NetworkPreventBleedThrough(settings.PreventBleedThrough);
  request.sendingSize = MapSendingSize(settings.SendingSize);
  request.contrast = MapContrast(settings.Contrast);
  return 0;
}

int32_t CNetworkAdapter::MapFileFormat(int32_t code) {
  return codemaps::ToNetwork(codemaps::kFileFormat, code);
}

int32_t CNetworkAdapter::MapJpegQuality(int32_t code) {
  return codemaps::ToNetwork(codemaps::kJpegQuality, code);
}

int32_t CNetworkAdapter::MapOriginalSize(int32_t code) {
  LogScanComm("MapOriginalSize()");
  return codemaps::ToNetwork(codemaps::kOriginalSize, code);
}

// Takes the same host code as MapOriginalSize; only the orientation decides which of the two is
// called.
int32_t CNetworkAdapter::mapReverseOriginalSize(int32_t code) {
  LogScanComm("mapReverseOriginalSize()");
  return codemaps::NetworkRotatedOriginalSize(code);
}

int32_t CNetworkAdapter::MapOriginalOrientation(int32_t code) {
  LogScanComm("MapOriginalOrientation()");
  return codemaps::ToNetwork(codemaps::kOrientation, code);
}

int32_t CNetworkAdapter::MapDuplexMode(void* params, const ScanCommSettings& settings) {
  LogScanComm("MapDuplexMode()");
  StartScanReq& request = *static_cast<StartScanReq*>(params);
  // One row holds the duplex mode, binding and placement for a host code, so the three are chosen
  // together. Each is then tested separately, and a row may set one and leave the others.
  const codemaps::DuplexRow& row = codemaps::DuplexRowOf(settings.Duplex);
  SetUnlessUnchanged(request.duplexMode, row.network_duplex);
  SetUnlessUnchanged(request.binding, row.network_binding);
  SetUnlessUnchanged(request.originalPlacement, row.network_placement);
  return 0;
}

int32_t CNetworkAdapter::MapExposureLevel(int32_t code) {
  LogScanComm("MapExposureLevel()");
  // Exposure goes through a function of its own, as do contrast, bleed-through and rotated sizes;
  // the other single-value maps look the code up in a table through ToNetwork.
  return codemaps::NetworkExposureLevel(code);
}

int32_t CNetworkAdapter::MapImageQuality(int32_t code) {
  LogScanComm("MapImageQuality()");
  return codemaps::ToNetwork(codemaps::kImageQuality, code);
}

int32_t CNetworkAdapter::MapScanResolution(int32_t code) {
  LogScanComm("MapScanResolution()");
  return codemaps::ToNetwork(codemaps::kResolution, code);
}

int32_t CNetworkAdapter::MapColorMode(int32_t code) {
  LogScanComm("MapColorMode()");
  return codemaps::ToNetwork(codemaps::kColorMode, code);
}

int32_t CNetworkAdapter::MapSendingSize(int32_t code) {
  LogScanComm("MapSendingSize()");
  return codemaps::ToNetwork(codemaps::kSendingSize, code);
}

int32_t CNetworkAdapter::MapContrast(int32_t code) {
  LogScanComm("MapContrast()");
  return codemaps::NetworkContrast(code);
}

}  // namespace oramektwain
