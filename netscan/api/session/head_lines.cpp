#include "netscan/api/session/head_lines.h"

#include <algorithm>
#include <cstddef>
#include <cstdlib>
#include <cstring>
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
  size_t counted = 0;          // of them, those counted already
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
// as skipped, or a mark ahead of a flood would hide the flood.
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

void CountSkipped(HeadLines& lines, size_t count) {
  lines.lfs += count;
  lines.crs += count;
}

void CountHeadBytes(HeadLines& lines, const char* begin, const char* end) {
  lines.lfs += static_cast<unsigned long>(std::count(begin, end, '\n'));
  lines.crs += static_cast<unsigned long>(std::count(begin, end, '\r'));
}

void Settle(HeadLines& lines) {
  lines.too_many = lines.too_many || lines.lfs > kMostHeadLineEnds || lines.crs > kMostHeadLineEnds;
}

// Where the bytes of the read before that the runtime has taken end: short of its buffer's read
// position by the byte it holds back. Null when the buffer holds another read's bytes.
const char* TakenEnd(const soap* context, const HeadLines& lines) {
  if (lines.last != context->buf || context->bufidx > lines.last_count) {
    return nullptr;
  }
  const size_t held = context->ahead != 0 && context->bufidx > lines.counted ? 1 : 0;
  return context->buf + std::max(context->bufidx - held, lines.counted);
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
  lines->counted = 0;
  lines->mark = 0;
  lines->lfs = 0;
  lines->crs = 0;
  lines->too_many = false;
  return lines->next_begin_recv != nullptr ? lines->next_begin_recv(context) : SOAP_OK;
}

// Whether the number the status line gives past its first space is more than the runtime kept of
// it: it keeps 16 bits, so that a line of 65,838 reads as a 302 the device never sent. Judged only
// where the line the runtime holds gives the status it read, cut to 16 bits.
bool StatusCutShort(const soap* context) {
  const char* line = context->msgbuf;
  if (std::memchr(line, '\0', sizeof(context->msgbuf)) == nullptr) {
    return false;
  }
  const char* space = std::strchr(line, ' ');
  if (space == nullptr) {
    return false;
  }
  const unsigned long number = std::strtoul(space, nullptr, 10);
  return number != static_cast<unsigned long>(context->status) &&
         static_cast<unsigned short>(number) == context->status;
}

// Whether the runtime read an HTTP status from the head's status line. It takes whatever number
// follows the line's first space (its last 16 bits), and 0 for a line it could not read at all
// (longer than its line, a NUL or no number where the status goes, no space), which it then reads as
// a request's: no status an answer may carry, nor one a device could mean.
bool ReadAStatus(const soap* context) {
  return context->status >= 100 && context->status <= 599 && !StatusCutShort(context);
}

// A failure of the runtime's own: not an HTTP status, nor one of the results from SOAP_STOP on,
// after which it reads on (a status or method it makes of the line, a request's form). A status
// below 100 it passes on as its result is the device's, not a failure.
bool RuntimeFailure(int rc) {
  return rc != SOAP_OK && rc < 100;
}

int FailHead(soap* context, int error) {
  // Nothing of the head stays behind: the runtime acts on a status it finds after a failure too
  // (an answer declared in chunks or compressed ends with it, a redirect's is followed).
  context->status = 0;
  return context->error = error;
}

int ReadHead(soap* context) {
  HeadLines* lines = FindLines(context);
  if (lines == nullptr) {
    return SOAP_EOM;
  }
  // What the runtime took of the last read before the status line it skipped (counted as it came,
  // unless the runtime skipped further); the rest is the head's.
  if (const char* taken = TakenEnd(context, *lines); taken != nullptr) {
    const size_t skipped = static_cast<size_t>(taken - lines->last);
    if (lines->stage == Stage::kBeforeStatus && skipped > lines->counted) {
      CountSkipped(*lines, skipped - lines->counted);
      lines->counted = skipped;
    }
  }
  Settle(*lines);
  lines->stage = Stage::kHead;
  const int rc = lines->too_many ? SOAP_LENGTH : lines->next_parse(context);
  // The last read's bytes up to the head's end: a head that passes a margin there never ended.
  if (const char* taken = TakenEnd(context, *lines); taken != nullptr) {
    CountHeadBytes(*lines, lines->last + lines->counted, taken);
    lines->counted = static_cast<size_t>(taken - lines->last);
  }
  Settle(*lines);
  lines->stage = Stage::kOutside;
  // A head a margin ended never ended: whatever its status line said (a redirect, any other status)
  // is not the answer's. The runtime takes the read that brought nothing for the end of the head and
  // acts on the status it read; the margin of the header lines it keeps fails the line past it.
  if (lines->too_many || rc == SOAP_LENGTH) {
    return FailHead(context, SOAP_LENGTH);
  }
  // A status line the runtime could not read is no answer's. It makes an HTTP status of its own of
  // it (414 for a line it could not read, 405 for one it took for a request's), or reads on as though
  // a body followed: that head failed too.
  if (!ReadAStatus(context)) {
    return FailHead(context, RuntimeFailure(rc) && rc != context->status ? rc : SOAP_HDR);
  }
  return rc;
}

// Counts the bytes of the read before that the runtime has taken for the head and not counted yet:
// all of them, since it reads again only once it has taken every byte of the read before. Before the
// status line those it skips were counted as they came; a byte it does not skip there, read with no
// head parsed since, began an answer without a head, whose bytes are the body's.
void CountLastRead(HeadLines& lines) {
  if (lines.stage == Stage::kBeforeStatus) {
    if (lines.counted < lines.last_count) {
      lines.stage = Stage::kOutside;
    }
  } else {
    CountHeadBytes(lines, lines.last + lines.counted, lines.last + lines.last_count);
  }
  lines.last_count = 0;
  lines.counted = 0;
  Settle(lines);
}

// Before the status line the bytes of a read up to the first one the runtime does not skip are
// counted as they come: it skips them whatever follows, a head or a body, so a read that takes them
// past the bound fails at once, however the answer goes on.
void CountSkippedAsTheyCome(HeadLines& lines) {
  const char* begin = lines.last;
  const char* status = PastSkipped(begin, begin + lines.last_count, lines.mark);
  lines.counted = static_cast<size_t>(status - begin);
  CountSkipped(lines, lines.counted);
  Settle(lines);
}

size_t FailRead(soap* context) {
  context->errnum = 0;
  context->error = SOAP_LENGTH;
  return 0;
}

// The runtime's reads of an answer's head, and of what comes before it: each counted as above, and
// the read after one that took the head past a bound brings nothing.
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
      return FailRead(context);
    }
  }
  const size_t count = lines->next_recv(context, out, size);
  lines->last = out;
  lines->last_count = count;
  lines->counted = 0;
  if (lines->stage == Stage::kBeforeStatus) {
    CountSkippedAsTheyCome(*lines);
    if (lines->too_many) {
      lines->last_count = 0;
      return FailRead(context);
    }
  }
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
