// Install: the driver INF goes onto the first scanner interface present, in table order; a failed
// update moves on to the next interface.
#include <cstdio>
#include <string>
#include <vector>

#include "installer/usbdriver/usb_driver_setup.h"
#include "installer/usbdriver/usb_driver_tables.h"
#include "platform/base/win_error.h"
#include "platform/debug/debug_output.h"
#include "platform/devices/driver_update.h"
#include "platform/devices/pnp_entries.h"
#include "platform/loader/module_loader.h"
#include "platform/machine/windows_path.h"
#include "platform/text/text.h"

namespace zr::usbdriver {
namespace {

// Selects the hardware ids, which come back as a run of zero-terminated strings closed by an empty
// one.
constexpr uint32_t kSpdrpHardwareId = 0x01;
constexpr uint32_t kPresentAllClasses = 0x2 | 0x4;  // DIGCF_PRESENT | DIGCF_ALLCLASSES

// Frees a module however the step ends.
struct ModuleHolder {
  ModuleHandle module;
  explicit ModuleHolder(std::u16string_view name) : module(LoadModule(name)) {}
  ~ModuleHolder() {
    // A failed load leaves a null handle, which must not be freed.
    if (module)
      FreeModule(module);
  }
  // A copy would free the same module a second time, so copying is ruled out.
  ModuleHolder(const ModuleHolder&) = delete;
  ModuleHolder& operator=(const ModuleHolder&) = delete;
};

// An entry bound first by its plain name, then with the ANSI suffix.
template <typename Fn>
Fn Bind(ModuleHandle module, const std::string& name) {
  if (auto entry = GetModuleFunction<Fn>(module, name.c_str()))
    return entry;
  return GetModuleFunction<Fn>(module, (name + "A").c_str());
}

std::string Format(const char* format, auto... values) {
  // Longer text is cut to 511 characters plus the terminator. The INF path is built here as well,
  // so it has the same limit.
  char line[512];
  std::snprintf(line, sizeof(line), format, values...);
  return line;
}

// The failure line of an update, by its error.
std::string FailureLine(uint32_t error, int32_t reboot) {
  switch (error) {
    // Reached when the update reports failure although the last error is 0.
    case ERROR_SUCCESS:
      return Format("fail!!(;;) Err = NO_ERROR[%x]", error);
    case ERROR_FILE_NOT_FOUND:
      return Format("fail!!(;;) Err = ERROR_FILE_NOT_FOUND[%x]", error);
    case ERROR_INVALID_FLAGS:
      return Format("fail!!(;;) Err = ERROR_INVALID_FLAGS[%x]", error);
    case 0xE000020B:
      return Format("fail!!(;;) Err = ERROR_NO_SUCH_DEVINST[%x]", error);
    case 0xE0000235:
      return Format("fail!!(;;) Err = ERROR_IN_WOW64[%x]", error);
    default:
      // "%8x" pads with spaces to eight places: 0x5B4 is written as "[     5b4]". The reboot flag
      // appears in this form alone; the named errors leave it out.
      return Format("fail!!(;;) Err = [%8x] RebootRequired = [%d]", error, reboot);
  }
}

}  // namespace

// Each failure to load, bind or list counts as "not present", so the install walk just goes on to
// its next entry. The id is compared without regard to letter case against every hardware id of
// every present device until one matches.
bool IsDevicePresentWithId(const char* hardware_id) {
  ModuleHolder setupapi(u"setupapi.dll");
  if (!setupapi.module)
    return false;
  const auto get_class_devs = Bind<SetupDiGetClassDevsAFunction>(setupapi.module, "SetupDiGetClassDevs");
  const auto enum_device = Bind<SetupDiEnumDeviceInfoFunction>(setupapi.module, "SetupDiEnumDeviceInfo");
  const auto get_property =
      Bind<SetupDiGetDeviceRegistryPropertyFunction>(setupapi.module, "SetupDiGetDeviceRegistryProperty");
  const auto destroy =
      Bind<SetupDiDestroyDeviceInfoListFunction>(setupapi.module, "SetupDiDestroyDeviceInfoList");
  if (!get_class_devs || !enum_device || !get_property || !destroy)
    return false;
  const DeviceInfoSet devices = get_class_devs(nullptr, nullptr, 0, kPresentAllClasses);
  // SetupAPI reports a failed list as -1, not as null.
  if (devices == reinterpret_cast<DeviceInfoSet>(static_cast<intptr_t>(-1)))
    return false;
  const std::u16string wanted = AnsiToUtf16(hardware_id, kCodePageAnsi);
  bool found = false;
  SpDevInfoData data;
  for (uint32_t index = 0; !found && enum_device(devices, index, &data); ++index) {
    uint32_t type = 0, size = 0;
    // First call of two: without a buffer it is expected to fail with ERROR_INSUFFICIENT_BUFFER
    // and leave the needed byte count in `size`. Other errors end the search, still passing
    // through the destroy call below.
    if (!get_property(devices, &data, kSpdrpHardwareId, &type, nullptr, 0, &size)) {
      const uint32_t error = GetLastError();
      if (error == ERROR_INVALID_DATA)
        continue;  // a device without hardware ids
      if (error != ERROR_INSUFFICIENT_BUFFER)
        break;
    }
    // The extra zero byte closes the list even if the returned data lacks its final terminator;
    // with a size of 0 the loop below sees an empty list.
    std::vector<uint8_t> ids(size + 1, 0);
    if (!get_property(devices, &data, kSpdrpHardwareId, &type, ids.data(), size, &size))
      break;
    // Steps from string to string: for "A", "BC" and the closing empty string the offsets are 0, 2
    // and 5, and the zero at 5 ends the loop.
    for (const char* id = reinterpret_cast<const char*>(ids.data()); *id;
         id += std::char_traits<char>::length(id) + 1)
      found = found || EqualsNoCase(AnsiToUtf16(id, kCodePageAnsi), wanted);
  }
  destroy(devices);
  return found;
}

void InstallDriver() {
  ModuleHolder newdev(u"newdev.dll");
  if (!newdev.module)
    return;
  auto update = GetModuleFunction<UpdateDriverForPlugAndPlayDevicesAFunction>(
      newdev.module, "UpdateDriverForPlugAndPlayDevices");
  if (!update)
    update = GetModuleFunction<UpdateDriverForPlugAndPlayDevicesAFunction>(
        newdev.module, "UpdateDriverForPlugAndPlayDevicesA");
  const std::string windows = Utf16ToAnsi(KnownFolderPath(KnownFolder::kWindows), kCodePageAnsi);
  const std::string inf = Format(kInfPathFormat, windows.c_str(), kInfName);
  // Written before the check for the entry point, so the path appears in the debugger output even
  // when no update can follow. A newdev.dll that does not load leaves no line at all.
  DebugOutput(inf);
  if (!update)
    return;
  // Entries are numbered from 1; a "next" of 0 (or one outside the table) ends the walk.
  for (size_t index = 0; index < std::size(kHardwareIds);) {
    const HardwareIdEntry& entry = kHardwareIds[index];
    if (IsDevicePresentWithId(entry.id)) {
      DebugOutput("Find Device(^^)v");
      int32_t reboot = 0;
      // INSTALLFLAG_FORCE puts this INF on the device even where Windows ranks the present driver
      // higher.
      if (update(0, entry.id, inf.c_str(), INSTALLFLAG_FORCE, &reboot)) {
        DebugOutput(Format("success!!v(^^)v...RebootRequired[%d]", reboot));
        return;
      }
      // The error is read as an argument, before DebugOutput runs and could replace it.
      DebugOutput(FailureLine(GetLastError(), reboot));
    } else {
      DebugOutput("NOT Find Device");
    }
    if (entry.next == 0)
      break;
    // Turns the 1-based number into an index: a "next" of 3 continues at index 2. The links must
    // not lead back to an earlier row, since nothing else bounds the walk.
    index = entry.next - 1;
  }
}

}  // namespace zr::usbdriver
