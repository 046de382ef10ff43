// 32-bit exit codes. A Linux process ends with an 8-bit status, while Windows programs hand their
// callers a whole 32-bit number (installers report 0x11010001 for "restart needed"). A program of
// ours that ends through ExitProcess leaves its full code in a small record under an owner-only
// folder; Process::ExitCode of its parent reads the record when the 8-bit status matches it.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <optional>

#include "platform/base/export.h"

namespace zr {

// Flushes the standard streams, leaves the record for the parent and ends the process with the
// code's low 8 bits as its status.
[[noreturn]] ZR_VISIBLE void ExitProcess(uint32_t exit_code);

// For the parent, after the child ended with `status` (0..255) and before its id could be reused:
// the full code the child left, which is taken out of the folder. `start_ticks` is the child's
// start time as /proc gives it (0: not known, then only the status is compared).
ZR_VISIBLE std::optional<uint32_t> TakeWideExitCode(pid_t pid, uint64_t start_ticks, uint32_t status);
// The start time of a process (field 22 of /proc/<pid>/stat); 0 when it cannot be read. A zombie
// still answers, so a parent can ask before reaping.
ZR_VISIBLE uint64_t ProcessStartTicks(pid_t pid);

}  // namespace zr
