// The USB job of the host stand-in: init, device information, start, then per page a next-page
// request and polls until the page (3000), the last page (3003) or the end (3004) comes; between
// the calls the host dispatches its thread's messages, which is how the bridge learns anything.
// Each page file moves from "<user temp>\ZDQ_TWAIN\<id>" into the output folder as page-<n>.
// Between polls the scan status is read: a jam (2) or an open cover (26) resumes the job with
// --resume-after-jam; a cancel (9), a busy device (11) or a read error (13) ends it as failed.
#pragma once

#include "testing/host/bridge_functions.h"
#include "testing/host/host_options.h"

namespace zr::host {

// Returns the program's exit code: 0 when the job ended with every page written, 1 when it failed.
int RunUsbJob(const Bridge& bridge, const HostOptions& options);

}  // namespace zr::host
