// Plug and Play device setup over the device tree (device_tree.h): device information lists, the
// device's registry properties, its driver key, the class installer's register and remove steps,
// parents and children, and the unified device properties (DEVPKEY) that PnP-X adds.
//
//   node        HKLM\SYSTEM\CurrentControlSet\Enum\<instance id>: "HardwareID", "CompatibleIDs",
//               "DeviceDesc", "FriendlyName", "Mfg", "Service", "Class", "ClassGUID", "Driver",
//               "ConfigFlags", "ContainerID", "Parent" (the parent's instance id)
//   properties  the node's subkey "Properties\<key GUID>\<property id, 4 hex digits>", default value
//   driver key  HKLM\SYSTEM\CurrentControlSet\Control\Class\<class GUID>\<nnnn>, named by the node's
//               "Driver" value; "InfPath", "InfSection", "DriverDesc", "DriverVersion", "DriverDate",
//               "ProviderName", "MatchingDeviceId", and what the INF's AddReg puts there
//   class key   HKLM\SYSTEM\CurrentControlSet\Control\Class\<class GUID>, values "" and "Class"
//
// A list works on the registry of one computer (a remote one by name, "\\pc1"). Devices that the
// class installer registers (root-enumerated devices) are present until they are removed; other
// devices are present while the process that plugged them in runs (device_tree.h).
//
// Faults armed by tests, per machine root: under HKLM\SOFTWARE\ZrPlatform\Armed\setupapi the DWORD
// value "DIF_REMOVE" makes the class installer refuse every removal with that error, and
// "DIF_REGISTERDEVICE" every registration.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/base/export.h"
#include "platform/registry/registry.h"

namespace zr {

// Flags of a device list.
inline constexpr uint32_t DIGCF_DEFAULT = 0x1;
inline constexpr uint32_t DIGCF_PRESENT = 0x2;
inline constexpr uint32_t DIGCF_ALLCLASSES = 0x4;
inline constexpr uint32_t DICD_GENERATE_ID = 0x1;

// Class installer functions.
inline constexpr uint32_t DIF_REMOVE = 0x05;
inline constexpr uint32_t DIF_REGISTERDEVICE = 0x19;

// Which key SetupDiOpenDevRegKey opens.
inline constexpr uint32_t DICS_FLAG_GLOBAL = 0x1;
inline constexpr uint32_t DIREG_DEV = 0x1;
inline constexpr uint32_t DIREG_DRV = 0x2;

// Registry properties beyond those of device_properties.h.
inline constexpr uint32_t kSpdrpCompatibleIds = 0x02;
inline constexpr uint32_t kSpdrpClass = 0x07;
inline constexpr uint32_t kSpdrpClassGuid = 0x08;
inline constexpr uint32_t kSpdrpDriver = 0x09;
inline constexpr uint32_t kSpdrpEnumeratorName = 0x16;
inline constexpr uint32_t kSpdrpBaseContainerId = 0x24;

// Setup API errors of device setup.
inline constexpr uint32_t ERROR_NO_SUCH_DEVINST = 0xE000020B;
inline constexpr uint32_t ERROR_INVALID_CLASS = 0xE0000206;
inline constexpr uint32_t ERROR_DEVINST_ALREADY_EXISTS = 0xE0000207;
inline constexpr uint32_t ERROR_INVALID_DEVINST_NAME = 0xE0000205;
inline constexpr uint32_t ERROR_NO_COMPAT_DRIVERS = 0xE0000228;
inline constexpr uint32_t ERROR_DI_DO_DEFAULT = 0xE000020E;
inline constexpr uint32_t ERROR_INVALID_REG_PROPERTY = 0xE0000209;

// A unified property key: its GUID in registry form ("{78C34FC8-...}") and its id.
struct DevPropKey {
  const char16_t* guid;
  uint32_t pid;
};

inline constexpr DevPropKey kDevPKeyInstanceId{u"{78C34FC8-104A-4ACA-9EA4-524D52996E57}", 256};
inline constexpr DevPropKey kDevPKeyParent{u"{4340A6C5-93FA-4706-972C-7B648008A5A7}", 8};
inline constexpr DevPropKey kDevPKeyChildren{u"{4340A6C5-93FA-4706-972C-7B648008A5A7}", 9};
inline constexpr DevPropKey kPKeyWsdPrintPortName{u"{F01FAC5D-E5F6-485F-A8C6-27446425998C}", 2};
inline constexpr DevPropKey kPKeyWiaFriendlyName{u"{C9E0E8A2-1C31-44E9-B3AB-04E9B18B75B3}", 2};
inline constexpr DevPropKey kPKeyPnpxManufacturer{u"{656A3BB3-ECC0-43FD-8477-4AE0404A96CD}", 8192};
inline constexpr DevPropKey kPKeyPnpxModelName{u"{656A3BB3-ECC0-43FD-8477-4AE0404A96CD}", 8194};

// A unified property's texts: one for a string, several for a string list. Instance id, parent
// and children are the tree's own; the others are read from the node's "Properties" subkey.
// ERROR_NOT_FOUND (1168) when the device does not have the property.
ZR_VISIBLE uint32_t ReadDevicePropertyKey(std::u16string_view machine, std::u16string_view instance_id,
                                          const DevPropKey& key, std::vector<std::u16string>* texts);
// Stores a string property (several texts: a string list).
ZR_VISIBLE uint32_t WriteDevicePropertyKey(std::u16string_view machine, std::u16string_view instance_id,
                                           const DevPropKey& key, const std::vector<std::u16string>& texts);

// A text property's registry value (REG_SZ, or REG_MULTI_SZ of one text), and the texts of a
// string or string-list value (one for a string).
ZR_VISIBLE RegValue DeviceTextValue(std::u16string_view text, uint32_t type);
ZR_VISIBLE std::vector<std::u16string> DeviceValueTexts(const RegValue& value);

// Sets the node's parent ("Parent" value); its children are the nodes that name it.
ZR_VISIBLE uint32_t SetDeviceParent(std::u16string_view instance_id, std::u16string_view parent_id);

// A device information list. Elements keep their order: the tree's order (enumerator, device,
// instance name) for an opened list, creation order for devices created in it.
class ZR_VISIBLE DeviceInfoList {
 public:
  ~DeviceInfoList();
  DeviceInfoList(const DeviceInfoList&) = delete;
  DeviceInfoList& operator=(const DeviceInfoList&) = delete;

  // The devices of a computer (empty `machine`: this one): of one class unless DIGCF_ALLCLASSES,
  // of one enumerator when `enumerator` is not empty, present ones only with DIGCF_PRESENT. An
  // unknown computer gives ERROR_BAD_NETPATH; without DIGCF_ALLCLASSES a class GUID is needed
  // (ERROR_INVALID_PARAMETER).
  static uint32_t Open(std::u16string_view machine, std::u16string_view class_guid, std::u16string_view enumerator,
                       uint32_t flags, std::unique_ptr<DeviceInfoList>* out);
  // An empty list for devices of a class (empty GUID: any class), to create devices in.
  static uint32_t CreateEmpty(std::u16string_view class_guid, std::u16string_view machine,
                              std::unique_ptr<DeviceInfoList>* out);

  // The number of elements; an index past it is the end of the list (ERROR_NO_MORE_ITEMS).
  size_t size() const { return elements_.size(); }
  uint32_t InstanceId(size_t index, std::u16string* out) const;

  // A registry property's type and bytes (texts UTF-16LE with terminators, lists REG_MULTI_SZ,
  // ConfigFlags a DWORD). ERROR_INVALID_DATA when the device has no such value,
  // ERROR_INVALID_REG_PROPERTY for a code this stand-in does not know.
  uint32_t GetRegistryProperty(size_t index, uint32_t property, RegValue* out) const;
  uint32_t SetRegistryProperty(size_t index, uint32_t property, const RegValue& value);

  // The device's driver key (DIREG_DRV; ERROR_INVALID_DATA when it has no driver) or its hardware
  // key (DIREG_DEV, the node's "Device Parameters"). Both are created when opened for writing.
  uint32_t OpenDevRegKey(size_t index, uint32_t scope, uint32_t which, uint32_t access, RegKey* out) const;

  // A new device of the class in the list: with DICD_GENERATE_ID `name` is the device part of
  // "ROOT\<name>\<nnnn>", else the whole instance id. The node is written when the class
  // installer registers it (DIF_REGISTERDEVICE); until then it lives only in the list. A picked
  // number that another program registered meanwhile moves on to the next free one then.
  uint32_t CreateDevice(std::u16string_view name, std::u16string_view class_guid, std::u16string_view description,
                        uint32_t flags, size_t* index);
  // DIF_REGISTERDEVICE writes a created device's node (present from then on; ERROR_DEVINST_ALREADY_EXISTS
  // when a named device's node was made meanwhile); DIF_REMOVE removes
  // the node and its driver key. Other functions: ERROR_DI_DO_DEFAULT.
  uint32_t CallClassInstaller(uint32_t function, size_t index);
  // Removes the device without asking the class installer.
  uint32_t RemoveDevice(size_t index);
  // Drops the element from the list (the device stays).
  uint32_t DeleteInfo(size_t index);

  const std::u16string& machine() const { return machine_; }

 private:
  struct Element {
    std::u16string instance_id;
    // "ROOT\\<NAME>\\" when the instance number was picked for it (DICD_GENERATE_ID): the number is
    // only claimed when the device is registered and may move on to a free one then.
    std::u16string generated_prefix;
    bool registered = true;
    std::u16string class_guid;
    std::u16string description;
    std::vector<std::pair<uint32_t, RegValue>> pending;  // properties set before registration
    mutable RegKey node;  // the node's key once opened: a listing reads many properties of it
  };
  DeviceInfoList() = default;
  uint32_t NodeKey(const Element& element, uint32_t access, RegKey* out) const;
  const Element* At(size_t index) const;
  std::u16string FreeInstanceId(std::u16string_view prefix, uint32_t first) const;
  uint32_t ClaimNode(Element* element, RegKey* node) const;

  std::u16string machine_;
  RegKey hklm_;
  std::u16string class_guid_;
  std::vector<Element> elements_;
};

}  // namespace zr
