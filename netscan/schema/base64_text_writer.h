// Writes the base64 text of an element in large blocks.
//
// The runtime's own writer encodes and sends one group of four characters at a time; for image
// chunks of a megabyte or more (what the simulated device answers) that dominates the serving time.
// The generated serializer of xsd:base64Binary calls this writer in its place (see
// cmake/run_soapcpp2.cmake).
#pragma once

struct soap;

namespace zr::schema {

// Same contract as the runtime's soap_putbase64(soap, data, size): writes nothing for NULL data,
// else the padded base64 text of `size` bytes through the context's send path (which also counts
// the length when the runtime measures a message first). Returns SOAP_OK or the context's error.
int WriteBase64Text(struct soap* soap, const unsigned char* data, int size);

}  // namespace zr::schema
