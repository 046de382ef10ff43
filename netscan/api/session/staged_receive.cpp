#include "netscan/api/session/staged_receive.h"

#include <sys/socket.h>

#include <new>

#include "stdsoap2.h"

namespace orameksulve {
namespace {

constexpr char kStagePluginId[] = "zr-staged-receive";

struct Stage {
  size_t (*receive)(soap*, char*, size_t) = nullptr;  // the context's own reader
};

Stage* StageOf(soap* context) {
  return static_cast<Stage*>(soap_lookup_plugin(context, kStagePluginId));
}

size_t ReceiveStaged(soap* context, char* out, size_t size) {
  Stage* stage = StageOf(context);
  // What has arrived already needs no wait: it goes straight into the runtime's buffer. An end of
  // the connection, an error or nothing arrived yet is left to the runtime's reader, which waits as
  // its timeouts say and reports what it finds.
  if (soap_valid_socket(context->socket) && context->ssl == nullptr && size > 0) {
    const ssize_t count = recv(context->socket, out, size, MSG_DONTWAIT | context->socket_flags);
    if (count > 0) {
      return static_cast<size_t>(count);
    }
  }
  return stage->receive(context, out, size);
}

int CreateStage(soap* context, soap_plugin* plugin, void* /*argument*/) {
  auto* stage = new (std::nothrow) Stage;
  if (stage == nullptr) {
    return SOAP_EOM;
  }
  stage->receive = context->frecv;
  plugin->id = kStagePluginId;
  plugin->data = stage;
  plugin->fcopy = nullptr;
  plugin->fdelete = [](soap*, soap_plugin* p) { delete static_cast<Stage*>(p->data); };
  context->frecv = ReceiveStaged;
  return SOAP_OK;
}

}  // namespace

bool UseStagedReceive(soap* context) {
  if (StageOf(context) != nullptr) {
    return true;
  }
  return soap_register_plugin_arg(context, CreateStage, nullptr) == SOAP_OK;
}

}  // namespace orameksulve
