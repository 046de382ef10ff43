#include "netscan/schema/context_limits.h"

#include "netscan/schema/namespace_table.h"
#include "stdsoap2.h"

namespace zr::schema {

void ApplyContextLimits(soap* soap) {
  if (soap == nullptr) {
    return;
  }
  soap->maxoccurs = kMaxOccurs;
  soap->maxlevel = kMaxLevel;
  soap->recv_maxlength = kMaxMessageBytes;
  soap_set_mode(soap, SOAP_C_UTFSTRING);
  UseDeviceNamespaces(soap);
}

}  // namespace zr::schema
