/*
 * Builds the other computer's disk and services under its own machine root. SetUp comes first: it
 * creates the folders, the version file and the registered service that StartRemoteRegistry and
 * MakeWindowsXp then alter. Its ASSERTs return early from SetUp alone, so a failed service step
 * also leaves the engine folder without its program.
 */
#include "installer/engine/printer/tests/remote_install_computer.h"

#include <gtest/gtest.h>

#include <fstream>
#include <vector>

#include "installer/engine/printer/tests/addon_fixture.h"
// After the fixtures: its namespace would hide the machine root's for them.
#include "installer/common/tests/pe_builder.h"

namespace zr::installer::engine {

void RemoteInstallComputer::SetUp(const zr::testing::FreshMachineRoot& local) {
  std::filesystem::create_directories(Share());
  std::filesystem::create_directories(root() / "Shares/print$/W32X86");
  // A 64-bit Windows 10: a kernel32.dll of version 10 in its SysWOW64.
  zr::installer::testing::VersionFields kernel;
  kernel.file_version = {10, 0, 19041, 1};
  // A PE image and not mere text, because the Windows version is taken from the file's version
  // resource.
  const std::vector<uint8_t> pe = zr::installer::testing::BuildVersionPe(kernel);
  std::filesystem::create_directories(root() / "Windows/SysWOW64");
  std::ofstream(root() / "Windows/SysWOW64/kernel32.dll", std::ios::binary)
      .write(reinterpret_cast<const char*>(pe.data()), static_cast<std::streamsize>(pe.size()));
  // Opened by the other machine's name, so the service is registered there and not on this
  // computer.
  ServiceManager manager;
  ASSERT_EQ(ServiceManager::Open(machine_.name(), kScManagerAllAccess, &manager), 0u);
  ServiceConfig config;
  config.binary_path = u"C:\\Windows\\system32\\svchost.exe -k localService";
  ASSERT_EQ(manager.CreateService(u"RemoteRegistry", config, kServiceAllAccess, &remote_registry_), 0u);
  // Goes into the local engine folder only; copying it to the share is the engine's job.
  PlaceInEngineFolder(local, ZR_ZAZAREDU, "ZaZarEdu.exe");
}

void RemoteInstallComputer::StartRemoteRegistry() { ASSERT_EQ(remote_registry_.Start(), 0u); }

void RemoteInstallComputer::MakeWindowsXp() {
  zr::installer::testing::VersionFields kernel;
  kernel.file_version = {5, 1, 2600, 0};
  const std::vector<uint8_t> pe = zr::installer::testing::BuildVersionPe(kernel);
  // While this file exists the computer counts as a 64-bit Windows 10, so writing the System32 one
  // is not enough.
  std::filesystem::remove(root() / "Windows/SysWOW64/kernel32.dll");
  std::filesystem::create_directories(root() / "Windows/System32");
  std::ofstream(root() / "Windows/System32/kernel32.dll", std::ios::binary)
      .write(reinterpret_cast<const char*>(pe.data()), static_cast<std::streamsize>(pe.size()));
}

}  // namespace zr::installer::engine
