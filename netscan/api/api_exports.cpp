// The exported network scan API: argument checks, then exactly one operation of the session.
#include <exception>
#include <new>

#include "netacquire.h"
#include "netscan/api/session/session_factory.h"
#include "netscan/api/session/soap_scan_module.h"

using orameksulve::SoapScanModule;

namespace {

// The handle is the module's address under an opaque type, so this cast and the one in Handle()
// must stay exact inverses. Neither looks for null; every export does that before it touches the
// module.
SoapScanModule* Module(ScanSessionHandle h) {
  return reinterpret_cast<SoapScanModule*>(h);
}
ScanSessionHandle Handle(SoapScanModule* module) {
  return reinterpret_cast<ScanSessionHandle>(module);
}

// Runs an operation; an exception that escaped it becomes a code at the export boundary.
template <typename Operation>
int Guarded(Operation&& operation) {
  // The callers are behind a C interface, which cannot take part in C++ unwinding, so nothing may
  // leave here as an exception. The bad_alloc handler has to stand before the catch-all, or
  // running out of memory would be reported as ZRSCN_UNKNOWN_ERROR.
  try {
    // A code the operation returns passes through unchanged; only a thrown exception is
    // translated.
    return operation();
  } catch (const std::bad_alloc&) {
    return ZRSCN_NO_MEMORY;
  } catch (...) {
    return ZRSCN_UNKNOWN_ERROR;
  }
}

// The common shape: handle, then one record or out pointer.
template <typename Arg, typename Operation>
int WithHandleAndArg(ScanSessionHandle h, Arg* arg, Operation&& operation) {
  // The handle is tested first, so a call with both pointers null answers ZRSCN_INVALID_HANDLE.
  // Callers can see this order in the code they get.
  if (h == nullptr) {
    return ZRSCN_INVALID_HANDLE;
  }
  if (arg == nullptr) {
    return ZRSCN_INVALID_ARGUMENT;
  }
  // The handle is converted inside the lambda, after both checks, so the operation can rely on a
  // module and an argument that are not null.
  return Guarded([&] { return operation(Module(h), arg); });
}

// The same contract as WithHandleAndArg for operations that take no record; values such as an
// operation number travel in the lambda's capture.
template <typename Operation>
int WithHandle(ScanSessionHandle h, Operation&& operation) {
  if (h == nullptr) {
    return ZRSCN_INVALID_HANDLE;
  }
  return Guarded([&] { return operation(Module(h)); });
}

template <typename Arg, typename Operation>
void InitWithHandle(ScanSessionHandle h, Arg* req, Operation&& operation) {
  // The init exports return void, so a null handle or record makes the call do nothing, and the
  // record keeps whatever it held.
  if (h != nullptr && req != nullptr) {
    Guarded([&] {
      operation(Module(h), req);
      // Guarded needs an int result, so the lambda supplies one. It is dropped, as is the code of
      // an exception, and the caller gets no sign that the initialiser failed.
      return 0;
    });
  }
}

// Shared by the box, print and send exports. The session is not told which of the three was
// called, so they can differ only in what the export does before it comes here.
int NextScanCapabilityBody(ScanSessionHandle h, NextScanCapability* capability) {
  return WithHandleAndArg(
      h, capability, [](SoapScanModule* m, NextScanCapability* c) { return m->GetNextScanCapability(c); });
}

// As with the capability body, the target is not passed on: the same record through any of the
// three start exports makes the same session call.
int StartNextScanBody(ScanSessionHandle h, StartNextScanReq* req) {
  return WithHandleAndArg(h, req, [](SoapScanModule* m, StartNextScanReq* r) { return m->StartNextScan(r); });
}

int EndContinuousScanBody(ScanSessionHandle h) {
  return WithHandle(h, [](SoapScanModule* m) { return m->EndContinuousScan(); });
}

// Serves the three next-action exports and ZRSCNSendData, so a change here alters all four.
int NextActionBody(ScanSessionHandle h) {
  return WithHandle(h, [](SoapScanModule* m) { return m->GetNextAction(); });
}

void InitStartNextScan(ScanSessionHandle h, StartNextScanReq* req) {
  InitWithHandle(h, req, [](SoapScanModule* m, StartNextScanReq* r) { m->InitStartNextScanReq(r); });
}

int CloseSessionBody(ScanSessionHandle h) {
  return WithHandle(h, [](SoapScanModule* m) { return m->CloseSession(); });
}

}  // namespace

extern "C" {

ScanSessionHandle ZRSCNInit(const char* address) {
  // An empty address is refused like a null one, before a module is created.
  if (address == nullptr || *address == '\0') {
    return nullptr;
  }
  try {
    // Guarded cannot be used here because the result is a handle and not an int. A bad address, a
    // failed creation and an exception therefore all look the same to the caller: a null handle.
    return Handle(orameksulve::CreateSoapScanModule(address));
  } catch (...) {
    return nullptr;
  }
}

int ZRSCNInit_s(const char* address, const InitSettings* settings, ScanSessionHandle* out) {
  // Without a place to store the handle nothing may be created, since nobody could free it. This
  // case answers ZRSCN_INVALID_HANDLE, while the other null pointers give ZRSCN_INVALID_ARGUMENT.
  if (out == nullptr) {
    return ZRSCN_INVALID_HANDLE;
  }
  // On this return *out has not been written, so the caller must not take its content for a
  // handle. Unlike ZRSCNInit, an empty address is not refused here but goes on to Init_s.
  if (address == nullptr || settings == nullptr) {
    return ZRSCN_INVALID_ARGUMENT;
  }
  SoapScanModule* module = orameksulve::CreateEmptySoapScanModule();
  if (module == nullptr) {
    *out = nullptr;
    return ZRSCN_NO_MEMORY;
  }
  // The handle is handed out whatever Init_s answers; the caller frees it with ZRSCNExit.
  *out = Handle(module);
  // The handle is stored before this call, so it stays valid for ZRSCNExit even when Init_s fails
  // or throws.
  return Guarded([&] { return module->Init_s(address, settings); });
}

int ZRSCNExit(ScanSessionHandle* handle) {
  // Both levels are checked: the pointer to the caller's variable and the handle in it. As the
  // variable is nulled below, a second exit through it ends here with ZRSCN_INVALID_HANDLE. Copies
  // of the handle kept elsewhere are not reset and must not be used again.
  if (handle == nullptr || *handle == nullptr) {
    return ZRSCN_INVALID_HANDLE;
  }
  Module(*handle)->Exit();
  *handle = nullptr;
  return ZRSCN_SUCCESS;
}

int ZRSCNGetAuthMode(ScanSessionHandle h, int* mode) {
  return WithHandleAndArg(h, mode, [](SoapScanModule* m, int* out) { return m->GetAuthMode(out); });
}

int ZRSCNLogin(ScanSessionHandle h, LoginReq* req) {
  return WithHandleAndArg(h, req, [](SoapScanModule* m, LoginReq* r) { return m->Login(r); });
}

int ZRSCNLogout(ScanSessionHandle h) {
  return WithHandle(h, [](SoapScanModule* m) { return m->Logout(); });
}

int ZRSCNOpenSession(ScanSessionHandle h, OpenSessionReq* req) {
  return WithHandleAndArg(h, req, [](SoapScanModule* m, OpenSessionReq* r) { return m->OpenSession(r); });
}

int ZRSCNOpenSession2(ScanSessionHandle h, OpenSessionReq* req) {
  return WithHandleAndArg(h, req, [](SoapScanModule* m, OpenSessionReq* r) { return m->OpenSession2(r); });
}

int ZRSCNStartScan(ScanSessionHandle h, StartScanReq* req) {
  return WithHandleAndArg(h, req, [](SoapScanModule* m, StartScanReq* r) { return m->StartScan(r); });
}

int ZRSCNRetrieveImage(ScanSessionHandle h, char** data, int* size) {
  // Two out pointers do not fit WithHandleAndArg, so its checks are written out in the same order:
  // handle first, then both pointers under one code.
  if (h == nullptr) {
    return ZRSCN_INVALID_HANDLE;
  }
  if (data == nullptr || size == nullptr) {
    return ZRSCN_INVALID_ARGUMENT;
  }
  return Guarded([&] { return Module(h)->RetrieveImage(data, size); });
}

int ZRSCNRetrieveImage2(ScanSessionHandle h, int operation, char** data, int* size) {
  // The operation number is not checked here; any int reaches the session as it is.
  if (h == nullptr) {
    return ZRSCN_INVALID_HANDLE;
  }
  if (data == nullptr || size == nullptr) {
    return ZRSCN_INVALID_ARGUMENT;
  }
  return Guarded([&] { return Module(h)->RetrieveImage2(operation, data, size); });
}

int ZRSCNRetrieve(ScanSessionHandle h) {
  return WithHandle(h, [](SoapScanModule* m) { return m->Retrieve(); });
}

int ZRSCNRetrieve2(ScanSessionHandle h, int operation) {
  // Captured by value, which lets WithHandle stay a template over operations that take the module
  // alone.
  return WithHandle(h, [operation](SoapScanModule* m) { return m->Retrieve2(operation); });
}

char* ZRSCNGetImage(ScanSessionHandle h, int* size) {
  // The result is the image pointer itself, so every failure has to be a null return without a
  // code. When an argument is null, *size is not written.
  if (h == nullptr || size == nullptr) {
    return nullptr;
  }
  try {
    return Module(h)->GetImage(size);
  } catch (...) {
    return nullptr;
  }
}

int ZRSCNCancelScan(ScanSessionHandle h) {
  return WithHandle(h, [](SoapScanModule* m) { return m->CancelScan(); });
}

// This and ZRSCNCloseSession2 are one operation, whichever of the two open calls was used.
int ZRSCNCloseSession(ScanSessionHandle h) {
  return CloseSessionBody(h);
}
int ZRSCNCloseSession2(ScanSessionHandle h) {
  return CloseSessionBody(h);
}

int ZRSCNGetCapability(ScanSessionHandle h, ScanCapability* capability) {
  return WithHandleAndArg(h, capability,
                          [](SoapScanModule* m, ScanCapability* c) { return m->GetCapability(c); });
}

int ZRSCNGetDefaultConfiguration(ScanSessionHandle h, StartScanReq* req) {
  return WithHandleAndArg(h, req, [](SoapScanModule* m, StartScanReq* r) {
    // On any failure the caller's record holds the defaults.
    startScanReqInit(r);
    // Runs on the record just reset, so values the caller had set before the call do not survive,
    // whether the query succeeds or fails.
    return m->GetDefaultConfiguration(r);
  });
}

int ZRSCNGetServiceInfo(ScanSessionHandle h, ServiceInfo* info) {
  return WithHandleAndArg(h, info, [](SoapScanModule* m, ServiceInfo* i) { return m->GetServiceInfo(i); });
}

int ZRSCNGetScannerInfo(ScanSessionHandle h, ScannerInfo* info) {
  return WithHandleAndArg(h, info, [](SoapScanModule* m, ScannerInfo* i) { return m->GetScannerInfo(i); });
}

int ZRSCNGetMemorySize(ScanSessionHandle h, int* size) {
  return WithHandleAndArg(h, size, [](SoapScanModule* m, int* s) { return m->GetMemorySize(s); });
}

void ZRSCNInitStartScanToPrintReq(ScanSessionHandle h, StartScanToPrintReq* req) {
  InitWithHandle(h, req, [](SoapScanModule* m, StartScanToPrintReq* r) { m->InitStartScanToPrintReq(r); });
}

int ZRSCNGetScanToPrintCapability(ScanSessionHandle h, ScanToPrintCapability* capability) {
  return WithHandleAndArg(h, capability, [](SoapScanModule* m, ScanToPrintCapability* c) {
    return m->GetScanToPrintCapability(c);
  });
}

int ZRSCNGetScanToPrintDefaultConf(ScanSessionHandle h, StartScanToPrintReq* req) {
  return WithHandleAndArg(h, req, [](SoapScanModule* m, StartScanToPrintReq* r) {
    // The same initialiser as ZRSCNInitStartScanToPrintReq, run before the query, so the caller
    // need not call that export first. It must stay ahead of the query, or it would overwrite the
    // device's answer.
    m->InitStartScanToPrintReq(r);
    return m->GetScanToPrintDefaultConf(r);
  });
}

int ZRSCNStartScanToPrint(ScanSessionHandle h, StartScanToPrintReq* req) {
  return WithHandleAndArg(h, req,
                          [](SoapScanModule* m, StartScanToPrintReq* r) { return m->StartScanToPrint(r); });
}

void ZRSCNInitStartScanToBoxReq(ScanSessionHandle h, StartScanToBoxReq* req) {
  InitWithHandle(h, req, [](SoapScanModule* m, StartScanToBoxReq* r) { m->InitStartScanToBoxReq(r); });
}

int ZRSCNGetScanToBoxCapability(ScanSessionHandle h, ScanCapability* capability) {
  return WithHandleAndArg(h, capability,
                          [](SoapScanModule* m, ScanCapability* c) { return m->GetScanToBoxCapability(c); });
}

int ZRSCNGetScanToBoxDefaultConf(ScanSessionHandle h, StartScanToBoxReq* req) {
  return WithHandleAndArg(h, req, [](SoapScanModule* m, StartScanToBoxReq* r) {
    // Initialise first and query second, as for print: the query then writes over a record in a
    // known state.
    m->InitStartScanToBoxReq(r);
    return m->GetScanToBoxDefaultConf(r);
  });
}

int ZRSCNStartScanToBox(ScanSessionHandle h, StartScanToBoxReq* req) {
  return WithHandleAndArg(h, req,
                          [](SoapScanModule* m, StartScanToBoxReq* r) { return m->StartScanToBox(r); });
}

void ZRSCNInitStartScanToSendReq(ScanSessionHandle h, StartScanToSendReq* req) {
  InitWithHandle(h, req, [](SoapScanModule* m, StartScanToSendReq* r) { m->InitStartScanToSendReq(r); });
}

int ZRSCNGetScanToSendCapability(ScanSessionHandle h, ScanCapability* capability) {
  // Box and send share the ScanCapability record with the plain scan, while print has a record
  // type of its own.
  return WithHandleAndArg(h, capability,
                          [](SoapScanModule* m, ScanCapability* c) { return m->GetScanToSendCapability(c); });
}

int ZRSCNGetScanToSendDefaultConf(ScanSessionHandle h, StartScanToSendReq* req) {
  return WithHandleAndArg(h, req, [](SoapScanModule* m, StartScanToSendReq* r) {
    // The order matters here too: after the query, the initialiser would wipe out what was
    // fetched.
    m->InitStartScanToSendReq(r);
    return m->GetScanToSendDefaultConf(r);
  });
}

int ZRSCNStartScanToSend(ScanSessionHandle h, StartScanToSendReq* req) {
  return WithHandleAndArg(h, req,
                          [](SoapScanModule* m, StartScanToSendReq* r) { return m->StartScanToSend(r); });
}

int ZRSCNGetWsdScanDestination(ScanSessionHandle h, WsdScanDestination** first) {
  // The check covers the out pointer only; what *first holds on entry is not looked at here.
  return WithHandleAndArg(
      h, first, [](SoapScanModule* m, WsdScanDestination** f) { return m->GetWsdScanDestination(f); });
}

int ZRSCNGetDsmSendDestination(ScanSessionHandle h, DsmSendDestination** first) {
  return WithHandleAndArg(
      h, first, [](SoapScanModule* m, DsmSendDestination** f) { return m->GetDsmSendDestination(f); });
}

// One body with the next-action exports: sending the data asks the device what comes next.
int ZRSCNSendData(ScanSessionHandle h) {
  return NextActionBody(h);
}

// The three next-scan initialisers are one operation on one record type, so a record prepared by
// any of them can go to any of the three start exports.
void ZRSCNInitStartNextScanToBoxReq(ScanSessionHandle h, StartNextScanReq* req) {
  InitStartNextScan(h, req);
}
void ZRSCNInitStartNextScanToPrintReq(ScanSessionHandle h, StartNextScanReq* req) {
  InitStartNextScan(h, req);
}
void ZRSCNInitStartNextScanToSendReq(ScanSessionHandle h, StartNextScanReq* req) {
  InitStartNextScan(h, req);
}

int ZRSCNGetNextScanToBoxCapability(ScanSessionHandle h, NextScanCapability* capability) {
  return NextScanCapabilityBody(h, capability);
}

// Unlike its two siblings, a NULL handle is reported here as an invalid argument; callers rely on it.
int ZRSCNGetNextScanToPrintCapability(ScanSessionHandle h, NextScanCapability* capability) {
  // This has to come before the shared body, which would answer ZRSCN_INVALID_HANDLE. A null
  // capability gives the same code from the body, so this export reports both null cases alike.
  if (h == nullptr) {
    return ZRSCN_INVALID_ARGUMENT;
  }
  return NextScanCapabilityBody(h, capability);
}

int ZRSCNGetNextScanToSendCapability(ScanSessionHandle h, NextScanCapability* capability) {
  return NextScanCapabilityBody(h, capability);
}

int ZRSCNStartNextScanToBox(ScanSessionHandle h, StartNextScanReq* req) {
  return StartNextScanBody(h, req);
}
int ZRSCNStartNextScanToPrint(ScanSessionHandle h, StartNextScanReq* req) {
  return StartNextScanBody(h, req);
}
int ZRSCNStartNextScanToSend(ScanSessionHandle h, StartNextScanReq* req) {
  return StartNextScanBody(h, req);
}

// The three end exports make the same session call; the target in the name does not reach the
// session.
int ZRSCNEndContinuousScanToBox(ScanSessionHandle h) {
  return EndContinuousScanBody(h);
}
int ZRSCNEndContinuousScanToPrint(ScanSessionHandle h) {
  return EndContinuousScanBody(h);
}
int ZRSCNEndContinuousScanToSend(ScanSessionHandle h) {
  return EndContinuousScanBody(h);
}

// These three make the same call as ZRSCNSendData, so each of them also performs what that export
// does.
int ZRSCNGetNextActionScanToBox(ScanSessionHandle h) {
  return NextActionBody(h);
}
int ZRSCNGetNextActionScanToPrint(ScanSessionHandle h) {
  return NextActionBody(h);
}
int ZRSCNGetNextActionScanToSend(ScanSessionHandle h) {
  return NextActionBody(h);
}

}  // extern "C"
