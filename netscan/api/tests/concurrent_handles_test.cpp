// Several handles used from several threads at once, each against a device of its own and two
// sharing one: no handle's calls may disturb another's.
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "device_fixture.h"
#include "device_port_check.h"

namespace orameksulve::testing {
namespace {

// Six threads share three devices by t % kDevices, so threads 0 and 3 use device 0. Every round
// makes and ends a handle of its own, so starting and ending handles overlaps with other threads'
// calls.
TEST(ConcurrentHandles, ThreadsWithTheirOwnHandlesDoNotDisturbEachOther) {
  ZR_EXPECT_DEVICE_PORTS_FREE();
  constexpr int kDevices = 3;
  constexpr int kThreads = 6;  // two per device
  constexpr int kRounds = 4;
  std::vector<std::unique_ptr<zr::devicesim::SimulatedDevice>> devices;
  for (int i = 0; i < kDevices; ++i) {
    std::string error;
    devices.push_back(zr::devicesim::SimulatedDevice::StartFromJson("{}", {}, &error));
    // A failure leaves the test here, which is possible only because no thread has been started
    // yet.
    ASSERT_TRUE(devices.back() != nullptr) << error;
  }
  // The threads only count failures, and the test checks the sum after joining them.
  std::atomic<int> failures{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    // t is captured by value because the loop changes it. The references stay valid since all
    // threads are joined below.
    threads.emplace_back([&, t] {
      const std::string address = devices[t % kDevices]->address();
      for (int round = 0; round < kRounds; ++round) {
        const InitSettings settings = QuickSettings();
        ScanSessionHandle h = nullptr;
        if (ZRSCNInit_s(address.c_str(), &settings, &h) != ZRSCN_SUCCESS) {
          ++failures;
        }
        int mode = -1;
        ScanCapability capability{};
        ServiceInfo info{};
        if (ZRSCNGetAuthMode(h, &mode) != ZRSCN_SUCCESS || ZRSCNGetCapability(h, &capability) != ZRSCN_SUCCESS ||
            capability.colorSelectionCount <= 0 || ZRSCNGetServiceInfo(h, &info) != ZRSCN_SUCCESS) {
          ++failures;
        }
        if (h == nullptr || ZRSCNExit(&h) != ZRSCN_SUCCESS) {
          ++failures;
        }
      }
    });
  }
  for (auto& thread : threads) {
    thread.join();
  }
  EXPECT_EQ(failures.load(), 0);
  for (const auto& device : devices) {
    // Two threads per device, four rounds and three calls give at least 6 / 3 * 4 * 3 = 24
    // requests.
    EXPECT_GE(device->Requests().size(), static_cast<size_t>(kThreads / kDevices * kRounds * 3));
    device->Stop();
  }
}

}  // namespace
}  // namespace orameksulve::testing
