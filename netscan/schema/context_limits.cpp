#include "netscan/schema/context_limits.h"

#include "netscan/schema/namespace_table.h"
#include "stdsoap2.h"

namespace zr::schema {

void ApplyContextLimits(soap* soap) {
  if (soap == nullptr) {
    return;
  }
  // The runtime takes one item beyond its setting before it refuses a list.
  soap->maxoccurs = kMaxOccurs - 1;
  soap->maxlevel = kMaxLevel;
  soap->recv_maxlength = kMaxMessageBytes;
  soap_set_mode(soap, SOAP_C_UTFSTRING);
  UseDeviceNamespaces(soap);
}

}  // namespace zr::schema
