// CBaseAdapter: what every road of the bridge does for the ScanComm* functions. Each export picks
// the handle's adapter by its connection type and calls one of these operations.
#pragma once

#include <cstdint>

#include "bridge/include/acqbridge.h"
#include "netscan/api/include/netacquire.h"
#include "platform/loader/module_loader.h"

namespace oramektwain {

class CBaseAdapter {
 public:
  virtual ~CBaseAdapter() = default;

  // `place` is the handle's Session (network: a ScanSessionHandle*) or Window (USB: a void**).
  virtual int32_t Initialize(void* place, const ScanCommInitParam& param) = 0;
  // Loads the road's library through GetDllModule and binds its entry points by name; always 0.
  virtual int32_t LoadFunctionPtrAddress() = 0;
  // The loaded library, or null when it could not be loaded; always 0.
  virtual int32_t GetDllModule(zr::ModuleHandle* module) = 0;
  virtual int32_t GetDeviceInfo(ScanSessionHandle session, ScanCommDeviceInfo* info) = 0;
  virtual int32_t StartScan(ScanSessionHandle session, const ScanCommSettings& settings) = 0;
  // Fills the road's parameter record (StartScanReq or UsbScanParams) from the settings; always 0.
  virtual int32_t MapScanParam(void* params, const ScanCommSettings& settings) = 0;
  virtual int32_t RetrieveImage(ScanSessionHandle session, ScanCommImage* image) = 0;
  // Network: the session; USB: the window.
  virtual int32_t Exit(void* session_or_window) = 0;
  virtual int32_t CancelScan(ScanSessionHandle session) = 0;
  virtual int32_t GetScanStatus() = 0;
  virtual int32_t MapFileFormat(int32_t code) = 0;
  virtual int32_t MapJpegQuality(int32_t code) = 0;
  virtual int32_t MapOriginalSize(int32_t code) = 0;
  virtual int32_t MapOriginalOrientation(int32_t code) = 0;
  virtual int32_t MapDuplexMode(void* params, const ScanCommSettings& settings) = 0;
  virtual int32_t MapExposureLevel(int32_t code) = 0;
  virtual int32_t MapImageQuality(int32_t code) = 0;
  virtual int32_t MapScanResolution(int32_t code) = 0;
  virtual int32_t MapColorMode(int32_t code) = 0;
};

// Looks an entry point up by name; a name not found leaves the slot null.
template <typename Fn>
void BindByName(zr::ModuleHandle module, Fn& slot, const char* name) {
  slot = zr::GetModuleFunction<Fn>(module, name);
}

// Loads a library of the 64-bit TWAIN folder, "<Windows>\TWAIN_64\ZDQTWAIN\<file>". Libraries stay
// loaded for the rest of the process; null when the library cannot be loaded.
zr::ModuleHandle LoadTwainModule(const char16_t* file_name);

}  // namespace oramektwain
