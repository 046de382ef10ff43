#include <gtest/gtest.h>

#include "testing/devicesim/simulated_device.h"
#include "testing/devicesim/tests/device_http_client.h"

namespace zr::devicesim {
namespace {

using testing::ElementText;
using testing::MakeCall;
using testing::SendRaw;
using testing::Serialize;

std::unique_ptr<SimulatedDevice> StartDevice(const std::string& json, DeviceOptions options = {}) {
  std::string error;
  auto device = SimulatedDevice::StartFromJson(json, options, &error);
  EXPECT_NE(device, nullptr) << error;
  return device;
}

TEST(SimulatedDevice, AnswersAWellFormedRequest) {
  auto device = StartDevice(R"({"service_information": {"model_name": "Model 7"}})");
  ASSERT_TRUE(device);
  auto reply = SendRaw(device->address(), 9090,
                       Serialize(MakeCall("zrscn", "get_service_information"), device->address()));
  ASSERT_EQ(reply.status, 200) << reply.head << reply.body;
  EXPECT_EQ(ElementText(reply.body, "result"), "SUCCESS");
  EXPECT_EQ(ElementText(reply.body, "model_name"), "Model 7");
  EXPECT_TRUE(device->Violations().empty());
  auto requests = device->Requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].operation, "get_service_information");
  EXPECT_EQ(requests[0].service, "scan_operation");
  EXPECT_EQ(requests[0].result, "SUCCESS");
}

}  // namespace
}  // namespace zr::devicesim
