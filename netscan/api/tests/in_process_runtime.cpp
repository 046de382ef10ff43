// In a test program the session, the simulated device and the SOAP runtime are all linked in
// statically, so the runtime reaches the generated code directly; the glue library that the
// shared libnetacquire.so needs for this has nothing to do here.
#include "netscan/api/soap_glue/soap_glue.h"

extern "C" int ZrSoapGlueRegister(const zr::soap_glue::RuntimeCallbacks*) {
  return 0;
}
