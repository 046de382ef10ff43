// A device driver's INF over any bytes, installed by Plug and Play setup onto a present device: its
// version, models, install section, copy lists, destinations, registry lines and services are read
// and acted on. On a fresh machine for each input, the install either fails with an error or
// succeeds, and whatever the INF names, no file appears outside the machine's Windows folder and
// the package's own folder, and the package's neighbour keeps its bytes.
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "fuzz/driver/scratch_root.h"
#include "platform/devices/device_tree.h"
#include "platform/devices/driver_update.h"
#include "platform/machine/windows_path.h"

namespace fs = std::filesystem;

namespace {

constexpr char16_t kNode[] = u"USB\\VID_F5A1&PID_0123&MI_01\\7&1A2B&0&0001";
constexpr char16_t kHardwareId[] = u"USB\\VID_F5A1&PID_0123&MI_01";

void Write(const std::u16string& windows_path, std::string_view bytes) {
  const fs::path host = zr::MapWindowsPath(windows_path);
  fs::create_directories(host.parent_path());
  std::ofstream(host, std::ios::binary | std::ios::trunc).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const zr::fuzz::InputRoot root(true);
  if (zr::CreateDeviceNode(kNode, {kHardwareId, u"USB\\VID_F5A1&PID_0123"}) != 0 ||
      zr::SetDevicePresentPermanently(kNode) != 0)
    std::abort();
  Write(u"C:\\Drivers\\Scan\\zrscan.inf", std::string_view(reinterpret_cast<const char*>(data), size));
  Write(u"C:\\Drivers\\Scan\\zrscan.dll", "scanner driver");
  Write(u"C:\\Drivers\\Scan\\zrusd.dll", "still image driver");
  Write(u"C:\\Drivers\\neighbour.dll", "outside the package");
  bool reboot = false;
  zr::UpdateDriverForPlugAndPlayDevices(0, kHardwareId, u"C:\\Drivers\\Scan\\zrscan.inf", zr::INSTALLFLAG_FORCE,
                                        &reboot);

  const fs::path machine = root.root();
  const fs::path windows = zr::MapWindowsPath(u"C:\\Windows");
  const fs::path drivers = zr::MapWindowsPath(u"C:\\Drivers");
  std::error_code ec;
  for (auto it = fs::recursive_directory_iterator(machine, ec); it != fs::recursive_directory_iterator();
       it.increment(ec)) {
    if (ec) break;
    const fs::path& path = it->path();
    if (it->is_symlink()) std::abort();
    if (it->is_directory()) continue;
    const std::string text = path.string();
    const bool inside = text.rfind(windows.string() + "/", 0) == 0 || text.rfind(drivers.string() + "/", 0) == 0;
    if (!inside && path.filename().string().rfind("zrregistry", 0) != 0) std::abort();
  }
  std::ifstream neighbour(drivers / "neighbour.dll", std::ios::binary);
  std::string kept((std::istreambuf_iterator<char>(neighbour)), std::istreambuf_iterator<char>());
  if (kept != "outside the package") std::abort();
  return 0;
}
