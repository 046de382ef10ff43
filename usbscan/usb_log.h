// usbacquire's two kinds of diagnostic lines.
//
// The job log (WriteUsbLog) follows the DWORD "DebugMode" read once when the library is loaded:
// bit 0x01 sends its lines to "<Windows>\TWAIN_32\ZDQTWAIN\usbacquire.log", bit 0x10 to the
// debugger output. The protocol trace (UsbTrace) always goes to the debugger output and never to
// the file. Lines are written whole, one writer at a time.
#pragma once

#include <cstdint>

#include "platform/sysinfo/sysinfo.h"

namespace oramektwain {

inline constexpr uint32_t kUsbLogToFile = 0x01;
inline constexpr uint32_t kUsbLogToDebugger = 0x10;

// The system probe: 1, 2, 3 for Windows 95, 98, ME; 0x11 for NT 4 and older; 0x12, 0x13, 0x14
// for 2000, XP and Server 2003; 0 for everything else.
uint32_t ProbeSystemCode(const zr::SystemInfo& system);

// The "DebugMode" of this machine: under the driver service's Parameters key on the NT systems up
// to Server 2003, otherwise under the image class subkeys that match one of the scanners.
uint32_t ReadUsbLogMode();

// Reads the mode and opens the log file when the mode asks for it; CloseUsbLog closes it.
void InitUsbLog();
void CloseUsbLog();
uint32_t UsbLogMode();

// A job log line: stamp, the message cut to 1,021 characters, "\r\n".
void WriteUsbLog(const char* format, ...) __attribute__((format(printf, 1, 2)));
// A protocol trace line: stamp and message, to the debugger output.
void UsbTrace(const char* format, ...) __attribute__((format(printf, 1, 2)));

}  // namespace oramektwain
