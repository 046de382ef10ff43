/*
 * Registers the generated serializer and fault functions with the SOAP glue; CreateProxies calls
 * in before making any proxy, and simultaneous first callers wait until registration is done.
 */
#include "netscan/api/session/soap_runtime_link.h"

#include <mutex>

#include "netscan/api/soap_glue/soap_glue.h"
#include "soapH.h"

namespace orameksulve {

void LinkSoapRuntimeOnce() {
  static std::once_flag once;
  std::call_once(once, [] {
    // Static, so the address passed on outlives the lambda. Entries are positional and must follow
    // the field order of RuntimeCallbacks.
    static const zr::soap_glue::RuntimeCallbacks callbacks = {
        soap_markelement,  soap_getelement,   soap_putelement,     soap_dupelement,      soap_delelement,
        soap_faultcode,    soap_faultsubcode, soap_faultstring,    soap_faultdetail,     soap_fault_subcode,
        soap_fault_string, soap_fault_detail, soap_serializefault, soap_serializeheader, soap_getheader,
        soap_putheader,    soap_getfault,     soap_putfault,
    };
    ZrSoapGlueRegister(&callbacks);
  });
}

}  // namespace orameksulve
