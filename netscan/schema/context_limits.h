// Runtime limits for every SOAP context that talks to a device or plays one.
#pragma once

#include <cstddef>
#include <cstdint>

struct soap;

namespace zr::schema {

// Largest number of items one repeated element may bring (a capability list holds a few hundred).
inline constexpr std::size_t kMaxOccurs = 10000;
// Deepest element nesting accepted (the deepest schema path is well under 20 levels).
inline constexpr unsigned kMaxLevel = 64;
// Largest message accepted from the peer; image chunks are the biggest bodies.
inline constexpr std::uint64_t kMaxMessageBytes = 256ull * 1024 * 1024;
// Most bytes the compressed answers that all contexts of a process hold may inflate to together: a
// few hundred kilobytes of gzip inflate to a whole message, and sessions add up. Twice a message, so
// that one answer as long as a message reads beside the others.
inline constexpr std::uint64_t kMaxInflatedAnswerBytes = 2 * kMaxMessageBytes;
// Most DIME records one answer may carry besides its message: a device's answer carries its image
// chunk at most, and each record costs the runtime's own blocks beyond the bytes it brought.
inline constexpr std::size_t kMaxDimeRecords = 64;
// Most MIME parts one answer may carry after the one holding its message, for the same reason: each
// costs the runtime a block of its own however few bytes it brought.
inline constexpr std::size_t kMaxMimeParts = 64;
// Most that the DIME records and MIME parts of one answer may hold together beyond the bytes of them
// that arrived: the runtime's blocks for each record, chunk header field and part, and the room a
// record or part taken into the context's memory grows into ahead of its bytes.
inline constexpr std::size_t kAttachmentMargin = 4 * 1024 * 1024;

// Sets the limits above on `soap`: a longer list, a deeper tree or a longer message ends the read
// with an error (SOAP_OCCURS, SOAP_LEVEL or SOAP_EOF) instead of growing memory without bound.
// Also switches the context to UTF-8 text and the device services' namespace table, and refuses an
// element whose id an element before it defined or referenced (SOAP_DUPLICATE_ID), which the runtime
// would take through undefined behaviour or skip; DIME records are taken in as their bytes arrive
// (dime_records.h), never at the length their headers declare. A message whose reader comes to hold
// more attribute names or namespace declarations than markup_lists.h allows fails (SOAP_LENGTH).
// Every context we create, client and server, calls it once after construction (and after reset).
//
// The bytes a compressed answer inflates to count against kMaxInflatedAnswerBytes for the whole
// process while the context holds the answer: the receive that would pass it fails (SOAP_EOF, as the
// message limit does). They are given back by ReleaseAnswerBytes, by the context's first receive after
// soap_destroy or soap_end, and when the context ends.
void ApplyContextLimits(soap* soap);

// Gives back what the answer `soap` read last counts against kMaxInflatedAnswerBytes, and the places
// the attachments of the answers it read lie in with their bytes (attachment_room.h); called where the
// answer's memory goes (soap_end). Nothing for a context without the limits.
void ReleaseAnswerBytes(soap* soap);

// Lowers (or raises back, up to kMaxInflatedAnswerBytes) what the compressed answers of the process
// may inflate to together, so that a test reaches the bound with a few megabytes; returns the bound
// it replaced.
std::uint64_t LimitInflatedAnswers(std::uint64_t most);

}  // namespace zr::schema
