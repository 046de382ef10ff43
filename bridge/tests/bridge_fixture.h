// A machine root with a scriptable netacquire in the 64-bit TWAIN folder, a hand-driven clock,
// and the control functions of that netacquire.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "bridge/include/acqbridge.h"
#include "netscan/api/include/netacquire.h"
#include "platform/clock/clock.h"
#include "platform/debug/debug_output.h"
#include "platform/loader/module_loader.h"
#include "testing/machine_root/fresh_machine_root.h"

namespace oramektwain::testing {

struct FakeNetacquire {
  void (*Reset)() = nullptr;
  void (*PushResult)(const char*, int) = nullptr;
  void (*SetAuthMode)(int) = nullptr;
  void (*SetMemorySize)(int) = nullptr;
  void (*SetInitFails)(int) = nullptr;
  void (*PushPiece)(int, const char*, int) = nullptr;
  int (*Calls)(const char*) = nullptr;
  const char* (*Log)() = nullptr;
  int (*LastStartScanReq)(StartScanReq*) = nullptr;
};

class BridgeTest : public ::testing::Test {
 protected:
  ~BridgeTest() override;

  // Puts the complete ("full") or the partial stand-in of netacquire in place; nothing for "none".
  void Install(const std::string& variant);

  static ScanCommInitParam NetworkParam(std::u16string_view address = u"192.0.2.10");
  static ScanCommSettings Settings();
  std::string Log() const { return fake_.Log(); }

  zr::testing::FreshMachineRoot root_;
  zr::FakeClock clock_;
  zr::DebugCapture trace_;
  FakeNetacquire fake_;
  zr::ModuleHandle module_ = nullptr;
};

}  // namespace oramektwain::testing
