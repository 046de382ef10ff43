// The plug-in and printing-profile rows: SETDEFPROF, ADDPROF, ENABLEPLUGIN, DISABLEPLUGIN and
// ISPLUGON. With -r the printer installer first takes the other computer's driver cache.
#include "installer/common/debug_log.h"
#include "installer/engine/pkg_main.h"
#include "installer/engine/printer_commands.h"
#include "installer/engine/request_objects.h"

namespace zr::installer::engine {
namespace {

constexpr int kPluginCarriedOut = 4097;  // EnablePlugin: the plug-in module did the work

std::unique_ptr<ZRPRNAPI> MakeProfileApi(const PKGMAIN& main, const RequestOptions& o, UNINSTINFO* keeper) {
  auto api = MakePrinterApi(main, o, keeper);
  if (api && !o.remote.empty()) api->GetDriverCachePath(o.remote.c_str(), o.environment.c_str());
  return api;
}

// The reply of a plug-in or profile operation: "<word> printer default applied." on success,
// "<word> operation failed." with the error otherwise. `error` is the operation's own code when it
// returns one, else the installer's last error.
int ProfileReply(PKGMAIN& main, std::u16string_view word, bool success, int error, int result) {
  if (success) {
    main.SetReply(1, 0, std::u16string(word) + u" printer default applied.");
  } else {
    main.SetReply(1, error, std::u16string(word) + u" operation failed.");
  }
  return result;
}

int Refused(PKGMAIN& main, std::u16string_view text) {
  main.SetReply(0, 0, text);
  return 0;
}

}  // namespace

int CmdSetDefProf(PKGMAIN& main, const Words&, const RequestOptions& o) {
  if (o.printer.empty() || o.qvp_file.empty()) return Refused(main, u"ADDPROF invalid data");
  auto keeper = MakeUninstallKeeper(o, KeeperRule::kProductKey);
  auto api = MakeProfileApi(main, o, keeper.get());
  if (!api) return Refused(main, u"SETDEFPROF failed");
  const int r = api->SetDefaultProfile(o.remote.c_str(), o.printer.c_str(), o.qvp_file.c_str(), o.pd.c_str());
  return ProfileReply(main, u"SETDEFPROF", r == 0, api->m_nErrorCode != 0 ? api->m_nErrorCode : r, r);
}

int CmdAddProf(PKGMAIN& main, const Words&, const RequestOptions& o) {
  if (o.printer.empty() || o.qvp_file.empty()) return Refused(main, u"ADDPROF invalid data");
  auto api = MakeProfileApi(main, o, nullptr);
  if (!api) return Refused(main, u"ADDPROF failed");
  const int r = api->AddProfiles(o.remote.c_str(), o.printer.c_str(), o.qvp_file.c_str());
  // This computer's import answers 0 when done; the remote service's answer is 1 when done.
  const bool success = o.remote.empty() ? r == 0 : r == 1;
  return ProfileReply(main, u"ADDPROF", success, api->m_nErrorCode != 0 ? api->m_nErrorCode : r, r);
}

int CmdEnablePlugin(PKGMAIN& main, const Words&, const RequestOptions& o) {
  if (o.printer.empty()) return Refused(main, u"ENABLEPLUGIN invalid data");
  auto api = MakeProfileApi(main, o, nullptr);
  if (!api) return Refused(main, u"ENABLEPLUGIN failed");
  const int r = api->EnablePlugin(o.remote.c_str(), o.printer.c_str(), o.plug_dll.c_str());
  // Here the module's work gives 4097 (0: it declined); the remote request gives 0 once sent.
  const bool success = o.remote.empty() ? r == kPluginCarriedOut : r == 0;
  const int error = r != 0 && r != kPluginCarriedOut ? r : api->m_nErrorCode;
  return ProfileReply(main, u"ENABLEPLUGIN", success, error, r);
}

int CmdDisablePlugin(PKGMAIN& main, const Words&, const RequestOptions& o) {
  if (o.printer.empty()) return Refused(main, u"DISABLEPLUGIN invalid data");
  auto api = MakeProfileApi(main, o, nullptr);
  if (!api) return Refused(main, u"DISABLEPLUGIN failed");
  const int r = api->DisablePlugin(o.remote.c_str(), o.printer.c_str(), o.model_key.c_str());
  return ProfileReply(main, u"DISABLEPLUGIN", r == 0, r, r);
}

int CmdIsPlugOn(PKGMAIN& main, const Words&, const RequestOptions& o) {
  if (o.printer.empty()) return Refused(main, u"ISPLUGON invalid data");
  auto api = MakeProfileApi(main, o, nullptr);
  if (!api) return Refused(main, u"ISPLUGON failed");
  const int r = api->IsPlugOn(o.remote.c_str(), o.printer.c_str(), o.model_key.c_str());
  main.SetReply(1, r, u"");
  return r;
}

}  // namespace zr::installer::engine
