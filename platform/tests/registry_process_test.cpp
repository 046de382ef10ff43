#include <signal.h>

#include <gtest/gtest.h>

#include "platform/base/win_error.h"
#include "platform/clock/clock.h"
#include "platform/file/file_ops.h"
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

// Each program reads the pending list and writes it back with its own operation added: the two
// steps are one for every writer, or the operations of one program overwrite the other's.
TEST(RegistryAcrossProcesses, TwoProgramsPuttingOffOperationsAtOnceKeepEveryOne) {
  testing::FreshMachineRoot root;
  Process other = StartHelper(u"record-restart Child 200");
  // Started once the other has begun, so that the two record side by side.
  EXPECT_TRUE(testing::WaitUntil([] { return !PendingRestartOperations().empty(); }));
  for (int i = 0; i < 200; ++i)
    ASSERT_EQ(MoveFileAtRestart(U16("C:\\Parent" + std::to_string(i)), u""), ERROR_SUCCESS);
  ASSERT_EQ(other.Wait(kInfinite), kWaitObject0);
  EXPECT_EQ(other.ExitCode(), 0u);
  const auto pending = PendingRestartOperations();
  EXPECT_EQ(pending.size(), 400u) << "every operation of both programs is recorded";
  // Each program's operations stay in the order it recorded them.
  int next[2] = {0, 0};
  for (const auto& [from, to] : pending) {
    const bool child = from.rfind(u"C:\\Child", 0) == 0;
    EXPECT_EQ(from, U16(std::string(child ? "C:\\Child" : "C:\\Parent") + std::to_string(next[child]++)));
    EXPECT_EQ(to, u"");
  }
}

// The read and the write of a value as one step: the change sees the value as stored, a refusal
// leaves it, and both rights are needed.
TEST(RegistryAcrossProcesses, AChangedValueIsReadAndWrittenInOneStep) {
  testing::FreshMachineRoot root;
  RegKey key;
  ASSERT_EQ(RegKey(RegRoot::kLocalMachine).Create(u"SOFTWARE\\Changed", kKeyAllAccess, &key), ERROR_SUCCESS);
  const auto append = [](uint8_t byte) {
    return [byte](RegValue* value) {
      value->type = kRegBinary;
      value->data.push_back(byte);
      return static_cast<uint32_t>(ERROR_SUCCESS);
    };
  };
  RegValue seen;
  EXPECT_EQ(key.ChangeValue(u"List",
                            [&](RegValue* value) {
                              seen = *value;
                              return append(1)(value);
                            }),
            ERROR_SUCCESS);
  EXPECT_EQ(seen.type, kRegNone) << "a missing value comes as none";
  EXPECT_TRUE(seen.data.empty());
  EXPECT_EQ(key.ChangeValue(u"List", append(2)), ERROR_SUCCESS);
  EXPECT_EQ(key.ChangeValue(u"List",
                            [](RegValue* value) {
                              value->data.clear();
                              return static_cast<uint32_t>(ERROR_ALREADY_EXISTS);
                            }),
            ERROR_ALREADY_EXISTS);
  RegValue value;
  ASSERT_EQ(key.QueryValue(u"List", &value), ERROR_SUCCESS);
  EXPECT_EQ(value.type, kRegBinary);
  EXPECT_EQ(value.data, (std::vector<uint8_t>{1, 2})) << "a refused change leaves the value";
  RegKey read_only;
  ASSERT_EQ(RegKey(RegRoot::kLocalMachine).Open(u"SOFTWARE\\Changed", kKeyRead, &read_only), ERROR_SUCCESS);
  EXPECT_EQ(read_only.ChangeValue(u"List", append(3)), ERROR_ACCESS_DENIED);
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
