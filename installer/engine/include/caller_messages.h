// The messages every installer object of the engine sends to its caller window while it works:
// start and end of a run, one status line per step, a tick per step skipped in simulation and the
// restart notice. The package engine, the printer installer and the device installer share them.
#pragma once

#include <cstddef>
#include <cstdint>

#include "installer/common/uninstinfo.h"  // WM_UNINST_INFO (0x8901): lParam 1 = restart, 2 = in use

namespace zr::installer::engine {

using zr::installer::WM_UNINST_INFO;

// wParam: low word the step (1 start, 2 end), high word the result (0 with the start). lParam 0.
inline constexpr uint32_t WM_PKG_PROGRESS = 0x9000;
// dwData of the WM_COPYDATA status line. wParam is NOT a window handle here but MAKELONG(kind, status).
inline constexpr uintptr_t PKG_COPYDATA_STATUS = 0x9001;
// One step that simulation mode skipped; wParam 0, lParam 0.
inline constexpr uint32_t WM_PKG_SIMSTEP = 0x9002;

inline constexpr uint16_t kProgressStart = 1;
inline constexpr uint16_t kProgressEnd = 2;

// Restart notices (lParam of WM_UNINST_INFO, wParam 0).
inline constexpr intptr_t kRestartNeeded = 1;
inline constexpr intptr_t kRestartDriverInUse = 2;

// Status buffer sizes in bytes: the text in UTF-16 with its NUL, zero-filled to the end.
inline constexpr uint32_t kPackageStatusBytes = 1040;  // PkgInst: 520 units, 519 characters
inline constexpr uint32_t kDriverStatusBytes = 520;    // printer and device installers: 259 characters

// High word of a status line: about to start, done; anything else is the outcome's low 16 bits.
inline constexpr uint16_t kStatusStarting = 0xFFFF;
inline constexpr uint16_t kStatusDone = 0;

// Item kinds (low word of a status line's wParam).
enum ItemKind : uint16_t {
  kKindFileCopied = 3,
  kKindFileDeleted = 4,
  kKindRegValueWritten = 5,
  kKindRegValueRemoved = 6,
  kKindShortcutCreated = 7,
  kKindShortcutRemoved = 8,
  kKindCommand = 9,  // program, service, firewall rule, uninstall command
  kKindVerify = 10,
  kKindArpWritten = 12,
  kKindArpRemoved = 13,
  kKindFolderCreated = 14,
  kKindFolderRemoved = 15,
  kKindMonitorAdded = 21,
  kKindMonitorRemoved = 22,
  kKindPrinterDriver = 23,
  kKindPrinterAdded = 25,
  kKindPrinterSettings = 27,
  kKindDeviceHardwareId = 31,
  kKindDeviceRegistered = 32,
  kKindDeviceDriver = 34,
};

// Kind-specific outcomes.
inline constexpr uint16_t kMonitorAlreadyInstalled = 3006;  // with kKindMonitorAdded: success
inline constexpr uint16_t kPrinterAlreadyExists = 1802;     // with kKindPrinterAdded

inline constexpr uint32_t MakeLong(uint16_t low, uint16_t high) {
  return static_cast<uint32_t>(low) | (static_cast<uint32_t>(high) << 16);
}
inline constexpr uint16_t LowWord(uint32_t v) { return static_cast<uint16_t>(v & 0xFFFF); }
inline constexpr uint16_t HighWord(uint32_t v) { return static_cast<uint16_t>(v >> 16); }

// Driver-install flag word: -f, -cpy, -verchk, -importselfsign each set one bit; "-opt n" (the
// word a remote engine receives) ORs its bits into the same word.
enum DriverInstallFlags : uint32_t {
  kDrvFlagForce = 0x1,           // -f: copy all files, update an existing printer
  kDrvFlagCopyFiles = 0x2,       // -cpy: copy the driver files first
  kDrvFlagVersionCheck = 0x4,    // -verchk
  kDrvFlagImportSelfSign = 0x8,  // -importselfsign: import the catalog's signing certificates
};
inline constexpr uint32_t kDrvFlagsKnown =
    kDrvFlagForce | kDrvFlagCopyFiles | kDrvFlagVersionCheck | kDrvFlagImportSelfSign;

}  // namespace zr::installer::engine
