#include "netscan/api/session/head_lines.h"

#include <algorithm>
#include <cstddef>
#include <new>

#include "stdsoap2.h"

namespace orameksulve {
namespace {

constexpr char kPluginId[] = "zr-head-lines";

// Where the runtime is in an answer, as far as its head goes.
enum class Stage {
  kOutside,       // no answer begun, or past its head (or an answer without one)
  kBeforeStatus,  // the answer begun, the runtime skipping what comes before its status line
  kHead,          // the runtime parsing the head
};

struct HeadLines {
  Stage stage = Stage::kOutside;
  const char* last = nullptr;  // where the read before put its bytes
  size_t last_count = 0;       // and how many
  unsigned long lfs = 0;       // of the answer's head so far, what came before its status line included
  unsigned long crs = 0;
  bool too_many = false;
  size_t mark = 0;  // bytes of a UTF-8 byte-order mark met before the status line, in a row
  int (*next_begin_recv)(soap*) = nullptr;
  int (*next_parse)(soap*) = nullptr;
  size_t (*next_recv)(soap*, char*, size_t) = nullptr;
};

HeadLines* FindLines(soap* context) {
  return static_cast<HeadLines*>(soap_lookup_plugin(context, kPluginId));
}

// Before the status line the runtime skips every byte up to a space (NUL, CR, LF, blanks and the other
// control bytes alike) and keeps nothing of them: a sound device sends none, or a stray line end.
// Each counts as a line end of the head, so that a device sending them for ever, of whatever kind,
// ends as a head of empty lines would.
bool SkippedBeforeStatus(char byte) {
  return static_cast<unsigned char>(byte) <= ' ';
}

// The runtime also passes over a UTF-8 byte-order mark there and skips on after it: its bytes count
// as skipped, or a mark ahead of a flood would hide the flood. A byte taken for one that is not (the
// status line's own first bytes) only adds a line end or two to a head that is being parsed anyway.
constexpr unsigned char kByteOrderMark[] = {0xEF, 0xBB, 0xBF};

// Where the bytes the runtime skips before the status line end in [begin, end): at its first byte
// neither skipped nor part of a byte-order mark. `mark` carries a mark cut across reads.
const char* PastSkipped(const char* begin, const char* end, size_t& mark) {
  for (; begin != end; ++begin) {
    if (SkippedBeforeStatus(*begin)) {
      mark = 0;
    } else if (static_cast<unsigned char>(*begin) == kByteOrderMark[mark]) {
      mark = (mark + 1) % sizeof(kByteOrderMark);
    } else {
      break;
    }
  }
  return begin;
}

// Every answer begins here, before the runtime reads a byte of it: what comes before its status line
// is counted with its head.
int BeginAnswer(soap* context) {
  HeadLines* lines = FindLines(context);
  if (lines == nullptr) {
    return SOAP_OK;
  }
  lines->stage = Stage::kBeforeStatus;
  lines->last_count = 0;
  lines->mark = 0;
  lines->lfs = 0;
  lines->crs = 0;
  lines->too_many = false;
  return lines->next_begin_recv != nullptr ? lines->next_begin_recv(context) : SOAP_OK;
}

int ReadHead(soap* context) {
  HeadLines* lines = FindLines(context);
  if (lines == nullptr) {
    return SOAP_EOM;
  }
  lines->stage = Stage::kHead;
  const int rc = lines->next_parse(context);
  lines->stage = Stage::kOutside;
  // A head ended here never ended: whatever its status line said (a redirect, any other status) is
  // not the answer's. The runtime takes the read that brought nothing for the end of the head and
  // acts on the status it read. A status line it could not read (longer than its line, a NUL in it)
  // it reports as an HTTP status of its own, 414, which the device never sent: that head failed too.
  const bool unread_status = rc == 414 && context->status != 414;
  if (!lines->too_many && !unread_status) {
    return rc;
  }
  context->status = 0;
  return context->error = lines->too_many ? SOAP_LENGTH : SOAP_HDR;
}

// Counts the bytes of the read before that the runtime has taken for the head (or skipped before it).
void CountLastRead(HeadLines& lines) {
  const char* begin = lines.last;
  const char* end = lines.last + lines.last_count;
  lines.last_count = 0;
  if (lines.stage == Stage::kBeforeStatus) {
    // A byte the runtime does not skip, read with no head parsed since: an answer without a head,
    // whose bytes are the body's.
    const char* status = PastSkipped(begin, end, lines.mark);
    const auto skipped = static_cast<unsigned long>(status - begin);
    lines.lfs += skipped;
    lines.crs += skipped;
    if (status != end) {
      lines.stage = Stage::kOutside;
    }
  } else {
    lines.lfs += static_cast<unsigned long>(std::count(begin, end, '\n'));
    lines.crs += static_cast<unsigned long>(std::count(begin, end, '\r'));
  }
  lines.too_many = lines.too_many || lines.lfs > kMostHeadLineEnds || lines.crs > kMostHeadLineEnds;
}

// The runtime reads again only once it has taken every byte of the read before: before the status
// line and inside the head, those bytes were all the head's (or skipped before it), and are counted
// as the next read begins. What the last read of a head brought past it is never counted.
size_t ReceiveCounting(soap* context, char* out, size_t size) {
  HeadLines* lines = FindLines(context);
  if (lines == nullptr) {
    return 0;
  }
  if (lines->stage != Stage::kOutside) {
    if (lines->last == out && lines->last_count > 0) {
      CountLastRead(*lines);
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
  lines->next_begin_recv = context->fprepareinitrecv;
  context->fprepareinitrecv = BeginAnswer;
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
