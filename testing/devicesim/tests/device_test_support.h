#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "testing/devicesim/raw_http_client.h"
#include "testing/devicesim/simulated_device.h"

namespace zr::devicesim::testing {

using namespace zr::devicesim::client;

// A device on its own loopback address; fails the test when it does not start.
inline std::unique_ptr<SimulatedDevice> StartDevice(const std::string& json, DeviceOptions options = {}) {
  std::string error;
  auto device = SimulatedDevice::StartFromJson(json, options, &error);
  EXPECT_NE(device, nullptr) << error;
  return device;
}

// One call over plain HTTP on port 9090.
inline RawReply Call(const SimulatedDevice& device, const SoapCall& call) {
  return SendRaw(device.address(), 9090, Serialize(call, device.address()));
}

// Opens a session and starts a scan; returns the operation id.
inline std::string StartScan(const SimulatedDevice& device, const std::string& token = "") {
  RawReply open = Call(device, MakeCall("zrscn", "open_session", "", token));
  std::string id = ElementText(open.body, "operation_id");
  EXPECT_FALSE(id.empty()) << open.head << open.body;
  RawReply start =
      Call(device, MakeCall("zrscn", "start_scan",
                            "<zrscn:operation_id>" + id +
                                "</zrscn:operation_id>"
                                "<zrscn:scan_image_configuration/><zrscn:original_configuration/>"
                                "<zrscn:output_image_configuration/>",
                            token));
  EXPECT_EQ(ElementText(start.body, "result"), "SUCCESS") << start.body;
  return id;
}

inline SoapCall RetrieveCall(const std::string& operation_id) {
  return MakeCall("zrscn", "retrieve_image", "<zrscn:operation_id>" + operation_id + "</zrscn:operation_id>");
}

}  // namespace zr::devicesim::testing
