// The other computer of the remote-install tests: a 64-bit Windows 10 named "pc1" with its printer
// driver share and its remote-registry service, and this computer's engine folder holding the
// temporary install service that the engine stages there.
#pragma once

#include <filesystem>
#include <string_view>

#include "platform/service/service.h"
#include "testing/machine_root/fresh_machine_root.h"
#include "testing/machine_root/remote_machine.h"

namespace zr::installer::engine {

class RemoteInstallComputer {
 public:
  explicit RemoteInstallComputer(std::u16string_view name = u"pc1") : machine_(name) {}

  // Lays the computer out (its remote-registry service registered, not started) and puts the
  // temporary service program into the engine folder of `local`.
  void SetUp(const zr::testing::FreshMachineRoot& local);
  void StartRemoteRegistry();
  // Turns the computer into a 32-bit Windows XP: a kernel32.dll of version 5.1 in its System32.
  void MakeWindowsXp();

  const std::filesystem::path& root() const { return machine_.root(); }
  // The printer driver share's folder for 64-bit drivers, as the staging target.
  std::filesystem::path Share() const { return root() / "Shares/print$/x64"; }
  Service& remote_registry() { return remote_registry_; }

 private:
  zr::testing::RemoteMachine machine_;
  Service remote_registry_;
};

}  // namespace zr::installer::engine
