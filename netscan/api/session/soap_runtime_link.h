// Hands the generated code's callbacks to the SOAP runtime through libzr_soap_glue.so, once per
// process, before the first SOAP context is made.
#pragma once

namespace orameksulve {

void LinkSoapRuntimeOnce();

}  // namespace orameksulve
