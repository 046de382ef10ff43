// Starting a program under another account (CreateProcessWithLogonW of "advapi32.dll").
//
// The platform offers no such entry of its own: signing on as another user is not something a test
// machine does, so callers that look it up through the loader find it missing and report that. A
// test may register an entry of this shape in "advapi32.dll" (RegisterSystemModule) to stand in.
#pragma once

#include <cstdint>

namespace zr {

inline constexpr uint32_t kLogonWithProfile = 0x00000001;  // LOGON_WITH_PROFILE
inline constexpr uint32_t kStartfUseShowWindow = 0x00000001;  // STARTF_USESHOWWINDOW
inline constexpr uint16_t kSwShowNormal = 1;                 // SW_SHOWNORMAL

// The start-up information the entry reads.
struct LogonStartupInfo {
  const char16_t* desktop;  // "winsta0\default"
  uint32_t flags;           // kStartfUseShowWindow
  uint16_t show_window;     // kSwShowNormal
};

// What the entry fills in on success.
struct LogonProcessInformation {
  uint32_t process_id;
  uint32_t thread_id;
};

// Non-zero on success; on failure 0 with the reason as the last error. The command line is the
// program's whole command line (its first word names the program).
using CreateProcessWithLogonWFn = int32_t (*)(const char16_t* user, const char16_t* domain,
                                               const char16_t* password, uint32_t logon_flags,
                                               const char16_t* application, const char16_t* command_line,
                                               uint32_t creation_flags, const void* environment,
                                               const char16_t* current_folder, const LogonStartupInfo* startup,
                                               LogonProcessInformation* information);

}  // namespace zr
