/*
 * Holds one process-wide pointer to a table of functions and passes each runtime call through the
 * matching entry. The pointer starts null and is set by registration; each forwarder loads it
 * once, then either calls through it or gives a fixed answer that depends on the function. Entries
 * are called without a null check of their own, so a registered table must fill them all.
 */
#include "netscan/api/soap_glue/soap_glue.h"

#include <atomic>

#include "stdsoap2.h"

namespace {

// Only the address is kept, not a copy, so the table must outlive every later call from the
// runtime.
std::atomic<const zr::soap_glue::RuntimeCallbacks*> registered{nullptr};

// The acquire load pairs with the release in registration: a thread that sees the pointer also
// sees the table's contents written before it was registered.
const zr::soap_glue::RuntimeCallbacks* Callbacks() {
  return registered.load(std::memory_order_acquire);
}

}  // namespace

extern "C" int ZrSoapGlueRegister(const zr::soap_glue::RuntimeCallbacks* callbacks) {
  const zr::soap_glue::RuntimeCallbacks* none = nullptr;
  // Swaps only while the pointer is still null. With tables A then B, A stays and B is dropped,
  // yet both calls return 0. A null argument leaves the state unregistered, so a later table can
  // still take the place.
  registered.compare_exchange_strong(none, callbacks, std::memory_order_acq_rel);
  return 0;
}

#pragma GCC visibility push(default)

// The runtime's default table; every context of the suite switches to the device services' table
// right after it is made, so only the two rows the runtime itself rewrites are needed here.
struct Namespace namespaces[] = {
    {"SOAP-ENV", "http://www.w3.org/2003/05/soap-envelope", "http://schemas.xmlsoap.org/soap/envelope/",
     nullptr},
    {"SOAP-ENC", "http://www.w3.org/2003/05/soap-encoding", "http://schemas.xmlsoap.org/soap/encoding/",
     nullptr},
    {nullptr, nullptr, nullptr, nullptr},
};

// Before registration nothing can have been read or written: answer as for an unknown type.
extern "C" {

void soap_markelement(struct soap* s, const void* p, int t) {
  if (auto* c = Callbacks())
    c->markelement(s, p, t);
}

// Without a table, `*type` is left as the caller set it.
void* soap_getelement(struct soap* s, const char* tag, int* type) {
  auto* c = Callbacks();
  return c != nullptr ? c->getelement(s, tag, type) : nullptr;
}

int soap_putelement(struct soap* s, const void* p, const char* tag, int id, int type) {
  auto* c = Callbacks();
  return c != nullptr ? c->putelement(s, p, tag, id, type) : SOAP_TYPE;
}

void* soap_dupelement(struct soap* s, const void* p, int type) {
  auto* c = Callbacks();
  return c != nullptr ? c->dupelement(s, p, type) : nullptr;
}

void soap_delelement(const void* p, int type) {
  if (auto* c = Callbacks())
    c->delelement(p, type);
}

}  // extern "C"

// The result is the address of a string pointer, so null here means there is no slot to read or
// write.
const char** soap_faultcode(struct soap* s) {
  auto* c = Callbacks();
  return c != nullptr ? c->faultcode(s) : nullptr;
}

const char** soap_faultsubcode(struct soap* s) {
  auto* c = Callbacks();
  return c != nullptr ? c->faultsubcode(s) : nullptr;
}

const char** soap_faultstring(struct soap* s) {
  auto* c = Callbacks();
  return c != nullptr ? c->faultstring(s) : nullptr;
}

const char** soap_faultdetail(struct soap* s) {
  auto* c = Callbacks();
  return c != nullptr ? c->faultdetail(s) : nullptr;
}

const char* soap_fault_subcode(struct soap* s) {
  auto* c = Callbacks();
  return c != nullptr ? c->fault_subcode(s) : nullptr;
}

const char* soap_fault_string(struct soap* s) {
  auto* c = Callbacks();
  return c != nullptr ? c->fault_string(s) : nullptr;
}

const char* soap_fault_detail(struct soap* s) {
  auto* c = Callbacks();
  return c != nullptr ? c->fault_detail(s) : nullptr;
}

void soap_serializefault(struct soap* s) {
  if (auto* c = Callbacks())
    c->serializefault(s);
}

void soap_serializeheader(struct soap* s) {
  if (auto* c = Callbacks())
    c->serializeheader(s);
}

int soap_getheader(struct soap* s) {
  auto* c = Callbacks();
  return c != nullptr ? c->getheader(s) : SOAP_OK;
}

int soap_putheader(struct soap* s) {
  auto* c = Callbacks();
  return c != nullptr ? c->putheader(s) : SOAP_OK;
}

// Unlike the header functions, which report success with nothing done, this one fails without a
// table, so no fault counts as read.
int soap_getfault(struct soap* s) {
  auto* c = Callbacks();
  return c != nullptr ? c->getfault(s) : SOAP_TYPE;
}

int soap_putfault(struct soap* s) {
  auto* c = Callbacks();
  return c != nullptr ? c->putfault(s) : SOAP_OK;
}

#pragma GCC visibility pop
