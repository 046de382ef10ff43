#include "netscan/api/session/staged_receive.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <new>

#include "stdsoap2.h"

namespace orameksulve {
namespace {

constexpr char kStagePluginId[] = "zr-staged-receive";

struct Stage {
  size_t (*receive)(soap*, char*, size_t) = nullptr;  // the context's own reader
  SOAP_SOCKET (*open)(soap*, const char*, const char*, int) = nullptr;
  std::unique_ptr<char[]> bytes;  // taken at the first read
  size_t begin = 0;               // bytes[begin, end) are read but not handed out yet
  size_t end = 0;
};

Stage* StageOf(soap* context) {
  return static_cast<Stage*>(soap_lookup_plugin(context, kStagePluginId));
}

size_t ReceiveStaged(soap* context, char* out, size_t size) {
  Stage* stage = StageOf(context);
  if (stage->begin == stage->end) {
    if (!stage->bytes) {
      stage->bytes.reset(new (std::nothrow) char[kStageSize]);
      if (!stage->bytes) {
        return stage->receive(context, out, size);  // no room: read as the runtime would
      }
    }
    stage->begin = 0;
    stage->end = stage->receive(context, stage->bytes.get(), kStageSize);
  }
  const size_t count = std::min(size, stage->end - stage->begin);
  std::memcpy(out, stage->bytes.get() + stage->begin, count);
  stage->begin += count;
  return count;
}

SOAP_SOCKET OpenStaged(soap* context, const char* endpoint, const char* host, int port) {
  Stage* stage = StageOf(context);
  stage->begin = 0;
  stage->end = 0;
  return stage->open(context, endpoint, host, port);
}

int CreateStage(soap* context, soap_plugin* plugin, void* /*argument*/) {
  auto* stage = new (std::nothrow) Stage;
  if (stage == nullptr) {
    return SOAP_EOM;
  }
  stage->receive = context->frecv;
  stage->open = context->fopen;
  plugin->id = kStagePluginId;
  plugin->data = stage;
  plugin->fcopy = nullptr;
  plugin->fdelete = [](soap*, soap_plugin* p) { delete static_cast<Stage*>(p->data); };
  context->frecv = ReceiveStaged;
  context->fopen = OpenStaged;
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
