// QVSVC: installs, removes, starts, controls and queries services on this computer or another one
// by name. Every operation opens the service control manager and the service afresh and keeps no
// handles; nothing is awaited (callers poll GetServiceStatus).
#pragma once

#include <cstdint>
#include <memory>

#include "installer/common/qvapi.h"

namespace zr::installer {

// The service configuration record in the caller's buffer: the fixed part, then its texts.
struct QUERY_SERVICE_CONFIGW {
  uint32_t dwServiceType;
  uint32_t dwStartType;
  uint32_t dwErrorControl;
  char16_t* lpBinaryPathName;
  char16_t* lpLoadOrderGroup;
  uint32_t dwTagId;
  char16_t* lpDependencies;  // a double-terminated list
  char16_t* lpServiceStartName;
  char16_t* lpDisplayName;
};

class QVSVC {
 public:
  QVSVC();
  ~QVSVC();
  QVSVC(const QVSVC&) = delete;
  QVSVC& operator=(const QVSVC&) = delete;

  // `computer` null or empty: this computer. `program` null: the running program itself.
  bool InstallService(const char16_t* computer, const char16_t* name, const char16_t* display_name,
                      const char16_t* program);
  // Asks the service to stop (not awaited) and deletes it; true when the deletion was accepted.
  bool UninstallService(const char16_t* computer, const char16_t* name);
  // Every caller passes no start arguments; `argc` and `argv` are handed on.
  bool StartService(const char16_t* computer, const char16_t* name, uint32_t argc = 0,
                    const char16_t* const* argv = nullptr);
  bool ControlService(const char16_t* computer, const char16_t* name, uint32_t control);
  // Fills the caller's buffer; `needed` gets the bytes the record takes, also on failure.
  bool GetServiceConfig(const char16_t* computer, const char16_t* name, QUERY_SERVICE_CONFIGW* config,
                        uint32_t size, uint32_t* needed);
  // The current state (1 stopped .. 7 paused), 0 when it cannot be read.
  uint32_t GetServiceStatus(const char16_t* computer, const char16_t* name);

  // Narrow forms: names in the ANSI code page (260 characters at most); an empty computer name is
  // this computer.
  bool StartServiceA(const char* computer, const char* name);
  bool ControlServiceA(const char* computer, const char* name, uint32_t control);
  uint32_t GetServiceStatusA(const char* computer, const char* name);

 private:
  std::unique_ptr<QVAPI> api_;
  int32_t os_code_ = 0;
  bool win9x_ = false;
  int32_t language_ = 0;
  int32_t code_page_ = 0;
};

}  // namespace zr::installer
