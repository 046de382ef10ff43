// The device instance commands: remove a device, read its WSD port or its parent, list its
// children. Each names the device by its instance id (-diid).
#include "installer/common/debug_log.h"
#include "installer/engine/device/drvapi.h"
#include "installer/engine/port_device_commands.h"
#include "installer/engine/row_support.h"

namespace zr::installer::engine {
namespace {

// A row of the children listing is cut to its 1024-unit buffer.
constexpr size_t kDeviceRowChars = 1023;

// Reads one property of the device with the instance id into the reply.
void ReplyDeviceProperty(PKGMAIN& main, bool simulation, const std::u16string& instance_id, uint32_t property,
                         const char16_t* log_format) {
  DRVAPI api(0, 0, simulation);
  if (simulation)
    return;
  if (instance_id.empty()) {
    DebugLogW(u"error wszOutput: No Input\n");
    main.SetReply(1, 1, u"No Input");
    return;
  }
  char16_t output[260] = {};
  const int found = api.GetDeviceProperty(CUSTOM_SPDRP_INSTANCE_ID, instance_id.c_str(), property, output,
                                          sizeof output, 0);
  main.SetReply(1, 1 - found, output);
  DebugLogW(log_format, output, main.m_nInstallResult);
}

}  // namespace

void CommandSetupDiRemoveDevice(PKGMAIN& main, bool simulation, const std::u16string& instance_id) {
  DRVAPI api(0, 0, simulation);
  if (simulation)
    return;
  const int removed = api.RemoveDeviceByDeviceInstanceId(instance_id.c_str(), 0);
  main.SetReply(1, 1 - removed, main.m_wszResult);
  DebugLogW(u"m_nInstallResult [%d]\n", main.m_nInstallResult);
  DebugLogW(u"CommandSetupDiRemoveDevice [%s]\n", instance_id.c_str());
}

void CommandSetupDiGetWsdPort(PKGMAIN& main, bool simulation, const std::u16string& instance_id) {
  DebugLogW(u"CommandSetupDiGetWsdPort\n");
  ReplyDeviceProperty(main, simulation, instance_id, CUSTOM_SPDRP_WSD_PORT,
                      u"wszOutput [%s] m_nInstallResult[%d]\n");
}

void CommandSetupDiGetParentDeviceInstanceId(PKGMAIN& main, bool simulation,
                                             const std::u16string& instance_id) {
  DebugLogW(u"CommandSetupDiGetParentDeviceInstanceId\n");
  ReplyDeviceProperty(main, simulation, instance_id, CUSTOM_SPDRP_DEVICE_PARENT, u"wszParentDevId [%s]\n");
}

void CommandSetupDiGetDeviceChildren(PKGMAIN& main, bool simulation, const std::u16string& instance_id) {
  DebugLogW(u"CommandSetupDiGetDeviceChildren\n");
  DRVAPI api(0, 0, simulation);
  std::vector<std::u16string> rows;
  if (simulation) {
    // A client of a multi-line answer reads until "EOF": answer the cleared reply and no rows
    // rather than a lone status line it would wait behind.
    WriteMultiLineAnswer(main, rows);
    return;
  }
  if (instance_id.empty()) {
    DebugLogW(u"error wszOutput: No Input\n");
    main.SetReply(1, 0, u"GETDEVICECHILDREN failed");
    WriteMultiLineAnswer(main, rows);
    return;
  }
  PTRARRAY children;
  api.GetDeviceChildren(CUSTOM_SPDRP_INSTANCE_ID, instance_id.c_str(), CUSTOM_SPDRP_DEVICE_CHILDREN,
                        &children, 0);
  for (int32_t i = 0; i < children.count; ++i) {
    const auto* id = static_cast<const char16_t*>(children.items[i].pointer);
    rows.push_back((u"\"" + std::u16string(id != nullptr ? id : u"") + u"\"").substr(0, kDeviceRowChars));
    DebugLogW(u"wszReturn [%s]\n", rows.back().c_str());
  }
  main.SetReply(1, children.count, u"GETDEVICECHILDREN successful");
  WriteMultiLineAnswer(main, rows);
}

int CmdSetupDiRemoveDevice(PKGMAIN& main, const std::vector<std::u16string>&, const RequestOptions& o) {
  CommandSetupDiRemoveDevice(main, o.simulation, o.device_instance_id);
  return 0;
}

int CmdSetupDiGetWsdPort(PKGMAIN& main, const std::vector<std::u16string>&, const RequestOptions& o) {
  CommandSetupDiGetWsdPort(main, o.simulation, o.device_instance_id);
  return 0;
}

int CmdSetupDiGetParentDeviceInstanceId(PKGMAIN& main, const std::vector<std::u16string>&,
                                        const RequestOptions& o) {
  CommandSetupDiGetParentDeviceInstanceId(main, o.simulation, o.device_instance_id);
  return 0;
}

int CmdSetupDiGetDeviceChildren(PKGMAIN& main, const std::vector<std::u16string>&, const RequestOptions& o) {
  CommandSetupDiGetDeviceChildren(main, o.simulation, o.device_instance_id);
  return 0;
}

}  // namespace zr::installer::engine
