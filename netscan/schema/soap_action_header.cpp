/*
 * Sends the SOAPAction HTTP header under the name kActionHeaderName and turns that name back into
 * SOAPAction on receipt, so the runtime's own header code needs no change. Each install function
 * first makes sure of one plugin record that saves the context's header callbacks, then puts its
 * own hook in place. The hook swaps the name and passes the call on to the saved callback.
 */
#include "netscan/schema/soap_action_header.h"

#include <cstring>
#include <new>

#include "stdsoap2.h"

namespace zr::schema {
namespace {

// Kept per context as plugin data, so that the hooks chain to whatever the context had before.
constexpr char kPluginId[] = "zr-action-header";

struct ActionHeaderHooks {
  int (*next_post_header)(struct soap*, const char*, const char*) = nullptr;
  int (*next_parse_header)(struct soap*, const char*, const char*) = nullptr;
};

ActionHeaderHooks* Hooks(struct soap* soap) {
  return static_cast<ActionHeaderHooks*>(soap_lookup_plugin(soap, kPluginId));
}

int PostHeader(struct soap* soap, const char* key, const char* value) {
  ActionHeaderHooks* hooks = Hooks(soap);
  if (key != nullptr && std::strcmp(key, "SOAPAction") == 0) {
    key = kActionHeaderName;
  }
  return hooks->next_post_header(soap, key, value);
}

// HTTP header names are case-insensitive, hence soap_tag_cmp here, where PostHeader matches the
// runtime's own spelling exactly.
int ParseHeader(struct soap* soap, const char* key, const char* value) {
  ActionHeaderHooks* hooks = Hooks(soap);
  if (key != nullptr && soap_tag_cmp(key, kActionHeaderName) == 0) {
    key = "SOAPAction";
  }
  return hooks->next_parse_header(soap, key, value);
}

void DeletePlugin(struct soap*, struct soap_plugin* plugin) {
  delete static_cast<ActionHeaderHooks*>(plugin->data);
}

// A copied context needs a record of its own, as DeletePlugin frees one per context.
int CopyPlugin(struct soap*, struct soap_plugin* dst, struct soap_plugin* src) {
  dst->data = new (std::nothrow) ActionHeaderHooks(*static_cast<ActionHeaderHooks*>(src->data));
  return dst->data != nullptr ? SOAP_OK : SOAP_EOM;
}

int CreatePlugin(struct soap* soap, struct soap_plugin* plugin, void*) {
  auto* hooks = new (std::nothrow) ActionHeaderHooks;
  if (hooks == nullptr) {
    return SOAP_EOM;
  }
  hooks->next_post_header = soap->fposthdr;
  hooks->next_parse_header = soap->fparsehdr;
  plugin->id = kPluginId;
  plugin->data = hooks;
  plugin->fcopy = CopyPlugin;
  plugin->fdelete = DeletePlugin;
  return SOAP_OK;
}

// Both callbacks are saved at the first install only: saving them again would make a hook its own
// next callback, and it would call itself without end.
int EnsurePlugin(struct soap* soap) {
  if (soap == nullptr) {
    return SOAP_ERR;
  }
  if (Hooks(soap) != nullptr) {
    return SOAP_OK;
  }
  return soap_register_plugin(soap, CreatePlugin);
}

}  // namespace

int InstallActionHeaderRename(struct soap* soap) {
  const int rc = EnsurePlugin(soap);
  if (rc == SOAP_OK) {
    // Set only after registration succeeded, because PostHeader calls on through the saved
    // callback.
    soap->fposthdr = PostHeader;
  }
  return rc;
}

int InstallActionHeaderParse(struct soap* soap) {
  const int rc = EnsurePlugin(soap);
  if (rc == SOAP_OK) {
    soap->fparsehdr = ParseHeader;
  }
  return rc;
}

}  // namespace zr::schema
