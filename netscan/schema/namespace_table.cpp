/*
 * Maps the XML prefixes of the device services to their namespace URIs, for writing and for
 * reading, in one static table. Each row gives a prefix, the URI written by default and, in some
 * rows, a second URI pattern accepted on input, where `*` matches any text: an xsd URI with 1999
 * in place of 2001 still resolves to xsd. The runtime expects the SOAP envelope and encoding rows
 * first, and takes the row of null pointers as the table's end.
 */
#include "netscan/schema/namespace_table.h"

#include "netscan/schema/schema_namespaces.h"
#include "stdsoap2.h"

// The runtime refers to a table named `namespaces` for every context it initialises; this is it.
SOAP_NMAC struct Namespace namespaces[] = {
    {"SOAP-ENV", "http://www.w3.org/2003/05/soap-envelope", "http://schemas.xmlsoap.org/soap/envelope/",
     nullptr},
    {"SOAP-ENC", "http://www.w3.org/2003/05/soap-encoding", "http://schemas.xmlsoap.org/soap/encoding/",
     nullptr},
    {"xsi", "http://www.w3.org/2001/XMLSchema-instance", "http://www.w3.org/*/XMLSchema-instance", nullptr},
    {"xsd", "http://www.w3.org/2001/XMLSchema", "http://www.w3.org/*/XMLSchema", nullptr},
    {"c14n", "http://www.w3.org/2001/10/xml-exc-c14n#", nullptr, nullptr},
    {"wsu", "http://docs.oasis-open.org/wss/2004/01/oasis-200401-wss-wssecurity-utility-1.0.xsd", nullptr,
     nullptr},
    {"xenc", "http://www.w3.org/2001/04/xmlenc#", nullptr, nullptr},
    {"wsc", "http://schemas.xmlsoap.org/ws/2005/02/sc", nullptr, nullptr},
    {"ds", "http://www.w3.org/2000/09/xmldsig#", nullptr, nullptr},
    {"wsse", "http://docs.oasis-open.org/wss/2004/01/oasis-200401-wss-wssecurity-secext-1.0.xsd",
     "http://docs.oasis-open.org/wss/oasis-wss-wssecurity-secext-1.1.xsd", nullptr},
    {"xop", "http://www.w3.org/2004/08/xop/include", nullptr, nullptr},
    {"discovery", "http://schemas.xmlsoap.org/ws/2005/04/discovery", nullptr, nullptr},
    {"eventing", "http://schemas.xmlsoap.org/ws/2004/08/eventing", nullptr, nullptr},
    {"wsa", "http://www.w3.org/2005/08/addressing", nullptr, nullptr},
    {"zrauth", zr::schema::kAuthenticationNamespace, nullptr, nullptr},
    {"zrdevinf", zr::schema::kDeviceInformationNamespace, nullptr, nullptr},
    {"zrscn", zr::schema::kScanOperationNamespace, nullptr, nullptr},
    {nullptr, nullptr, nullptr, nullptr},
};

namespace zr::schema {

// The pointer is to the static table itself, so it stays valid for the whole run and must not be
// freed.
const Namespace* DeviceNamespaces() {
  return namespaces;
}

void UseDeviceNamespaces(soap* soap) {
  soap_set_namespaces(soap, namespaces);
}

}  // namespace zr::schema
