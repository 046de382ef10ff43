// The lines of an answer's HTTP head are bounded however they look.
//
// The runtime reads the head line by line until its empty line, the heads of interim (100) answers
// included, and keeps nothing of a line without a colon: such lines reach no header hook, and a
// device sending them for ever, fast enough to keep the answer's time, would hold the call until the
// largest message passed. A line's CR may be followed by any byte, which the runtime swallows
// without ending the line or growing it: a head of such pairs never ends a line at all.
#pragma once

struct soap;

namespace orameksulve {

// The most line ends (LF bytes, and CR bytes counted on their own) one head may hold, interim heads
// included: twice the header lines the runtime may keep, so that every head the kept lines' margin
// lets through passes here as well.
inline constexpr unsigned long kMostHeadLineEnds = 2 * 65'536;

// Bounds the head of every answer `context` receives: once the bytes the runtime has read of it hold
// more LF or more CR bytes than kMostHeadLineEnds, the answer fails with SOAP_LENGTH (the next read
// brings nothing). Only bytes the runtime has taken for the head are counted, never those of the
// message after it. Set this up after anything else that replaces the reader, TLS's included, so
// that it sees the bytes as the runtime does. False (nothing changed) when there is no memory for it.
bool BoundHeadLines(soap* context);

}  // namespace orameksulve
