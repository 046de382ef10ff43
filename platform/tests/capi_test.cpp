/*
 * Drives the C entry points for the machine root, the debug sink and the last-error value, with a
 * temporary machine root set first so the reads have a known answer.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "testing/machine_root/fresh_machine_root.h"
#include "zrplatform.h"

namespace {

TEST(PlatformCInterface, MachineRootDebugSinkAndLastError) {
  zr::testing::FreshMachineRoot root;
  ASSERT_EQ(zr_set_machine_root(root.path().c_str()), 0);
  char buffer[4096];
  EXPECT_EQ(zr_get_machine_root(buffer, sizeof(buffer)), root.path().string().size());
  EXPECT_EQ(std::string(buffer), root.path().string());
  char small[4];
  zr_get_machine_root(small, sizeof(small));
  EXPECT_EQ(std::string(small).size(), 3u) << "a short buffer gets a cut, terminated copy";
  EXPECT_NE(zr_set_machine_root(""), 0);

  std::vector<std::string> lines;
  zr_set_debug_callback([](const char* line, void* context) { static_cast<std::vector<std::string>*>(context)->push_back(line); },
                        &lines);
  zr_debug_output("from C");
  // The callback is taken off before lines goes out of scope, since the context given at
  // registration points at that local vector.
  zr_set_debug_callback(nullptr, nullptr);
  zr_debug_output("dropped");
  EXPECT_EQ(lines, std::vector<std::string>{"from C"});

  zr_set_last_error(127);
  EXPECT_EQ(zr_get_last_error(), 127u);
}

}  // namespace
