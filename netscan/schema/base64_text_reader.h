// Reads the base64 text of an element straight from the runtime's receive buffer.
//
// The runtime's own reader fetches one character at a time through its XML layer and collects the
// bytes in small blocks that are copied together at the end; for image chunks of a megabyte or more
// that dominates the retrieval time. This reader decodes whole runs of the buffer into one
// allocation sized from the message length. The generated deserializer of xsd:base64Binary calls it
// in place of the runtime's reader (see cmake/run_soapcpp2.cmake).
#pragma once

struct soap;

namespace zr::schema {

// Same contract as the runtime's soap_getbase64(soap, size, 0): returns the decoded bytes (owned by
// the context, freed by soap_end) and their count, an empty but valid buffer for an element without
// text (an MTOM xop:Include may follow), or nullptr with soap->error set. Stops before the next tag.
unsigned char* ReadBase64Text(struct soap* soap, int* size);

}  // namespace zr::schema
