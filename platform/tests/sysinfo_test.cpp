#include <gtest/gtest.h>

#include "platform/base/win_error.h"
#include "platform/sysinfo/sysinfo.h"
#include "platform/tests/machine_test_support.h"
#include "testing/machine_root/fresh_machine_root.h"

namespace zr {
namespace {

TEST(SystemInformation, UnsetMachineIsWindows10x64InTheUnitedStates) {
  testing::FreshMachineRoot root;
  const SystemInfo info = ReadSystemInfo();
  EXPECT_EQ(info.major, 10u);
  EXPECT_EQ(info.architecture, Architecture::kX64);
  EXPECT_EQ(info.geo_id, 244u);
  EXPECT_EQ(info.platform_id, kPlatformNt);
  EXPECT_EQ(info.measurement_system, 1u) << "the United States measure in inches";
}

TEST(SystemInformation, MachineSetUpByATestReadsBackPerRoot) {
  testing::FreshMachineRoot root;
  testing::RemoteMachine pc2(u"PC2");
  SystemInfo japan = SystemInfo::Windows10x64();
  japan.InJapan();
  ASSERT_EQ(WriteSystemInfo(japan), ERROR_SUCCESS);
  SystemInfo seven = SystemInfo::Windows7x86();
  seven.server = true;
  ASSERT_EQ(WriteSystemInfo(seven, u"\\\\PC2"), ERROR_SUCCESS);

  const SystemInfo local = ReadSystemInfo();
  EXPECT_EQ(local.geo_id, 122u);
  EXPECT_EQ(local.time_zone_bias, -540);
  EXPECT_EQ(local.user_language, 0x0411);
  EXPECT_EQ(local.system_language, 0x0411);
  EXPECT_EQ(local.ansi_code_page, 932u);
  EXPECT_EQ(local.measurement_system, 0u);
  const SystemInfo remote = ReadSystemInfo(u"PC2");
  EXPECT_EQ(remote.major, 6u);
  EXPECT_EQ(remote.minor, 1u);
  EXPECT_EQ(remote.build, 7601u);
  EXPECT_EQ(remote.architecture, Architecture::kX86);
  EXPECT_TRUE(remote.server);
  EXPECT_EQ(remote.service_pack, u"Service Pack 1");
  EXPECT_EQ(remote.measurement_system, 1u);
  EXPECT_EQ(WriteSystemInfo(seven, u"NOWHERE"), ERROR_BAD_NETPATH);
}

TEST(SystemInformation, Wow64OnlyFor32BitProcessesOn64BitMachines) {
  testing::FreshMachineRoot root;
  EXPECT_FALSE(IsWow64Process());
  SetProcessIs32Bit(true);
  EXPECT_TRUE(IsWow64Process());
  ASSERT_EQ(WriteSystemInfo(SystemInfo::Windows98()), ERROR_SUCCESS);
  EXPECT_FALSE(IsWow64Process());
  EXPECT_EQ(ReadSystemInfo().platform_id, kPlatformWin9x);
  SetProcessIs32Bit(false);
}

}  // namespace
}  // namespace zr
