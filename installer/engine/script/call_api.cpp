// CallAPI: the fixed set of system operations a package script may call, one per section line:
// print monitors, services and firewall rules. No line writes uninstall records or changes the
// run's result; each reports its outcome in its status lines.
#include <string>

#include "installer/common/debug_log.h"
#include "installer/common/qvsvc.h"
#include "installer/engine/include/caller_messages.h"
#include "installer/engine/script/firewall.h"
#include "installer/engine/script/pkg_inst.h"
#include "installer/engine/script/verb_lines.h"
#include "platform/base/win_error.h"
#include "platform/clock/clock.h"
#include "platform/service/service.h"
#include "platform/spooler/spooler.h"
#include "platform/text/text.h"

namespace zr::installer::engine {
namespace {

constexpr int kStartWaits = 60;  // 1 s each
// With kWaitMs this bounds a stop at about 30 s and a start at about 60 s.
constexpr int kStopWaits = 30;
constexpr uint32_t kWaitMs = 1000;
// Reported also when one of the polling loops below runs out, not just when the system returns it.
constexpr uint32_t kErrorServiceRequestTimeout = 1053;
constexpr uint32_t kErrorServiceAlreadyRunning = 1056;
constexpr uint32_t kErrorServiceDoesNotExist = 1060;

// Fields 1 to 4 of a line, each trimmed; missing ones empty.
struct Line {
  // f[0] is the operation word and f[1] to f[4] are its arguments, whose meaning changes with the
  // operation.
  std::u16string f[5];
};

Line ReadLine(PkgInst& inst, const std::u16string& section, int32_t n) {
  Line line;
  for (int32_t i = 0; i < 5; ++i) {
    inst.m_pIni->GetLineField(section, n, i, &line.f[i]);
    // Trimming lets a script put blanks around its separators; without it " StartService" would
    // match no operation.
    line.f[i] = TrimmedField(line.f[i]);
  }
  return line;
}

// The status a failed firewall call reports: the low word of its HRESULT, never 0.
int64_t FirewallStatus(int32_t hr) {
  // The cast to unsigned comes before the mask. 0x80070005 gives 5, the plain Windows error. A
  // failure whose low word is 0 still goes through FailureStatus, so it cannot pass for success.
  return hr == 0 ? 0 : FailureStatus(static_cast<uint32_t>(hr) & 0xFFFF);
}

// The arguments are monitor name, environment and DLL; the DLL alone is expanded.
void AddMonitor(PkgInst& inst, const Line& line) {
  const std::u16string& name = line.f[1];
  const std::u16string& environment = line.f[2];
  const std::u16string dll = Expanded(inst, line.f[3]);
  DebugLogW(u"mi2.pName = [%s]\n", name.c_str());
  DebugLogW(u"mi2.pDLLName = [%s]\n", dll.c_str());
  DebugLogW(u"mi2.pEnvironment = [%s]\n", environment.c_str());
  inst.ReportText(kKindMonitorAdded, -1, name);
  // The empty server name means the local machine.
  const uint32_t error = AddPrintMonitor(u"", name, environment, dll);
  if (error == ERROR_SUCCESS) {
    inst.ReportText(kKindMonitorAdded, 0, name);
  } else if (error == kPrintMonitorAlreadyInstalled || error == ERROR_ALREADY_EXISTS) {
    DebugLogW(u"   The specified print monitor has already been installed - [%s].\n", name.c_str());
    // Two different codes mean that the monitor is there already. They share a status of their
    // own, so whoever reads the status lines can tell this from both a fresh install and a
    // failure.
    inst.ReportText(kKindMonitorAdded, kMonitorAlreadyInstalled, name);
  } else {
    DebugLogW(u"   ERROR - Fail to install Monitor - %ld.\n", static_cast<long>(error));
    inst.ReportText(kKindMonitorAdded, error, name);
  }
}

void DeleteMonitor(PkgInst& inst, const Line& line) {
  const std::u16string& name = line.f[1];
  inst.ReportText(kKindMonitorRemoved, -1, name);
  const uint32_t error = DeletePrintMonitor(u"", name);
  if (error != ERROR_SUCCESS)
    DebugLogW(u"   ERROR - Fail to remove Monitor - %ld.\n", static_cast<long>(error));
  // The raw error is 0 on success, so one report serves both outcomes.
  inst.ReportText(kKindMonitorRemoved, error, name);
}

// An accepted start request does not mean that the service runs, so the state is polled until it
// does. The line blocks the script meanwhile, so later lines can rely on a service reported as
// started.
void StartService(PkgInst& inst, const Line& line) {
  const std::u16string name = Expanded(inst, line.f[1]);
  inst.ReportText(kKindCommand, -1, name);
  QVSVC services;
  // Clears whatever an earlier call left in the thread's last error, so that the code read after a
  // failure belongs to this call.
  SetLastError(ERROR_SUCCESS);
  uint32_t error = ERROR_SUCCESS;
  if (!services.StartService(nullptr, name.c_str())) {
    error = GetLastError();
    if (error == kErrorServiceAlreadyRunning)
      error = ERROR_SUCCESS;  // running, as asked
  } else {
    bool running = false;
    // The wait comes before the look, so even a service that starts at once costs one second here.
    for (int i = 0; i < kStartWaits && !running; ++i) {
      Sleep(kWaitMs);
      running = services.GetServiceStatus(nullptr, name.c_str()) == kServiceRunning;
    }
    if (!running)
      error = kErrorServiceRequestTimeout;
  }
  inst.ReportText(kKindCommand, error == ERROR_SUCCESS ? 0 : FailureStatus(error), name);
}

// The state reached decides the outcome, not the stop request. A service that was already stopped
// refuses the request but is found stopped on the first look, which counts as success.
void StopService(PkgInst& inst, const Line& line) {
  const std::u16string name = Expanded(inst, line.f[1]);
  DebugLogW(u"PkgInst::StopService\n");
  inst.ReportText(kKindCommand, -1, name);
  QVSVC services;
  SetLastError(ERROR_SUCCESS);
  const uint32_t control_error =
      services.ControlService(nullptr, name.c_str(), kServiceControlStop) ? ERROR_SUCCESS : GetLastError();
  uint32_t state = 0;
  uint32_t last = ERROR_SUCCESS;
  for (int i = 0; i < kStopWaits; ++i) {
    Sleep(kWaitMs);
    // Reset on each pass because the loop tells a missing service by the last error; a code left
    // from the control call or an earlier pass would mislead it.
    SetLastError(ERROR_SUCCESS);
    state = services.GetServiceStatus(nullptr, name.c_str());
    last = GetLastError();
    if (state == kServiceStopped || last == kErrorServiceDoesNotExist)
      break;
  }
  // A missing service comes first and is an error. A stopped one is a success whatever the request
  // returned. Otherwise the request's own error explains more than a timeout: if it was refused
  // with 5 and the service still runs after 30 looks, 5 is reported and not 1053.
  uint32_t error = ERROR_SUCCESS;
  if (last == kErrorServiceDoesNotExist) {
    error = last;
  } else if (state != kServiceStopped) {
    error = control_error != ERROR_SUCCESS ? control_error : kErrorServiceRequestTimeout;
  }
  inst.ReportText(kKindCommand, error == ERROR_SUCCESS ? 0 : FailureStatus(error), name);
}

// A line has one of two layouts. With PORT in f[1] the rest is protocol, rule name and port
// number; otherwise f[1] is a program and f[2] its friendly name. In both, f[3] names the status
// lines.
void FirewallAddPort(PkgInst& inst, const Line& line) {
  DebugLogW(u"PkgInst::FirewallAddPort\n");
  const int32_t port = ReadDecimal(line.f[4]);
  DebugLogW(u" wszAddType [%s]\n", line.f[1].c_str());
  DebugLogW(u" wszPortType [%s]\n", line.f[2].c_str());
  DebugLogW(u" wszPortName [%s]\n", line.f[3].c_str());
  DebugLogW(u" nPort [%d]\n", port);
  inst.ReportText(kKindCommand, -1, line.f[3]);
  FIREWALL firewall;
  int32_t hr = firewall.Initialize();
  if (hr != 0) {
    DebugLogW(u" FirewallAddPort error [%d]\n", hr);
  } else if (EqualsNoCase(line.f[1], u"PORT")) {
    // A protocol word other than TCP, an empty one included, is passed as false.
    hr = firewall.AddPort(port, EqualsNoCase(line.f[2], u"TCP"), line.f[3]);
  } else {
    const std::u16string program = Expanded(inst, line.f[1]);
    const std::u16string friendly = Expanded(inst, line.f[2]);
    DebugLogW(u" Firewall File: [%s]\n", program.c_str());
    DebugLogW(u" Firewall Friendly name: [%s]\n", friendly.c_str());
    hr = firewall.AddApplication(program, friendly, true);
  }
  // Reached on each path, also after a failed Initialize, so a new branch above must not return
  // early.
  firewall.Cleanup();
  inst.ReportText(kKindCommand, FirewallStatus(hr), line.f[3]);
}

// Takes the same steps as FirewallAddPort: the start report, Initialize, one call, Cleanup and the
// closing report.
void FirewallRemovePort(PkgInst& inst, const Line& line) {
  DebugLogW(u"PkgInst::FirewallRemovePort\n");
  inst.ReportText(kKindCommand, -1, line.f[3]);
  FIREWALL firewall;
  int32_t hr = firewall.Initialize();
  if (hr != 0) {
    DebugLogW(u" FirewallRemovePort error [%d]\n", hr);
  } else if (EqualsNoCase(line.f[1], u"PORT")) {
    // The port a FirewallAddPort line with the same fields opened.
    hr = firewall.RemovePort(ReadDecimal(line.f[4]), EqualsNoCase(line.f[2], u"TCP"));
  } else {
    hr = firewall.RemoveApplication(Expanded(inst, line.f[2]));
  }
  firewall.Cleanup();
  inst.ReportText(kKindCommand, FirewallStatus(hr), line.f[3]);
}

int ProcessSectionCallAPI(PkgInst& inst, const std::u16string& section) {
  DebugLogW(u"ProcessSectionCallAPI - [%s]\n", section.c_str());
  if (!inst.m_pIni)
    return 0;
  std::u16string text;
  // The text serves to tell whether line n exists; ReadLine fetches the fields itself. A failed
  // operation does not end the loop, so the lines after it still run.
  for (int32_t n = 0; inst.m_pIni->GetLine(section, n, &text); ++n) {
    // Tested before the operation word is read, so a simulated run counts a step for each line,
    // including those with a word that does nothing.
    if (inst.Simulating()) {
      inst.ReportSimulatedStep();
      continue;
    }
    const Line line = ReadLine(inst, section, n);
    const std::u16string& operation = line.f[0];
    if (EqualsNoCase(operation, u"AddMonitor")) {
      AddMonitor(inst, line);
    } else if (EqualsNoCase(operation, u"DeleteMonitor")) {
      DeleteMonitor(inst, line);
    } else if (EqualsNoCase(operation, u"StartService")) {
      StartService(inst, line);
    } else if (EqualsNoCase(operation, u"StopService")) {
      StopService(inst, line);
    } else if (EqualsNoCase(operation, u"FirewallAddPort")) {
      FirewallAddPort(inst, line);
    } else if (EqualsNoCase(operation, u"FirewallRemovePort")) {
      FirewallRemovePort(inst, line);
    }  // "UpgradePnPDriver" and any other word: nothing to do
  }
  return 0;
}

// Registered during static initialisation, so the verb can be found by the time a script runs.
const bool kRegistered = RegisterVerbHandler(u"CallAPI", &ProcessSectionCallAPI);

}  // namespace
}  // namespace zr::installer::engine
