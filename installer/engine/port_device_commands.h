// The request rows for ports, port monitors, driver files, printer settings and Plug and Play
// devices. Each takes the request's words and options, leaves its reply in PKGMAIN and returns
// the request's result value.
#pragma once

#include <string>
#include <vector>

#include "installer/engine/request_options.h"

namespace zr::installer::engine {

class PKGMAIN;

#define ZR_ROW(name) \
  int name(PKGMAIN& main, const std::vector<std::u16string>& words, const RequestOptions& o)

// Ports and monitors (port_commands.cpp, monitor_commands.cpp).
ZR_ROW(CmdAddPortApi);
ZR_ROW(CmdPrinterPropertiesApi);
ZR_ROW(CmdDeletePortApi);
ZR_ROW(CmdAddLocalPort);
ZR_ROW(CmdAddKPort);
ZR_ROW(CmdDeleteMonitorApi);
ZR_ROW(CmdAddTgPort);

// Driver files, model names and printer settings (driver_file_commands.cpp).
ZR_ROW(CmdCopyFiles);
ZR_ROW(CmdPreInstInf);
ZR_ROW(CmdGetFullModelName);
ZR_ROW(CmdSetDevMode);

// Plug and Play devices (device_commands.cpp, setupdi_commands.cpp).
ZR_ROW(CmdUptDrv);
ZR_ROW(CmdAddWia);
ZR_ROW(CmdRmvWia);
ZR_ROW(CmdRmvUsb);
ZR_ROW(CmdGetDeviceClass);
ZR_ROW(CmdGetConfigFlag);
ZR_ROW(CmdSetConfigFlag);
ZR_ROW(CmdSetupDiRemoveDevice);
ZR_ROW(CmdSetupDiGetWsdPort);
ZR_ROW(CmdSetupDiGetParentDeviceInstanceId);
ZR_ROW(CmdSetupDiGetDeviceChildren);

#undef ZR_ROW

// The handlers of the device instance commands; the reply is left in `main`.
void CommandSetupDiRemoveDevice(PKGMAIN& main, bool simulation, const std::u16string& instance_id);
void CommandSetupDiGetWsdPort(PKGMAIN& main, bool simulation, const std::u16string& instance_id);
void CommandSetupDiGetParentDeviceInstanceId(PKGMAIN& main, bool simulation,
                                             const std::u16string& instance_id);
void CommandSetupDiGetDeviceChildren(PKGMAIN& main, bool simulation, const std::u16string& instance_id);

// The monitor that ADDTGPORT installs and the keys it keeps its settings under.
inline constexpr char16_t kWqMonitorName[] = u"WQ TCP/IP Port";
inline constexpr char16_t kWqMonitorKey[] =
    u"SYSTEM\\CurrentControlSet\\Control\\Print\\Monitors\\WQ TCP/IP Port";

// Writes the settings and ports of a "WQPort.ini" (a Windows path) below kWqMonitorKey; false
// when the file cannot be read. Keys of ports the file no longer lists stay.
bool WriteWqPortSettings(const std::u16string& ini_path);

}  // namespace zr::installer::engine
