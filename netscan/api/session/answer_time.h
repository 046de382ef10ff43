// The receive time-out bounds each wait for an answer's bytes; what bounds the whole answer is a floor
// on the rate its bytes arrive at.
//
// The runtime waits at most the receive time-out for each read and asks nothing of the answer as a
// whole: a peer that sends a line now and then would hold the call for ever. Bounding the whole
// answer by the time-out alone would end a sound device on a slow link as well (a chunk of megabytes
// at a few hundred kilobytes a second takes longer than any time-out a caller gives). What a sound
// device always manages is a rate: the answer may take the time-out for its first byte and the
// time-out again plus the time its bytes take at a floor rate far below any link a device is reached
// by. A compressed answer earns time by the bytes that came over the connection, never by what they
// inflate to, and the work its blocks cost after they arrived (the runtime reads no socket meanwhile)
// counts against the same bound.
#pragma once

struct soap;

namespace orameksulve {

// Bounds every answer `context` receives: from the moment it begins to be received, the answer may
// take twice the receive time-out the context held then (its recv_timeout: seconds, or microseconds
// when negative; 0 bounds nothing) plus its bytes so far at 64 KiB a second. The wait for its first
// byte, as every wait, lasts the time-out at most, so that from its first byte on the answer has at
// least the time-out and its bytes at the floor, whatever it waited before. Bytes are counted as the
// context's reader returns them (after TLS, before HTTP chunking and inflating): set this up after
// anything else that replaces the reader, so that it sees every byte. Time is real time (the platform
// clock taken back to it where it is scaled), as the runtime's own waits are. Every block the runtime
// receives (inflated, after TLS and HTTP chunking) asks before a byte of it is read, and a block
// received after the bound fails the answer with SOAP_EOF, the runtime's own result for a wait that
// ran out; no wait for bytes lasts beyond the bound (nor beyond the receive time-out), and one cut
// short ends the answer as a wait that saw nothing. So does a read once the runtime's count of the
// answer is past its largest message (recv_maxlength; the runtime looks at it only in the body), or
// the answer's bytes as they came past twice that (the chunks' framing, which the runtime does not
// count, included). Chains to the receive callbacks set before. False
// (nothing changed) when there is no memory for it.
bool BoundAnswerTime(soap* context);

// Bounds every TLS handshake on `context`'s connections (its SSL context made, its answers bounded)
// the same way: the connect time-out it holds plus the handshake's bytes at 64 KiB a second, from the
// handshake's start. A read asked after that fails the handshake. False (nothing changed) when it
// cannot.
bool BoundHandshakeTime(soap* context);

}  // namespace orameksulve
