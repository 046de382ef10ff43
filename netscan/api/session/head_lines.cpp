#include "netscan/api/session/head_lines.h"

#include <algorithm>
#include <cstddef>
#include <new>

#include "stdsoap2.h"

namespace orameksulve {
namespace {

constexpr char kPluginId[] = "zr-head-lines";

struct HeadLines {
  bool in_head = false;        // the runtime is reading a head
  const char* last = nullptr;  // where the read before put its bytes
  size_t last_count = 0;       // and how many
  unsigned long lfs = 0;       // of the head so far
  unsigned long crs = 0;
  bool too_many = false;
  int (*next_parse)(soap*) = nullptr;
  size_t (*next_recv)(soap*, char*, size_t) = nullptr;
};

HeadLines* FindLines(soap* context) {
  return static_cast<HeadLines*>(soap_lookup_plugin(context, kPluginId));
}

int ReadHead(soap* context) {
  HeadLines* lines = FindLines(context);
  if (lines == nullptr) {
    return SOAP_EOM;
  }
  lines->in_head = true;
  lines->lfs = 0;
  lines->crs = 0;
  lines->too_many = false;
  const int rc = lines->next_parse(context);
  lines->in_head = false;
  // The runtime reports a status line it could not read as an HTTP status of its own (414).
  return lines->too_many ? context->error = SOAP_LENGTH : rc;
}

// The runtime reads again only once it has taken every byte of the read before: inside the head,
// those bytes were all the head's (the first read, made before the head is parsed, included), and
// are counted as the next read begins. What the last read of a head brought past it is never counted.
size_t ReceiveCounting(soap* context, char* out, size_t size) {
  HeadLines* lines = FindLines(context);
  if (lines == nullptr) {
    return 0;
  }
  if (lines->in_head) {
    if (lines->last == out && lines->last_count > 0) {
      const char* begin = out;
      const char* end = out + lines->last_count;
      lines->lfs += static_cast<unsigned long>(std::count(begin, end, '\n'));
      lines->crs += static_cast<unsigned long>(std::count(begin, end, '\r'));
      lines->last_count = 0;
      lines->too_many = lines->too_many || lines->lfs > kMostHeadLineEnds || lines->crs > kMostHeadLineEnds;
    }
    if (lines->too_many) {
      context->errnum = 0;
      context->error = SOAP_LENGTH;
      return 0;
    }
  }
  const size_t count = lines->next_recv(context, out, size);
  lines->last = out;
  lines->last_count = count;
  return count;
}

int CreateLines(soap* context, soap_plugin* plugin, void* /*argument*/) {
  auto* lines = new (std::nothrow) HeadLines;
  if (lines == nullptr) {
    return SOAP_EOM;
  }
  lines->next_parse = context->fparse;
  context->fparse = ReadHead;
  lines->next_recv = context->frecv;
  context->frecv = ReceiveCounting;
  plugin->id = kPluginId;
  plugin->data = lines;
  plugin->fcopy = [](soap*, soap_plugin* copy, soap_plugin* original) {
    auto* lines = new (std::nothrow) HeadLines(*static_cast<HeadLines*>(original->data));
    copy->data = lines;
    return lines != nullptr ? SOAP_OK : SOAP_EOM;
  };
  plugin->fdelete = [](soap*, soap_plugin* p) { delete static_cast<HeadLines*>(p->data); };
  return SOAP_OK;
}

}  // namespace

bool BoundHeadLines(soap* context) {
  if (FindLines(context) != nullptr) {
    return true;
  }
  return soap_register_plugin_arg(context, CreateLines, nullptr) == SOAP_OK;
}

}  // namespace orameksulve
