// The command words of the request front end, in the order they are compared, as data.
#include "installer/engine/commands.h"
#include "installer/engine/pkg_main.h"
#include "installer/engine/port_device_commands.h"
#include "installer/engine/printer_commands.h"
#include "installer/engine/script/request_rows.h"

#include "platform/text/text.h"

namespace zr::installer::engine {

// Gives the one table that maps a command word to its handler and to the rule by which
// RequestFailed judges its outcome. A new command needs a row here, with the rule that fits how
// its handler reports failure.
const std::vector<CommandRow>& CommandTable() {
  using F = FailureRule;
  // Built on the first call and kept until the program ends, so references to its rows stay valid.
  // Initialization of a local static is thread-safe, which matters because requests may run on the
  // API mode's server thread. The third field is true for the first seven rows only, INSTALL to
  // CHECK.
  static const std::vector<CommandRow> table = {
      {u"INSTALL", &CmdInstall, true, F::kResultZero},
      {u"UPGRADE", &CmdUpgrade, true, F::kResultZero},
      {u"REMOVE", &CmdRemove, true, F::kResultZero},
      {u"VERIFY", &CmdVerify, true, F::kNever},
      {u"VERIFY2", &CmdVerify2, true, F::kNever},
      {u"PREREQUISITE", &CmdPrerequisite, true, F::kNever},
      {u"CHECK", &CmdCheck, true, F::kNever},
      {u"GETSYSINFO", &CmdGetSysInfo, false, F::kNever},
      {u"REMOVECMDARP", &CmdRemoveCmdArp, false, F::kErrorNonZero},
      {u"DELETEFILE", &CmdDeleteFile, false, F::kErrorNonZero},
      {u"DELETEDIR", &CmdDeleteDir, false, F::kErrorNonZero},
      {u"CHECKRPC", &CmdCheckRpc, false, F::kNever},
      {u"GETOSVERSION", &CmdGetOsVersion, false, F::kNever},
      {u"ISDRIVERINSTALLED", &CmdIsDriverInstalled, false, F::kNever},
      {u"ENUMDRIVERS", &CmdEnumDrivers, false, F::kNever},
      {u"ENUMDEVICES", &CmdEnumDevices, false, F::kNever},
      {u"ADDDRV", &CmdAddDrv, false, F::kErrorNonZero},
      {u"ADDPRN", &CmdAddPrn, false, F::kErrorNonZero},
      {u"PRINTTESTPAGE", &CmdPrintTestPage, false, F::kErrorNonZero},
      {u"SETPRN", &CmdSetPrn, false, F::kErrorNonZero},
      {u"SETPRNDATA", &CmdSetPrnData, false, F::kErrorNonZero},
      {u"RMVDRV", &CmdRmvDrv, false, F::kErrorNonZero},
      {u"RMVPRN", &CmdRmvPrn, false, F::kErrorNonZero},
      {u"SETDEFPROF", &CmdSetDefProf, false, F::kErrorNonZero},
      {u"ADDPROF", &CmdAddProf, false, F::kErrorNonZero},
      {u"ENABLEPLUGIN", &CmdEnablePlugin, false, F::kErrorNonZero},
      {u"DISABLEPLUGIN", &CmdDisablePlugin, false, F::kErrorNonZero},
      {u"ISPLUGON", &CmdIsPlugOn, false, F::kNever},
      {u"ADDTCPPORT", &CmdAddTcpPort, false, F::kErrorNonZero},
      {u"UPDATETCPPORT", &CmdUpdateTcpPort, false, F::kErrorNonZero},
      {u"ADDTCPLPRPORT", &CmdAddTcpLprPort, false, F::kErrorNonZero},
      {u"ADDCONNECTION", &CmdAddConnection, false, F::kErrorNonZero},
      {u"DELCONNECTION", &CmdDelConnection, false, F::kErrorNonZero},
      {u"ADDPORTAPI", &CmdAddPortApi, false, F::kErrorNonZero},
      {u"PRINTERPROPERTIESAPI", &CmdPrinterPropertiesApi, false, F::kErrorNonZero},
      {u"DELETEPORTAPI", &CmdDeletePortApi, false, F::kErrorNonZero},
      {u"DELETEMONITORAPI", &CmdDeleteMonitorApi, false, F::kErrorNonZero},
      {u"ADDTGPORT", &CmdAddTgPort, false, F::kErrorNonZero},
      {u"COPYFILES", &CmdCopyFiles, false, F::kErrorNonZero},
      {u"PREINSTINF", &CmdPreInstInf, false, F::kErrorNonZero},
      {u"ADDLOCALPORT", &CmdAddLocalPort, false, F::kErrorNonZero},
      {u"ADDKPORT", &CmdAddKPort, false, F::kErrorNonZero},
      {u"UPTDRV", &CmdUptDrv, false, F::kErrorNonZero},
      {u"GETFULLMODELNAME", &CmdGetFullModelName, false, F::kNever},
      {u"ADDWIA", &CmdAddWia, false, F::kErrorNonZero},
      {u"RMVWIA", &CmdRmvWia, false, F::kErrorNonZero},
      {u"RMVUSB", &CmdRmvUsb, false, F::kErrorNonZero},
      {u"FONTS", &CmdFonts, false, F::kNever},
      {u"GETDEVICECLASS", &CmdGetDeviceClass, false, F::kNever},
      {u"SETUPDIREMOVEDEVICE", &CmdSetupDiRemoveDevice, false, F::kErrorNonZero},
      {u"GETWSDPORT", &CmdSetupDiGetWsdPort, false, F::kNever},
      {u"GETPARENTDEVICEINSTID", &CmdSetupDiGetParentDeviceInstanceId, false, F::kNever},
      {u"GETDEVICECHILDREN", &CmdSetupDiGetDeviceChildren, false, F::kNever},
      {u"GETCONFIGFLAG", &CmdGetConfigFlag, false, F::kNever},
      {u"SETCONFIGFLAG", &CmdSetConfigFlag, false, F::kErrorNonZero},
      {u"SETDEVMODE", &CmdSetDevMode, false, F::kNever},
      {u"QUIT", &CmdQuit, false, F::kNever},
      {u"API", &CmdApi, false, F::kNever},
      {u"SETHWND", &CmdSetHwnd, false, F::kNever},
  };
  return table;
}

// Judges a finished request by its first word. `result` is what the handler returned; the error
// rule reads `main` instead, so ask while m_nInstallResult still holds this request's outcome.
bool RequestFailed(const PKGMAIN& main, const std::vector<std::u16string>& words, int result) {
  // An empty request has no word to look up and does not count as failed.
  if (words.empty()) return false;
  for (const CommandRow& row : CommandTable()) {
    // The whole word must match, so "verify2" passes over the VERIFY row and reaches its own.
    if (!zr::EqualsNoCase(row.word, words[0])) continue;
    switch (row.failure) {
      // The outcome is no failure whatever the numbers say: API returning 1 because its pipe was
      // not served still gives false here.
      case FailureRule::kNever: return false;
      // INSTALL, UPGRADE and REMOVE return nonzero for success, so for them 0 is the failure, the
      // reverse of an error code.
      case FailureRule::kResultZero: return result == 0;
      // The returned value is ignored here: DELETEFILE with m_nInstallResult 5 has failed, even if
      // its handler returned 1.
      case FailureRule::kErrorNonZero: return main.m_nInstallResult != 0;
    }
  }
  // A word without a row is not reported as failed, so a caller that must tell unknown commands
  // apart has to do so itself.
  return false;
}

}  // namespace zr::installer::engine
