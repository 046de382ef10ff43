#include "netscan/schema/context_limits.h"

#include "netscan/schema/dime_records.h"
#include "netscan/schema/namespace_table.h"
#include "stdsoap2.h"

namespace zr::schema {
namespace {

// Called by the runtime as it reads each start tag, its attributes with it. An id that an element
// before defined or referenced already is refused here, before the runtime enters it: the runtime
// would fail it as a duplicate (or a reference of another type) through a copy of its own id buffer
// onto itself, or skip the element in an ignored one and read the answer whole without it. The
// device services are document/literal and need no such ids; a lone id still reads as before.
int RefuseKnownId(soap* soap, const char* /*tag*/) {
  if (*soap->id != '\0' && soap_lookup(soap, soap->id) != nullptr) {
    // A reader that looks at the element again finds it taken already (the runtime keeps it peeked)
    // and might read it after all: without its id, and with nothing after its start tag.
    *soap->id = '\0';
    soap_unget(soap, EOF);
    return SOAP_DUPLICATE_ID;
  }
  return SOAP_OK;
}

}  // namespace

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
  soap->feltbegin = RefuseKnownId;
  // No room for the hooks fails each DIME record as it comes; nothing else needs them.
  (void)TakeDimeRecordsAsTheyArrive(soap);
}

}  // namespace zr::schema
