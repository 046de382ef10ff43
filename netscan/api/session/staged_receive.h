// Socket reads without a wait for readiness for a context that receives image chunks over plain HTTP.
//
// The runtime reads the socket in pieces the size of its own buffer (64 KiB), each after a wait for
// readiness when the context has a receive timeout; for an answer of a megabyte or more the fixed
// cost of those waits is a large part of the processor time a retrieval takes. A context given this
// reader first reads straight into the runtime's buffer without waiting, and only when nothing has
// arrived yet (or the read fails) does the runtime's own reader wait for the bytes and read them.
// The bytes go from the socket to the runtime's buffer and nowhere in between: nothing is kept
// between reads, so bytes of one call never reach the next.
#pragma once

struct soap;

namespace orameksulve {

// Puts the reader between `context` and its socket reads. Only for plain connections: a TLS
// connection is read by the runtime as before. False (nothing changed) when there is no memory for it.
bool UseStagedReceive(soap* context);

}  // namespace orameksulve
