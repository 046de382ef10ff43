/*
 * Sets and clears the one atomic flag that asked() reads.
 */
#include "discovery/net/stop_request.h"

namespace zr::discovery {

void StopRequest::Ask() { asked_.store(true); }

void StopRequest::Begin() { asked_.store(false); }

void StopRequest::End() { asked_.store(false); }

}  // namespace zr::discovery
