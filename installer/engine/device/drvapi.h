// DRVAPI: the engine's device-level driver installer. One object per request works on the Plug
// and Play devices of this computer through the device setup functions, the driver updater and
// Function Discovery: driver installs onto matching devices, root devices for scanner drivers,
// the device listing and property queries, configuration flags, and the removal of devices,
// image drivers, their packages and their unused files. Results are plain integers as each
// operation says; nothing is thrown.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "installer/common/arglist.h"
#include "installer/common/qvapi.h"
#include "installer/engine/device/devdata.h"
#include "platform/devices/device_properties.h"
#include "platform/devices/device_setup.h"
#include "platform/devices/function_discovery.h"
#include "platform/window/window_types.h"

namespace zr::installer::engine {

// Pseudo-properties beside the registry property codes.
inline constexpr uint32_t CUSTOM_SPDRP_INSTANCE_ID = 153;
inline constexpr uint32_t CUSTOM_SPDRP_WSD_PORT = 4097;
inline constexpr uint32_t CUSTOM_SPDRP_DEVICE_PARENT = 4098;
inline constexpr uint32_t CUSTOM_SPDRP_DEVICE_CHILDREN = 4099;

// Flags of the device operations.
inline constexpr uint32_t kDevMatchSubstring = 0x1;
inline constexpr uint32_t kDevPresentOnly = 0x2;

// One file (or folder) of the installed image drivers with the number of devices using it.
struct IMAGEFILE {
  char16_t wszPath[260];
  int32_t nCount;
  uint8_t bInf;
};

// One Function Discovery session: COM on this thread and the Function Discovery object.
class FUNCDISCOVERY {
 public:
  FUNCDISCOVERY() = default;
  ~FUNCDISCOVERY();
  FUNCDISCOVERY(const FUNCDISCOVERY&) = delete;
  FUNCDISCOVERY& operator=(const FUNCDISCOVERY&) = delete;

  // 0, or the HRESULT that failed (S_FALSE from a thread that had COM already counts as failure).
  int32_t Open();
  void Close();
  // Looks for the instance whose `search_key` holds `search_text` and reads `key` from it: its
  // text into `value`, or with `value` null its count of texts into `count`; `index` picks one
  // text of a vector. The last HRESULT.
  int32_t GetInstanceProperty(std::u16string_view category, const DevPropKey& search_key,
                              std::u16string_view search_text, const DevPropKey& key, std::u16string* value,
                              int32_t index, int32_t* count, bool present_only);
  // Deletes the PnP-X association of the instance whose `search_key` holds `text`.
  int32_t PnpxDelete(std::u16string_view category, const DevPropKey& search_key, std::u16string_view text);

  // The store helpers: 0 on a match or a read, 1 no match, 13 for an empty text, E_INVALIDARG
  // without a store.
  static int32_t StoreHasText(const std::vector<StoreProperty>* store, const DevPropKey& key, std::u16string_view text);
  static int32_t ReadStoreValue(const std::vector<StoreProperty>& store, const DevPropKey& key, std::u16string* value,
                                int32_t index, int32_t* count);

 private:
  FunctionDiscovery discovery_;
  bool com_ = false;
};

class DRVAPI {
 public:
  DRVAPI(WindowHandle caller, uint32_t options, bool simulation);
  ~DRVAPI();
  DRVAPI(const DRVAPI&) = delete;
  DRVAPI& operator=(const DRVAPI&) = delete;

  // 1 the device at `index` matches, 2 it does not (or its property cannot be read), 0 the end.
  int MatchDeviceProperty(DeviceInfoList* list, size_t index, uint32_t property, std::u16string_view value,
                          bool substring);
  // 1 installed, 0 failed or in simulation.
  int UpdatePnpDriver(const char16_t* hardware_id, const char16_t* inf);
  // 0 or a Windows error.
  uint32_t CreateRootDevice(const char16_t* inf, const char16_t* model, const char16_t* value_name,
                            const char16_t* value_text);
  int IsDeviceInstalled(const char16_t* description);
  int GetDeviceProperty(uint32_t match_property, const char16_t* value, uint32_t property, char16_t* buffer,
                        uint32_t buffer_bytes, uint32_t flags);
  int GetDeviceChildren(uint32_t match_property, const char16_t* value, uint32_t property, PTRARRAY* list,
                        uint32_t flags);
  // Appends DEVDATA rows; always 0.
  int EnumDevices(uint32_t match_property, const char16_t* value, PTRARRAY* list, uint32_t flags);
  int64_t GetConfigFlag(const char16_t* machine, const char16_t* hardware_id, uint32_t flags);
  int SetConfigFlag(const char16_t* machine, const char16_t* hardware_id, uint32_t value);
  int64_t ReportText(uint16_t step, uint16_t result, std::u16string_view text);
  void ReportMessage(uint32_t message, uint16_t low, uint16_t high, int64_t lparam);

  // --- removal ---
  int RemoveDeviceByDeviceInstanceId(const char16_t* instance_id, uint32_t flags);
  // -1 none found, 1 all removed, 0 a removal failed.
  int UninstallDevice(const char16_t* description);
  int LoadFileInUsed(const char16_t* class_name, bool skip_driver_files, uint32_t flags);
  int UninstallDriver(const char16_t* model, const char16_t* name, const char16_t* hardware_id, uint32_t flags);
  int RemoveFilesNotInUse(uint32_t flags);
  int RemoveDriverPackage(const char16_t* inf);

  WindowHandle m_hWnd = 0;
  std::unique_ptr<QVAPI> m_pApi;
  uint32_t m_nOption = 0;
  bool m_b9x = false;
  bool m_bHasClassDevs = false;     // SetupDiGetClassDevsExW bound
  bool m_bHasDeviceProperty = false;  // SetupDiGetDevicePropertyW bound
  bool m_bSimulation = false;
  PTRARRAY m_ImageFiles;    // IMAGEFILE
  PTRARRAY m_ImageFolders;  // IMAGEFILE

 private:
  // The device list of all classes; present devices only with the flag or `present`.
  std::unique_ptr<DeviceInfoList> OpenList(uint32_t flags, bool present = false) const;
  void Progress(uint16_t step, uint16_t result);
  std::u16string RegistryText(DeviceInfoList* list, size_t index, uint32_t property, size_t buffer_bytes) const;
  std::u16string WiaFriendlyName(std::u16string_view instance_id);
  void CountImageFile(std::u16string_view path, bool inf);
  void LowerImageFile(std::u16string_view path);
  // `installed_section` is the install section the device's driver key recorded ("InfSection"):
  // the form of the model's section its install took, read where the INF's own reading finds none.
  void CountDriverFiles(const std::u16string& inf_path, std::u16string_view model, bool skip_driver_files,
                        bool lower, std::u16string_view installed_section);
  // The install section each device of the list recorded in its driver key, by instance id.
  std::vector<std::pair<std::u16string, std::u16string>> InstalledSections(uint32_t flags) const;
  bool WrittenByRemovedDriver(std::u16string_view path) const;

  // The files the installs of the drivers UninstallDriver removed wrote, read from the install
  // section their driver keys recorded exactly as the install reads it. The counts follow the INF's
  // wider reading (a file any image driver might use is kept), but only these are ever deleted: the
  // rest of what an INF names (a section it needs, another manufacturer's line, an INF it includes)
  // was never written by the install and may be anyone's.
  std::vector<std::u16string> removed_driver_files_;
};

}  // namespace zr::installer::engine
