// Bounds on the lists the runtime's XML reader walks as it reads each tag.
#pragma once

#include <cstddef>

struct soap;

namespace zr::schema {

// Most attribute names one context's reader may hold. The runtime keeps every attribute name it
// meets in one list until the message's memory goes, searches that list for each attribute it reads
// (a name it has not met goes to the end) and walks it twice for each start tag, so the list's length
// is what every tag and attribute costs: an element of thousands of distinct names cost time in the
// square of their number. (The runtime refuses a name repeated on one element itself.) A sound
// exchange holds 18 at most: the 17 declarations a writer of our namespace table puts on its
// envelope, and an attachment's reference; seven times that leaves room for any other sound writer.
inline constexpr std::size_t kMaxAttributeNames = 128;
// Most namespace declarations in scope at once. The runtime keeps one entry for each declaration of
// an element it enters until that element ends (an element it skips is read without them), and walks
// them for every prefixed name it resolves. A sound answer has 17 in scope at most; a writer that
// declares its namespaces on each element it writes adds a few a level, of the few levels the reader
// enters.
inline constexpr std::size_t kMaxNamespaceDeclarations = 128;

// Refuses the message (SOAP_LENGTH) as soon as the reader of `soap` holds more attribute names or
// namespace declarations than the bounds above, before the runtime reads the next block it received:
// what the runtime reads of one block past a bound is a block's worth, and from then on every tag
// costs the reader at most the bounds' walks. Returns SOAP_OK, or SOAP_EOM without room for its hook
// (the context then reads as before).
int BoundMarkupLists(soap* soap);

}  // namespace zr::schema
