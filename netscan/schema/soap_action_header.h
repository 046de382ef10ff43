// The device services carry the SOAP action in the HTTP header "ZRSCN_SOAPAction" (besides the
// Content-Type action parameter of SOAP 1.2) instead of gSOAP's "SOAPAction".
#pragma once

struct soap;

namespace zr::schema {

inline constexpr char kActionHeaderName[] = "ZRSCN_SOAPAction";

// Client side: renames the "SOAPAction" header that the runtime writes to "ZRSCN_SOAPAction".
// Returns SOAP_OK or the runtime's error; installing twice is harmless.
int InstallActionHeaderRename(soap* soap);

// Server side: reads a "ZRSCN_SOAPAction" header as the request's SOAP action (soap->action).
// Returns SOAP_OK or the runtime's error; installing twice is harmless.
int InstallActionHeaderParse(soap* soap);

}  // namespace zr::schema
