// The SOAP runtime (Debian's shared libgsoapssl++) calls back into the generated code by fixed
// global names: the type registry's element functions, the header and fault accessors and the
// default namespace table. libnetacquire.so exports nothing but its API, so it cannot offer those
// names itself; this small companion library does, and forwards each call to the functions that
// libnetacquire.so registers once before it makes its first SOAP context.
#pragma once

struct soap;

namespace zr::soap_glue {

struct RuntimeCallbacks {
  void (*markelement)(soap*, const void*, int);
  void* (*getelement)(soap*, const char*, int*);
  int (*putelement)(soap*, const void*, const char*, int, int);
  void* (*dupelement)(soap*, const void*, int);
  void (*delelement)(const void*, int);
  const char** (*faultcode)(soap*);
  const char** (*faultsubcode)(soap*);
  const char** (*faultstring)(soap*);
  const char** (*faultdetail)(soap*);
  const char* (*fault_subcode)(soap*);
  const char* (*fault_string)(soap*);
  const char* (*fault_detail)(soap*);
  void (*serializefault)(soap*);
  void (*serializeheader)(soap*);
  int (*getheader)(soap*);
  int (*putheader)(soap*);
  int (*getfault)(soap*);
  int (*putfault)(soap*);
};

}  // namespace zr::soap_glue

// Installs the callbacks; the first registration of the process stays (every caller registers the
// same generated code). Returns 0.
extern "C" __attribute__((visibility("default"))) int ZrSoapGlueRegister(
    const zr::soap_glue::RuntimeCallbacks* callbacks);
