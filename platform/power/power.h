// Privileges of the running process and the end of a Windows session (ExitWindowsEx).
//
// Nothing here reaches the host: a shutdown or restart is recorded under the machine root, and a
// test (or the end-to-end runs) carries a restart out with PerformRestart, which does what Windows
// does while it boots: the file operations put off to the restart, then their list is cleared.
//
// Privileges: every process holds SeShutdownPrivilege, disabled, as a standard user's process
// does on Windows; EnablePrivilege turns it on for this process. A test may withhold a privilege on
// a machine root, so that every process of that root fails to enable it.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/base/export.h"

namespace zr {

inline constexpr char16_t kSeShutdownPrivilege[] = u"SeShutdownPrivilege";

inline constexpr uint32_t kErrorNotAllAssigned = 1300;   // ERROR_NOT_ALL_ASSIGNED
inline constexpr uint32_t kErrorNoSuchPrivilege = 1313;  // ERROR_NO_SUCH_PRIVILEGE

// ExitWindowsEx flags.
inline constexpr uint32_t kEwxLogoff = 0x00000000;
inline constexpr uint32_t kEwxShutdown = 0x00000001;
inline constexpr uint32_t kEwxReboot = 0x00000002;
inline constexpr uint32_t kEwxForce = 0x00000004;
inline constexpr uint32_t kEwxPowerOff = 0x00000008;
inline constexpr uint32_t kEwxForceIfHung = 0x00000010;

// Enables a privilege in this process's token (LookupPrivilegeValueW, OpenProcessToken and
// AdjustTokenPrivileges in one). ERROR_SUCCESS; kErrorNoSuchPrivilege for an unknown name;
// kErrorNotAllAssigned when the process does not hold it (it stays disabled).
ZR_VISIBLE uint32_t EnablePrivilege(std::u16string_view privilege);
ZR_VISIBLE bool IsPrivilegeEnabled(std::u16string_view privilege);
// Takes a privilege away from (or gives it back to) every process of the current machine root.
ZR_VISIBLE bool WithholdPrivilege(std::u16string_view privilege, bool withheld = true);

// Asks for the end of the session. Shutting down, restarting and powering off need
// SeShutdownPrivilege enabled (ERROR_PRIVILEGE_NOT_HELD otherwise, nothing recorded);
// ERROR_INVALID_FLAGS for an unknown action. The request is recorded and the call returns, as
// ExitWindowsEx returns before Windows acts.
ZR_VISIBLE uint32_t ExitWindows(uint32_t flags, uint32_t reason);

struct ExitWindowsRecord {
  uint32_t flags = 0;
  uint32_t reason = 0;
  uint32_t process_id = 0;
  std::u16string program;  // the Windows path of the asking program, or its host path
};
// The requests recorded on the current machine root, oldest first.
ZR_VISIBLE std::vector<ExitWindowsRecord> RecordedExitWindows();

// Restarts the machine as far as its files are concerned: carries out every pending restart
// operation in order (a pair with an empty target deletes a file, or a folder when it is empty; any
// other moves the file over its target), clears PendingFileRenameOperations and the recorded
// session-end requests. Operations that cannot be done are skipped, as a booting Windows skips
// them; their source paths go to `skipped` when given. ERROR_SUCCESS, or the registry's error.
ZR_VISIBLE uint32_t PerformRestart(std::vector<std::u16string>* skipped = nullptr);

}  // namespace zr
