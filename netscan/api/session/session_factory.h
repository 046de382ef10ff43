// Making the object behind a handle, without exposing the SOAP runtime to the exports.
#pragma once

#include "netscan/api/session/soap_scan_module.h"

namespace orameksulve {

// For ZRSCNInit: a session whose endpoints are built from `address` with the runtime's own
// transport and 30-second time-outs. nullptr when the object or one of its proxies cannot be made.
SoapScanModule* CreateSoapScanModule(const char* address);

// For ZRSCNInit_s: a session with no proxies yet; Init_s sets it up. nullptr when out of memory.
SoapScanModule* CreateEmptySoapScanModule();

}  // namespace orameksulve
