/*
 * Ends the zlib inflate stream a context still holds and marks it SOAP_ZLIB_NONE, so a repeated
 * call does nothing.
 */
#include "netscan/schema/inflate_state.h"

#include "stdsoap2.h"

namespace zr::schema {

void ReleaseInflateState(soap* context) {
#ifdef WITH_ZLIB
  if (context != nullptr && context->zlib_state == SOAP_ZLIB_INFLATE && context->d_stream != nullptr) {
    inflateEnd(context->d_stream);
    context->zlib_state = SOAP_ZLIB_NONE;
  }
#else
  (void)context;
#endif
}

}  // namespace zr::schema
