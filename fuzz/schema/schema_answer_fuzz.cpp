// Outside XML (a device's answer) read through the generated schema registry, both as a bare
// element and inside a SOAP envelope with a header and possibly a fault: no crash, no leak, bounded
// memory whatever the bytes.
#include <cstddef>
#include <cstdint>
#include <sstream>
#include <string>

#include "netscan/schema/context_limits.h"
#include "netscan/schema/inflate_state.h"
#include "soapH.h"

namespace {

void ReadBareElement(soap* ctx) {
  int type = 0;
  if (soap_begin_recv(ctx) == SOAP_OK) {
    (void)soap_getelement(ctx, nullptr, &type);
    (void)soap_end_recv(ctx);
  }
}

void ReadEnvelope(soap* ctx) {
  if (soap_begin_recv(ctx) != SOAP_OK || soap_envelope_begin_in(ctx) != SOAP_OK ||
      soap_recv_header(ctx) != SOAP_OK || soap_body_begin_in(ctx) != SOAP_OK) {
    return;
  }
  if (soap_recv_fault(ctx, 1) != SOAP_OK) {
    return;
  }
  int type = 0;
  (void)soap_getelement(ctx, nullptr, &type);
  (void)soap_end_recv(ctx);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  for (const bool envelope : {false, true}) {
    soap* ctx = soap_new();
    zr::schema::ApplyContextLimits(ctx);
    std::istringstream in(text);
    ctx->is = &in;
    if (envelope) {
      ReadEnvelope(ctx);
    } else {
      ReadBareElement(ctx);
    }
    ctx->is = nullptr;
    zr::schema::ReleaseInflateState(ctx);  // left behind by a body that only looked like gzip
    soap_destroy(ctx);
    soap_end(ctx);
    soap_free(ctx);
  }
  return 0;
}
