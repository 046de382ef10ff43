// The command words of the request front end, in the order they are compared, as data.
#include "installer/engine/commands.h"
#include "installer/engine/pkg_main.h"
#include "installer/engine/printer_commands.h"
#include "installer/engine/script/request_rows.h"

#include "platform/text/text.h"

namespace zr::installer::engine {

const std::vector<CommandRow>& CommandTable() {
  using F = FailureRule;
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
      {u"ADDPORTAPI", nullptr, false, F::kErrorNonZero},
      {u"PRINTERPROPERTIESAPI", nullptr, false, F::kErrorNonZero},
      {u"DELETEPORTAPI", nullptr, false, F::kErrorNonZero},
      {u"DELETEMONITORAPI", nullptr, false, F::kErrorNonZero},
      {u"ADDTGPORT", nullptr, false, F::kErrorNonZero},
      {u"COPYFILES", nullptr, false, F::kErrorNonZero},
      {u"PREINSTINF", nullptr, false, F::kErrorNonZero},
      {u"ADDLOCALPORT", nullptr, false, F::kErrorNonZero},
      {u"ADDKPORT", nullptr, false, F::kErrorNonZero},
      {u"UPTDRV", nullptr, false, F::kErrorNonZero},
      {u"GETFULLMODELNAME", nullptr, false, F::kNever},
      {u"ADDWIA", nullptr, false, F::kErrorNonZero},
      {u"RMVWIA", nullptr, false, F::kErrorNonZero},
      {u"RMVUSB", nullptr, false, F::kErrorNonZero},
      {u"FONTS", &CmdFonts, false, F::kNever},
      {u"GETDEVICECLASS", nullptr, false, F::kNever},
      {u"SETUPDIREMOVEDEVICE", nullptr, false, F::kErrorNonZero},
      {u"GETWSDPORT", nullptr, false, F::kNever},
      {u"GETPARENTDEVICEINSTID", nullptr, false, F::kNever},
      {u"GETDEVICECHILDREN", nullptr, false, F::kNever},
      {u"GETCONFIGFLAG", nullptr, false, F::kNever},
      {u"SETCONFIGFLAG", nullptr, false, F::kErrorNonZero},
      {u"SETDEVMODE", nullptr, false, F::kNever},
      {u"QUIT", &CmdQuit, false, F::kNever},
      {u"API", &CmdApi, false, F::kNever},
      {u"SETHWND", &CmdSetHwnd, false, F::kNever},
  };
  return table;
}

bool RequestFailed(const PKGMAIN& main, const std::vector<std::u16string>& words, int result) {
  if (words.empty()) return false;
  for (const CommandRow& row : CommandTable()) {
    if (!zr::EqualsNoCase(row.word, words[0])) continue;
    switch (row.failure) {
      case FailureRule::kNever: return false;
      case FailureRule::kResultZero: return result == 0;
      case FailureRule::kErrorNonZero: return main.m_nInstallResult != 0;
    }
  }
  return false;
}

}  // namespace zr::installer::engine
