/*
 * Runs one simulated device and one API handle for a test and takes both down afterwards.
 * StartDevice replaces the current device, and the Connect functions replace the current handle,
 * so a test may call them repeatedly but must not use the earlier handle again. Connecting needs a
 * started device, because its address and CA file are read from it. TearDown ends the handle while
 * the device still runs.
 */
#include "device_fixture.h"

#include "device_port_check.h"
#include "platform/base/environment.h"

#include <stdlib.h>

#include <stdexcept>

namespace orameksulve::testing {

InitSettings QuickSettings(uint32_t flags, int32_t timeout) {
  return InitSettings{0, flags, timeout, timeout, timeout};
}

void DeviceTest::TearDown() {
  if (handle_ != nullptr) {
    EXPECT_EQ(ZRSCNExit(&handle_), ZRSCN_SUCCESS);
  }
  if (device_) {
    device_->Stop();
  }
  // The variable belongs to the whole process, so a value left here would reach the next test.
  zr::SetEnvironmentValue("ZR_TLS_CA_FILE", std::nullopt);
}

zr::devicesim::SimulatedDevice& DeviceTest::StartDevice(
    const std::string& scenario_json, bool tls, std::optional<zr::devicesim::CertificateKind> certificate,
    const std::string& address) {
  if (device_) {
    device_->Stop();
  }
  // Checked after the old device has stopped and before the new one takes the ports.
  const std::string listener = ForeignListenerOnDevicePorts();
  if (!listener.empty()) {
    throw std::runtime_error("a program of this machine listens on " + listener +
                             ", where the simulated devices must be alone; stop it or run the tests in "
                             "their own network namespace");
  }
  zr::devicesim::DeviceOptions options;
  options.address = address;
  options.tls = tls;
  options.certificate = certificate;
  std::string error;
  device_ = zr::devicesim::SimulatedDevice::StartFromJson(scenario_json, options, &error);
  EXPECT_TRUE(device_ != nullptr) << error;
  // The EXPECT only records the failure. The throw is needed because a reference to a device must
  // be returned.
  if (!device_) {
    throw std::runtime_error("the simulated device did not start: " + error);
  }
  return *device_;
}

zr::devicesim::SimulatedDevice& DeviceTest::RestartDevice(const std::string& scenario_json, bool tls) {
  // Copied first, since StartDevice stops and replaces the device it comes from.
  const std::string address = device_->address();
  return StartDevice(scenario_json, tls, {}, address);
}

ScanSessionHandle DeviceTest::Connect(const std::string& address, const InitSettings& settings) {
  if (handle_ != nullptr) {
    ZRSCNExit(&handle_);
  }
  const int rc = ZRSCNInit_s(address.c_str(), &settings, &handle_);
  EXPECT_EQ(rc, ZRSCN_SUCCESS) << "ZRSCNInit_s(" << address << ")";
  return handle_;
}

ScanSessionHandle DeviceTest::ConnectHttps() {
  zr::SetEnvironmentValue("ZR_TLS_CA_FILE", device_->ca_file().c_str());
  return Connect("https://" + device_->address());
}

std::vector<std::string> DeviceTest::Operations() const {
  std::vector<std::string> operations;
  for (const auto& request : device_->Requests()) {
    operations.push_back(request.operation);
  }
  return operations;
}

void DeviceTest::ExpectNoViolations() const {
  for (const auto& violation : device_->Violations()) {
    ADD_FAILURE() << "request " << violation.request_index << " broke " << violation.rule << ": "
                  << violation.detail;
  }
}

}  // namespace orameksulve::testing
