/*
 * Checks that a live DebugCapture records narrow and UTF-16 debug output in order, and that a
 * nested capture takes the lines for as long as it exists.
 */
#include <gtest/gtest.h>

#include "platform/debug/debug_output.h"

namespace zr {
namespace {

TEST(DebugOutput, CaptureSeesEveryLineInOrder) {
  DebugCapture capture;
  DebugOutput(std::string_view("[ZDQ TWAIN acqbridge] ScanCommInit\n"));
  DebugOutput(std::u16string_view(u"second \u00E9"));
  const auto lines = capture.Lines();
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0], "[ZDQ TWAIN acqbridge] ScanCommInit\n");
  // The UTF-16 unit 00E9 is captured as its two UTF-8 bytes, C3 A9.
  EXPECT_EQ(lines[1], "second \xC3\xA9");
  EXPECT_TRUE(capture.Contains("ScanCommInit"));
}

TEST(DebugOutput, NestedCapturesRestoreTheOuterOne) {
  DebugCapture outer;
  {
    DebugCapture inner;
    DebugOutput(std::string_view("inner"));
    EXPECT_TRUE(inner.Contains("inner"));
  }
  DebugOutput(std::string_view("outer"));
  EXPECT_TRUE(outer.Contains("outer"));
  EXPECT_FALSE(outer.Contains("inner"));
}

}  // namespace
}  // namespace zr
