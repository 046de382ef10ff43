// The ten ScanComm* exports. Each reads the handle's connection type, calls one operation of its
// adapter and returns the result unchanged; nothing throws past them.
#include <cstddef>
#include <cstring>
#include <exception>
#include <memory>
#include <new>

#include "bridge/include/acqbridge.h"
#include "bridge/scan_comm_handle.h"
#include "bridge/support/scan_comm_log.h"

// The host fills these records itself, so their layout is a binary contract. A changed member
// order, size or packing stops the build here instead of shifting what the bridge reads. Password,
// for example, must start 1026 bytes after UserName.
static_assert(offsetof(ScanCommInitParam, Address) == 4);
static_assert(offsetof(ScanCommInitParam, UseHttps) == 524);
static_assert(offsetof(ScanCommInitParam, UseLogin) == 528);
static_assert(offsetof(ScanCommInitParam, UserName) == 532);
static_assert(offsetof(ScanCommInitParam, Password) == 1558);
static_assert(offsetof(ScanCommInitParam, UseAccountCode) == 2584);
static_assert(offsetof(ScanCommInitParam, AccountCode) == 2588);
static_assert(sizeof(ScanCommInitParam) == 2664);
// The settings are 21 four-byte words; DpMode has index 14 and Preview index 20, the last.
static_assert(sizeof(ScanCommSettings) == 21 * 4);
static_assert(offsetof(ScanCommSettings, DpMode) == 14 * 4);
static_assert(offsetof(ScanCommSettings, Preview) == 20 * 4);
static_assert(offsetof(ScanCommImage, ImageSize) == 8);
static_assert(offsetof(ScanCommImage, LastStatus) == 28);
static_assert(offsetof(ScanCommImage, PageParam) == 32);
static_assert(sizeof(ScanCommImage) == 40);
static_assert(sizeof(ScanCommDeviceInfo) == 8);

namespace {

using oramektwain::CBaseAdapter;
using oramektwain::LogScanComm;

constexpr int32_t kFailed = SCANCOMM_NOT_AVAILABLE;

// Every connection type other than the network value is treated as USB; no value is refused.
bool IsNetwork(const ScanCommHandle* handle) {
  return handle->ConnectionType == SCANCOMM_CONNECTION_NETWORK;
}

// ScanCommInit creates only the adapter that fits the connection type, so this is null when
// creating it failed. The casts give both branches the common base type.
CBaseAdapter* AdapterOf(const ScanCommHandle* handle) {
  return IsNetwork(handle) ? static_cast<CBaseAdapter*>(handle->NetworkAdapter)
                           : static_cast<CBaseAdapter*>(handle->UsbAdapter);
}

// Runs one export: the entry line, the call (which gets the handle's adapter), the exit line.
// A missing handle or adapter, or anything thrown, gives -1.
template <typename Call>
int Run(const char* name, ScanCommHandle* handle, bool trace_result, Call call) {
  LogScanComm("%s()", name);
  int result = kFailed;
  try {
    CBaseAdapter* adapter = handle != nullptr ? AdapterOf(handle) : nullptr;
    if (adapter != nullptr) {
      // The call runs only with a handle and the adapter of its connection type, which is why the
      // lambdas below use NetworkAdapter or UsbAdapter without a null check of their own.
      result = call(*handle, *adapter);
    }
  } catch (...) {
    result = kFailed;
  }
  if (trace_result) {
    LogScanComm("%s() : result == %d", name, result);
  }
  return result;
}

}  // namespace

extern "C" {

// Does not go through Run, because there is no handle yet to take an adapter from.
int ScanCommInit(ScanCommHandle** place, const ScanCommInitParam* param) {
  LogScanComm("ScanCommInit()");
  int result = kFailed;
  try {
    if (place != nullptr && param != nullptr) {
      // The host receives the handle before the adapter is initialised. A failed initialisation
      // therefore still leaves a handle behind, which ScanCommExit has to release. With a null
      // argument nothing is created and `*place` is not touched.
      auto* handle = new ScanCommHandle();
      *place = handle;
      handle->ConnectionType = param->ConnectionType;
      // The record is copied whole before use: the host may reuse its own at once.
      const auto copy = std::make_unique<ScanCommInitParam>(*param);
      if (IsNetwork(handle)) {
        handle->NetworkAdapter = new oramektwain::CNetworkAdapter();
        // The adapter gets the address of Session, or of Window on the USB side, so that it can
        // fill it in; the later exports pass the stored value back.
        result = handle->NetworkAdapter->Initialize(&handle->Session, *copy);
      } else {
        handle->UsbAdapter = new oramektwain::CUsbAdapter();
        result = handle->UsbAdapter->Initialize(&handle->Window, *copy);
      }
      // The copy contains the password, so it is overwritten before its memory is freed.
      explicit_bzero(copy.get(), sizeof(*copy));
    }
  } catch (...) {
    result = kFailed;
  }
  LogScanComm("ScanCommInit() : result == %d", result);
  return result;
}

int ScanCommGetDeviceInfo(ScanCommHandle* handle, ScanCommDeviceInfo* info) {
  return Run("ScanCommGetDeviceInfo", handle, true, [info](ScanCommHandle& h, CBaseAdapter& adapter) {
    // A null `info` is refused here for the network only; the USB adapter receives it as it is.
    if (IsNetwork(&h) && info == nullptr) {
      return kFailed;
    }
    return adapter.GetDeviceInfo(IsNetwork(&h) ? h.Session : nullptr, info);
  });
}

int ScanCommStartScan(ScanCommHandle* handle, const ScanCommSettings* settings) {
  return Run("ScanCommStartScan", handle, true, [settings](ScanCommHandle& h, CBaseAdapter& adapter) {
    if (settings == nullptr) {
      return kFailed;
    }
    // The adapter works on a copy, so the host may change its record once the call returns.
    const ScanCommSettings copy = *settings;
    return adapter.StartScan(IsNetwork(&h) ? h.Session : nullptr, copy);
  });
}

int ScanCommRetrieveImage(ScanCommHandle* handle, ScanCommImage* image) {
  return Run("ScanCommRetrieveImage", handle, true, [image](ScanCommHandle& h, CBaseAdapter& adapter) {
    if (image == nullptr) {
      return kFailed;
    }
    return adapter.RetrieveImage(IsNetwork(&h) ? h.Session : nullptr, image);
  });
}

int ScanCommEndScan(ScanCommHandle* handle) {
  // Only the network has a session to close; for USB this does nothing and reports success.
  return Run("ScanCommEndScan", handle, true, [](ScanCommHandle& h, CBaseAdapter&) {
    if (!IsNetwork(&h)) {
      return 0;
    }
    LogScanComm("EndScan()");
    return h.NetworkAdapter->CloseSession(h.Session);
  });
}

// Releases the handle and its adapter after the adapter's Exit: nothing uses a handle afterwards.
int ScanCommExit(ScanCommHandle* handle) {
  const int result = Run("ScanCommExit", handle, true, [](ScanCommHandle& h, CBaseAdapter& adapter) {
    // The cast gives both branches the type void*; Exit receives the session or the window,
    // depending on the connection.
    return adapter.Exit(IsNetwork(&h) ? static_cast<void*>(h.Session) : h.Window);
  });
  // Run has caught anything Exit threw, so the memory is released even when Exit fails. At most
  // one adapter was created, and deleting the other, null pointer has no effect. A null handle
  // skips this and returns -1.
  if (handle != nullptr) {
    delete handle->NetworkAdapter;
    delete handle->UsbAdapter;
    delete handle;
  }
  return result;
}

int ScanCommNextPageReq(ScanCommHandle* handle) {
  // For the network this is a successful no-op. For USB the answer is 3005, not 0, once the
  // adapter call has returned.
  return Run("ScanCommNextPageReq", handle, true, [](ScanCommHandle& h, CBaseAdapter&) {
    if (IsNetwork(&h)) {
      return 0;
    }
    LogScanComm("nextPageReq()");
    h.UsbAdapter->NextPageReq();
    return static_cast<int>(SCANCOMM_NEXT_PAGE_REQUESTED);
  });
}

int ScanCommCancelScan(ScanCommHandle* handle) {
  return Run("ScanCommCancelScan", handle, true, [](ScanCommHandle& h, CBaseAdapter& adapter) {
    return adapter.CancelScan(IsNetwork(&h) ? h.Session : nullptr);
  });
}

int ScanCommGetScanStatus(ScanCommHandle* handle) {
  return Run("ScanCommGetScanStatus", handle, true,
             [](ScanCommHandle&, CBaseAdapter& adapter) { return adapter.GetScanStatus(); });
}

int ScanCommResumeScan(ScanCommHandle* handle) {
  // The result of Run is dropped and no exit line is traced: the host gets 0 even for a null
  // handle or after an exception. Only USB has work to do here.
  Run("ScanCommResumeScan", handle, false, [](ScanCommHandle& h, CBaseAdapter&) {
    if (!IsNetwork(&h)) {
      LogScanComm("ResumeScan()");
      h.UsbAdapter->StartAfterJam();
    }
    return 0;
  });
  return 0;
}

}  // extern "C"
