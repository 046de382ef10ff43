#include <signal.h>

#include <gtest/gtest.h>

#include "platform/base/win_error.h"
#include "platform/clock/clock.h"
#include "platform/process/process.h"
#include "platform/registry/registry.h"
#include "platform/tests/machine_test_support.h"
#include "platform/text/text.h"
#include "testing/machine_root/fresh_machine_root.h"
#include "testing/wait/wait.h"

namespace zr {
namespace {

Process StartHelper(const std::u16string& arguments) {
  ProcessOptions options;
  options.host_program = testing::MachineHelperPath();
  options.command_line = u"machine_helper " + arguments;
  Process process;
  EXPECT_EQ(Process::Start(options, &process), ERROR_SUCCESS);
  return process;
}

TEST(RegistryAcrossProcesses, TwoWritersAtOnceBothLand) {
  testing::FreshMachineRoot root;
  Process other = StartHelper(u"write-values Child 200");
  RegKey key;
  ASSERT_EQ(RegKey(RegRoot::kLocalMachine).Create(u"SOFTWARE\\Shared", kKeyAllAccess, &key), ERROR_SUCCESS);
  for (uint32_t i = 0; i < 200; ++i)
    ASSERT_EQ(key.SetDword(U16("Parent" + std::to_string(i)), i), ERROR_SUCCESS);
  ASSERT_EQ(other.Wait(kInfinite), kWaitObject0);
  EXPECT_EQ(other.ExitCode(), 0u);
  RegKeyInfo info;
  ASSERT_EQ(key.QueryInfo(&info), ERROR_SUCCESS);
  EXPECT_EQ(info.value_count, 400u) << "every value of both processes is there";
  uint32_t number = 0;
  EXPECT_EQ(key.GetDword(u"Child199", &number), ERROR_SUCCESS);
  EXPECT_EQ(number, 199u);
}

TEST(RegistryAcrossProcesses, KilledWriterLeavesWholeValuesAndTrees) {
  testing::FreshMachineRoot root;
  Process writer = StartHelper(u"write-loop");
  RegKey loop;
  // Let it get going, then kill it in the middle of whatever it writes.
  EXPECT_TRUE(testing::WaitUntil([&] {
    uint32_t round = 0;
    return RegKey(RegRoot::kLocalMachine).Open(u"SOFTWARE\\Loop\\Tree\\A\\B", kKeyRead, &loop) ==
               ERROR_SUCCESS &&
           loop.GetDword(u"Round", &round) == ERROR_SUCCESS && round >= 3;
  })) << "the writer got going";
  ASSERT_EQ(writer.Terminate(9), ERROR_SUCCESS);
  ASSERT_EQ(writer.Wait(kInfinite), kWaitObject0);
  EXPECT_EQ(writer.ExitCode(), 9u);

  ASSERT_EQ(RegKey(RegRoot::kLocalMachine).Open(u"SOFTWARE\\Loop", kKeyAllAccess, &loop), ERROR_SUCCESS);
  RegValue blob;
  ASSERT_EQ(loop.QueryValue(u"Blob", &blob), ERROR_SUCCESS);
  ASSERT_EQ(blob.data.size(), 256u * 1024);
  for (uint8_t byte : blob.data)
    ASSERT_EQ(byte, blob.data[0]) << "a value is written whole or not at all";
  RegKey tree;
  if (loop.Open(u"Tree", kKeyRead, &tree) == ERROR_SUCCESS) {
    RegKey leaf;
    EXPECT_EQ(tree.Open(u"A\\B", kKeyRead, &leaf), ERROR_SUCCESS) << "a key path is created whole";
  }
  ASSERT_EQ(loop.SetDword(u"After", 1), ERROR_SUCCESS) << "the registry stays writable";
}

}  // namespace
}  // namespace zr
