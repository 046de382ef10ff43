#include "netscan/schema/context_limits.h"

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

// Called by the runtime with the header of each DIME attachment record read, before its data. The
// runtime takes a record into memory it asks for at the length the header declares (up to 4 GiB), so
// a record that declares more than a whole message may hold is refused here, before anything of that
// size is allocated. Anything else returns no handle and no error, which leaves the record to the
// runtime's own reading.
void* RefuseOversizedDimeRecord(soap* soap, const char* /*id*/, const char* /*type*/,
                                const char* /*options*/) {
  if (soap->dime.size > kMaxMessageBytes) {
    soap->error = SOAP_DIME_ERROR;
  }
  return nullptr;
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
  soap->fdimewriteopen = RefuseOversizedDimeRecord;
}

}  // namespace zr::schema
