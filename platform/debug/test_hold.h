// Where a test build stops a child program at an exact point, so that a test changes the disk or
// kills the program there instead of racing it.
//
// The test makes two FIFOs in a folder of its own, `reached` and `answer`, keeps `reached` open for
// reading and names the folder to the child. At the point, the child writes one line saying where it
// stands to `reached`, then waits until the test has opened and closed `answer` (or ended it). The
// product does nothing at a hold but wait.
#pragma once

#include <string>
#include <string_view>

#include "platform/base/export.h"

namespace zr {

// Writes `where` and a line break to <folder>/reached, then waits for the end of <folder>/answer.
// Returns at once when the test keeps no reader on `reached`.
ZR_VISIBLE void HoldForTest(const std::string& folder, std::string_view where);

}  // namespace zr
