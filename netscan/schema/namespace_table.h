// The one namespace table of the three device services.
#pragma once

struct soap;
struct Namespace;

namespace zr::schema {

// The 17 prefixes in the order the device services declare them on the Envelope: the standard
// ones, then "zrauth", "zrdevinf", "zrscn". Input also accepts the SOAP 1.1 envelope and encoding
// and WS-Security 1.1.
const Namespace* DeviceNamespaces();

// Makes `soap` write and match the device services' prefixes with DeviceNamespaces().
void UseDeviceNamespaces(soap* soap);

}  // namespace zr::schema
