#include "netscan/schema/image_part.h"

#include <algorithm>
#include <cstring>

#include "netscan/schema/attachment_room.h"
#include "netscan/schema/context_limits.h"
#include "stdsoap2.h"

namespace zr::schema {
namespace {

// The longest boundary whose delimiter the runtime keeps whole: it copies a newline, two dashes and as
// much of the boundary as its buffer holds, with a NUL after them.
constexpr size_t kLongestFollowedBoundary = sizeof(soap::msgbuf) - 4;

struct PartReader {
  AttachmentRoom taken;
  soap_multipart* part;   // the runtime's entry of the part, which gets the bytes at the end
  // Whether the runtime reads the part into blocks of its own, without a word to the hooks, where the
  // part's end is followed here (FollowRuntimePart) and its bytes passed over.
  bool follows;
  const char* delimiter;  // "\r\n--" and the boundary, which ends the part
  size_t delimiter_size;
  // Whether the part's bytes are taken here from the runtime's buffer, where the runtime finds the
  // delimiter as this reader does; else they are what the runtime writes.
  bool read_ahead;
  int failed;  // the error a write met
  void (*ended)(struct soap*);
  bool found;  // the delimiter is whole in what was received: the runtime ends the part there
  // The last bytes of the block received last, from a CR on, that begin the delimiter: the runtime
  // matches them itself, and they are the part's unless the next block completes the delimiter.
  char* held;
  size_t held_size;
  // A byte of the part's in the runtime's buffer that this reader replaced by a NUL, and where:
  // given back as the part ends while the buffer still holds that block.
  bool patched;
  size_t patched_at;
  char patched_byte;
};

bool Take(soap* soap, PartReader* part, const char* bytes, size_t count) {
  if (part->follows) {
    return true;  // bytes no reference may name: passed over
  }
  AttachmentRoom& taken = part->taken;
  if (count > kMaxMessageBytes - taken.size) {
    part->failed = SOAP_EOF;  // more than a message holds: the runtime's own limit fails it too
    return false;
  }
  const size_t need = taken.size + count;
  if (taken.bytes == nullptr || need > taken.room) {
    // Twice what came, as far as the message's margin allows outside the sink, and no more than a
    // message holds (a place has room for that much).
    const size_t room = AttachmentRoomFor(soap, taken, need, std::min<size_t>(2 * need, kMaxMessageBytes));
    if (room == 0 || !MakeAttachmentRoom(soap, &taken, room)) {
      part->failed = room == 0 ? SOAP_MIME_ERROR : SOAP_EOM;
      return false;
    }
  }
  std::memcpy(taken.bytes + taken.size, bytes, count);
  taken.size = need;
  return true;
}

// Where the run of the part's bytes in the runtime's buffer from `from` ends: at the first whole
// delimiter, else at the first CR among the buffer's last bytes that the buffer's end may leave the
// delimiter's start to (one followed up to the end by the delimiter's first bytes), else at the
// buffer's end. The runtime looks for the delimiter at each CR and takes a CR the delimiter does not
// follow in full as the part's, so every byte before that point is the part's.
size_t RunEnd(const soap* soap, const PartReader* part, size_t from, bool* whole) {
  const char* const buffer = soap->buf;
  const size_t end = soap->buflen;
  const size_t size = part->delimiter_size;
  *whole = false;
  if (const void* found = memmem(buffer + from, end - from, part->delimiter, size)) {
    *whole = true;
    return static_cast<size_t>(static_cast<const char*>(found) - buffer);
  }
  // No whole delimiter begins before the last size - 1 bytes.
  for (size_t at = end - from >= size ? end - size + 1 : from; at < end; ++at) {
    const auto* cr = static_cast<const char*>(std::memchr(buffer + at, '\r', end - at));
    if (cr == nullptr) {
      return end;
    }
    at = static_cast<size_t>(cr - buffer);
    if (std::memcmp(cr, part->delimiter, end - at) == 0) {
      return at;
    }
  }
  return end;
}

// Takes the part's bytes from the runtime's buffer, from its index on up to where the delimiter (or
// a start of it at the buffer's end) begins, and has the runtime read on from there. `receiving`:
// the runtime reads this block from within its own receive, where it cannot be skipped to the
// block's end, and where it may be matching the held bytes.
void ReadAhead(soap* soap, PartReader* part, bool receiving) {
  if (!part->read_ahead || part->found || part->failed != SOAP_OK || soap->bufidx >= soap->buflen) {
    return;
  }
  const size_t from = soap->bufidx;
  // The runtime matched the held bytes up to the block before's end and matches on in this one.
  const bool matching = part->held_size > 0;
  if (matching) {
    const size_t rest = part->delimiter_size - part->held_size;
    const size_t here = std::min(rest, soap->buflen - from);
    if (std::memcmp(soap->buf + from, part->delimiter + part->held_size, here) == 0) {
      if (here == rest) {
        part->found = true;
      } else {
        std::memcpy(part->held + part->held_size, soap->buf + from, here);
        part->held_size += here;
      }
      return;
    }
    const size_t held = part->held_size;
    part->held_size = 0;
    if (!Take(soap, part, part->held, held)) {
      return;
    }
  }
  bool whole = false;
  const size_t end = RunEnd(soap, part, from, &whole);
  if (end > from && !Take(soap, part, soap->buf + from, end - from)) {
    return;
  }
  if (whole) {
    part->found = true;
  } else if (end < soap->buflen) {
    part->held_size = soap->buflen - end;
    std::memcpy(part->held, soap->buf + end, part->held_size);
  }
  if (end == from) {
    return;  // a CR that begins the delimiter: the runtime, matching or not, starts a match there
  }
  if (!receiving || (!matching && end < soap->buflen)) {
    soap->bufidx = end;
    return;
  }
  // The runtime reads the byte after this returns before it looks at the index again (a run that
  // reaches the block's end leaves one byte for it, which is no CR), and while it matches the
  // delimiter it would go on matching after the skipped bytes: it reads the run's last byte,
  // taken already, as a NUL, which continues no match and begins none.
  soap->bufidx = end - 1;
  if (matching) {
    part->patched = true;
    part->patched_at = end - 1;
    part->patched_byte = soap->buf[end - 1];
    soap->buf[end - 1] = '\0';
  }
}

// Called by the runtime with each block of the part's bytes it gathered: the part's bytes where
// it reads the part itself. Where they are taken ahead here it gathers little else than the bytes
// this reader left it (the NUL, the delimiter's start), which are not the part's or were taken.
int WritePart(soap* soap, void* handle, const char* bytes, size_t count) {
  auto* part = static_cast<PartReader*>(handle);
  if (part->failed == SOAP_OK && !part->read_ahead) {
    (void)Take(soap, part, bytes, count);
  }
  return part->failed;
}

// Called by the runtime once the part ended (or its reading failed), before it resolves the
// references to the part by its entry's bytes and length.
void ClosePart(soap* soap, void* handle) {
  auto* part = static_cast<PartReader*>(handle);
  if (part->patched) {
    soap->buf[part->patched_at] = part->patched_byte;
    part->patched = false;
  }
  if (part->ended != nullptr) {
    part->ended(soap);
  }
  AttachmentRoom& taken = part->taken;
  if (part->failed == SOAP_OK && taken.bytes == nullptr && !MakeAttachmentRoom(soap, &taken, 0)) {
    part->failed = SOAP_EOM;
  }
  if (part->failed != SOAP_OK && soap->error == SOAP_OK) {
    soap->error = part->failed;
  }
  if (taken.bytes != nullptr) {
    taken.bytes[taken.size] = '\0';
  }
  KeepAttachmentSlack(soap, taken);
  part->part->ptr = taken.bytes;
  part->part->size = taken.size;
}

}  // namespace

int PartReceived(soap* soap, void* handle) {
  auto* part = static_cast<PartReader*>(handle);
  part->patched = false;  // the buffer holds another block
  ReadAhead(soap, part, true);
  // A part the runtime writes hears of a failure at its next write; one it reads alone does not.
  return part->follows ? part->failed : SOAP_OK;
}

bool BoundaryFollowed(const char* boundary) {
  const size_t size = std::strlen(boundary);
  return size <= kLongestFollowedBoundary && std::all_of(boundary, boundary + size, [](char c) {
           return c != '\r' && static_cast<unsigned char>(c) < 0x80;
         });
}

namespace {

// A reader of the part whose entry is `entry`, of which the runtime matched the delimiter's first
// `matched` bytes at its read position; nullptr with soap->error set when the boundary is one the
// search cannot follow (SOAP_MIME_ERROR) or there is no memory (SOAP_EOM).
PartReader* NewPartReader(soap* soap, soap_multipart* entry, Base64Sink* sink, void (*ended)(struct soap*),
                          bool follows, size_t matched) {
  const char* boundary = soap->mime.boundary != nullptr ? soap->mime.boundary : "";
  if (!BoundaryFollowed(boundary)) {
    soap->error = SOAP_MIME_ERROR;
    return nullptr;
  }
  auto* part = static_cast<PartReader*>(soap_malloc(soap, sizeof(PartReader)));
  const size_t boundary_size = std::strlen(boundary);
  auto* delimiter = static_cast<char*>(soap_malloc(soap, 2 * (boundary_size + 4) + 1));
  if (part == nullptr || delimiter == nullptr || entry == nullptr) {
    soap->error = SOAP_EOM;
    return nullptr;
  }
  std::memcpy(delimiter, "\r\n--", 4);
  std::memcpy(delimiter + 4, boundary, boundary_size + 1);
  // The runtime looks for the delimiter at each CR and, as no CR follows the first in it, starts no
  // match inside one, so that the first whole delimiter is where it ends the part. It never matches a
  // byte above 0x7F (it compares them as negative characters) and keeps no more of the boundary than
  // its buffer holds: such boundaries are refused above. A peeked character it reads before its
  // buffer.
  *part = PartReader{AttachmentRoom{sink},
                     entry,
                     follows,
                     delimiter,
                     boundary_size + 4,
                     soap->ahead == 0,
                     SOAP_OK,
                     ended,
                     false,
                     delimiter + boundary_size + 5,
                     std::min(matched, boundary_size + 3),
                     false,
                     0,
                     '\0'};
  std::memcpy(part->held, delimiter, part->held_size);
  return part;
}

}  // namespace

void* OpenPartReader(soap* soap, Base64Sink* sink, void (*ended)(struct soap*)) {
  PartReader* part = NewPartReader(soap, soap->mime.last, sink, ended, false, 0);
  if (part == nullptr) {
    return nullptr;
  }
  soap->fmimewrite = WritePart;
  soap->fmimewriteclose = ClosePart;
  ReadAhead(soap, part, false);
  return part;
}

void* FollowRuntimePart(soap* soap, size_t matched, bool receiving) {
  if (soap->ahead != 0) {
    return nullptr;
  }
  PartReader* part = NewPartReader(soap, soap->mime.first, nullptr, nullptr, true, matched);
  if (part == nullptr) {
    return nullptr;
  }
  ReadAhead(soap, part, receiving);
  if (part->failed != SOAP_OK) {
    soap->error = part->failed;
    return nullptr;
  }
  return part;
}

bool SettleRuntimePart(soap* soap, void* handle) {
  auto* part = static_cast<PartReader*>(handle);
  // The runtime gives its entry the blocks it read once it found the delimiter; an answer that failed
  // before needs nothing more.
  if (part->part->ptr == nullptr) {
    return soap->error != SOAP_OK;
  }
  if (part->patched) {
    soap->buf[part->patched_at] = part->patched_byte;
    part->patched = false;
  }
  // The bytes were kept nowhere: the entry holds none, a NUL in the context's memory (no place of its
  // own, which would set address space aside for every answer).
  auto* none = static_cast<char*>(soap_malloc(soap, 1));
  if (none == nullptr) {
    soap->error = SOAP_EOM;
    return true;
  }
  *none = '\0';
  part->part->ptr = none;
  part->part->size = 0;
  return true;
}

}  // namespace zr::schema
