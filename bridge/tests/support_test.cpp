/*
 * Checks the debug log's line format and the UTF-8 conversions, including their return values and
 * untouched outputs.
 */
#include <gtest/gtest.h>

#include <string>

#include "bridge/support/scan_comm_log.h"
#include "bridge/support/utf8_conversion.h"
#include "platform/debug/debug_output.h"

namespace oramektwain {
namespace {

TEST(LogScanComm, WritesOnePrefixedLineAndCutsTheMessageAt511Characters) {
  zr::DebugCapture capture;
  LogScanComm("ScanCommExit() : result == %d", -1);
  // The limit covers the message alone: 600 characters become 511, with prefix and newline added
  // on top.
  LogScanComm("%s", std::string(600, 'x').c_str());
  LogScanComm("%s", "\xC3\xA4-umlaut");
  const auto lines = capture.Lines();
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[0], "[ZDQ TWAIN acqbridge] ScanCommExit() : result == -1\n");
  EXPECT_EQ(lines[1], "[ZDQ TWAIN acqbridge] " + std::string(511, 'x') + "\n");
  EXPECT_EQ(lines[2], "[ZDQ TWAIN acqbridge] \xC3\xA4-umlaut\n");
}

TEST(Utf8Conversion, CountsTheTerminatorAndLeavesTheOutputForEmptyInput) {
  std::string utf8 = "preset";
  EXPECT_EQ(WideToUtf8(u"", utf8), 0);
  EXPECT_EQ(utf8, "preset");
  // ä takes two bytes, b one and the terminator one, hence 4; the wide count below is 2 + 1.
  EXPECT_EQ(WideToUtf8(u"\u00E4b", utf8), 4);
  // The literal is split because \xA4b would be read as a single hex escape.
  EXPECT_EQ(utf8,
            "\xC3\xA4"
            "b");
  std::u16string wide = u"preset";
  EXPECT_EQ(Utf8ToWide("", wide), 0);
  EXPECT_EQ(wide, u"preset");
  EXPECT_EQ(Utf8ToWide("\xC3\xA4"
                       "b",
                       wide),
            3);
  EXPECT_EQ(wide, u"\u00E4b");
}

}  // namespace
}  // namespace oramektwain
