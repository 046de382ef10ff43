// The debug log of the installer programs: one stamped line per call to the debugger output
// (the platform debug sink), switched on by DWORD values "Debug" and "Dbg2Log" under HKLM
// "Software\Oramek Sulve\<module>", read once by InitDebugLog.
#pragma once

#include <cstdint>

namespace zr::installer {

// The copies of the log differ per program: only devprobe's appends its narrow lines to
// "QvAdmSvc.log" in the current folder while "Dbg2Log" is set, each on one line there (a line break
// inside it written as "\r" or "\n"); the debugger gets every line as written.
enum class DebugLogFlavor {
  kStandard,
  kDevprobe,
};

// Sets the Debug switch to `initial_debug`, turned on by a non-zero "Debug" value, and the second
// switch to whether "Dbg2Log" is non-zero; both are set afresh on every call. `module` null reads
// "Software\Oramek Sulve\Debug". Returns the "Dbg2Log" value.
uint32_t InitDebugLog(const char16_t* module, int initial_debug,
                      DebugLogFlavor flavor = DebugLogFlavor::kStandard);

// One line: "MM/DD/YYYY hh:mm:ss:mmm " and the formatted message (at most 1024 characters in all
// for the wide line; the narrow message is cut at 4096). No line end is added.
void DebugLogW(const char16_t* format, ...);
void DebugLogA(const char* format, ...) __attribute__((format(printf, 1, 2)));
// As DebugLogW: its own copy into a file is never switched on in these programs.
void DebugLogToFile(const char16_t* format, ...);

// The switches as they stand (for tests and for callers that skip expensive work).
bool DebugLogEnabled();
bool Dbg2LogEnabled();
// Back to the state at load (both switches off, standard flavor); for tests.
void ResetDebugLog();

}  // namespace zr::installer
