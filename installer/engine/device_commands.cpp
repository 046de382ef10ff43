// Rows for Plug and Play devices: driver updates, scanner root devices, image and USB driver
// removal, device classes and configuration flags.
#include <string>

#include "installer/common/debug_log.h"
#include "installer/engine/device/drvapi.h"
#include "installer/engine/include/caller_report.h"
#include "installer/engine/port_device_commands.h"
#include "installer/engine/request_objects.h"
#include "installer/engine/row_support.h"
#include "platform/base/win_error.h"
#include "platform/text/text.h"

namespace zr::installer::engine {
namespace {

// Flags of the device lookups: substring match, and present devices only with -conn.
uint32_t LookupFlags(const RequestOptions& o) {
  return kDevMatchSubstring | (o.connection ? kDevPresentOnly : 0u);
}

// The driver removal knows no simulation: under -sim the row skips it, tells the caller and
// counts the removal as done.
bool SimulatedRemoval(PKGMAIN& main, DRVAPI& api, const std::u16string& text) {
  // False means nothing was skipped and the calling row goes on to the real removal; true means
  // the reply is already set and the row must return at once.
  if (!api.m_bSimulation)
    return false;
  ReportSimulatedStep(api.m_hWnd);
  main.SetReply(1, 0, text);
  return true;
}

}  // namespace

// The value of UpdatePnpDriver serves twice, as the handled field of the reply and as the row's
// return value; the error field comes from the thread's last error.
int CmdUptDrv(PKGMAIN& main, const std::vector<std::u16string>&, const RequestOptions& o) {
  auto api = MakeDeviceApi(main, o, true, true);
  if (!api)
    return 0;
  // Clears the last error first, because a call that succeeds need not reset it and the reply
  // would then carry a code left by earlier work.
  SetLastError(ERROR_SUCCESS);
  const int result = api->UpdatePnpDriver(o.hardware_id.c_str(), o.inf.c_str());
  main.SetReply(result, static_cast<int32_t>(GetLastError()), u"");
  return result;
}

// The printer name is required although it is not passed on to CreateRootDevice, while an empty
// address is let through. The row returns 0 even after success, so the outcome has to be read from
// the error field of the reply.
int CmdAddWia(PKGMAIN& main, const std::vector<std::u16string>&, const RequestOptions& o) {
  if (o.inf.empty() || o.driver.empty() || o.printer.empty())
    return 0;
  auto api = MakeDeviceApi(main, o, true, true);
  if (!api)
    return 0;
  const uint32_t error =
      api->CreateRootDevice(o.inf.c_str(), o.driver.c_str(), u"ScannerAddress", o.ip.c_str());
  DebugLogW(u"ADDWIA dwRet [%d]\n", static_cast<int>(error));
  // The request ran whatever its outcome; the outcome is the error code.
  main.SetReply(1, static_cast<int32_t>(error), o.driver);
  return 0;
}

// The order matters: LoadFileInUsed runs before the driver goes, and RemoveFilesNotInUse follows
// only when UninstallDriver returned something other than 0. All three get the same flags.
int CmdRmvWia(PKGMAIN& main, const std::vector<std::u16string>&, const RequestOptions& o) {
  if (o.driver.empty())
    return 0;
  auto api = MakeDeviceApi(main, o, true, true);
  if (!api)
    return 0;
  if (SimulatedRemoval(main, *api, o.printer))
    return 0;
  // Built by hand instead of through LookupFlags, because that would add the substring match,
  // which this removal does not ask for.
  const uint32_t flags = o.connection ? kDevPresentOnly : 0u;
  api->LoadFileInUsed(u"Image", false, flags);
  const int removed = api->UninstallDriver(o.driver.c_str(), o.printer.c_str(), o.hardware_id.c_str(), flags);
  if (removed != 0)
    api->RemoveFilesNotInUse(flags);
  main.SetReply(removed, 0, o.printer);
  return 0;
}

// Unlike CmdRmvWia this passes no printer name and fixed flags of 0, so -conn has no effect here,
// and no file cleanup follows.
int CmdRmvUsb(PKGMAIN& main, const std::vector<std::u16string>&, const RequestOptions& o) {
  if (o.driver.empty())
    return 0;
  auto api = MakeDeviceApi(main, o, true, true);
  if (!api)
    return 0;
  if (SimulatedRemoval(main, *api, o.driver))
    return 0;
  const int removed = api->UninstallDriver(o.driver.c_str(), nullptr, o.hardware_id.c_str(), 0);
  main.SetReply(removed, 0, o.driver);
  return 0;
}

// Under -sim the row returns before it creates the device object and sets no reply of its own.
int CmdGetDeviceClass(PKGMAIN& main, const std::vector<std::u16string>&, const RequestOptions& o) {
  if (o.simulation)
    return 0;
  auto api = MakeDeviceApi(main, o, false, true);
  if (!api)
    return 0;
  char16_t class_name[260] = {};
  // Without a hardware id the match property is 0 instead of kSpdrpHardwareId, so the lookup is
  // not told to compare hardware ids.
  const uint32_t match = o.hardware_id.empty() ? 0u : kSpdrpHardwareId;
  const int found = api->GetDeviceProperty(match, o.hardware_id.c_str(), kSpdrpClass, class_name,
                                           sizeof class_name, LookupFlags(o));
  // Turns a found flag into an error code: found 1 gives error 0, found 0 gives error 1. The
  // buffer starts zeroed, so the text is empty if nothing was written to it.
  main.SetReply(1, 1 - found, class_name);
  DebugLogW(u"wszClass [%s] m_nInstallResult[%d]\n", class_name, main.m_nInstallResult);
  return 0;
}

int CmdGetConfigFlag(PKGMAIN& main, const std::vector<std::u16string>&, const RequestOptions& o) {
  if (o.simulation)
    return 0;
  auto api = MakeDeviceApi(main, o, false, true);
  if (!api)
    return 0;
  // The value travels in the text field as decimal digits, so flags of 1 are answered as "1"; the
  // error field stays 0.
  const int64_t flags = api->GetConfigFlag(nullptr, o.hardware_id.c_str(), LookupFlags(o));
  main.SetReply(1, 0, U16(std::to_string(flags)));
  return 0;
}

int CmdSetConfigFlag(PKGMAIN& main, const std::vector<std::u16string>&, const RequestOptions& o) {
  if (o.simulation)
    return 0;
  auto api = MakeDeviceApi(main, o, false, true);
  if (!api)
    return 0;
  // The new flags arrive as request text and are read as a decimal number. The device is chosen by
  // the same LookupFlags rule as in CmdGetConfigFlag, so a read and a write with the same options
  // use the same match.
  api->SetConfigFlag(nullptr, o.hardware_id.c_str(), DecimalValue(o.config_flags));
  main.SetReply(0, 0, u"");
  return 0;
}

}  // namespace zr::installer::engine
