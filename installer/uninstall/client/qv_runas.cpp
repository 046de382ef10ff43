/*
 * Loads advapi32.dll for the length of one RunAs call and resolves the start entry there by name.
 * The constructor zeroes the ids through Init, and a successful RunAs fills them for the caller to
 * read. A failure reaches the caller through the last error, which both ways out of RunAs set
 * again after logging and unloading.
 */
#include "installer/uninstall/client/qv_runas.h"

#include "installer/common/debug_log.h"
#include "installer/common/qvapi.h"
#include "platform/base/win_error.h"
#include "platform/loader/module_loader.h"
#include "platform/process/logon_start.h"

namespace zr::sweeper {

using installer::DebugLogW;
using installer::QVAPI;

QVRUNAS::QVRUNAS() {
  DebugLogW(u"QVRUNAS::QVRUNAS\n");
  Init();
}

QVRUNAS::~QVRUNAS() {
  DebugLogW(u"QVRUNAS::~QVRUNAS\n");
  Release();
}

void QVRUNAS::Init() {
  api_ = std::make_unique<QVAPI>();
  process_id = 0;
  thread_id = 0;
}

void QVRUNAS::Release() { api_.reset(); }

bool QVRUNAS::RunAs(const char16_t* domain, const char16_t* user, const char16_t* password,
                    const char16_t* command_line) {
  ModuleHandle advapi = LoadModule(u"advapi32.dll");
  auto start = advapi ? GetModuleFunction<CreateProcessWithLogonWFn>(advapi, "CreateProcessWithLogonW") : nullptr;
  if (start == nullptr) {
    // Read before logging and FreeModule, since either may replace the thread's last error.
    const uint32_t error = GetLastError();
    DebugLogW(u"QVRUNAS::RunAs - CreateProcessWithLogonW failed - %ld\n", static_cast<long>(error));
    if (advapi) FreeModule(advapi);
    SetLastError(error);
    return false;
  }
  const LogonStartupInfo startup{u"winsta0\\default", kStartfUseShowWindow, kSwShowNormal};
  LogonProcessInformation information{};
  // The entry takes the user before the domain, the reverse of RunAs's own order.
  const bool started = start(user, domain, password, kLogonWithProfile, nullptr, command_line, 0, nullptr,
                             nullptr, &startup, &information) != 0;
  const uint32_t error = GetLastError();
  // A failed call leaves the ids of an earlier start in place.
  if (started) {
    DebugLogW(u"QVRUNAS::RunAs - CreateProcessWithLogonW success\n");
    process_id = information.process_id;
    thread_id = information.thread_id;
  } else {
    DebugLogW(u"QVRUNAS::RunAs - CreateProcessWithLogonW failed - %ld\n", static_cast<long>(error));
  }
  FreeModule(advapi);
  SetLastError(error);
  return started;
}

}  // namespace zr::sweeper
