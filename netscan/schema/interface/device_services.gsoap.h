// soapcpp2 input for the device's three SOAP services: scan operation (zrscn), device information
// (zrdevinf) and authentication/authorization (zrauth). They go through one generation so that the
// program has one type registry, one soap_getelement and one SOAP header for all three.

#import "stlvector.h"
#import "device_namespaces.gsoap.h"
#import "soap_header.gsoap.h"
#import "zrscn_schema.gsoap.h"
#import "zrauth_schema.gsoap.h"
#import "zrdevinf_schema.gsoap.h"
#import "device_operations.gsoap.h"
