#include "netscan/schema/image_part.h"

#include <algorithm>
#include <cstring>

#include "netscan/schema/attachment_room.h"
#include "netscan/schema/context_limits.h"
#include "stdsoap2.h"

namespace zr::schema {
namespace {

struct ImagePart {
  AttachmentRoom taken;
  soap_multipart* part;   // the runtime's entry of the part, which gets the bytes at the end
  const char* delimiter;  // "\r\n--" and the boundary, which ends the part
  size_t delimiter_size;
  bool read_ahead;  // whether the delimiter is one this reader finds as the runtime does
  int failed;       // the error a write met
  void (*ended)(struct soap*);
  // Whether the runtime holds nothing of the part that was not taken here: it reads on from its
  // buffer, and the bytes it gathered since it last wrote are all owed ones.
  bool clean;
  // Bytes at the front of what the runtime gathers to write next that were taken here already.
  size_t owed;
};

bool Take(soap* soap, ImagePart* part, const char* bytes, size_t count) {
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

// Where the run of the part's bytes in the runtime's buffer ends, up to where its delimiter may
// begin: the runtime looks for it at each CR and takes a CR the delimiter does not follow in full as
// the part's, so the run ends at the first whole delimiter in the buffer, else at the first CR among
// its last bytes that the buffer's end may leave the delimiter's start to: one followed up to the end
// by the delimiter's first bytes. That CR is left for the runtime, with all after it; so is the
// delimiter.
size_t RunEnd(const soap* soap, const ImagePart* part) {
  const char* const buffer = soap->buf;
  const size_t end = soap->buflen;
  const size_t start = soap->bufidx;
  const size_t size = part->delimiter_size;
  if (const void* whole = memmem(buffer + start, end - start, part->delimiter, size)) {
    return static_cast<size_t>(static_cast<const char*>(whole) - buffer);
  }
  // No whole delimiter begins before the last size - 1 bytes.
  for (size_t at = end - start >= size ? end - size + 1 : start; at < end; ++at) {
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

// Whether this reader may take bytes from the runtime's buffer now.
bool MayTake(const soap* soap, const ImagePart* part) {
  return part->read_ahead && soap->ahead == 0 && part->failed == SOAP_OK && soap->bufidx <= soap->buflen;
}

// Takes the run RunEnd finds, where the runtime holds nothing of the part but owed bytes: it reads
// on after the run. Clean while the run reaches the buffer's end: the runtime reads nothing of the
// part before its next receive.
void TakeAhead(soap* soap, ImagePart* part) {
  part->clean = false;
  if (!MayTake(soap, part)) {
    return;
  }
  const size_t at = RunEnd(soap, part);
  if (at > soap->bufidx && !Take(soap, part, soap->buf + soap->bufidx, at - soap->bufidx)) {
    return;
  }
  soap->bufidx = at;
  part->clean = at == soap->buflen;
}

// Whether the runtime reads on from its buffer with nothing held back: it holds bytes back only
// while it matches a delimiter, which it began at a CR among the last bytes it read.
bool RuntimeReadsOn(const soap* soap, const ImagePart* part) {
  return soap->bufidx >= part->delimiter_size && soap->bufidx <= soap->buflen &&
         std::memchr(soap->buf + soap->bufidx - part->delimiter_size, '\r', part->delimiter_size) == nullptr;
}

// Called by the runtime with each block of the part it read itself: a full one of its buffer in the
// middle of the part, a shorter one at its end.
int WritePart(soap* soap, void* handle, const char* bytes, size_t count) {
  auto* part = static_cast<ImagePart*>(handle);
  if (part->failed != SOAP_OK) {
    return part->failed;
  }
  // The owed bytes it gathered were taken already.
  const size_t owed = std::min(part->owed, count);
  part->owed = 0;
  if (count > owed && !Take(soap, part, bytes + owed, count - owed)) {
    return part->failed;
  }
  part->clean = false;
  if (count == sizeof(soap->tmpbuf) && RuntimeReadsOn(soap, part)) {
    TakeAhead(soap, part);
  }
  return part->failed;
}

// Called by the runtime once the part ended (or its reading failed), before it resolves the
// references to the part by its entry's bytes and length.
void ClosePart(soap* soap, void* handle) {
  auto* part = static_cast<ImagePart*>(handle);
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

void ImagePartReceived(soap* soap, void* handle) {
  auto* part = static_cast<ImagePart*>(handle);
  if (!part->clean || !MayTake(soap, part) || soap->bufidx == soap->buflen) {
    part->clean = false;
    return;
  }
  const size_t at = RunEnd(soap, part);
  if (at > soap->bufidx && !Take(soap, part, soap->buf + soap->bufidx, at - soap->bufidx)) {
    part->clean = false;
    return;
  }
  if (at < soap->buflen) {
    soap->bufidx = at;  // the runtime matches the delimiter there
    part->clean = false;
    return;
  }
  // The runtime reads the byte after its receive once this returns: the run's last, which is no
  // CR, is left for it to gather as an owed byte.
  soap->bufidx = at - 1;
  ++part->owed;
}

void* OpenImagePart(soap* soap, Base64Sink* sink, void (*ended)(struct soap*)) {
  auto* part = static_cast<ImagePart*>(soap_malloc(soap, sizeof(ImagePart)));
  const char* boundary = soap->mime.boundary != nullptr ? soap->mime.boundary : "";
  const size_t boundary_size = std::strlen(boundary);
  auto* delimiter = static_cast<char*>(soap_malloc(soap, boundary_size + 5));
  if (part == nullptr || delimiter == nullptr || soap->mime.last == nullptr) {
    soap->error = SOAP_EOM;
    return nullptr;
  }
  std::memcpy(delimiter, "\r\n--", 4);
  std::memcpy(delimiter + 4, boundary, boundary_size + 1);
  // The runtime keeps the delimiter after the CR in a buffer of its own, and fails a boundary that
  // does not fit; a CR inside the boundary it would not look for where a match began.
  const bool read_ahead =
      boundary_size + 4 < sizeof(soap->msgbuf) && std::memchr(boundary, '\r', boundary_size) == nullptr;
  *part = ImagePart{AttachmentRoom{sink},
                    soap->mime.last,
                    delimiter,
                    boundary_size + 4,
                    read_ahead,
                    SOAP_OK,
                    ended,
                    false,
                    0};
  soap->fmimewrite = WritePart;
  soap->fmimewriteclose = ClosePart;
  TakeAhead(soap, part);
  return part;
}

}  // namespace zr::schema
