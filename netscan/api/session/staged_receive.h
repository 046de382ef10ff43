// Large socket reads for a context that receives image chunks over plain HTTP.
//
// The runtime reads the socket in pieces the size of its own buffer (64 KiB), each after a wait for
// readiness; for an answer of a megabyte or more the fixed cost of those reads is a large part of
// the processor time a retrieval takes. A staged context reads up to kStageSize at a time into a
// buffer of its own and hands the runtime its pieces from there. The stage is emptied whenever the
// context opens a connection, so bytes of one call never reach the next.
#pragma once

#include <cstddef>

struct soap;

namespace orameksulve {

inline constexpr size_t kStageSize = size_t{1} << 20;

// Puts the stage between `context` and its socket reads. Only for plain connections: a TLS read
// gives one record at most, whatever room it is offered. False (nothing changed) when there is no
// memory for it.
bool UseStagedReceive(soap* context);

}  // namespace orameksulve
