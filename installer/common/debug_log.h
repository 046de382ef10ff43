// The debug log of the installer programs: one stamped line per call to the debugger output
// (the platform debug sink), switched on by DWORD values "Debug" and "Dbg2Log" under HKLM
// "Software\Oramek Sulve\<module>", read once by InitDebugLog.
#pragma once

#include <cstdint>

namespace zr::installer {

// The copies of the log differ per program: only devprobe's appends its narrow lines to
// "QvAdmSvc.log" in the current folder while "Dbg2Log" is set.
enum class DebugLogFlavor {
  kStandard,
  kDevprobe,
};

// Sets the Debug switch to `initial_debug`, then turns each switch on when its registry value is
// non-zero (no value turns a switch off). `module` null reads "Software\Oramek Sulve\Debug".
// Returns the "Dbg2Log" value.
uint32_t InitDebugLog(const char16_t* module, int initial_debug,
                      DebugLogFlavor flavor = DebugLogFlavor::kStandard);

// One line: "MM/DD/YYYY hh:mm:ss:mmm " and the formatted message (at most 1024 characters in all
// for the wide line; the narrow message is cut at 1024 and its line at 4096). No line end is added.
void DebugLogW(const char16_t* format, ...);
void DebugLogA(const char* format, ...) __attribute__((format(printf, 1, 2)));
// The print-monitor entry: its file switch is never on, so it writes nothing.
void DebugLogToFile(const char16_t* format, ...);

// The switches as they stand (for tests and for callers that skip expensive work).
bool DebugLogEnabled();
bool Dbg2LogEnabled();
// Back to the state at load (both switches off, standard flavor); for tests.
void ResetDebugLog();

}  // namespace zr::installer
