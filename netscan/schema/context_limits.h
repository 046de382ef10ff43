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

// Sets the limits above on `soap`: a longer list, a deeper tree or a longer message ends the read
// with an error (SOAP_OCCURS, SOAP_LEVEL or SOAP_EOF) instead of growing memory without bound.
// Also switches the context to UTF-8 text and the device services' namespace table, and refuses an
// element whose id an element before it defined or referenced (SOAP_DUPLICATE_ID), which the runtime
// would take through undefined behaviour or skip; DIME records are taken in as their bytes arrive
// (dime_records.h), never at the length their headers declare.
// Every context we create, client and server, calls it once after construction (and after reset).
void ApplyContextLimits(soap* soap);

}  // namespace zr::schema
