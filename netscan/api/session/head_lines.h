// The lines of an answer's HTTP head are bounded however they look.
//
// The runtime reads the head line by line until its empty line, the heads of interim (100) answers
// included, and keeps nothing of a line without a colon: such lines reach no header hook, and a
// device sending them for ever, fast enough to keep the answer's time, would hold the call until the
// largest message passed. A line's CR may be followed by any byte, which the runtime swallows
// without ending the line or growing it: a head of such pairs never ends a line at all. Before the
// status line the runtime skips every byte up to a space, keeping nothing of them either; after an
// interim head it skips nothing, and takes the next line for the status line whatever it holds.
#pragma once

struct soap;

namespace orameksulve {

// The most line ends (LF bytes, and CR bytes counted on their own) one head may hold, interim heads
// included: twice the header lines the runtime may keep, so that every head the kept lines' margin
// lets through passes here as well.
inline constexpr unsigned long kMostHeadLineEnds = 2 * 65'536;

// Bounds the head of every answer `context` receives: once the bytes the runtime has read of it hold
// more LF or more CR bytes than kMostHeadLineEnds, each byte it skipped before the status line
// counting as one of each, the answer fails with SOAP_LENGTH (the next read brings nothing), and so
// does a head whose last read takes it past the bound. Only bytes the runtime has taken for the head
// or skipped before it are counted, never those of the message after it (nor of an answer without a
// head). A head this bound or the margin of the header lines the runtime keeps (a header hook's
// SOAP_LENGTH) ended leaves no status behind: the call fails with SOAP_LENGTH whatever its status
// line said, and whatever the head declared. A head whose status line the runtime could not read
// (no status from 100 to 599 in it: the first line after an interim head included) fails with
// SOAP_HDR, or the runtime's own failure, not as an HTTP status the runtime makes of it (414, 405) or
// as a head it reads on after. Set this up after anything else that replaces the reader, TLS's
// included, so that it sees the bytes as the runtime does. False (nothing changed) when there is no
// memory for it.
bool BoundHeadLines(soap* context);

}  // namespace orameksulve
