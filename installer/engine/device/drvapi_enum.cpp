// DRVAPI::EnumDevices: the device listing with each device's driver data.
#include "installer/common/debug_log.h"
#include "installer/common/drvinf.h"
#include "installer/common/ini_file.h"
#include "installer/engine/device/drvapi.h"
#include "installer/engine/include/caller_messages.h"
#include "installer/engine/printer/driver_version.h"
#include "platform/text/text.h"

namespace zr::installer::engine {
namespace {

// Properties are read at their full size and cut to their field, so long names are kept.
constexpr size_t kPropertyBytes = SIZE_MAX;

// The skip rules of the listing by the searched value; true to leave the device out.
bool Skipped(DeviceInfoList* list, size_t n, std::u16string_view value, const std::u16string& instance_id,
             const std::u16string& enumerator, const std::u16string& manufacturer, bool manufacturer_read) {
  // The searched value picks the rule, not the device's own class. A software device is listed
  // only when its instance id contains "DAFWSDProvider" and has no "/uri:" in it; failing either
  // test leaves it out.
  if (EqualsNoCase(value, u"SoftwareDevice"))
    return QVAPI::FindNoCase(instance_id, u"DAFWSDProvider") == std::u16string::npos ||
           QVAPI::FindNoCase(instance_id, u"/uri:") != std::u16string::npos;
  // Under "system" only devices of the IPBUSENUMROOT enumerator are listed; an empty enumerator
  // name fails the comparison, so that device is left out too.
  if (EqualsNoCase(value, u"system")) return !EqualsNoCase(enumerator, u"IPBUSENUMROOT");
  // A USB device whose manufacturer is missing or empty stays in the listing. The names are
  // compared whole, so "Intel" is skipped while "Intel Corporation" is kept.
  if (EqualsNoCase(value, u"usb") && manufacturer_read && !manufacturer.empty()) {
    for (const char16_t* maker : {u"microsoft", u"Intel", u"(Generic USB Hub)", u"Compatible USB storage device"}) {
      if (EqualsNoCase(manufacturer, maker)) {
        DebugLogW(u"  This is %s, let skip.", maker);
        return true;
      }
    }
  }
  (void)list;
  (void)n;
  return false;
}

}  // namespace

// Gives an empty string when discovery does not open or knows no name. EnumDevices and
// UninstallDriver both take that as the sign to try the driver key's FriendlyName next.
std::u16string DRVAPI::WiaFriendlyName(std::u16string_view instance_id) {
  FUNCDISCOVERY discovery;
  std::u16string name;
  if (discovery.Open() == 0)
    discovery.GetInstanceProperty(kPnpCategory, kDevPKeyInstanceId, instance_id, kPKeyWiaFriendlyName, &name, 0,
                                  nullptr, true);
  discovery.Close();
  return name;
}

// Adds one new DEVDATA per listed device to `out`. The result is 0 on every path, so a caller
// learns what was found from the array alone.
int DRVAPI::EnumDevices(uint32_t match_property, const char16_t* value_arg, PTRARRAY* out, uint32_t flags) {
  const std::u16string value = value_arg ? value_arg : u"";
  DebugLogW(u"EnumDevices [%x,%s]", match_property, value.c_str());
  if (!m_bHasClassDevs || out == nullptr) return 0;
  Progress(kProgressStart, 0);
  // Built for the log line only; OpenList works from the caller's `flags`.
  const uint32_t digcf = DIGCF_ALLCLASSES | ((flags & kDevPresentOnly) ? DIGCF_PRESENT : 0);
  DebugLogW(u"  dwFlag = [%d]", static_cast<int>(digcf));
  auto list = OpenList(flags);
  // Gates two things below: the search for a missing friendly name through discovery, and the
  // container id. An os_code of 22 is still on the older path, 23 on the newer.
  const bool win7 = m_pApi->os_code > 22;
  for (size_t n = 0; list && n < list->size(); ++n) {
    if (MatchDeviceProperty(list.get(), n, match_property, value, false) != 1) continue;
    DebugLogW(u"FOUND VALUE [%s]", value.c_str());
    std::u16string instance_id;
    list->InstanceId(n, &instance_id);
    // The skip rules, the discovery lookups and the row all get this cut id, never the longer
    // text.
    instance_id.resize(std::min<size_t>(instance_id.size(), 259));
    RegValue raw;
    const bool manufacturer_read = list->GetRegistryProperty(n, kSpdrpMfg, &raw) == 0;
    const std::u16string manufacturer = RegistryText(list.get(), n, kSpdrpMfg, kPropertyBytes);
    if (Skipped(list.get(), n, value, instance_id, RegistryText(list.get(), n, kSpdrpEnumeratorName, kPropertyBytes),
                manufacturer, manufacturer_read))
      continue;

    // Allocated after the skip tests, so no `continue` above can lose a row. It starts zeroed: a
    // field no later step fills reads as empty, and LoadFileInUsed passes over rows whose
    // wszInfFile is empty.
    auto* row = new DEVDATA{};
    SetField(row->wszDriverName, RegistryText(list.get(), n, kSpdrpDeviceDesc, kPropertyBytes));
    const std::u16string friendly = RegistryText(list.get(), n, kSpdrpFriendlyName, kPropertyBytes);
    SetField(row->wszDeviceName, friendly);
    DebugLogW(u"SPDRP_FRIENDLYNAME %s bResult %d", friendly.c_str(), friendly.empty() ? 0 : 1);
    // Only noted here, since the fallback after discovery reads the driver key, which is opened
    // further down.
    bool name_from_discovery = false;
    if (friendly.empty()) {
      if (win7) {
        DebugLogW(u"this is win7, try to use FuncDisc");
        name_from_discovery = true;
      } else {
        std::copy_n(row->wszDriverName, 260, row->wszDeviceName);
      }
    }
    SetField(row->wszHardwareId, RegistryText(list.get(), n, kSpdrpHardwareId, kPropertyBytes));
    SetField(row->wszMFG, manufacturer);
    SetField(row->wszService, RegistryText(list.get(), n, kSpdrpService, kPropertyBytes));
    SetField(row->wszClass, RegistryText(list.get(), n, kSpdrpClass, kPropertyBytes));
    if (win7) SetField(row->wszContainerId, RegistryText(list.get(), n, kSpdrpBaseContainerId, kPropertyBytes));
    SetField(row->wszDeviceInstanceId, instance_id);
    RegValue config;
    // Bytes are joined lowest first: 01 04 00 00 gives 0x401. A missing value or one of another
    // size leaves the flags at 0. The cast keeps the top byte from being shifted into the sign bit
    // of an int.
    if (list->GetRegistryProperty(n, kSpdrpConfigFlags, &config) == 0 && config.data.size() == 4)
      row->dwConfigFlag = config.data[0] | (config.data[1] << 8) | (config.data[2] << 16) |
                          (static_cast<uint32_t>(config.data[3]) << 24);

    RegKey driver;
    // A device without a driver key is still listed, but without INF name, driver version or the
    // port stored under that key.
    if (uint32_t error = list->OpenDevRegKey(n, DICS_FLAG_GLOBAL, DIREG_DRV, kKeyAllAccess, &driver)) {
      DebugLogW(u"SetupDiOpenDevRegKey failed = [%ld]", static_cast<long>(error));
    } else {
      std::u16string inf_name;
      driver.GetString(u"InfPath", &inf_name);
      SetField(row->wszInfFile, inf_name);
      const std::u16string inf_path = m_pApi->windows_folder + u"\\Inf\\" + inf_name;
      // The name comes from the registry and is joined to the Inf folder, so one with a separator
      // or colon, which could lead elsewhere, is not opened. wszInfFile keeps it as read.
      if (!inf_name.empty() && inf_name.find_first_of(u"\\/:") == std::u16string::npos &&
          m_pApi->FileExists(inf_path, false)) {
        DRVINF inf(inf_path);
        std::u16string version;
        // DriverVer holds a date and then a version, as in "06/21/2006,6.1.7600.16385", hence
        // field 2. It is asked only when the Version entry gives nothing.
        if (!inf.GetField(u"Version", u"Version", 2, &version)) inf.GetField(u"Version", u"DriverVer", 2, &version);
        const DriverVersion parsed = ParseDriverVersion(version);
        row->dwDrvVerHigh = parsed.high();
        row->dwDrvVerLow = parsed.low();
      }
      // The order is discovery, then the registry, then the device description. UninstallDriver
      // resolves a missing name in the same order, so a name listed here can be matched there;
      // change both together.
      if (name_from_discovery) {
        std::u16string name = WiaFriendlyName(instance_id);
        DebugLogW(u"PKEY_PNPX_WIA_FRIENDLY_NAME = [%s]", name.c_str());
        if (name.empty()) {
          DebugLogW(u"Still nothing, try registry");
          driver.GetString(u"FriendlyName", &name);
        }
        if (name.empty()) {
          DebugLogW(u"still not found,use driver name");
          name = FieldText(row->wszDriverName);
        }
        SetField(row->wszDeviceName, name);
      }
      RegKey data;
      std::u16string port;
      if (driver.Open(u"DeviceData", kKeyQueryValue, &data) == 0) data.GetString(u"ScannerAddress", &port);
      SetField(row->wszPort, port);
      // Must follow the name lookup above, because the final wszDeviceName is the folder name in
      // the INI path.
      if (EqualsNoCase(value, u"Image") && row->wszPort[0] == 0) {
        std::u16string documents;
        QVAPI::GetCommonDocumentsDir(&documents);
        const std::u16string device_name(FieldText(row->wszDeviceName));
        const std::u16string ini = documents + u"\\oramek\\wia\\" + device_name + u"\\ZR_TWAIN1.ini";
        // The device name becomes one path component, so an empty name, "..", or one with a
        // separator or colon is not looked up, and the port stays empty.
        if (!device_name.empty() && device_name.find_first_of(u"\\/:") == std::u16string::npos &&
            device_name != u".." && m_pApi->FileExists(ini, false)) {
          INIFILE file(ini, 0);
          std::u16string address;
          if (file.GetValueField(u"Contents", u"ScannerAddress", 0, &address)) SetField(row->wszPort, address);
        }
      }
    }
    // A prefix test that minds case: a service "WSDScan" passes, "MyWSD" does not.
    const bool wsd_on_vista =
        std::u16string_view(FieldText(row->wszService)).rfind(u"WSD", 0) == 0 && m_pApi->os_code == QVAPI::kOsVista;
    // Runs after the registry reads so that discovery's values win. A "system" search replaces the
    // manufacturer only; name and port change just for WSD devices on Vista.
    if (EqualsNoCase(value, u"system") || wsd_on_vista) {
      FUNCDISCOVERY discovery;
      if (discovery.Open() == 0) {
        std::u16string text;
        discovery.GetInstanceProperty(kPnpCategory, kDevPKeyInstanceId, instance_id, kPKeyPnpxManufacturer, &text, 0,
                                      nullptr, true);
        if (!text.empty()) SetField(row->wszMFG, text);
        if (wsd_on_vista) {
          text.clear();
          discovery.GetInstanceProperty(kPnpCategory, kDevPKeyInstanceId, instance_id, kPKeyPnpxModelName, &text, 0,
                                        nullptr, true);
          if (!text.empty()) {
            SetField(row->wszDeviceName, text);
            SetField(row->wszDriverName, text);
          }
          // Emptied before the next lookup, so that one finding nothing cannot pass the model name
          // on as the port.
          text.clear();
          discovery.GetInstanceProperty(kPnpCategory, kDevPKeyInstanceId, instance_id, kPKeyWsdPrintPortName, &text,
                                        0, nullptr, true);
          // Unlike the manufacturer and the names, the port is set without a test for empty text,
          // so it replaces whatever was read earlier.
          SetField(row->wszPort, text);
        }
      }
    }
    DebugLogW(u"pDevData->wszDeviceName = [%s]", row->wszDeviceName);
    DebugLogW(u"pDevData->wszDriverName = [%s]", row->wszDriverName);
    DebugLogW(u"pDevData->wszHardwareId = [%s]", row->wszHardwareId);
    DebugLogW(u"pDevData->wszDeviceInstanceId = [%s]", row->wszDeviceInstanceId);
    DebugLogW(u"pDevData->wszPort = [%s]", row->wszPort);
    // The row belongs to `out` from here on and is not touched again.
    out->InsertAt(row, 1, -1);
  }
  // Also reached when the list did not open or nothing matched, so each start message gets its
  // end.
  Progress(kProgressEnd, 0);
  return 0;
}

}  // namespace zr::installer::engine
