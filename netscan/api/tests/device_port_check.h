// The tests talk to simulated devices on the fixed device ports (9090 and 9091) of loopback
// addresses, and count on nothing answering on 127.0.0.1. A service of the machine listening on
// those ports of every address (or of 127.0.0.1) would answer in their place; this names it so the
// test can fail with the reason instead of a puzzling result.
#pragma once

#include <string>

namespace orameksulve::testing {

// A description of such a listener ("0.0.0.0:9090"), or empty when there is none.
std::string ForeignListenerOnDevicePorts();

}  // namespace orameksulve::testing

// Fails the current test when a listener of the machine holds the device ports.
#define ZR_EXPECT_DEVICE_PORTS_FREE()                                                                  \
  do {                                                                                                 \
    const std::string zr_listener = ::orameksulve::testing::ForeignListenerOnDevicePorts();            \
    ASSERT_TRUE(zr_listener.empty()) << "a program of this machine listens on " << zr_listener          \
                                     << ", where the tests' simulated devices must be alone; stop it " \
                                        "or run the tests in their own network namespace";             \
  } while (false)
