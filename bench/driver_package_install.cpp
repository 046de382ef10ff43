// How fast a printer driver package installs, and how fast the device listing runs.
//
// 1. Writes a package of N files (M MiB in all) with a printer INF naming every file, then installs
//    the model through ZRPRNAPI::InstallPrinterDriver (upload into the driver store, install from
//    the stored package into the driver folder), beside `cp -r` of the package folder in the same
//    run. Prints both times and the ratio (ours / cp; the aim is at most 2).
// 2. Writes D device nodes with their driver keys on a Windows 7 computer and lists them with
//    DRVAPI::EnumDevices, beside a walk of the Enum tree reading the same values straight from the
//    registry. Prints both times and the ratio (the aim is at most 5).
//
// The package step runs R rounds (default 5), each on a fresh machine root, and compares the best
// time of each side: a machine shared with other work slows single runs at random.
//
//   driver_package_install [--files N] [--megabytes M] [--devices D] [--rounds R] [--keep]

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "installer/engine/device/drvapi.h"
#include "installer/engine/printer/zrprnapi.h"
#include "platform/devices/device_tree.h"
#include "platform/machine/machine_root.h"
#include "platform/registry/registry.h"
#include "platform/sysinfo/sysinfo.h"
#include "platform/text/text.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr char kUsage[] =
    "usage: driver_package_install [--files N] [--megabytes M] [--devices D] [--rounds R] [--keep]\n";

double Seconds(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

int Run(const std::vector<std::string>& args) {
  std::vector<std::string> copies = args;
  std::vector<char*> argv;
  for (std::string& a : copies) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid = 0;
  if (posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) return -1;
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

void WritePackage(const fs::path& folder, int files, long long bytes) {
  fs::create_directories(folder);
  std::string inf =
      "[Version]\r\nSignature=\"$Windows NT$\"\r\nClass=Printer\r\nDriverVer=01/02/2024,1.0.0.1\r\n"
      "[Manufacturer]\r\n\"ZR Maker\"=Models,NTamd64,NTx86\r\n"
      "[Models.NTamd64]\r\n\"ZR Bench\" = BENCH, USBPRINT\\ZRBench\r\n"
      "[Models.NTx86]\r\n\"ZR Bench\" = BENCH, USBPRINT\\ZRBench\r\n"
      "[BENCH]\r\nCopyFiles = FILES\r\nDriverFile = f0.dll\r\nDataFile = f1.gpd\r\nConfigFile = f2.dll\r\n[FILES]\r\n";
  std::string block(1 << 20, '\0');
  for (size_t i = 0; i < block.size(); ++i) block[i] = static_cast<char>((i * 131 + i / 7) & 0xFF);
  const long long per_file = bytes / files;
  for (int i = 0; i < files; ++i) {
    const std::string name = "f" + std::to_string(i) + (i == 1 ? ".gpd" : ".dll");
    inf += name + "\r\n";
    std::ofstream out(folder / name, std::ios::binary);
    for (long long left = per_file; left > 0; left -= static_cast<long long>(block.size()))
      out.write(block.data(), static_cast<std::streamsize>(std::min<long long>(left, block.size())));
  }
  inf += "[DestinationDirs]\r\nDefaultDestDir = 66000\r\n";
  std::ofstream(folder / "bench.inf", std::ios::binary) << inf;
}

void WriteDevices(int count) {
  zr::RegKey hklm(zr::RegRoot::kLocalMachine);
  for (int i = 0; i < count; ++i) {
    char id[96];
    std::snprintf(id, sizeof id, "USB\\VID_F5A1&PID_%04X&MI_01\\7&%X&0&0001", i, i);
    const std::u16string instance = zr::Utf8ToUtf16(id);
    zr::CreateDeviceNode(instance, {zr::Utf8ToUtf16(std::string(id).substr(0, 28))});
    const std::u16string driver = u"{6BDD1FC6-810F-11D0-BEC7-08002BE2092F}\\" + zr::Utf8ToUtf16(std::to_string(1000 + i));
    zr::SetDeviceProperty(instance, u"DeviceDesc", u"ZR Scanner");
    zr::SetDeviceProperty(instance, u"FriendlyName", u"ZR Scanner " + zr::Utf8ToUtf16(std::to_string(i)));
    zr::SetDeviceProperty(instance, u"Class", u"Image");
    zr::SetDeviceProperty(instance, u"Mfg", u"Oramek");
    zr::SetDeviceProperty(instance, u"Driver", driver);
    zr::SetDevicePresentPermanently(instance);
    zr::RegKey key;
    hklm.Create(u"SYSTEM\\CurrentControlSet\\Control\\Class\\" + driver, zr::kKeyAllAccess, &key);
    key.SetString(u"InfPath", u"oem0.inf");
  }
}

// The baseline: every node of the Enum tree, its values and its driver key's InfPath.
size_t PlainWalk() {
  size_t read = 0;
  zr::RegKey enum_key;
  zr::RegKey hklm(zr::RegRoot::kLocalMachine);
  hklm.Open(u"SYSTEM\\CurrentControlSet\\Enum", zr::kKeyRead, &enum_key);
  std::u16string bus, device, instance, text;
  for (uint32_t b = 0; enum_key.EnumKey(b, &bus) == 0; ++b) {
    zr::RegKey bus_key;
    enum_key.Open(bus, zr::kKeyRead, &bus_key);
    for (uint32_t d = 0; bus_key.EnumKey(d, &device) == 0; ++d) {
      zr::RegKey device_key;
      bus_key.Open(device, zr::kKeyRead, &device_key);
      for (uint32_t n = 0; device_key.EnumKey(n, &instance) == 0; ++n) {
        zr::RegKey node, driver;
        device_key.Open(instance, zr::kKeyRead, &node);
        for (const char16_t* name : {u"DeviceDesc", u"FriendlyName", u"Class", u"Mfg", u"Driver"}) node.GetString(name, &text);
        std::vector<std::u16string> ids;
        node.GetMultiString(u"HardwareID", &ids);
        if (hklm.Open(u"SYSTEM\\CurrentControlSet\\Control\\Class\\" + text, zr::kKeyRead, &driver) == 0)
          driver.GetString(u"InfPath", &text);
        ++read;
      }
    }
  }
  return read;
}

}  // namespace

int main(int argc, char** argv) {
  int files = 200, devices = 1000, rounds = 5;
  long long megabytes = 100;
  bool keep = false;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--help") {
      std::fputs(kUsage, stdout);
      return 0;
    } else if (arg == "--keep") {
      keep = true;
    } else if ((arg == "--files" || arg == "--megabytes" || arg == "--devices" || arg == "--rounds") && i + 1 < argc) {
      const long long value = std::atoll(argv[++i]);
      if (value <= 0) {
        std::fprintf(stderr, "driver_package_install: %s needs a positive number\n%s", arg.c_str(), kUsage);
        return 2;
      }
      if (arg == "--files") files = static_cast<int>(value);
      if (arg == "--devices") devices = static_cast<int>(value);
      if (arg == "--megabytes") megabytes = value;
      if (arg == "--rounds") rounds = static_cast<int>(value);
    } else {
      std::fprintf(stderr, "driver_package_install: unknown argument %s\n%s", arg.c_str(), kUsage);
      return 2;
    }
  }
  double cp_seconds = 1e9, install_seconds = 1e9;
  int copied = 0, installed = 1;
  fs::path root;
  for (int round = 0; round < rounds; ++round) {
    std::error_code ec;
    if (!root.empty()) fs::remove_all(root, ec);
    char pattern[] = "/tmp/zr-driver-bench-XXXXXX";
    root = mkdtemp(pattern);
    zr::SetMachineRoot(root);
    zr::WriteSystemInfo(zr::SystemInfo::Windows7x64());
    const fs::path package = root / "Pkg";
    WritePackage(package, files, megabytes << 20);

    auto start = Clock::now();
    copied |= Run({"/bin/cp", "-r", package.string(), (root / "PkgCopy").string()});
    cp_seconds = std::min(cp_seconds, Seconds(start));
    start = Clock::now();
    {
      zr::installer::engine::ZRPRNAPI api(0, nullptr, nullptr, false);
      installed &= api.InstallPrinterDriver(nullptr, u"C:\\Pkg\\bench.inf", u"ZR Bench", -1, u"", 0);
    }
    install_seconds = std::min(install_seconds, Seconds(start));
  }
  std::printf(
      "package install: %d files, %lld MiB, best of %d: ZRPRNAPI %.3f s (result %d), cp -r %.3f s (exit %d), "
      "ratio %.2f\n",
      files, megabytes, rounds, install_seconds, installed, cp_seconds, copied, install_seconds / cp_seconds);

  WriteDevices(devices);
  auto start = Clock::now();
  const size_t walked = PlainWalk();
  const double walk_seconds = Seconds(start);
  start = Clock::now();
  zr::installer::PTRARRAY rows;
  {
    zr::installer::engine::DRVAPI api(0, 0, false);
    api.EnumDevices(zr::kSpdrpClass, u"Image", &rows, zr::installer::engine::kDevPresentOnly);
  }
  const double enum_seconds = Seconds(start);
  std::printf("device listing: %d nodes: EnumDevices %.3f s (%d rows), registry walk %.3f s (%zu nodes), ratio %.2f\n",
              devices, enum_seconds, rows.count, walk_seconds, walked, enum_seconds / walk_seconds);
  if (!keep) {
    std::error_code ec;
    fs::remove_all(root, ec);
  }
  return installed == 1 && copied == 0 ? 0 : 1;
}
