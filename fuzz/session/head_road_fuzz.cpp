// An answer's HTTP head read through the session's receive road, in whole reads and cut into pieces,
// against the bare runtime reading the same bytes:
//  - a head past one of its margins (more than 65,536 header lines the runtime keeps, or more than
//    131,072 LF or CR bytes, the interim heads before it and each byte skipped before the status line
//    counting too) never ends with an HTTP status, nor reads on as a sound answer, and neither does a
//    head whose status line the runtime could not read;
//  - an HTTP status the session's road ends with is one the bare runtime read from the same head,
//    and a head within the margins whose status the runtime read ends as the bare runtime ends it
//    (or fails in another of the session's bounds, never in the head's own);
//  - whole reads and cut ones end the same way, or both fail.
// The head's extent, the bytes skipped before it and the lines the runtime kept are measured on the
// bare runtime's own reading, not worked out here (before an answer without a head, the blanks and
// control bytes it begins with are the least the runtime skipped).
//
// Input: [k: 1 byte][v: 2 bytes][piece: 1 byte][prefix: run][unit: run][suffix: the rest]. The answer
// is the prefix, then the unit v + 65,536 * (k % 4) times, then the suffix; the cut road reads it in
// pieces of `piece` bytes (1 to 256).
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "fuzz/driver/fuzz_input.h"
#include "netscan/api/session/endpoints.h"
#include "netscan/api/session/head_lines.h"
#include "netscan/api/session/transport.h"
#include "netscan/schema/inflate_state.h"
#include "stdsoap2.h"

namespace {

void Check(bool holds) {
  if (!holds)
    std::abort();
}

// The answer is built to at most this size; larger inputs are left out.
constexpr size_t kLargestAnswer = 4u << 20;
// The margins the session's road holds a head to.
constexpr size_t kMostKeptLines = 65'536;
constexpr size_t kMostLineEnds = orameksulve::kMostHeadLineEnds;

// The connection: the answer's bytes, `piece` at a time (0: as many as the runtime asks for).
struct Wire {
  const std::string* bytes = nullptr;
  size_t at = 0;
  size_t piece = 0;
};

size_t Receive(soap* context, char* out, size_t size) {
  Wire& wire = *static_cast<Wire*>(context->user);
  size_t count = std::min(size, wire.bytes->size() - wire.at);
  if (wire.piece > 0)
    count = std::min(count, wire.piece);
  std::memcpy(out, wire.bytes->data() + wire.at, count);
  wire.at += count;
  return count;
}

// What the runtime would send back: a head it takes for a request's (OPTIONS, HEAD) gets an answer of
// its own. Nowhere here.
int SendNowhere(soap*, const char*, size_t) {
  return SOAP_OK;
}

// How a read ended: the runtime's result and the status it read.
struct Ending {
  int rc = SOAP_OK;
  int status = 0;
};

bool IsHttpStatus(int rc) {
  return rc >= 100 && rc <= 599;
}

// What the bare runtime read of the head: where it began and ended in the answer, and the header
// lines it kept.
struct Head {
  bool parsed = false;
  size_t skipped = 0;  // bytes before the status line
  size_t end = 0;      // the first byte after the head
  size_t kept = 0;
  unsigned long line_status = 0;  // the number its status line gives past its first space, whole
};

struct Measure {
  Wire* wire = nullptr;
  Head head;
  int (*parse)(soap*) = nullptr;
  int (*parse_header)(soap*, const char*, const char*) = nullptr;
};
Measure g_measure;

// Bytes of the answer the runtime has taken so far: received, less what waits in its buffer and the
// byte it holds back.
size_t Taken(soap* context) {
  return g_measure.wire->at - (context->buflen - context->bufidx) - (context->ahead != 0 ? 1 : 0);
}

int MeasureParse(soap* context) {
  g_measure.head.parsed = true;
  g_measure.head.skipped = Taken(context);
  const int rc = g_measure.parse(context);
  g_measure.head.end = Taken(context);
  if (std::memchr(context->msgbuf, '\0', sizeof(context->msgbuf)) != nullptr) {
    if (const char* space = std::strchr(context->msgbuf, ' '); space != nullptr)
      g_measure.head.line_status = std::strtoul(space, nullptr, 10);
  }
  return rc;
}

int MeasureHeader(soap* context, const char* key, const char* value) {
  ++g_measure.head.kept;
  return g_measure.parse_header(context, key, value);
}

Ending BareRuntime(const std::string& answer, Head* head) {
  Wire wire{&answer, 0, 0};
  soap* context = soap_new();
  context->user = &wire;
  context->frecv = Receive;
  context->fsend = SendNowhere;
  g_measure = Measure{&wire, Head{}, context->fparse, context->fparsehdr};
  context->fparse = MeasureParse;
  context->fparsehdr = MeasureHeader;
  Ending ending;
  ending.rc = soap_begin_recv(context);
  ending.status = context->status;
  *head = g_measure.head;
  soap_destroy(context);
  soap_end(context);
  soap_free(context);
  return ending;
}

Ending SessionRoad(const std::string& answer, size_t piece) {
  Wire wire{&answer, 0, piece};
  soap* context = soap_new();
  context->user = &wire;
  context->frecv = Receive;             // under the session's hooks, as the connection is
  static orameksulve::PeerTrust trust;  // unused by a plain endpoint
  const auto endpoints = orameksulve::BuildServiceEndpoints("192.0.2.7");
  Check(endpoints.has_value() && !endpoints->tls);
  Check(orameksulve::PrepareContext(context, orameksulve::TransportSettings{}, *endpoints, true, trust) ==
        SOAP_OK);
  context->fsend = SendNowhere;
  Ending ending;
  ending.rc = soap_begin_recv(context);
  ending.status = context->status;
  zr::schema::ReleaseInflateState(context);
  soap_destroy(context);
  soap_end(context);
  soap_free(context);
  return ending;
}

// Whether the head the bare runtime read passes a margin.
bool PastAMargin(const std::string& answer, const Head& head) {
  // Without a head the runtime skipped at least the blanks and control bytes the answer begins with.
  if (!head.parsed) {
    const size_t blanks =
        static_cast<size_t>(std::find_if(answer.begin(), answer.end(),
                                         [](char c) { return static_cast<unsigned char>(c) > ' '; }) -
                            answer.begin());
    return blanks > kMostLineEnds;
  }
  const auto begin = answer.begin() + static_cast<std::ptrdiff_t>(head.skipped);
  const auto end = answer.begin() + static_cast<std::ptrdiff_t>(std::max(head.end, head.skipped));
  const size_t lfs = head.skipped + static_cast<size_t>(std::count(begin, end, '\n'));
  const size_t crs = head.skipped + static_cast<size_t>(std::count(begin, end, '\r'));
  return head.kept > kMostKeptLines || lfs > kMostLineEnds || crs > kMostLineEnds;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  zr::fuzz::FuzzInput input(data, size);
  const uint8_t k = input.Take<uint8_t>();
  const uint16_t v = input.Take<uint16_t>();
  const size_t piece = 1 + input.Take<uint8_t>();
  const std::vector<uint8_t> prefix = input.Run(4096);
  const std::vector<uint8_t> unit = input.Run(256);
  const std::vector<uint8_t> suffix = input.Rest();
  const size_t count = unit.empty() ? 0 : v + size_t{65'536} * (k % 4);
  if (prefix.size() + suffix.size() + count * unit.size() > kLargestAnswer)
    return 0;
  std::string answer(prefix.begin(), prefix.end());
  for (size_t i = 0; i < count; ++i)
    answer.append(unit.begin(), unit.end());
  answer.append(suffix.begin(), suffix.end());

  Head head;
  const Ending bare = BareRuntime(answer, &head);
  const bool past = PastAMargin(answer, head);
  const Ending whole = SessionRoad(answer, 0);
  const Ending cut = SessionRoad(answer, piece);
  // A head the runtime read a status from, within the margins, reads as the bare runtime reads it,
  // unless another of the session's bounds refuses what follows it (a MIME type without its
  // boundary): the head's own failures, SOAP_LENGTH and SOAP_HDR, never end it.
  // The runtime keeps 16 bits of the status line's number: a status is the line's only when the
  // whole number is the one it read.
  const bool status_read =
      IsHttpStatus(bare.status) && head.line_status == static_cast<unsigned long>(bare.status);
  const bool sound = !past && status_read && (bare.rc == SOAP_OK || IsHttpStatus(bare.rc));
  const auto read_as_bare = [&](const Ending& session) {
    return (session.rc == bare.rc && session.status == bare.status) ||
           (session.rc != SOAP_LENGTH && session.rc != SOAP_HDR && !IsHttpStatus(session.rc));
  };
  for (const Ending& session : {whole, cut}) {
    if (past)
      Check(session.rc != SOAP_OK && !IsHttpStatus(session.rc));
    if (IsHttpStatus(session.rc))
      Check(!past && status_read && bare.rc == session.rc && bare.status == session.status);
    if (sound)
      Check(read_as_bare(session));
    // A head whose status line the runtime could not read (it reads on as a body, or makes a status
    // of its own of it, or keeps too few bits of its number) fails, and not with the number the line
    // gave, which may read as any result.
    if (head.parsed && !status_read)
      Check(session.rc != SOAP_OK && !IsHttpStatus(session.rc) &&
            (bare.status == 0 || session.rc != bare.status));
  }
  // After a failed head the runtime may read on in what its buffer holds (an answer declared in
  // chunks or compressed), which whole and cut reads leave different: both fail, or neither.
  const auto failed = [](const Ending& ending) { return ending.rc != SOAP_OK && !IsHttpStatus(ending.rc); };
  Check(whole.rc == cut.rc || (failed(whole) && failed(cut)));
  return 0;
}
