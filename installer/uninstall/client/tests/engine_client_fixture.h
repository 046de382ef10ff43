// A fresh machine root with enginepeer laid out as the engine in C:\Sweeper, the clients pointed
// there, and the installer debug log switched on and captured.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "installer/common/debug_log.h"
#include "installer/uninstall/client/pkg_api.h"
#include "platform/debug/debug_output.h"
#include "platform/registry/registry.h"
#include "testing/enginepeer/engine_peer_fixture.h"
#include "testing/machine_root/fresh_machine_root.h"

namespace zr::sweeper {

class EngineClientTest : public ::testing::Test {
 protected:
  EngineClientTest() {
    zr::testing::InstallEnginePeer(kEngineFolder);
    PKGAPI::SetEngineFolder(kEngineFolder);
    RegKey key;
    RegKey(RegRoot::kLocalMachine).Create(u"Software\\Oramek Sulve\\deployer", kKeyAllAccess, &key);
    key.SetDword(u"Debug", 1);
    installer::InitDebugLog(u"deployer", 0);
  }
  ~EngineClientTest() override {
    PKGAPI::SetEngineFolder({});
    installer::ResetDebugLog();
  }

  // The requests the peer got since the last call.
  std::vector<std::string> NewRequests() {
    const std::vector<std::string> all = zr::testing::EnginePeerRequests();
    std::vector<std::string> fresh(all.begin() + static_cast<std::ptrdiff_t>(std::min(seen_, all.size())), all.end());
    seen_ = all.size();
    return fresh;
  }
  // Debug lines that contain `fragment`.
  size_t LogLinesWith(std::string_view fragment) const {
    size_t n = 0;
    for (const std::string& line : log.Lines())
      if (line.find(fragment) != std::string::npos) ++n;
    return n;
  }

  static constexpr char16_t kEngineFolder[] = u"C:\\Sweeper";
  zr::testing::FreshMachineRoot root;
  DebugCapture log;

 private:
  size_t seen_ = 0;
};

}  // namespace zr::sweeper
