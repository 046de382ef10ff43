// The ten functions of acqbridge as the host loads them from the machine root's TWAIN folder.
#pragma once

#include "bridge/include/acqbridge.h"
#include "platform/loader/module_loader.h"

namespace zr::host {

struct Bridge {
  decltype(&ScanCommInit) Init = nullptr;
  decltype(&ScanCommGetDeviceInfo) GetDeviceInfo = nullptr;
  decltype(&ScanCommStartScan) StartScan = nullptr;
  decltype(&ScanCommRetrieveImage) RetrieveImage = nullptr;
  decltype(&ScanCommEndScan) EndScan = nullptr;
  decltype(&ScanCommExit) Exit = nullptr;
  decltype(&ScanCommNextPageReq) NextPageReq = nullptr;
  decltype(&ScanCommCancelScan) CancelScan = nullptr;
  decltype(&ScanCommGetScanStatus) GetScanStatus = nullptr;
  decltype(&ScanCommResumeScan) ResumeScan = nullptr;

  // Like the data source, the host keeps the bridge loaded for the rest of the process.
  bool Load();
};

}  // namespace zr::host
