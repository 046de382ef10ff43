// The receive time-out as a bound on the work an answer costs, not only on the waits for its bytes.
//
// The runtime asks whether a whole answer's time is up only where it reads from the connection. A
// compressed answer of a few hundred kilobytes arrives at once and inflates to hundreds of
// megabytes that cost processor-seconds to read, and the runtime never reads from the connection
// meanwhile: the call would end long after its time, and report success.
#pragma once

struct soap;

namespace orameksulve {

// Has every block `context` receives (inflated, after TLS and HTTP chunking), before a byte of it is
// read, ask the platform clock (taken back to real time where it is scaled) whether the answer's
// time (the context's transfer_timeout: seconds, or microseconds when negative; 0 for none) has
// passed since the answer began to be received: a block received after that fails the answer with
// SOAP_EOF, the runtime's own result for an answer whose time ran out. Chains to the receive
// callbacks set before. False (nothing changed) when there is no memory for it.
bool BoundAnswerTime(soap* context);

}  // namespace orameksulve
