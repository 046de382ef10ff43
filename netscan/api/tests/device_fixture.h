// A simulated device on its own loopback address for each test, and the API handle that talks to it.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "netacquire.h"
#include "testing/devicesim/simulated_device.h"

namespace orameksulve::testing {

// Settings with short time-outs so that a failing test fails fast.
InitSettings QuickSettings(uint32_t flags = 0, int32_t timeout = 10);

class DeviceTest : public ::testing::Test {
 protected:
  void TearDown() override;

  // Starts the device from a scenario; fails the test when it cannot start.
  // `address` empty picks a free loopback address.
  zr::devicesim::SimulatedDevice& StartDevice(const std::string& scenario_json = "{}", bool tls = false,
                                              std::optional<zr::devicesim::CertificateKind> certificate = {},
                                              const std::string& address = "");
  // Restarts the device on its address with another scenario (to point a redirect at itself).
  zr::devicesim::SimulatedDevice& RestartDevice(const std::string& scenario_json, bool tls = false);
  // A handle on `address` through ZRSCNInit_s; fails the test on a nonzero result.
  ScanSessionHandle Connect(const std::string& address, const InitSettings& settings = QuickSettings());
  // Over HTTP, or HTTPS trusting the device's CA.
  ScanSessionHandle ConnectHttp() { return Connect(device_->address()); }
  ScanSessionHandle ConnectHttps();

  // The operations the device saw, in order.
  std::vector<std::string> Operations() const;
  void ExpectNoViolations() const;

  std::unique_ptr<zr::devicesim::SimulatedDevice> device_;
  ScanSessionHandle handle_ = nullptr;
};

}  // namespace orameksulve::testing
