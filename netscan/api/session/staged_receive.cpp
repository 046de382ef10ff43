#include "netscan/api/session/staged_receive.h"

#include <sys/socket.h>

#include <ctime>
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

// Whether the time the runtime gives a whole answer may have run out: its reader then ends the
// answer however many bytes have arrived. A negative time counts microseconds.
bool AnswerTimeMayBeUp(const soap* context) {
  const int limit = context->transfer_timeout;
  if (limit == 0) {
    return false;
  }
  const double seconds = limit > 0 ? limit : -static_cast<double>(limit) / 1e6;
  return std::difftime(std::time(nullptr), static_cast<time_t>(context->start)) >= seconds;
}

size_t ReceiveStaged(soap* context, char* out, size_t size) {
  Stage* stage = StageOf(context);
  // What has arrived already needs no wait: it goes straight into the runtime's buffer. An end of
  // the connection, an error or nothing arrived yet is left to the runtime's reader, which waits as
  // its timeouts say and reports what it finds; so is every read once the answer's time may be up.
  if (soap_valid_socket(context->socket) && context->ssl == nullptr && size > 0 &&
      !AnswerTimeMayBeUp(context)) {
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
