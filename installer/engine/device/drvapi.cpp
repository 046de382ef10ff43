// DRVAPI: construction, the device match, driver installs, root devices and property queries.
#include "installer/engine/device/drvapi.h"

#include <filesystem>

#include "installer/common/debug_log.h"
#include "installer/common/drvinf.h"
#include "installer/engine/include/caller_messages.h"
#include "installer/engine/include/caller_report.h"
#include "platform/loader/system_modules.h"
#include "platform/base/win_error.h"
#include "platform/devices/driver_update.h"
#include "platform/machine/windows_path.h"
#include "platform/setupapi/oem_inf.h"
#include "platform/text/text.h"

namespace zr::installer::engine {
namespace {

// In bytes, not characters: a longer registry value cannot be matched and counts as unreadable.
constexpr size_t kMatchBytes = 512;
constexpr size_t kInstanceIdChars = 512;

// Folds ASCII letters only; an accented capital keeps its case, so substring matches stay
// case-sensitive there.
std::u16string LowerAtoZ(std::u16string_view text) {
  std::u16string out(text);
  for (char16_t& c : out)
    if (c >= u'A' && c <= u'Z') c = static_cast<char16_t>(c - u'A' + u'a');
  return out;
}

// Copies a text into a caller's buffer of `bytes` bytes, cut and terminated.
void ToBuffer(std::u16string_view text, char16_t* buffer, uint32_t bytes) {
  // The size comes in bytes: 520 gives 260 units, so at most 259 characters and the terminator.
  // Below 2 bytes nothing is written, which also keeps `chars - 1` from wrapping.
  const size_t chars = bytes / sizeof(char16_t);
  if (buffer == nullptr || chars == 0) return;
  const size_t n = std::min(text.size(), chars - 1);
  std::copy_n(text.data(), n, buffer);
  buffer[n] = u'\0';
}

std::u16string FullPath(std::u16string_view path) {
  // A drive letter or a double backslash leaves the path as it is; `drv\a.inf` with the current
  // folder `C:\Temp` becomes `C:\Temp\drv\a.inf`.
  const bool absolute = path.size() > 2 && (path[1] == u':' || (path[0] == u'\\' && path[1] == u'\\'));
  if (absolute || path.empty()) return std::u16string(path);
  const std::u16string here = WindowsCurrentFolder();
  return here.empty() ? std::u16string(path) : here + u"\\" + std::u16string(path);
}

}  // namespace

DRVAPI::DRVAPI(WindowHandle caller, uint32_t options, bool simulation)
    : m_hWnd(caller), m_nOption(options), m_bSimulation(simulation) {
  DebugLogW(simulation ? u"m_bSimulation = true" : u"m_bSimulation = false");
  // Entries that older Windows releases lack; a test hides them through the loader.
  m_bHasClassDevs = !IsSystemEntryHidden(u"setupapi", "SetupDiGetClassDevsExW");
  m_bHasDeviceProperty = !IsSystemEntryHidden(u"setupapi", "SetupDiGetDevicePropertyW");
  m_pApi = std::make_unique<QVAPI>();
  m_b9x = m_pApi->win9x;
}

DRVAPI::~DRVAPI() {
  m_ImageFiles.RemoveAll();
  m_ImageFolders.RemoveAll();
}

// The error of the open is not passed on, so callers test the pointer before they loop.
std::unique_ptr<DeviceInfoList> DRVAPI::OpenList(uint32_t flags, bool present) const {
  std::unique_ptr<DeviceInfoList> list;
  const uint32_t digcf = DIGCF_ALLCLASSES | ((present || (flags & kDevPresentOnly)) ? DIGCF_PRESENT : 0);
  DeviceInfoList::Open(u"", u"", u"", digcf, &list);
  return list;
}

// Simulation is checked here because ReportMessage looks only at the window. An operation that has
// sent kProgressStart must reach its kProgressEnd, so the early returns all come before the start.
void DRVAPI::Progress(uint16_t step, uint16_t result) {
  if (!m_bSimulation && m_hWnd != 0) ReportMessage(WM_PKG_PROGRESS, step, result, 0);
}

// `engine::` is needed: the member hides the free function of the same name. Simulation is not
// checked here; CreateRootDevice calls this only in its real branch.
int64_t DRVAPI::ReportText(uint16_t step, uint16_t result, std::u16string_view text) {
  return engine::ReportText(m_hWnd, step, result, text, kDriverStatusBytes, engine::StatusLog::kUnlogged);
}

void DRVAPI::ReportMessage(uint32_t message, uint16_t low, uint16_t high, int64_t lparam) {
  if (m_hWnd != 0) engine::ReportMessage(m_hWnd, message, low, high, lparam);
}

std::u16string DRVAPI::RegistryText(DeviceInfoList* list, size_t index, uint32_t property, size_t buffer_bytes) const {
  RegValue value;
  // A value that does not fit the buffer is not read, as a short buffer fails the read.
  if (list->GetRegistryProperty(index, property, &value) != 0 || value.data.size() > buffer_bytes) return {};
  // Only the first text of a multi-string value is used.
  return DeviceValueTexts(value).front();
}

// A property may hold several texts, as a hardware id list does, and one that matches is enough.
// The callers' loops stay inside the list, so they need only compare the result with 1.
int DRVAPI::MatchDeviceProperty(DeviceInfoList* list, size_t index, uint32_t property, std::u16string_view value,
                                bool substring) {
  if (list == nullptr || index >= list->size()) return 0;
  std::vector<std::u16string> texts;
  if (property == CUSTOM_SPDRP_INSTANCE_ID) {
    std::u16string id;
    if (list->InstanceId(index, &id) != 0 || id.size() >= kInstanceIdChars) return 2;
    texts.push_back(id);
  } else {
    RegValue stored;
    // An unreadable property answers 2, not 0: 0 means the end of the list, and the devices after
    // this one must still be looked at.
    if (list->GetRegistryProperty(index, property, &stored) != 0 || stored.data.size() > kMatchBytes) return 2;
    texts = DeviceValueTexts(stored);
  }
  // An empty `value` is found in every text, so a substring match with it accepts each device
  // whose property can be read.
  const std::u16string wanted = LowerAtoZ(value);
  bool hit = false;
  for (size_t i = 0; i < texts.size(); ++i) {
    DebugLogW(u"%d, [%s]", static_cast<int>(i), texts[i].c_str());
    if (substring)
      hit = hit || LowerAtoZ(texts[i]).find(wanted) != std::u16string::npos;
    else
      hit = hit || EqualsNoCase(texts[i], value);
  }
  return hit ? 1 : 2;
}

// Tries a normal update first and a forced one second. The INF path is made full beforehand
// because the updater does not take a relative one.
int DRVAPI::UpdatePnpDriver(const char16_t* hardware_id, const char16_t* inf_arg) {
  const std::u16string inf = FullPath(inf_arg ? inf_arg : u"");
  const std::u16string id = hardware_id ? hardware_id : u"";
  DebugLogW(u"DRVAPI::UpdatePnpDriver - [%s][%s]", id.c_str(), inf.c_str());
  if (IsSystemEntryHidden(u"newdev", "UpdateDriverForPlugAndPlayDevices") &&
      IsSystemEntryHidden(u"newdev", "UpdateDriverForPlugAndPlayDevicesW"))
    return 0;
  // Simulation gives the same 0 as a failure, so callers that must tell them apart check
  // m_bSimulation themselves, as CreateRootDevice does.
  if (m_bSimulation) return 0;
  bool reboot = false;
  if (uint32_t error = UpdateDriverForPlugAndPlayDevices(m_hWnd, id, inf, 0, &reboot)) {
    DebugLogW(u"DRVAPI::UpdateDriver - Error = %ld", static_cast<long>(error));
    // Without the flag, Windows declines an INF that is no better than the driver in place;
    // INSTALLFLAG_FORCE installs it anyway. Any error of the first try leads here, and only a
    // second failure is final.
    if ((error = UpdateDriverForPlugAndPlayDevices(m_hWnd, id, inf, INSTALLFLAG_FORCE, &reboot)) != 0) {
      DebugLogW(u"DRVAPI::UpdatePnpDriver2 - Error = %ld", static_cast<long>(error));
      return 0;
    }
  }
  // The need to restart goes only to the caller's window; the return value does not show it.
  if (reboot) ReportMessage(WM_UNINST_INFO, 0, 0, kRestartNeeded);
  return 1;
}

// Checks the model against the INF, then creates the device, gives it its hardware id, registers
// it and installs the driver. An error in the id or the registration is kept in `result` but does
// not stop the later steps, so a nonzero result can come with an installed driver.
uint32_t DRVAPI::CreateRootDevice(const char16_t* inf_arg, const char16_t* model_arg, const char16_t* value_name,
                                  const char16_t* value_text) {
  const std::u16string inf_path = inf_arg ? inf_arg : u"";
  const std::u16string model = model_arg ? model_arg : u"";
  Progress(kProgressStart, 0);
  uint32_t result = 0;
  DRVINF inf(inf_path);
  std::u16string hardware_id;
  std::u16string class_guid, class_name;
  std::unique_ptr<DeviceInfoList> list;
  if (!inf.is_open() || model.empty() || !inf.FindModelsByPortClass(model, -1, &hardware_id, 2) ||
      hardware_id.empty()) {
    result = ERROR_NOT_FOUND;  // a model the INF does not list
  } else if ((result = SetupGetINFClass(inf_path, &class_guid, &class_name)) != 0) {
    DebugLogW(u"SetupDiGetINFClass [%ld]", static_cast<long>(result));
  } else if ((result = DeviceInfoList::CreateEmpty(class_guid, u"", &list)) == 0) {
    // Simulation turns off only here, so an unknown model or an unreadable INF is still reported.
    // The three simulated steps stand for the hardware id, the registration and the driver.
    if (m_bSimulation) {
      for (int i = 0; i < 3; ++i) ReportSimulatedStep(m_hWnd);
    } else {
      size_t index = 0;
      result = list->CreateDevice(class_name, class_guid, u"", DICD_GENERATE_ID, &index);
      if (result == 0) {
        ReportText(kKindDeviceHardwareId, kStatusStarting, model);
        // Must come before the driver update, which finds its devices by hardware id. Windows
        // keeps this property as a list, hence the multi-string type.
        uint32_t error = list->SetRegistryProperty(index, kSpdrpHardwareId, DeviceTextValue(hardware_id, kRegMultiSz));
        if (error != 0) {
          result = error;
          DebugLogW(u"SetupDiSetDeviceRegistryProperty [%ld]", static_cast<long>(error));
        }
        // The window gets the low 16 bits only: 0xE000020B would arrive as 0x020B, while `result`
        // keeps all 32.
        ReportText(kKindDeviceHardwareId, static_cast<uint16_t>(error), model);

        ReportText(kKindDeviceRegistered, kStatusStarting, model);
        // Until it is registered, the device exists only in this list and Plug and Play does not
        // know it, so the updater would have nothing to install onto.
        error = list->CallClassInstaller(DIF_REGISTERDEVICE, index);
        if (error != 0) {
          result = error;
          DebugLogW(u"SetupDiCallClassInstaller [%ld]", static_cast<long>(error));
        }
        ReportText(kKindDeviceRegistered, static_cast<uint16_t>(error), model);

        ReportText(kKindDeviceDriver, kStatusStarting, model);
        if (UpdatePnpDriver(hardware_id.c_str(), inf_path.c_str()) == 1) {
          RegKey driver;
          std::u16string friendly;
          // The driver key is filled by the install, so the name can be read only after
          // UpdatePnpDriver succeeds; without one the model name serves.
          if (list->OpenDevRegKey(index, DICS_FLAG_GLOBAL, DIREG_DRV, kKeyRead, &driver) == 0)
            driver.GetString(u"FriendlyName", &friendly);
          DebugLogW(u"FriendlyName = [%s]", friendly.c_str());
          if (friendly.empty()) {
            friendly = model;
            DebugLogW(u"+FriendlyName = [%s]", friendly.c_str());
          }
          if ((error = list->SetRegistryProperty(index, kSpdrpFriendlyName, DeviceTextValue(friendly, kRegSz))) != 0) {
            DebugLogW(u"SetupDiSetDeviceRegistryPropertyW - Error = [%x,%s]", error, friendly.c_str());
            result = error;
          }
          // The caller's extra value goes under `DeviceData` in the driver key; a null text is
          // stored as an empty one.
          if (value_name != nullptr && *value_name != 0) {
            RegKey full, data;
            if ((error = list->OpenDevRegKey(index, DICS_FLAG_GLOBAL, DIREG_DRV, kKeyAllAccess, &full)) != 0) {
              DebugLogW(u"SetupDiOpenDevRegKey failed = [%ld]", static_cast<long>(error));
              result = error;
            } else if (full.Create(u"DeviceData", kKeyAllAccess, &data) == 0) {
              data.SetString(value_name, value_text ? value_text : u"");
            }
          }
          ReportText(kKindDeviceDriver, kStatusDone, model);
        } else {
          result = GetLastError();
          // UpdatePnpDriver returns no error code, and a last error of 0 would make this failure
          // look like success to the caller.
          if (result == 0) result = ERROR_GEN_FAILURE;
          ReportText(kKindDeviceDriver, static_cast<uint16_t>(result), model);
          list->CallClassInstaller(DIF_REMOVE, index);  // no half-installed root device stays
        }
        list->DeleteInfo(index);
      }
    }
  }
  Progress(kProgressEnd, static_cast<uint16_t>(result));
  return result;
}

// Looks at present devices only, so an unplugged one counts as not installed. The whole
// description must match, without regard to case.
int DRVAPI::IsDeviceInstalled(const char16_t* description) {
  if (!m_bHasClassDevs) return 0;
  auto list = OpenList(0, true);
  if (!list) return 0;
  for (size_t i = 0; i < list->size(); ++i)
    if (EqualsNoCase(RegistryText(list.get(), i, kSpdrpDeviceDesc, kMatchBytes), description ? description : u""))
      return 1;
  return 0;
}

// Registry properties are copied from the device list. The pseudo-properties above 4096 are looked
// up in stages, each tried only while the buffer is still empty, and for the first matching device
// only.
int DRVAPI::GetDeviceProperty(uint32_t match_property, const char16_t* value_arg, uint32_t property, char16_t* buffer,
                              uint32_t buffer_bytes, uint32_t flags) {
  const std::u16string value = value_arg ? value_arg : u"";
  DebugLogW(u"GetDeviceProperty [%s]", value.c_str());
  if (!m_bHasClassDevs) return 0;
  Progress(kProgressStart, 0);
  int result = 0;
  auto list = OpenList(flags);
  for (size_t n = 0; list && n < list->size(); ++n) {
    if (MatchDeviceProperty(list.get(), n, match_property, value, (flags & kDevMatchSubstring) != 0) != 1) continue;
    if (property <= 4096) {
      RegValue stored;
      result = 0;
      if (list->GetRegistryProperty(n, property, &stored) == 0 && stored.data.size() <= buffer_bytes && buffer) {
        // Raw bytes whatever the type: a DWORD fills four bytes, and no terminator is added to a
        // text stored without one.
        std::copy_n(stored.data.data(), stored.data.size(), reinterpret_cast<uint8_t*>(buffer));
        result = 1;
      }
      continue;  // the last matching device wins
    }
    FUNCDISCOVERY discovery;
    if (discovery.Open() != 0) break;
    const DevPropKey key = property == CUSTOM_SPDRP_WSD_PORT ? kPKeyWsdPrintPortName : kDevPKeyParent;
    // The stages below take an empty first character to mean nothing found yet, so old buffer
    // contents must go first.
    ToBuffer(u"", buffer, buffer_bytes);
    if (property == CUSTOM_SPDRP_DEVICE_PARENT) {
      if (m_bHasDeviceProperty) {
        DebugLogW(u"    Try QvSetupDiGetDevicePropertyW");
        std::vector<std::u16string> parent;
        std::u16string id;
        // The matched device's own id is used, since `value` may be only part of an id or belong
        // to another property.
        list->InstanceId(n, &id);
        if (ReadDevicePropertyKey(u"", id, kDevPKeyParent, &parent) == 0 && !parent.empty())
          ToBuffer(std::u16string_view(parent.front()).substr(0, 259), buffer, buffer_bytes);
        DebugLogW(u"    DEVPKEY_Device_Parent: [%s]", buffer ? buffer : u"");
      } else {
        DebugLogW(u"    QvSetupDiGetDevicePropertyW function does not exist.");
      }
    }
    // The only source for the WSD port, and the second try for the parent. It searches instance
    // ids for the caller's `value`, not for the matched device's id.
    if (buffer && buffer[0] == 0) {
      DebugLogW(u"    Try CUSTOM_SPDRP_DEVICE_PARENT using Function Discovery.");
      std::u16string text;
      discovery.GetInstanceProperty(kPnpCategory, kDevPKeyInstanceId, value, key, &text, 0, nullptr, true);
      ToBuffer(text, buffer, buffer_bytes);
      DebugLogW(u"    CUSTOM_SPDRP_DEVICE_PARENT: [%s]", buffer);
    }
    // 1 says that a device matched and Function Discovery opened; the buffer may still be empty.
    result = 1;
    // Devices no longer connected are searched last, so a present one is preferred.
    if (buffer && buffer[0] == 0 && property == CUSTOM_SPDRP_DEVICE_PARENT) {
      DebugLogW(u"Check NOT PRESENT Devices");
      std::u16string text;
      discovery.GetInstanceProperty(kPnpCategory, kDevPKeyInstanceId, value, key, &text, 0, nullptr, false);
      ToBuffer(text, buffer, buffer_bytes);
    }
    discovery.Close();
    break;
  }
  Progress(kProgressEnd, static_cast<uint16_t>(result));
  return result;
}

// Adds one 260-character block per text to `out`, for every matching device. `result` speaks for
// the last device handled, while rows added earlier stay.
int DRVAPI::GetDeviceChildren(uint32_t match_property, const char16_t* value_arg, uint32_t property, PTRARRAY* out,
                              uint32_t flags) {
  const std::u16string value = value_arg ? value_arg : u"";
  DebugLogW(u"GetDeviceProperty [%s]", value.c_str());
  if (!m_bHasClassDevs || out == nullptr) return 0;
  Progress(kProgressStart, 0);
  int result = 0;
  auto append = [out](std::u16string_view text) {
    // Zero-filled and cut at 259 characters, so the terminator is always there. The block is
    // handed over to the array; nothing here deletes it.
    auto* block = new char16_t[260]{};
    std::copy_n(text.data(), std::min<size_t>(text.size(), 259), block);
    out->InsertAt(block, 260, -1);
  };
  auto list = OpenList(flags);
  for (size_t n = 0; list && n < list->size(); ++n) {
    if (MatchDeviceProperty(list.get(), n, match_property, value, (flags & kDevMatchSubstring) != 0) != 1) continue;
    if (property < CUSTOM_SPDRP_WSD_PORT) {
      RegValue stored;
      result = list->GetRegistryProperty(n, property, &stored) == 0 && stored.data.size() <= 260 ? 1 : 0;
      if (result) append(DeviceValueTexts(stored).front());
      continue;
    }
    FUNCDISCOVERY discovery;
    // Unlike GetDeviceProperty, a failed open skips only this device.
    if (discovery.Open() != 0) continue;
    const DevPropKey key = property == CUSTOM_SPDRP_WSD_PORT      ? kPKeyWsdPrintPortName
                           : property == CUSTOM_SPDRP_DEVICE_PARENT ? kDevPKeyParent
                                                                    : kDevPKeyChildren;
    if (property == CUSTOM_SPDRP_DEVICE_CHILDREN) DebugLogW(u"Get child");
    int32_t count = 0;
    // With no place for a value, this call only counts the texts; the loop then fetches them by
    // index, 0 and 1 for a count of 2.
    discovery.GetInstanceProperty(kPnpCategory, kDevPKeyInstanceId, value, key, nullptr, 0, &count, true);
    DebugLogW(u"nNumOfChild = [%d]", count);
    for (int32_t i = 0; i < count; ++i) {
      std::u16string child;
      discovery.GetInstanceProperty(kPnpCategory, kDevPKeyInstanceId, value, key, &child, i, nullptr, true);
      DebugLogW(u"  Children = [%s]", child.c_str());
      // A read that leaves `child` empty still adds a row, so the rows match the count.
      append(child);
    }
    result = 1;
    discovery.Close();
  }
  Progress(kProgressEnd, static_cast<uint16_t>(result));
  return result;
}

// The wide return type keeps -1, for no readable match, apart from a flag of 0xFFFFFFFF, which
// comes back as 4294967295. With several matches, the last readable one wins.
int64_t DRVAPI::GetConfigFlag(const char16_t* machine, const char16_t* hardware_id, uint32_t flags) {
  std::unique_ptr<DeviceInfoList> list;
  const uint32_t digcf = DIGCF_ALLCLASSES | ((flags & kDevPresentOnly) ? DIGCF_PRESENT : 0);
  if (DeviceInfoList::Open(machine ? machine : u"", u"", u"", digcf, &list) != 0) return -1;
  int64_t result = -1;
  for (size_t n = 0; n < list->size(); ++n) {
    if (MatchDeviceProperty(list.get(), n, kSpdrpHardwareId, hardware_id ? hardware_id : u"", false) != 1) continue;
    DebugLogW(u"FOUND [%s]", hardware_id);
    RegValue value;
    if (list->GetRegistryProperty(n, kSpdrpConfigFlags, &value) == 0 && value.data.size() == 4) {
      // Little-endian: 01 00 00 80 gives 0x80000001. The cast of the top byte keeps the sum
      // unsigned; otherwise that value would widen to a negative number.
      result = static_cast<int64_t>(value.data[0] | (value.data[1] << 8) | (value.data[2] << 16) |
                                    (static_cast<uint32_t>(value.data[3]) << 24));
      DebugLogW(u"GetConfigFlag - [%x]", static_cast<unsigned>(result));
    } else {
      DebugLogW(u"GetConfigFlag - Error = [%x]", ERROR_INVALID_DATA);
    }
  }
  return result;
}

// Writes to every matching device, present or not. The return is 0 in all cases, so only the log
// shows whether a write failed. The flag replaces the whole stored value; to keep bits already
// set, read them with GetConfigFlag and pass them in.
int DRVAPI::SetConfigFlag(const char16_t* machine, const char16_t* hardware_id, uint32_t flag) {
  std::unique_ptr<DeviceInfoList> list;
  if (DeviceInfoList::Open(machine ? machine : u"", u"", u"", DIGCF_ALLCLASSES, &list) != 0) return 0;
  RegValue value;
  value.type = kRegDword;
  // Low byte first, as GetConfigFlag reads it: 0x401 is stored as 01 04 00 00.
  for (int i = 0; i < 4; ++i) value.data.push_back(static_cast<uint8_t>(flag >> (8 * i)));
  for (size_t n = 0; n < list->size(); ++n) {
    if (MatchDeviceProperty(list.get(), n, kSpdrpHardwareId, hardware_id ? hardware_id : u"", false) != 1) continue;
    if (uint32_t error = list->SetRegistryProperty(n, kSpdrpConfigFlags, value))
      DebugLogW(u"SetConfigFlag - Error = [%x]", error);
    else
      DebugLogW(u"SetConfigFlag - ConfigFlag = [%ld]", static_cast<long>(flag));
  }
  return 0;
}

}  // namespace zr::installer::engine
