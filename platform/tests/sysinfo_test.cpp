/*
 * Checks how a machine's system information is written, read back and kept up to date. Tests write
 * a preset, possibly altered, to the local root or to a named remote machine and compare what the
 * next read returns. Because reads may be answered from an earlier one, one test changes the
 * region by four different routes, two of them through a helper process, and expects the change to
 * show at once.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>

#include "platform/base/win_error.h"
#include "platform/clock/clock.h"
#include "platform/process/process.h"
#include "platform/registry/registry.h"
#include "platform/sync/sync.h"
#include "platform/sysinfo/sysinfo.h"
#include "platform/sysinfo/sysinfo_keys.h"
#include "platform/tests/machine_test_support.h"
#include "platform/text/text.h"
#include "testing/machine_root/fresh_machine_root.h"
#include "testing/rows/table_rows.h"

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
  // Makes the name PC2 reachable. Without such a machine a write fails with ERROR_BAD_NETPATH, as
  // for NOWHERE below.
  testing::RemoteMachine pc2(u"PC2");
  SystemInfo japan = SystemInfo::Windows10x64();
  japan.InJapan();
  ASSERT_EQ(WriteSystemInfo(japan), ERROR_SUCCESS);
  SystemInfo seven = SystemInfo::Windows7x86();
  seven.server = true;
  ASSERT_EQ(WriteSystemInfo(seven, u"\\\\PC2"), ERROR_SUCCESS);

  const SystemInfo local = ReadSystemInfo();
  EXPECT_EQ(local.geo_id, 122u);
  // The bias is the number of minutes to add to local time to get UTC. Japan is nine hours ahead,
  // so it is -(9 * 60) = -540.
  EXPECT_EQ(local.time_zone_bias, -540);
  EXPECT_EQ(local.user_language, 0x0411);
  EXPECT_EQ(local.system_language, 0x0411);
  EXPECT_EQ(local.ansi_code_page, 932u);
  EXPECT_EQ(local.measurement_system, 0u);
  // The machine was written as \\PC2 and is read as PC2: both spellings name the same one.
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

// Writes the region from a second process and waits for it to end; its exit code.
uint32_t WriteGeoElsewhere(uint32_t geo) {
  ProcessOptions options;
  options.host_program = testing::MachineHelperPath();
  // For region 81 the helper gets the command line "machine_helper write-geo 81".
  options.command_line = u"machine_helper write-geo " + Utf8ToUtf16(std::to_string(geo));
  Process process;
  // A helper that cannot be started or waited for yields an error code too, so callers need only
  // compare with ERROR_SUCCESS.
  if (Process::Start(options, &process) != ERROR_SUCCESS || process.Wait(kInfinite) != kWaitObject0)
    return ERROR_GEN_FAILURE;
  return process.ExitCode();
}

TEST(SystemInformation, EveryRoadThatChangesTheMachineIsSeenByTheNextRead) {
  // Reads are answered from the last one while the registry is unchanged; each road below changes
  // the region after a read and the next read must see it.
  const struct {
    const char* road;
    uint32_t geo;
    uint16_t user_language;  // the rest of the machine as it then is
    // Takes the root because the last road needs its folder. An ASSERT that fails inside returns
    // from the lambda only, and the checks after the call still run.
    std::function<void(const testing::FreshMachineRoot&, uint32_t)> change;
  } roads[] = {
      {"this process writes the system information", 242, 0x0411,
       [](const testing::FreshMachineRoot&, uint32_t geo) {
         // Starts from what is stored, so the Japanese language set up before survives and only
         // the region changes.
         SystemInfo info = ReadSystemInfo();
         info.geo_id = geo;
         ASSERT_EQ(WriteSystemInfo(info), ERROR_SUCCESS);
       }},
      {"this process writes the value itself", 94, 0x0411,
       [](const testing::FreshMachineRoot&, uint32_t geo) {
         RegKey key;
         // The region is kept as decimal text in the user's hive, so this goes past
         // WriteSystemInfo and any bookkeeping it might do.
         ASSERT_EQ(RegKey(RegRoot::kCurrentUser).Create(sysinfo_keys::kGeoKey, kKeyAllAccess, &key), ERROR_SUCCESS);
         ASSERT_EQ(key.SetString(u"Nation", Utf8ToUtf16(std::to_string(geo))), ERROR_SUCCESS);
       }},
      {"another process writes it", 81, 0x0411,
       [](const testing::FreshMachineRoot&, uint32_t geo) { ASSERT_EQ(WriteGeoElsewhere(geo), ERROR_SUCCESS); }},
      {"the machine is made anew in the same place by another process", 14, 0x0409,
       [](const testing::FreshMachineRoot& root, uint32_t geo) {
         // Empties the root but keeps its folder, so the path stays the same. The Japanese
         // settings are lost with it, which is why this row expects the default language 0x0409
         // again.
         for (const auto& entry : std::filesystem::directory_iterator(root.path()))
           std::filesystem::remove_all(entry.path());
         ASSERT_EQ(WriteGeoElsewhere(geo), ERROR_SUCCESS);
       }},
  };
  for (const auto& road : zr::testing::Rows(roads)) {
    SCOPED_TRACE(road.road);
    testing::FreshMachineRoot root;
    SystemInfo japan = SystemInfo::Windows10x64();
    // Japan's region, 122, differs from the region of every road, so an outdated answer cannot
    // pass for the new one.
    ASSERT_EQ(WriteSystemInfo(japan.InJapan()), ERROR_SUCCESS);
    ASSERT_EQ(ReadSystemInfo().geo_id, 122u);
    ASSERT_EQ(ReadSystemInfo().geo_id, 122u) << "read twice: the second answered from the first";
    road.change(root, road.geo);
    const SystemInfo now = ReadSystemInfo();
    EXPECT_EQ(now.geo_id, road.geo);
    EXPECT_EQ(now.user_language, road.user_language);
  }
}

TEST(SystemInformation, Wow64OnlyFor32BitProcessesOn64BitMachines) {
  testing::FreshMachineRoot root;
  EXPECT_FALSE(IsWow64Process());
  SetProcessIs32Bit(true);
  EXPECT_TRUE(IsWow64Process());
  // Windows 98 is a 32-bit system, so a 32-bit process runs on it natively and not under WOW64.
  ASSERT_EQ(WriteSystemInfo(SystemInfo::Windows98()), ERROR_SUCCESS);
  EXPECT_FALSE(IsWow64Process());
  EXPECT_EQ(ReadSystemInfo().platform_id, kPlatformWin9x);
  // Puts the process back to 64-bit for tests that run after this one.
  SetProcessIs32Bit(false);
}

}  // namespace
}  // namespace zr
