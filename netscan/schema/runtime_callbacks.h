// Force-included into the generated serializers and the namespace table.
//
// The gSOAP runtime (Debian's shared libgsoapssl++) calls back into the generated code by name:
// the namespace table, the element dispatch of the type registry and the SOAP header and fault
// accessors. Those names must stay visible to the runtime while everything else is hidden, so they
// are declared here, first, with default visibility; the later declarations and definitions keep it.
#pragma once

#pragma GCC visibility push(default)
#include "stdsoap2.h"
extern "C" {
void soap_markelement(struct soap*, const void*, int);
void* soap_getelement(struct soap*, const char*, int*);
int soap_putelement(struct soap*, const void*, const char*, int, int);
void* soap_dupelement(struct soap*, const void*, int);
void soap_delelement(const void*, int);
}
#pragma GCC visibility pop
