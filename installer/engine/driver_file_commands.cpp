// Rows that stage driver files, look up full model names and apply printer settings.
#include "installer/common/arglist.h"
#include "installer/common/debug_log.h"
#include "installer/common/uninstinfo.h"
#include "installer/engine/device/devdata.h"
#include "installer/engine/port_device_commands.h"
#include "installer/engine/printer/zrprnapi.h"
#include "installer/engine/request_objects.h"
#include "installer/engine/row_support.h"

namespace zr::installer::engine {

// The staging rows always record what they put on the computer.
int CmdCopyFiles(PKGMAIN& main, const std::vector<std::u16string>&, const RequestOptions& o) {
  const auto keeper = MakeUninstallKeeper(o, KeeperRule::kAlways);
  auto api = MakePrinterApi(main, o, keeper.get());
  if (!api)
    return 0;
  const int result = api->RenameIn2Files(o.source.c_str(), o.target.c_str(), false);
  // Handled: the copy ran; its outcome is the error code, as for PREINSTINF.
  main.SetReply(1, 1 - result, u"");
  return result;
}

int CmdPreInstInf(PKGMAIN& main, const std::vector<std::u16string>&, const RequestOptions& o) {
  const auto keeper = MakeUninstallKeeper(o, KeeperRule::kAlways);
  auto api = MakePrinterApi(main, o, keeper.get());
  if (!api)
    return 0;
  const int result = api->PreInstallInf(o.inf.c_str());
  main.SetReply(1, 1 - result, u"");
  return result;
}

int CmdGetFullModelName(PKGMAIN& main, const std::vector<std::u16string>&, const RequestOptions& o) {
  auto api = MakePrinterApi(main, o, nullptr);
  if (!api)
    return 0;
  std::u16string model;
  const int result =
      api->GetFullModelName(o.inf.c_str(), o.model_key.c_str(), o.rk.c_str(), &model, o.cs.c_str()) ? 1 : 0;
  main.SetReply(result, 0, model);
  DebugLogW(u"GETFULLMODELNAME m_wszResult [%s]\n", main.m_wszResult.c_str());
  return result;
}

int CmdSetDevMode(PKGMAIN& main, const std::vector<std::u16string>&, const RequestOptions& o) {
  auto api = MakePrinterApi(main, o, nullptr);
  if (!api)
    return 0;
  PTRARRAY pairs;
  ARGLIST items;
  items.Split(o.devmode.c_str(), u";");
  for (int i = 0; i < items.count; ++i) {
    ARGLIST parts;
    parts.Split(items.GetArgStringW(i), u":");
    auto* pair = new DEVMODEPAIR{};
    SetField(pair->wszName, parts.count > 0 ? parts.GetArgStringW(0) : u"");
    SetField(pair->wszValue, parts.count > 1 ? parts.GetArgStringW(1) : u"");
    pairs.InsertAt(pair, 1, -1);
  }
  if (o.simulation) {
    // Applying the settings knows no simulation: skip it here.
    api->ReportSimulatedStep();
    return 0;
  }
  DebugLogW(u">>> SetDevModeData\n");
  api->SetDevModeData(o.printer.c_str(), &pairs);
  DebugLogW(u"<<< SetDevModeData\n");
  return 0;
}

}  // namespace zr::installer::engine
