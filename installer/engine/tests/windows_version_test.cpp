/*
 * Writes a series of Windows version numbers into a fresh machine root and checks what the two
 * version tests answer for each.
 */
#include <gtest/gtest.h>

#include "installer/engine/pkg_main.h"
#include "platform/sysinfo/sysinfo.h"
#include "testing/machine_root/fresh_machine_root.h"
#include "testing/rows/table_rows.h"

namespace zr::installer::engine {
namespace {

TEST(WindowsVersion, Windows2000AndWin2003OrLower) {
  testing::FreshMachineRoot root;
  struct Case {
    uint32_t major, minor;
    bool is_2000, up_to_2003;
  } cases[] = {
      {4, 0, false, true}, {5, 0, true, true},  {5, 1, false, true},  {5, 2, false, true},
      {6, 0, false, false}, {6, 1, false, false}, {10, 0, false, false},
  };
  for (const Case& c : zr::testing::Rows(cases)) {
    // Only the version differs between rows; the other fields stay those of Windows 10. For 5.2
    // the answers are false and true, for 6.0 both are false.
    SystemInfo info = SystemInfo::Windows10x64();
    info.major = c.major;
    info.minor = c.minor;
    // IsWindows2000 and IsWin2003OrLower take no argument, so the row reaches them only through
    // this written record.
    ASSERT_EQ(WriteSystemInfo(info), 0u);
    EXPECT_EQ(IsWindows2000(), c.is_2000) << c.major << "." << c.minor;
    EXPECT_EQ(IsWin2003OrLower(), c.up_to_2003) << c.major << "." << c.minor;
  }
}

}  // namespace
}  // namespace zr::installer::engine
