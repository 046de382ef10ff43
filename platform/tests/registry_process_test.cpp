#include <signal.h>

#include <cstdio>
#include <memory>
#include <set>

#include <gtest/gtest.h>

#include "platform/base/win_error.h"
#include "platform/clock/clock.h"
#include "platform/devices/device_setup.h"
#include "platform/devices/driver_update.h"
#include "platform/file/file_ops.h"
#include "platform/process/process.h"
#include "platform/registry/registry.h"
#include "platform/spooler/printers.h"
#include "platform/spooler/spooler.h"
#include "platform/spooler/spooler_queries.h"
#include "platform/tests/machine_test_support.h"
#include "platform/text/text.h"
#include "testing/machine_root/fresh_machine_root.h"
#include "testing/machine_root/held_registry.h"
#include "testing/pnp_devices/pnp_fixtures.h"
#include "testing/rows/table_rows.h"
#include "testing/wait/wait.h"

namespace zr {
namespace {

using testing::StartMachineHelper;

// The machine's store stays open in this process, as the helper keeps its own: each call still
// races the other program in its own read and write.
RegKey HoldStore() {
  RegKey held;
  EXPECT_EQ(testing::HoldMachineRegistry(&held), ERROR_SUCCESS);
  return held;
}

TEST(RegistryAcrossProcesses, TwoWritersAtOnceBothLand) {
  testing::FreshMachineRoot root;
  Process other = StartMachineHelper(u"write-values Child 200");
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
  Process other = StartMachineHelper(u"record-restart Child 200");
  const RegKey held = HoldStore();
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

// A printer on a port and with a driver that both programs name.
void AddPortAndDriver() {
  RegKey ports;
  ASSERT_EQ(RegKey(RegRoot::kLocalMachine)
                .Create(u"SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion\\Ports", kKeyAllAccess, &ports),
            ERROR_SUCCESS);
  ASSERT_EQ(ports.SetString(u"LPT1:", u""), ERROR_SUCCESS);
  PrinterDriver driver;
  driver.name = u"D";
  driver.environment = kEnvironmentX64;
  driver.driver_path = u"C:\\d.dll";
  ASSERT_EQ(AddPrinterDriverRecord(u"", driver), 0u);
}

// A job's number is the count of jobs plus one only as long as nobody adds one between the count
// and the write: two programs adding jobs at once each keep every job under a number of its own.
TEST(RegistryAcrossProcesses, TwoProgramsAddingPrintJobsAtOnceKeepEveryJob) {
  testing::FreshMachineRoot root;
  AddPortAndDriver();
  PrinterInfo2 info;
  info.printer_name = u"Shared";
  info.driver_name = u"D";
  info.port_name = u"LPT1:";
  ASSERT_EQ(AddPrinterRecord(u"", info), 0u);
  Process other = StartMachineHelper(u"add-jobs Shared Child 100");
  const RegKey held = HoldStore();
  EXPECT_TRUE(testing::WaitUntil([] {
    std::vector<PrintJob> jobs;
    return EnumPrintJobs(u"Shared", 0, 1000, &jobs) == 0 && !jobs.empty();
  }));
  for (int i = 0; i < 100; ++i)
    ASSERT_EQ(AddPrintJob(u"Shared", U16("Parent" + std::to_string(i))), 0u);
  ASSERT_EQ(other.Wait(kInfinite), kWaitObject0);
  EXPECT_EQ(other.ExitCode(), 0u);
  std::vector<PrintJob> jobs;
  ASSERT_EQ(EnumPrintJobs(u"Shared", 0, 1000, &jobs), 0u);
  ASSERT_EQ(jobs.size(), 200u) << "no job took another's number";
  int next[2] = {0, 0};
  for (size_t i = 0; i < jobs.size(); ++i) {
    EXPECT_EQ(jobs[i].id, i + 1) << "the numbers run without a gap";
    const bool child = jobs[i].document.rfind(u"Child", 0) == 0;
    EXPECT_EQ(jobs[i].document, U16(std::string(child ? "Child" : "Parent") + std::to_string(next[child]++)));
  }
}

// Looking for a printer's name and making its key are two steps: of two programs adding the same
// printers at once, only one adds each, and the other is told it exists.
TEST(RegistryAcrossProcesses, TwoProgramsAddingTheSamePrintersAtOnceAddEachOnce) {
  testing::FreshMachineRoot root;
  AddPortAndDriver();
  constexpr int kPrinters = 100;
  Process other = StartMachineHelper(u"add-printers P 100 LPT1: D");
  const RegKey held = HoldStore();
  EXPECT_TRUE(testing::WaitUntil([] {
    PrinterHandle handle;
    return PrinterHandle::Open(u"P0", 0, &handle) == 0;
  }));
  int added = 0;
  for (int i = 0; i < kPrinters; ++i) {
    PrinterInfo2 info;
    info.printer_name = U16("P" + std::to_string(i));
    info.driver_name = u"D";
    info.port_name = u"LPT1:";
    const uint32_t error = AddPrinterRecord(u"", info);
    if (error == 0)
      ++added;
    else
      EXPECT_EQ(error, kErrorPrinterAlreadyExists) << U8(info.printer_name);
  }
  ASSERT_EQ(other.Wait(kInfinite), kWaitObject0);
  ASSERT_NE(other.ExitCode(), 255u);
  EXPECT_EQ(added + static_cast<int>(other.ExitCode()), kPrinters)
      << "each printer is added by one of the two";
  std::vector<PrinterInfo2> printers;
  ASSERT_EQ(EnumPrinterRecords(u"", &printers), 0u);
  EXPECT_EQ(printers.size(), static_cast<size_t>(kPrinters));
}

// A root device's number is picked when it is put in the list and claimed when it is registered:
// a number another program registered in between is never shared, and two programs registering
// devices at once get a node each.
TEST(RegistryAcrossProcesses, RootDevicesRegisteredAtOnceGetANodeEach) {
  testing::FreshMachineRoot root;
  constexpr char16_t kImageClass[] = u"{6BDD1FC6-810F-11D0-BEC7-08002BE2092F}";
  const auto description = [](const std::u16string& id) {
    RegKey node;
    std::u16string text;
    if (RegKey(RegRoot::kLocalMachine)
            .Open(u"SYSTEM\\CurrentControlSet\\Enum\\" + id, kKeyQueryValue, &node) == ERROR_SUCCESS)
      node.GetString(u"DeviceDesc", &text);
    return text;
  };
  {
    std::unique_ptr<DeviceInfoList> first, second;
    ASSERT_EQ(DeviceInfoList::CreateEmpty(kImageClass, u"", &first), ERROR_SUCCESS);
    ASSERT_EQ(DeviceInfoList::CreateEmpty(kImageClass, u"", &second), ERROR_SUCCESS);
    size_t a = 0, b = 0, named = 0;
    ASSERT_EQ(first->CreateDevice(u"Image", kImageClass, u"first", DICD_GENERATE_ID, &a), ERROR_SUCCESS);
    ASSERT_EQ(second->CreateDevice(u"Image", kImageClass, u"second", DICD_GENERATE_ID, &b), ERROR_SUCCESS);
    ASSERT_EQ(second->CreateDevice(u"ROOT\\IMAGE\\0001", kImageClass, u"named", 0, &named), ERROR_SUCCESS);
    ASSERT_EQ(second->CallClassInstaller(DIF_REGISTERDEVICE, b), ERROR_SUCCESS);
    ASSERT_EQ(first->CallClassInstaller(DIF_REGISTERDEVICE, a), ERROR_SUCCESS);
    std::u16string id;
    ASSERT_EQ(first->InstanceId(a, &id), ERROR_SUCCESS);
    EXPECT_EQ(id, u"ROOT\\IMAGE\\0001") << "the number taken meanwhile is left to its device";
    EXPECT_EQ(description(u"ROOT\\IMAGE\\0000"), u"second");
    EXPECT_EQ(description(u"ROOT\\IMAGE\\0001"), u"first");
    EXPECT_EQ(second->CallClassInstaller(DIF_REGISTERDEVICE, named), ERROR_DEVINST_ALREADY_EXISTS)
        << "a named device is never registered over another";
    EXPECT_EQ(description(u"ROOT\\IMAGE\\0001"), u"first");
  }

  Process other = StartMachineHelper(u"register-devices Scan Child 50");
  const RegKey held = HoldStore();
  EXPECT_TRUE(testing::WaitUntil([&] { return !description(u"ROOT\\SCAN\\0000").empty(); }));
  std::unique_ptr<DeviceInfoList> list;
  ASSERT_EQ(DeviceInfoList::CreateEmpty(kImageClass, u"", &list), ERROR_SUCCESS);
  for (int i = 0; i < 50; ++i) {
    size_t index = 0;
    ASSERT_EQ(
        list->CreateDevice(u"Scan", kImageClass, U16("Parent" + std::to_string(i)), DICD_GENERATE_ID, &index),
        ERROR_SUCCESS);
    ASSERT_EQ(list->CallClassInstaller(DIF_REGISTERDEVICE, index), ERROR_SUCCESS);
  }
  ASSERT_EQ(other.Wait(kInfinite), kWaitObject0);
  EXPECT_EQ(other.ExitCode(), 0u);
  std::set<std::u16string> seen;
  for (int number = 0; number < 100; ++number) {
    char digits[8];
    std::snprintf(digits, sizeof digits, "%04d", number);
    const std::u16string text = description(u"ROOT\\SCAN\\" + U16(digits));
    EXPECT_FALSE(text.empty()) << digits;
    seen.insert(text);
  }
  EXPECT_EQ(seen.size(), 100u) << "every device of both programs has a node of its own";
}

// Each device given a driver gets a driver key of its class by the next free number: two programs
// installing drivers onto their own devices at once never share one (the second would take over
// the first one's settings, and removing one device would remove the other's driver).
TEST(RegistryAcrossProcesses, DevicesGivenDriversAtOnceGetADriverKeyEach) {
  testing::FreshMachineRoot root;
  constexpr char16_t kImageClass[] = u"{6BDD1FC6-810F-11D0-BEC7-08002BE2092F}";
  constexpr int kEach = 25;
  const std::u16string inf_a =
      testing::WriteImageDriverPackage(root, u"C:\\Drv\\A", u"ROOT\\ZRDEVA", u"Device A", u"6.1");
  const std::u16string inf_b =
      testing::WriteImageDriverPackage(root, u"C:\\Drv\\B", u"ROOT\\ZRDEVB", u"Device B", u"6.1");
  const auto nodes_of = [](std::u16string_view device) {
    std::vector<std::u16string> nodes;
    RegKey folder;
    if (RegKey(RegRoot::kLocalMachine)
            .Open(u"SYSTEM\\CurrentControlSet\\Enum\\ROOT\\" + std::u16string(device), kKeyRead, &folder) ==
        ERROR_SUCCESS)
      nodes = SubkeyNames(folder);
    return nodes;
  };
  Process other = StartMachineHelper(u"update-devices ROOT\\ZRDEVB 25 " + inf_b);
  const RegKey held = HoldStore();
  std::unique_ptr<DeviceInfoList> list;
  ASSERT_EQ(DeviceInfoList::CreateEmpty(kImageClass, u"", &list), ERROR_SUCCESS);
  for (int i = 0; i < kEach; ++i) {
    size_t index = 0;
    ASSERT_EQ(list->CreateDevice(u"ZRDEVA", kImageClass, u"", DICD_GENERATE_ID, &index), ERROR_SUCCESS);
    ASSERT_EQ(list->SetRegistryProperty(index, 0x01, DeviceTextValue(u"ROOT\\ZRDEVA", kRegMultiSz)),
              ERROR_SUCCESS);
    ASSERT_EQ(list->CallClassInstaller(DIF_REGISTERDEVICE, index), ERROR_SUCCESS);
  }
  // Both install once the other program's devices are there too, side by side.
  EXPECT_TRUE(testing::WaitUntil([&] { return nodes_of(u"ZRDEVB").size() == kEach; }));
  RegKey go;
  ASSERT_EQ(RegKey(RegRoot::kLocalMachine).Create(u"SOFTWARE\\Go", kKeyAllAccess, &go), ERROR_SUCCESS);
  bool reboot = false;
  ASSERT_EQ(UpdateDriverForPlugAndPlayDevices(0, u"ROOT\\ZRDEVA", inf_a, 0, &reboot), ERROR_SUCCESS);
  ASSERT_EQ(other.Wait(kInfinite), kWaitObject0);
  EXPECT_EQ(other.ExitCode(), 0u);
  std::set<std::u16string> drivers;
  for (const char16_t* device : zr::testing::Rows({u"ZRDEVA", u"ZRDEVB"})) {
    for (const std::u16string& number : nodes_of(device)) {
      RegKey node, driver;
      std::u16string driver_name, matching;
      ASSERT_EQ(
          RegKey(RegRoot::kLocalMachine)
              .Open(u"SYSTEM\\CurrentControlSet\\Enum\\ROOT\\" + std::u16string(device) + u"\\" + number,
                    kKeyQueryValue, &node),
          ERROR_SUCCESS);
      ASSERT_EQ(node.GetString(u"Driver", &driver_name), ERROR_SUCCESS) << U8(device) << " " << U8(number);
      drivers.insert(driver_name);
      ASSERT_EQ(
          RegKey(RegRoot::kLocalMachine)
              .Open(u"SYSTEM\\CurrentControlSet\\Control\\Class\\" + driver_name, kKeyQueryValue, &driver),
          ERROR_SUCCESS);
      driver.GetString(u"MatchingDeviceId", &matching);
      EXPECT_TRUE(EqualsNoCase(matching, u"ROOT\\" + std::u16string(device)))
          << U8(driver_name) << " holds another device's driver";
    }
  }
  EXPECT_EQ(drivers.size(), 2u * kEach) << "every device has a driver key of its own";
}

TEST(RegistryAcrossProcesses, KilledWriterLeavesWholeValuesAndTrees) {
  testing::FreshMachineRoot root;
  Process writer = StartMachineHelper(u"write-loop");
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
