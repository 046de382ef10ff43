#include "netscan/schema/dime_records.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "netscan/schema/answer_memory.h"
#include "netscan/schema/attachment_room.h"
#include "netscan/schema/base64_text_reader.h"
#include "netscan/schema/context_limits.h"
#include "netscan/schema/image_part.h"
#include "stdsoap2.h"

namespace zr::schema {
namespace {

constexpr char kPluginId[] = "zr-dime-records";

// One record as it is taken in, in the context's memory.
struct Record {
  Record* next;    // the message's records taken before, newest first
  const char* id;  // the first chunk's, which alone names the record
  AttachmentRoom taken;  // the bytes; no room while none came
  size_t left_in_chunk;  // bytes the current chunk's header declared and that have not come yet
  bool in_chunk;         // false once the current chunk's bytes all came: a call after that opens the next
  bool closed;           // its room beyond its bytes counted for the message
  int failed;            // the error a write met; every later write and the answer fail with it
  // Where the runtime's own resolution of the references writes once the record is closed: it would
  // give them the record's handle and a length of 0.
  unsigned char* spent_ptr;
  int spent_size;
};

// Where the bytes of a MIME message received so far leave off: the runtime keeps each header line
// of a part that names its id, type, location or description in a block of its own, however often
// the line repeats, and reads every line before a hook hears of the part.
struct PartHeaderScan {
  enum class At {
    kHeaders,     // before a part's headers: the message's start, or after a delimiter's line; the
                  // runtime skips empty lines here and takes a line starting "--" as a delimiter's
    kHeaderLine,  // among a part's header lines, which an empty line ends
    kLineStart,   // where a delimiter ("--" and the boundary) may begin in a part's bytes: after CR LF
    kBody,        // within a line of a part's bytes
    kDelimiter,   // after the boundary, on the delimiter's line
    kEpilogue,    // after the closing delimiter
  };
  At at = At::kHeaders;
  size_t matched = 0;      // bytes of "--" and the boundary matched at the line's start (kLineStart)
  size_t line = 0;         // bytes of the current line seen (kDelimiter)
  bool first_dash = false; // kDelimiter: the byte after the boundary was a '-'
  bool closing = false;    // kDelimiter: "--" followed the boundary
  // A header line as the runtime's line reader takes it (kHeaders, kHeaderLine): a CR and the byte
  // after it are no text of the line, a NUL ends its text, and a line with more than its LF (and a CR
  // before it) goes on past the LF when the next byte is a space or a tab.
  size_t text = 0;         // bytes of the line's text
  bool cut = false;        // a NUL ended the line's text
  bool read_any = false;   // the line holds a byte besides its LF and a CR before it
  bool after_cr = false;   // the byte seen last was a CR whose next byte is not text
  bool may_go_on = false;  // an LF ended a line that the next byte may continue
  bool dashes = false;     // the line's text starts with "--" so far
  char last = '\0';        // the byte seen last (kBody)
  bool restart = true;     // the next block starts the message (the HTTP headers came before it)
  bool too_many_lines = false;  // the HTTP header lines passed the margin
  size_t bodies = 0;       // the parts whose bytes began, the one in kBody or kLineStart among them
};

struct Hooks {
  Record* records = nullptr;  // of the message being read
  size_t count = 0;           // how many of them
  size_t parts = 0;           // MIME parts of the message the runtime opened
  // What the message's attachments hold beyond their bytes: the runtime's blocks of its records, chunk
  // fields and parts, and the rooms of the attachments closed so far beyond their bytes.
  size_t excess = 0;
  size_t most = kMaxMessageBytes;  // one record's bytes
  // Where the records and parts outside a sink lie, of the messages whose objects and texts the
  // context's memory holds: those are handed their bytes.
  AttachmentPlace* places = nullptr;
  PartHeaderScan headers;
  void* open_part = nullptr;  // the reader of the part being read into the context's memory
  // The first part of the message, which the runtime reads without opening it, followed as it reads
  // it (image_part.h), until its entry has its bytes; once a message.
  void* followed_part = nullptr;
  bool first_part_followed = false;
  bool dime_in_mime = false;  // the message's first part holds a DIME message, read as records
  const soap_multipart* counted_part = nullptr;  // the part counted last against kMaxMimeParts
  int (*next_element_end)(soap*, const char*, const char*) = nullptr;
  int (*next_begin_recv)(soap*) = nullptr;
  int (*next_prepare_recv)(soap*, const char*, size_t) = nullptr;
  int (*next_parse_header)(soap*, const char*, const char*) = nullptr;
  int (*next_end_recv)(soap*) = nullptr;
  void* (*next_part_open)(soap*, void*, const char*, const char*, const char*, soap_mime_encoding) = nullptr;
};

Hooks* FindHooks(soap* soap) {
  return static_cast<Hooks*>(soap_lookup_plugin(soap, kPluginId));
}

size_t MostBytes(const Hooks* hooks) {
  return hooks != nullptr ? hooks->most : size_t{kMaxMessageBytes};
}

int BeginMessage(soap* soap) {
  Hooks* hooks = FindHooks(soap);
  if (hooks == nullptr) {
    return SOAP_OK;
  }
  hooks->records = nullptr;  // the records before are the context's memory's
  // The bytes of the attachments before are handed out with the objects and texts that memory holds,
  // and stay while it does; once it was freed they go now.
  if (hooks->places != nullptr && !TiedToAnswerMemory(soap, &hooks->places)) {
    FreeAttachmentPlaces(&hooks->places);
  }
  hooks->count = 0;
  hooks->parts = 0;
  hooks->excess = 0;
  hooks->headers = PartHeaderScan{};
  hooks->open_part = nullptr;
  hooks->followed_part = nullptr;
  hooks->first_part_followed = false;
  hooks->dime_in_mime = false;
  hooks->counted_part = nullptr;
  return hooks->next_begin_recv != nullptr ? hooks->next_begin_recv(soap) : SOAP_OK;
}

// What the runtime's allocator takes for a block of its memory beyond the bytes asked for: its own
// header and the runtime's, and their rounding.
constexpr size_t kBlockCost = 64;

// The blocks the runtime took for the fields of the chunk header it read last (each one a block,
// besides the field's bytes).
size_t ChunkFieldsCost(const soap* soap) {
  return kBlockCost * ((soap->dime.id != nullptr ? 1 : 0) + (soap->dime.type != nullptr ? 1 : 0) +
                       (soap->dime.options != nullptr ? 1 : 0));
}

// Counts `bytes` more that the message's attachments hold beyond their bytes; false (nothing
// counted) when that would pass kAttachmentMargin with the room of the record open beyond its bytes.
bool HoldExcess(Hooks* hooks, size_t bytes) {
  size_t open_slack = 0;
  if (const Record* open = hooks->records; open != nullptr && !open->closed && open->taken.sink == nullptr) {
    open_slack = open->taken.room - open->taken.size;
  }
  if (hooks->excess > kAttachmentMargin || bytes + open_slack > kAttachmentMargin - hooks->excess) {
    return false;
  }
  hooks->excess += bytes;
  return true;
}

// Ends a header line of a part (kHeaders, kHeaderLine): an empty one is skipped before the headers
// and ends them among them, a delimiter's line before them is none of them, and every other line
// counts a block against the message's margin. False once that would pass it.
bool EndHeaderLine(Hooks* hooks) {
  using At = PartHeaderScan::At;
  PartHeaderScan& scan = hooks->headers;
  const bool empty = scan.text == 0;
  const bool delimiter = scan.dashes && scan.text >= 2;
  scan.text = 0;
  scan.cut = false;
  scan.read_any = false;
  scan.dashes = false;
  if (empty) {
    if (scan.at == At::kHeaderLine) {
      scan.at = At::kBody;  // the part's bytes follow, ended by CR LF and a delimiter
      scan.last = '\n';
      ++scan.bodies;
    }
    return true;
  }
  const bool before_headers = scan.at == At::kHeaders;
  scan.at = At::kHeaderLine;
  return (before_headers && delimiter) || HoldExcess(hooks, kBlockCost);
}

// The longest boundary the runtime takes: from a header's value or a delimiter's line, each read
// into a buffer of its own of this size.
constexpr size_t kLongestBoundary = sizeof(soap::tmpbuf);

// Where the delimiter, CR LF "--" and `boundary` (`boundary_size` bytes, kLongestBoundary at most),
// begins first in `size` bytes at `bytes`; nullptr when it does not. It is looked for whole, in one
// search: bytes that repeat the boundary, or begin the delimiter, cost no more than others.
const char* FindDelimiter(const char* bytes, size_t size, const char* boundary, size_t boundary_size) {
  constexpr size_t kLeadSize = 4;
  char delimiter[kLeadSize + kLongestBoundary];
  std::memcpy(delimiter, "\r\n--", kLeadSize);
  std::memcpy(delimiter + kLeadSize, boundary, boundary_size);
  return static_cast<const char*>(memmem(bytes, size, delimiter, kLeadSize + boundary_size));
}

// Follows `count` received bytes of a MIME message through its delimiters and its parts' header
// lines, as the runtime reads them: each header line counts a block against the message's margin.
// `boundary` is nullptr until the runtime has it, when the answer's type names none and it takes the
// boundary from the message's first delimiter: in the block that holds it, any "--" at a line's start
// is taken for a delimiter, so the lines after it may count though they are a part's bytes (a block's
// worth at most). False once the lines would pass the margin.
bool ScanPartHeaders(Hooks* hooks, const char* boundary, const char* bytes, size_t count) {
  using At = PartHeaderScan::At;
  PartHeaderScan& scan = hooks->headers;
  const char* const end = bytes + count;
  const char* at = bytes;
  while (at < end) {
    switch (scan.at) {
      case At::kEpilogue:
        return true;
      case At::kHeaders:
      case At::kHeaderLine: {
        const char byte = *at++;
        if (scan.may_go_on) {
          scan.may_go_on = false;
          if (byte != ' ' && byte != '\t') {
            --at;  // the next line's first byte, looked at again there
            if (!EndHeaderLine(hooks))
              return false;
            break;
          }
        } else if (scan.after_cr) {
          scan.after_cr = false;
          if (byte != '\n') {
            scan.read_any = true;  // taken with the CR, not as text
            break;
          }
        } else if (byte == '\r') {
          scan.after_cr = true;
          break;
        }
        if (byte == '\n') {
          if (scan.read_any) {
            scan.may_go_on = true;
          } else if (!EndHeaderLine(hooks)) {
            return false;
          }
          break;
        }
        scan.read_any = true;
        if (scan.cut || (scan.cut = byte == '\0'))
          break;
        if (scan.text < 2)
          scan.dashes = byte == '-' && (scan.text == 0 || scan.dashes);
        ++scan.text;
        break;
      }
      case At::kLineStart: {
        // "--" and then the boundary.
        const char* const known = boundary != nullptr ? boundary : "";
        const size_t want = 2 + std::strlen(known);
        while (at < end && scan.matched < want) {
          const char expected = scan.matched < 2 ? '-' : known[scan.matched - 2];
          if (*at != expected)
            break;
          ++scan.matched;
          scan.last = *at++;
        }
        if (scan.matched == want) {
          scan.at = At::kDelimiter;
          scan.line = 0;
          scan.first_dash = false;
          scan.closing = false;
        } else if (at < end) {
          scan.at = At::kBody;  // the byte that broke the match is looked at again there
        }
        break;
      }
      case At::kBody: {
        // A part's bytes (an image, a megabyte a block) hold an LF every few hundred bytes, and the
        // lines they start rarely begin with a delimiter: lines that start before the block's last
        // bytes are passed over unless CR LF "--" and the boundary follow whole. A CR the block
        // before ended in is looked at with the LF after it.
        if (!(scan.last == '\r' && *at == '\n')) {
          const char* const known = boundary != nullptr ? boundary : "";
          const size_t left = static_cast<size_t>(end - at);
          // No more of the boundary than the block holds: a block of a few bytes costs a few.
          const size_t boundary_size = strnlen(known, left);
          if (left > boundary_size + 4 && boundary_size <= kLongestBoundary) {
            const char* found = FindDelimiter(at, left, known, boundary_size);
            const char* const skip_to = found != nullptr ? found : end - (boundary_size + 3);
            if (skip_to > at) {
              scan.last = skip_to[-1];
              at = skip_to;
            }
          }
        }
        // The next LF after a CR.
        const char* lf = static_cast<const char*>(std::memchr(at, '\n', static_cast<size_t>(end - at)));
        if (lf == nullptr) {
          scan.last = end[-1];
          at = end;
          break;
        }
        const char before = lf > at ? lf[-1] : scan.last;
        scan.last = '\n';
        at = lf + 1;
        if (before == '\r') {
          scan.at = At::kLineStart;
          scan.matched = 0;
        }
        break;
      }
      case At::kDelimiter: {
        // The rest of the delimiter's line: "--" closes the message's parts.
        for (; at < end && *at != '\n'; ++at, ++scan.line) {
          if (scan.line == 0)
            scan.first_dash = *at == '-';
          else if (scan.line == 1)
            scan.closing = scan.first_dash && *at == '-';
        }
        if (at < end) {
          scan.last = *at++;
          scan.at = scan.closing ? At::kEpilogue : At::kHeaders;
        }
        break;
      }
    }
  }
  return true;
}

// A MIME answer whose boundary the part readers' search cannot follow (image_part.h) fails at once,
// as soon as the runtime has its boundary: the runtime's own reading of its parts could end them
// elsewhere than the search, or nowhere. So does one whose type names the part holding the message
// (`start`) but no boundary: the runtime then takes the boundary from the first delimiter, and the
// bytes of a first part before the message's, which it reads alone, could not be followed from where
// the blocks before left off. SOAP_OK or SOAP_MIME_ERROR.
int RefuseUnfollowedBoundary(soap* soap, Hooks* hooks) {
  if ((soap->mode & SOAP_ENC_DIME) != 0) {
    hooks->dime_in_mime = true;
  }
  const char* boundary = soap->mime.boundary;
  if ((boundary != nullptr && !BoundaryFollowed(boundary)) || (boundary == nullptr && soap->mime.start != nullptr)) {
    return SOAP_MIME_ERROR;
  }
  return SOAP_OK;
}

// Whether the runtime reads the bytes of the message's first part alone from here on (its entry is
// the only one, nobody opened it, and it was not followed yet in this message); the first part of a
// DIME message's MIME answer holds records, which are read as such.
bool RuntimeReadsFirstPart(const soap* soap, const Hooks* hooks) {
  return (soap->mode & SOAP_ENC_MIME) != 0 && (soap->mode & SOAP_ENC_DIME) == 0 && !hooks->dime_in_mime &&
         soap->mime.first != nullptr && soap->mime.first == soap->mime.last && hooks->open_part == nullptr &&
         hooks->followed_part == nullptr && !hooks->first_part_followed;
}

// Whether the runtime, beginning the message, reads the first part as one before the message's: a
// `start` parameter names another by the runtime's matching. The matching decodes into the runtime's
// scratch buffer, which is kept as it was: the runtime may be reading the message from its first part.
bool FirstPartPrecedesMessage(soap* soap) {
  const soap_multipart* first = soap->mime.first;
  if (soap->mime.start == nullptr || first == nullptr || first->id == nullptr) {
    return false;
  }
  char scratch[sizeof(soap->tmpbuf)];
  std::memcpy(scratch, soap->tmpbuf, sizeof(scratch));
  const bool precedes = soap_match_cid(soap, soap->mime.start, first->id) != 0;
  std::memcpy(soap->tmpbuf, scratch, sizeof(scratch));
  return precedes;
}

// Follows the first part as the runtime reads it from here on (FollowRuntimePart); false with
// soap->error set when the answer fails.
bool FollowFirstPart(soap* soap, Hooks* hooks, size_t matched, bool receiving) {
  hooks->first_part_followed = true;
  hooks->followed_part = FollowRuntimePart(soap, matched, receiving);
  return hooks->followed_part != nullptr || soap->error == SOAP_OK;
}

// Once the runtime closed the followed first part, its entry is settled; SOAP_OK or the answer's
// error.
int SettleFollowedPart(soap* soap, Hooks* hooks) {
  if (hooks->followed_part != nullptr && SettleRuntimePart(soap, hooks->followed_part)) {
    hooks->followed_part = nullptr;
  }
  return soap->error;
}

// Called by the runtime as an element of the message ends. Where the envelope ends, the runtime next
// reads the rest of the part that holds it, into blocks of its own without a word to the hooks where
// that part is the message's first: it is followed from here. (After an answer's top element that is
// no envelope the generated reader may look for more elements, and the runtime reads the rest alone.)
int ElementEnded(soap* soap, const char* name, const char* tag) {
  Hooks* hooks = FindHooks(soap);
  if (hooks == nullptr) {
    return SOAP_OK;
  }
  if (hooks->next_element_end != nullptr) {
    if (const int rc = hooks->next_element_end(soap, name, tag); rc != SOAP_OK) {
      return rc;
    }
  }
  if (soap->error != SOAP_OK) {
    return SOAP_OK;
  }
  if ((soap->mode & SOAP_ENC_MIME) != 0) {
    if (const int rc = RefuseUnfollowedBoundary(soap, hooks); rc != SOAP_OK) {
      return rc;
    }
  }
  if (SettleFollowedPart(soap, hooks) != SOAP_OK) {
    return soap->error;
  }
  if (soap->level == 1 && tag != nullptr && std::strcmp(tag, "SOAP-ENV:Envelope") == 0 &&
      RuntimeReadsFirstPart(soap, hooks) && !FollowFirstPart(soap, hooks, 0, false)) {
    return soap->error;
  }
  return SOAP_OK;
}

// Called by the runtime with each block it received (inflated, after TLS and HTTP chunking), before
// it reads a byte of it: the headers of a MIME message's parts in it count against the margin, and
// the block that would take them past it fails the answer (SOAP_MIME_ERROR) before the runtime keeps
// its lines.
int ScanReceived(soap* soap, const char* bytes, size_t count) {
  Hooks* hooks = FindHooks(soap);
  if (hooks == nullptr) {
    return SOAP_OK;
  }
  if (hooks->headers.too_many_lines) {
    return soap->error = SOAP_LENGTH;
  }
  if ((soap->mode & SOAP_ENC_MIME) != 0) {
    if (const int rc = RefuseUnfollowedBoundary(soap, hooks); rc != SOAP_OK) {
      return soap->error = rc;
    }
  }
  if (hooks->headers.restart && (soap->mode & SOAP_ENC_MIME) != 0) {
    hooks->headers = PartHeaderScan{};
    hooks->headers.restart = false;
  }
  // Where the runtime reads on: at this block's start, where the blocks before left the scan.
  const PartHeaderScan before = hooks->headers;
  if (!hooks->headers.restart && (soap->mode & SOAP_ENC_MIME) != 0 && count > 0 &&
      !ScanPartHeaders(hooks, soap->mime.boundary, bytes, count)) {
    return soap->error = SOAP_MIME_ERROR;
  }
  if (hooks->next_prepare_recv != nullptr) {
    if (const int rc = hooks->next_prepare_recv(soap, bytes, count); rc != SOAP_OK) {
      return rc;
    }
  }
  // Last: the part's reader moves the runtime on past the bytes it takes.
  if (hooks->open_part != nullptr) {
    PartReceived(soap, hooks->open_part);
  } else if (hooks->followed_part != nullptr) {
    if (const int rc = PartReceived(soap, hooks->followed_part); rc != SOAP_OK) {
      return soap->error = rc;
    }
  } else if (soap->part == SOAP_BEGIN_RECV && RuntimeReadsFirstPart(soap, hooks) && before.bodies == 1 &&
             (before.at == PartHeaderScan::At::kBody || before.at == PartHeaderScan::At::kLineStart) &&
             FirstPartPrecedesMessage(soap)) {
    // The runtime reads the bytes of a first part that comes before the message's (a `start`
    // parameter names a later one) alone as it begins the message, from where the block before left
    // it: in the middle of a match of the delimiter where that block ended in a CR, or in a line end
    // and the delimiter's first bytes.
    const size_t matched =
        before.at == PartHeaderScan::At::kLineStart ? 2 + before.matched : (before.last == '\r' ? 1 : 0);
    if (!FollowFirstPart(soap, hooks, matched, true)) {
      return soap->error;
    }
  }
  return SOAP_OK;
}

// Called by the runtime for each HTTP header line: the block after them starts the message. The
// runtime keeps some lines in a block of their own however often they repeat (an action, a content
// type), so each counts a block against the margin as a part's header line does. The line that would
// pass it fails the answer (SOAP_LENGTH) there: the runtime reads header lines until the empty one
// and asks the block hook nothing while each read brings whole lines, so a device sending lines for
// ever, fast enough to keep the answer's time, would never be ended by a check of the blocks.
int HttpHeaderRead(soap* soap, const char* key, const char* value) {
  Hooks* hooks = FindHooks(soap);
  if (hooks == nullptr) {
    return SOAP_OK;
  }
  hooks->headers.restart = true;
  if (hooks->headers.too_many_lines || !HoldExcess(hooks, kBlockCost)) {
    hooks->headers.too_many_lines = true;
    return soap->error = SOAP_LENGTH;
  }
  return hooks->next_parse_header != nullptr ? hooks->next_parse_header(soap, key, value) : SOAP_OK;
}

// Called by the runtime with the header of each record, before its data; returns the handle the
// record's bytes are written to, or nullptr with soap->error set.
void* OpenRecord(soap* soap, const char* id, const char* /*type*/, const char* /*options*/) {
  Hooks* hooks = FindHooks(soap);
  // Refused before anything is read: no message holds such a record.
  if (soap->dime.size > MostBytes(hooks)) {
    soap->error = SOAP_DIME_ERROR;
    return nullptr;
  }
  if (hooks == nullptr) {
    soap->error = SOAP_EOM;
    return nullptr;
  }
  // As many records as a device's answer never carries: each costs the runtime's blocks of it beyond
  // what of it came, and an answer of a few bytes a record (compressed, a few bits) could hold any
  // number of them.
  if (hooks->count >= kMaxDimeRecords) {
    soap->error = SOAP_DIME_ERROR;
    return nullptr;
  }
  // The record, the runtime's entry for it and its first chunk's fields.
  if (!HoldExcess(hooks, sizeof(Record) + sizeof(soap_multipart) + 2 * kBlockCost + ChunkFieldsCost(soap))) {
    soap->error = SOAP_DIME_ERROR;
    return nullptr;
  }
  auto* record = static_cast<Record*>(soap_malloc(soap, sizeof(Record)));
  if (record == nullptr) {
    soap->error = SOAP_EOM;
    return nullptr;
  }
  *record = Record{hooks->records, id, AttachmentRoom{TakeAttachmentSink(soap, id)}, soap->dime.size, true,
                   false, SOAP_OK, nullptr, 0};
  hooks->records = record;
  ++hooks->count;
  return record;
}

// Room for `need` bytes: twice what came (never past what a message may hold), so that a record sent
// in many small chunks is copied a few times in all, not once a chunk, and a record holds at most
// twice what of it came. A record's last chunk tells where the record ends: the room grows to that
// end and no further. Outside a sink the room beyond `need` counts against the message's
// margin (AttachmentRoomFor). SOAP_OK or the answer's error.
int MakeRoom(soap* soap, Record* record, size_t need, size_t declared_end, size_t most) {
  size_t room = 2 * need;
  if ((soap->dime.flags & SOAP_DIME_CF) == 0) {
    room = std::min(room, declared_end);
  }
  room = AttachmentRoomFor(soap, record->taken, need, std::min(room, most));
  if (room == 0) {
    return SOAP_DIME_ERROR;
  }
  return MakeAttachmentRoom(soap, &record->taken, room) ? SOAP_OK : SOAP_EOM;
}

// Called by the runtime with each piece of the record's data that it received, chunk after chunk.
int WriteRecord(soap* soap, void* handle, const char* bytes, size_t count) {
  auto* record = static_cast<Record*>(handle);
  if (record->failed != SOAP_OK) {
    return record->failed;
  }
  if (!record->in_chunk) {
    // The next chunk's header was read. Its fields name nothing (the first chunk's name the record),
    // yet the runtime keeps them until the answer ends.
    record->left_in_chunk = soap->dime.size;
    record->in_chunk = true;
    Hooks* hooks = FindHooks(soap);
    if (const size_t cost = ChunkFieldsCost(soap); cost > 0 && hooks != nullptr && !HoldExcess(hooks, cost)) {
      return record->failed = SOAP_DIME_ERROR;
    }
  }
  if (count == 0) {
    record->in_chunk = record->left_in_chunk != 0;
    return SOAP_OK;
  }
  AttachmentRoom& taken = record->taken;
  const size_t most = MostBytes(FindHooks(soap));
  if (taken.size > most || count > most - taken.size || count > record->left_in_chunk) {
    return record->failed = SOAP_DIME_ERROR;
  }
  record->left_in_chunk -= count;
  record->in_chunk = record->left_in_chunk != 0;
  const size_t need = taken.size + count;
  if (taken.bytes == nullptr || need > taken.room) {
    if (const int rc = MakeRoom(soap, record, need, need + record->left_in_chunk, most); rc != SOAP_OK) {
      return record->failed = rc;
    }
  }
  std::memcpy(taken.bytes + taken.size, bytes, count);
  taken.size = need;
  return SOAP_OK;
}

// Called by the runtime once the record's last chunk is read (or its reading failed), before it adds
// the record to the attachment list with soap->dime.ptr as its bytes and a length of 0, and gives
// those to the references that name it.
void CloseRecord(soap* soap, void* handle) {
  auto* record = static_cast<Record*>(handle);
  // After a refused write the runtime reads on where the chunk's padding would end, and takes the
  // record's bytes there for the next chunk's header (SOAP_DIME_MISMATCH): the refusal is the cause.
  if (record->failed != SOAP_OK) {
    soap->error = record->failed;
  }
  const AttachmentRoom& taken = record->taken;
  if (taken.bytes != nullptr) {
    taken.bytes[taken.size] = '\0';
  }
  KeepAttachmentSlack(soap, taken);
  record->closed = true;
  soap->dime.ptr = taken.bytes;
  if (record->id == nullptr) {
    return;
  }
  for (soap_xlist* reference = soap->xlist; reference != nullptr; reference = reference->next) {
    if (soap_match_cid(soap, reference->id, record->id) == 0) {
      *reference->ptr = reinterpret_cast<unsigned char*>(taken.bytes);
      *reference->size = static_cast<int>(taken.size);
      reference->ptr = &record->spent_ptr;
      reference->size = &record->spent_size;
    }
  }
}

// Called by the runtime once the message and its attachments are read: the list's entries of the
// records taken here get their lengths. The list holds the records in the order they came, each
// under the bytes taken for it (nullptr for an empty one).
int EndMessage(soap* soap) {
  Hooks* hooks = FindHooks(soap);
  if (hooks == nullptr) {
    return SOAP_OK;
  }
  if (soap->error == SOAP_OK) {
    (void)SettleFollowedPart(soap, hooks);
  }
  Record* oldest_first = nullptr;
  while (hooks->records != nullptr) {
    Record* record = hooks->records;
    hooks->records = record->next;
    record->next = oldest_first;
    oldest_first = record;
    if (record->failed != SOAP_OK && soap->error == SOAP_OK) {
      soap->error = record->failed;
    }
  }
  if (soap->error != SOAP_OK) {
    return soap->error;
  }
  const Record* record = oldest_first;
  for (soap_multipart* part = soap->dime.list; part != nullptr && record != nullptr; part = part->next) {
    if (part->ptr == nullptr) {
      continue;
    }
    while (record != nullptr && record->taken.bytes != part->ptr) {
      record = record->next;
    }
    if (record != nullptr) {
      part->size = record->taken.size;
      record = record->next;
    }
  }
  return hooks->next_end_recv != nullptr ? hooks->next_end_recv(soap) : SOAP_OK;
}

// Called by the part's reader once the runtime closed the part.
void PartEnded(soap* soap) {
  if (Hooks* hooks = FindHooks(soap)) {
    hooks->open_part = nullptr;
  }
}

// Called by the runtime with the headers of each MIME part after the one holding the message, before
// its bytes; a part past kMaxMimeParts fails the answer (SOAP_MIME_ERROR): each costs the runtime its
// own blocks however few bytes it brought, and a compressed answer brings thousands in a few bytes.
// Else whoever opened parts before decides; a part nobody takes is read into the context's memory
// by the part reader (image_part.h), where the runtime's own reading compares the delimiter afresh at
// each CR: a part of line ends under a long boundary cost it hundreds of nanoseconds a byte.
void* OpenPart(soap* soap, void* handle, const char* id, const char* type, const char* description,
               soap_mime_encoding encoding) {
  Hooks* hooks = FindHooks(soap);
  if (hooks == nullptr) {
    return nullptr;
  }
  if (HoldOpenedPart(soap, id, type, description) != SOAP_OK) {
    return nullptr;
  }
  if (hooks->next_part_open != nullptr) {
    if (void* taken = hooks->next_part_open(soap, handle, id, type, description, encoding);
        taken != nullptr || soap->error != SOAP_OK) {
      return taken;
    }
  }
  hooks->open_part = OpenPartReader(soap, nullptr, PartEnded);
  return hooks->open_part;
}

int CopyHooks(soap* /*soap*/, soap_plugin* copy, soap_plugin* original) {
  auto* hooks = new (std::nothrow) Hooks(*static_cast<Hooks*>(original->data));
  if (hooks == nullptr) {
    return SOAP_EOM;
  }
  hooks->records = nullptr;  // the original's, in the original's memory
  hooks->open_part = nullptr;
  hooks->followed_part = nullptr;
  hooks->places = nullptr;
  copy->data = hooks;
  return SOAP_OK;
}

int CreateHooks(soap* soap, soap_plugin* plugin, void* /*argument*/) {
  auto* hooks = new (std::nothrow) Hooks;
  if (hooks == nullptr) {
    return SOAP_EOM;
  }
  hooks->next_begin_recv = soap->fprepareinitrecv;
  soap->fprepareinitrecv = BeginMessage;
  hooks->next_end_recv = soap->fpreparefinalrecv;
  soap->fpreparefinalrecv = EndMessage;
  hooks->next_part_open = soap->fmimewriteopen;
  soap->fmimewriteopen = OpenPart;
  hooks->next_prepare_recv = soap->fpreparerecv;
  soap->fpreparerecv = ScanReceived;
  hooks->next_parse_header = soap->fparsehdr;
  soap->fparsehdr = HttpHeaderRead;
  hooks->next_element_end = soap->feltendin;
  soap->feltendin = ElementEnded;
  plugin->id = kPluginId;
  plugin->data = hooks;
  plugin->fcopy = CopyHooks;
  plugin->fdelete = [](struct soap*, soap_plugin* p) {
    auto* hooks = static_cast<Hooks*>(p->data);
    FreeAttachmentPlaces(&hooks->places);
    delete hooks;
  };
  return SOAP_OK;
}

}  // namespace

int HoldOpenedPart(soap* soap, const char* id, const char* type, const char* description) {
  Hooks* hooks = FindHooks(soap);
  if (hooks == nullptr) {
    return SOAP_OK;
  }
  if (SettleFollowedPart(soap, hooks) != SOAP_OK) {
    return soap->error;
  }
  if (hooks->counted_part == soap->mime.last) {
    return SOAP_OK;  // counted by the hook that heard of it first
  }
  hooks->counted_part = soap->mime.last;
  // The runtime's entry for the part, the block of its bytes and one for each header it kept.
  const size_t headers = (id != nullptr ? 1 : 0) + (type != nullptr ? 1 : 0) + (description != nullptr ? 1 : 0) +
                         (soap->mime.last != nullptr && soap->mime.last->location != nullptr ? 1 : 0);
  if (++hooks->parts > kMaxMimeParts || !HoldExcess(hooks, sizeof(soap_multipart) + (2 + headers) * kBlockCost)) {
    return soap->error = SOAP_MIME_ERROR;
  }
  return SOAP_OK;
}

int TakeDimeRecordsAsTheyArrive(soap* soap) {
  soap->fdimewriteopen = OpenRecord;
  soap->fdimewrite = WriteRecord;
  soap->fdimewriteclose = CloseRecord;
  if (FindHooks(soap) != nullptr) {
    return SOAP_OK;
  }
  return soap_register_plugin(soap, CreateHooks) == SOAP_OK ? SOAP_OK : SOAP_EOM;
}

AttachmentPlace** AttachmentPlacesOf(soap* soap) {
  Hooks* hooks = soap != nullptr ? FindHooks(soap) : nullptr;
  if (hooks == nullptr ||
      (hooks->places == nullptr && !TiedToAnswerMemory(soap, &hooks->places) &&
       !TieToAnswerMemory(soap, &hooks->places))) {
    return nullptr;
  }
  return &hooks->places;
}

void ReleaseAttachmentPlaces(soap* soap) {
  if (Hooks* hooks = soap != nullptr ? FindHooks(soap) : nullptr) {
    FreeAttachmentPlaces(&hooks->places);
  }
}

size_t AttachmentSlackLeft(soap* soap) {
  const Hooks* hooks = FindHooks(soap);
  if (hooks == nullptr) {
    return kAttachmentMargin;
  }
  return hooks->excess < kAttachmentMargin ? kAttachmentMargin - hooks->excess : 0;
}

void KeepAttachmentSlack(soap* soap, const AttachmentRoom& attachment) {
  Hooks* hooks = FindHooks(soap);
  if (hooks != nullptr && attachment.sink == nullptr && attachment.bytes != nullptr) {
    hooks->excess += attachment.room - attachment.size;
  }
}

int LimitDimeRecords(soap* soap, size_t most) {
  Hooks* hooks = soap != nullptr ? FindHooks(soap) : nullptr;
  // Above the limit it holds, a later call would give back what an earlier one took.
  if (hooks == nullptr || most == 0 || most > hooks->most) {
    return SOAP_ERR;
  }
  hooks->most = most;
  return SOAP_OK;
}

}  // namespace zr::schema
