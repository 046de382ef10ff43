// The device tree: device nodes and their interfaces, kept where Windows keeps them in the
// registry, so that every process on a machine root (discovery, driver setup, the scan library)
// sees the same devices.
//
//   node       HKLM\SYSTEM\CurrentControlSet\Enum\<enumerator>\<device>\<instance>
//              values "HardwareID" (REG_MULTI_SZ) and any string properties
//   presence   the node's "Control" subkey, naming the process that plugged the device in; a node
//              whose process has died counts as absent, as a volatile key vanishes with its owner;
//              or its DWORD "Permanent" = 1 for a device present whatever process runs
//   interface  HKLM\SYSTEM\CurrentControlSet\Control\DeviceClasses\<class>\<link name>
//              values "DeviceInstance" and "SymbolicLink"
//
// An instance id is "<enumerator>\<device>\<instance>" ("USB\VID_F5A1&PID_032A&MI_02\6&3A1&0&2").
// An interface path is "\\?\" and the instance id in lower case with '#' for '\', then '#' and the
// class ("\\?\usb#vid_f5a1&pid_032a&mi_02#6&3a1&0&2#{6bdd1fc6-810f-11d0-bec7-08002be2092f}").
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/base/export.h"
#include "platform/registry/registry.h"

namespace zr {

// The still-image interface class.
inline constexpr char16_t kImageInterfaceClass[] = u"{6BDD1FC6-810F-11D0-BEC7-08002BE2092F}";

struct DeviceNode {
  std::u16string instance_id;
  std::vector<std::u16string> hardware_ids;
};

struct DeviceInterface {
  std::u16string path;
  std::u16string instance_id;
};

// Each returns a Windows error number unless said otherwise. ERROR_INVALID_PARAMETER for an
// instance id that is not three non-empty parts.

// Creates the node, or updates its hardware ids.
ZR_VISIBLE uint32_t CreateDeviceNode(std::u16string_view instance_id, const std::vector<std::u16string>& hardware_ids);
// Removes the node with its presence, properties and interfaces.
ZR_VISIBLE uint32_t RemoveDeviceNode(std::u16string_view instance_id);

// Marks the node present on behalf of the calling process, or absent.
ZR_VISIBLE uint32_t SetDevicePresent(std::u16string_view instance_id, bool present);
ZR_VISIBLE bool IsDevicePresent(std::u16string_view instance_id);
// Marks the node present whatever process runs, as a device built into the computer or a
// root-enumerated device stays until it is removed. SetDevicePresent(id, false) ends it.
ZR_VISIBLE uint32_t SetDevicePresentPermanently(std::u16string_view instance_id);
// Whether an open node key (of any computer's registry) is present.
ZR_VISIBLE bool IsDeviceNodeKeyPresent(const RegKey& node);

// Present nodes of one enumerator ("USB"; empty for all), ordered by enumerator, device and
// instance name, so repeated listings agree.
ZR_VISIBLE std::vector<DeviceNode> ListPresentDevices(std::u16string_view enumerator = u"");

// String properties of a node (values of its key).
ZR_VISIBLE uint32_t SetDeviceProperty(std::u16string_view instance_id, std::u16string_view name,
                                      std::u16string_view value);
ZR_VISIBLE uint32_t GetDeviceProperty(std::u16string_view instance_id, std::u16string_view name,
                                      std::u16string* value);

// Registers an interface of the class for the node and hands back its path.
ZR_VISIBLE uint32_t RegisterDeviceInterface(std::u16string_view instance_id, std::u16string_view class_guid,
                                            std::u16string* path);
// Interfaces of a class whose nodes are present, in the order of their nodes.
ZR_VISIBLE std::vector<DeviceInterface> ListPresentInterfaces(std::u16string_view class_guid);
// The node behind an interface path; empty when the interface is unknown.
ZR_VISIBLE std::u16string InterfaceInstanceId(std::u16string_view path);

// A device plugged in while the object lives: the node with its hardware ids and properties, one
// interface of `class_guid` (none when empty), present on behalf of this process. Unplug() marks it
// absent and keeps the node, as Windows keeps a node of a device that was once there.
class ZR_VISIBLE PluggedDevice {
 public:
  PluggedDevice(std::u16string_view instance_id, const std::vector<std::u16string>& hardware_ids,
                std::u16string_view class_guid = kImageInterfaceClass);
  ~PluggedDevice();
  PluggedDevice(const PluggedDevice&) = delete;
  PluggedDevice& operator=(const PluggedDevice&) = delete;

  bool valid() const { return error_ == 0; }
  uint32_t error() const { return error_; }
  const std::u16string& instance_id() const { return instance_id_; }
  const std::u16string& interface_path() const { return interface_path_; }
  uint32_t SetProperty(std::u16string_view name, std::u16string_view value) const;
  void Plug();
  void Unplug();

 private:
  std::u16string instance_id_;
  std::u16string interface_path_;
  uint32_t error_ = 0;
};

}  // namespace zr
