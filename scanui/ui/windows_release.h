// The Windows 10 release the machine runs and the DPI awareness the main window's thread asks for.
// Both look their functions up by name ("ntdll.dll", "User32.dll"), which the platform answers
// from its own tables; a function that is missing only skips its step.
#pragma once

#include <cstdint>

namespace oramektwain {

// 1507 ... 1809 for Windows 10 by build number (1809 for any build the table does not name); -1
// when the major version is not 10 or ntdll cannot be loaded; 0 without RtlGetVersion.
int32_t GetWindowsRelease();

// What SetUpDpiAwareness did, for the caller's log and tests.
enum class DpiStep { kNothing, kThreadContext, kProcessAware };

// Per-monitor awareness for the calling thread: version 2 (-4) from release 1703 on, else
// version 1 (-3); without SetThreadDpiAwarenessContext the process is made system aware instead.
// Nothing is set when one of the two Get functions is missing.
DpiStep SetUpDpiAwareness(int32_t release);

}  // namespace oramektwain
