// The bytes of a MIME part, taken from the runtime's buffer as it reads them.
#pragma once

#include <cstddef>

struct soap;

namespace zr::schema {

class Base64Sink;

// Called where the runtime opens a MIME part's bytes (its fmimewriteopen): returns the handle under
// which the part's bytes go to `sink` (the scan's image, for the part the image element names), or
// to the context's memory when `sink` is nullptr, and sets the context's part write and close
// callbacks; nullptr with soap->error set when there is no memory (SOAP_EOM) or the boundary is one
// BoundaryFollowed refuses (SOAP_MIME_ERROR). The runtime reads a part one byte
// at a time, and at each CR compares what follows with its closing delimiter ("\r\n--" and the
// boundary) afresh, a cost of the boundary's length for each CR. Here the part's bytes are taken
// from its buffer as they arrive, up to where the delimiter begins, found whole in one search: the
// runtime reads the delimiter, and where one may begin across the end of a receive, the bytes from
// that CR on. Where the runtime peeked a character it reads the part itself and its writes are
// taken. The part then holds the same bytes as the runtime's own reading would give, followed by a
// NUL. `ended` (may be nullptr) is called once the runtime closed the part, before the part's entry
// gets its bytes.
void* OpenPartReader(soap* soap, Base64Sink* sink, void (*ended)(struct soap*));

// Whether the runtime ends a part under `boundary` where the whole-delimiter search does: not where
// the boundary holds a CR (the runtime starts no match at a CR inside one that began before it), a
// byte above 0x7F (which it never matches: an answer under such a boundary can only fail) or more
// bytes than its delimiter buffer keeps (it looks for a shortened delimiter).
bool BoundaryFollowed(const char* boundary);

// Follows the first part of the message (soap->mime.first), which the runtime reads into blocks of
// its own without opening it: the rest of the message's own part after the message, and a part before
// the one a `start` parameter names. Their bytes are ones no reference of an answer that reads may
// name (the base64 reader refuses a reference to the message's part, and one to a part whose headers
// went unread): the runtime is moved on past them to where the part ends, as for an opened part, and
// they are kept nowhere. Called where the runtime reads on in the part's bytes, having matched the
// delimiter's first `matched` bytes (`receiving`: from within its receive, as PartReceived is).
// nullptr when the runtime peeked a character (it then reads the part alone), or with soap->error set
// as OpenPartReader sets it.
void* FollowRuntimePart(soap* soap, size_t matched, bool receiving);

// Once the runtime closed the part FollowRuntimePart follows (its entry has the few bytes the runtime
// read itself): the entry holds none (a NUL). False while the part is still read; true once settled,
// or once the answer failed (soap->error set).
bool SettleRuntimePart(soap* soap, void* handle);

// Called with each block the runtime received while it reads the part `handle` names (its receive
// callback, with the runtime's buffer and index set), after every other reader of the block: the
// block's bytes up to where the delimiter may begin are taken at once. The runtime reads on from
// there, or from the last byte of the run, which it reads again and, where it was matching the
// delimiter across the block before's end, as a NUL in its buffer: the byte is given back as the
// part closes, unless another block came since. Returns the error a followed part met (the runtime
// hears of no other), else SOAP_OK.
int PartReceived(soap* soap, void* handle);

}  // namespace zr::schema
