#include "netscan/schema/markup_lists.h"

#include <cstddef>
#include <new>

#include "stdsoap2.h"

namespace zr::schema {
namespace {

constexpr char kPluginId[] = "zr-markup-lists";

struct Hook {
  int (*next_prepare_recv)(soap*, const char*, size_t) = nullptr;
};

// Counts a list's entries up to one past `most`: a list past the bound need not be walked whole.
template <typename Entry>
std::size_t CountUpTo(const Entry* entry, std::size_t most) {
  std::size_t count = 0;
  for (; entry != nullptr && count <= most; entry = entry->next) {
    ++count;
  }
  return count;
}

// Called by the runtime with each block it received (inflated, after TLS and HTTP chunking), before it
// reads a byte of it: the lists hold what the blocks before built.
int CheckLists(soap* soap, const char* bytes, size_t count) {
  auto* hook = static_cast<Hook*>(soap_lookup_plugin(soap, kPluginId));
  if (hook == nullptr) {
    return SOAP_OK;
  }
  if (CountUpTo(soap->attributes, kMaxAttributeNames) > kMaxAttributeNames ||
      CountUpTo(soap->nlist, kMaxNamespaceDeclarations) > kMaxNamespaceDeclarations) {
    return soap->error = SOAP_LENGTH;
  }
  return hook->next_prepare_recv != nullptr ? hook->next_prepare_recv(soap, bytes, count) : SOAP_OK;
}

int CreateHook(soap* soap, soap_plugin* plugin, void* /*argument*/) {
  auto* hook = new (std::nothrow) Hook;
  if (hook == nullptr) {
    return SOAP_EOM;
  }
  hook->next_prepare_recv = soap->fpreparerecv;
  soap->fpreparerecv = CheckLists;
  plugin->id = kPluginId;
  plugin->data = hook;
  plugin->fcopy = [](struct soap*, soap_plugin* copy, soap_plugin* original) {
    copy->data = new (std::nothrow) Hook(*static_cast<Hook*>(original->data));
    return copy->data != nullptr ? SOAP_OK : SOAP_EOM;
  };
  plugin->fdelete = [](struct soap*, soap_plugin* p) { delete static_cast<Hook*>(p->data); };
  return SOAP_OK;
}

}  // namespace

int BoundMarkupLists(soap* soap) {
  if (soap_lookup_plugin(soap, kPluginId) != nullptr) {
    return SOAP_OK;
  }
  return soap_register_plugin(soap, CreateHook);
}

}  // namespace zr::schema
