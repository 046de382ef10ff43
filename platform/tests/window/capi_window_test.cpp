/*
 * Runs the C round trip under gtest with a machine root in place and expects step number 0.
 */
#include <gtest/gtest.h>

#include "testing/machine_root/fresh_machine_root.h"

extern "C" int zr_test_c_window_round_trip(void);

namespace {

TEST(WindowCInterface, PostSendCopyDataPumpAndQuitFromC) {
  zr::testing::FreshMachineRoot root;
  EXPECT_EQ(zr_test_c_window_round_trip(), 0) << "the number is the step of capi_window_c.c that failed";
}

}  // namespace
