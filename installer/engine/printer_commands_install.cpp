// ADDDRV and ADDPRN: a printer driver from its INF (locally, on another computer through the
// remote-install service, or through printui on embedded Windows), a scanner's root device, and a
// printer with its driver installed first when it is missing.
#include "installer/common/debug_log.h"
#include "installer/common/inf.h"
#include "installer/engine/include/caller_messages.h"
#include "installer/engine/pkg_main.h"
#include "installer/engine/printer_commands.h"
#include "installer/engine/request_objects.h"
#include "platform/base/win_error.h"
#include "platform/spooler/spooler.h"
#include "platform/sysinfo/sysinfo.h"
#include "platform/text/text.h"

namespace zr::installer::engine {
namespace {

// Installs drivers, scanner devices and printers, choosing the way by the INF's class, the target
// computer and the kind of Windows. ADDDRV reads the class first and then takes printui, the
// printer installer or the device installer. ADDPRN makes sure the driver is there, using the same
// install helper as ADDDRV, before it creates the printer. The ways disagree on what success looks
// like: printui and the device installer give 0, the printer installer gives non-zero, so each
// result is converted before the reply is set.
constexpr uint16_t kSuiteEmbeddedNt = 0x40;
constexpr uint32_t kPrintUiPollMs = 500;

// The class is copied out and the INF closed before any installer is handed the same path.
std::u16string InfClass(const std::u16string& path) {
  INF inf(path, 0);
  std::u16string inf_class = inf.GetClass();
  inf.Close();
  return inf_class;
}

// ADDDRV's road on embedded Windows: printui installs the driver. 0, or why it did not: 87 for a
// value that cannot go into its command line, the start's error, or printui's exit code.
uint32_t InstallThroughPrintUi(const PKGMAIN& main, const RequestOptions& o) {
  // All four values are checked before the command line is built, so one bad value, such as a
  // driver name with a double quote in it, means that no process is started.
  for (const std::u16string* value : {&o.remote, &o.driver, &o.environment, &o.inf}) {
    if (!PrintUiValueAllowed(*value)) {
      DebugLogW(u"ADDDRV value refused for printui [%s]\n", value->c_str());
      return ERROR_INVALID_PARAMETER;
    }
  }
  const std::u16string command = DriverInstallCommandLine(o.remote, o.driver, o.environment, o.inf);
  DebugLogW(u"Command, [%s], %d\n", command.c_str(), static_cast<int>(command.size()));
  Process printui;
  if (const uint32_t error = StartRundll32(main.m_pApi->system_folder, command, &printui)) {
    DebugLogW(u"CreateProcess failure - %ld\n", static_cast<long>(error));
    return error;
  }
  while (printui.ExitCode() == kStillActive) printui.Wait(kPrintUiPollMs);
  // Reached only once printui has ended. The loop above has no time limit, unlike the test page's,
  // so a printui that hangs holds the request too.
  const uint32_t code = printui.ExitCode();
  DebugLogW(u"printui exit code [%d]\n", static_cast<int>(code));
  return code;
}

// ADDDRV's own road (and ADDPRN's when the driver is missing): through the remote-install
// service for another computer, else on this one. The installer's result (1 installed).
int InstallDriverRoad(ZRPRNAPI& api, const RequestOptions& o, const std::u16string& environment) {
  api.GetDriverCachePath(o.remote.c_str(), environment.c_str());
  const uint32_t flags = o.DriverInstallFlags();
  // An empty `remote` means this computer, and the local call below then gets a null computer name
  // instead of an empty string.
  if (!o.remote.empty()) {
    DebugLogW(u"use InstallPrinterDriverViaSvc()\n");
    return api.InstallPrinterDriverViaSvc(o.remote.c_str(), o.inf.c_str(), o.driver.c_str(), o.driver_version,
                                          environment.c_str(), flags);
  }
  DebugLogW(u"use InstallPrinterDriver()\n");
  return api.InstallPrinterDriver(nullptr, o.inf.c_str(), o.driver.c_str(), o.driver_version, environment.c_str(),
                                  flags);
}

}  // namespace

int CmdAddDrv(PKGMAIN& main, const Words&, const RequestOptions& o) {
  if (o.driver.empty() || o.inf.empty()) {
    main.SetReply(1, 2, u"ADDDRV No driver/INF file name specified.");
    return 0;
  }
  // Declared before the installer that borrows its pointer, so that it is destroyed after it.
  auto keeper = MakeUninstallKeeper(o, KeeperRule::kProductKey);
  const std::u16string inf_class = InfClass(o.inf);
  bool installed = false;
  int error = 0;
  int result = 0;
  // Must come before the plain "Printer" branch, which would otherwise take embedded systems as
  // well.
  if (EqualsNoCase(inf_class, u"Printer") && (ReadSystemInfo().suite_mask & kSuiteEmbeddedNt) != 0) {
    error = static_cast<int>(InstallThroughPrintUi(main, o));
    installed = error == 0;
  } else if (EqualsNoCase(inf_class, u"Printer")) {
    auto api = MakePrinterApi(main, o, keeper.get());
    if (!api) return 0;
    result = InstallDriverRoad(*api, o, o.environment);
    if (result != 0) {
      // The INF is copied only after the driver went in; the outcome of the copy does not affect
      // the reply.
      api->CopyInfFileToSystem(o.remote.c_str(), o.inf.c_str());
      installed = true;
    } else {
      error = api->m_nErrorCode;
    }
  } else if (EqualsNoCase(inf_class, u"Image")) {
    auto api = MakeDeviceApi(main, o, true, true);
    if (!api) return 0;
    // Returns an error code, so 0 is success here, the opposite of InstallDriverRoad above. The
    // scanner's address is passed under the name "ScannerAddress".
    error = static_cast<int>(api->CreateRootDevice(o.inf.c_str(), o.driver.c_str(), u"ScannerAddress", o.ip.c_str()));
    installed = error == 0;
  }
  // The text follows `installed`, not `error`. The return value is non-zero only when the printer
  // installer did the work, so success on the other ways shows in the reply alone.
  main.SetReply(1, error, installed ? u"ADDDRV driver installed." : u"ADDDRV installation failed");
  return result;
}

int CmdAddPrn(PKGMAIN& main, const Words&, const RequestOptions& o) {
  if (o.driver.empty() || o.port.empty()) return 0;
  auto keeper = MakeUninstallKeeper(o, KeeperRule::kProductKey);
  auto api = MakePrinterApi(main, o, keeper.get());
  if (!api) return 0;
  if (!o.remote.empty()) api->GetDriverCachePath(o.remote.c_str(), o.environment.c_str());
  // A request without a printer name gets a printer named after its driver: driver "Label 200"
  // gives printer "Label 200".
  const std::u16string printer = o.printer.empty() ? o.driver : o.printer;
  std::u16string environment = o.environment;
  // A missing environment is taken from the target computer's Windows, not from this one's,
  // because the driver has to match the machine it runs on.
  if (environment.empty()) {
    environment = (main.m_pApi->GetOSVersion(o.remote) & QVAPI::kOs64Bit) ? kEnvironmentX64 : kEnvironmentX86;
  }
  bool driver_present = false;
  if (!o.inf.empty()) {
    driver_present = api->_IsDriverInstalled(o.remote.c_str(), o.inf.c_str(), o.driver.c_str(),
                                             environment.c_str(), o.driver_version) != 0;
    // Runs only when the query found no driver, so one already there is not installed again. It is
    // given the environment worked out above, which may differ from the empty one in the options.
    if (!driver_present) driver_present = InstallDriverRoad(*api, o, environment) != 0;
    if (driver_present) api->CopyInfFileToSystem(o.remote.c_str(), o.inf.c_str());
  } else {
    // With no INF there is nothing to install from, so the driver must already be present.
    driver_present = api->_IsDriverInstalled(o.remote.c_str(), nullptr, o.driver.c_str(), environment.c_str(),
                                             o.driver_version) != 0;
  }
  if (!driver_present) {
    // Without an INF no install was tried and the number is a fixed 2; with one, it is the
    // installer's own error.
    main.SetReply(1, o.inf.empty() ? 2 : api->m_nErrorCode, u"ADDPRN printer driver install failed.");
    return 0;
  }
  std::u16string hardware_id = o.hardware_id;
  // An id given in the request wins. Otherwise the INF is searched for one, and if none is found
  // the id goes on to InstallPrinter as an empty string.
  if (!o.inf.empty() && hardware_id.empty()) {
    api->FindModelPortClass(o.inf.c_str(), o.driver.c_str(), &hardware_id, u"WSD");
  }
  // Of the driver flags only force is passed on here, and 0 stands for none.
  if (api->InstallPrinter(o.remote.c_str(), printer.c_str(), o.driver.c_str(), hardware_id.c_str(), o.port.c_str(),
                          o.shared, o.share_name.c_str(), o.make_default, o.comment.c_str(),
                          o.force ? static_cast<uint32_t>(kDrvFlagForce) : 0u) != 0) {
    main.SetReply(1, 0, u"ADDPRN printer installed.");
  } else {
    main.SetReply(1, api->m_nErrorCode, u"ADDPRN printer install failed.");
  }
  return 0;
}

}  // namespace zr::installer::engine
