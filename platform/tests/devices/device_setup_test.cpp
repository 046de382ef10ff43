/*
 * Exercises device lists, device properties and the generation of instance ids against a registry
 * set up for each test or table row. A list is either opened as a snapshot of the machine's nodes
 * or created empty and filled with new devices, which reach the registry only when
 * DIF_REGISTERDEVICE is called. The tests therefore often write through one route and read back
 * through another, such as a second list, a property call by instance id or a plain registry key.
 * Later calls address a device by its index in the list, so the expected order of ids matters as
 * much as their presence.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/base/win_error.h"
#include "platform/devices/device_setup.h"
#include "platform/devices/device_tree.h"
#include "platform/devices/free_number_step.h"
#include "platform/registry/registry.h"
#include "platform/text/text.h"
#include "testing/machine_root/fresh_machine_root.h"
#include "testing/machine_root/remote_machine.h"
#include "testing/pnp_devices/pnp_fixtures.h"
#include "testing/rows/table_rows.h"

namespace zr {
namespace {

using testing::kCompositeId;
using testing::kScannerId;
using testing::kSoftwareDeviceId;
using testing::kUsbPrintId;

// Returns the ids in index order, so comparisons also check the order of the list. The string is
// new in each round, so an id that was not filled in would show up as an empty entry and not as a
// repeat of the one before.
std::vector<std::u16string> Ids(const DeviceInfoList& list) {
  std::vector<std::u16string> ids;
  for (size_t i = 0; i < list.size(); ++i) {
    std::u16string id;
    list.InstanceId(i, &id);
    ids.push_back(id);
  }
  return ids;
}

// Joins each pair of bytes, low byte first, into a UTF-16 unit and stops at the first null or at
// the end of the data. The bytes 55 00 53 00 42 00 00 00 give "USB". An odd last byte is ignored.
std::u16string Text(const RegValue& value) {
  std::u16string text;
  for (size_t i = 0; i + 1 < value.data.size(); i += 2) {
    const char16_t c = static_cast<char16_t>(value.data[i] | (value.data[i + 1] << 8));
    if (c == 0) break;
    text.push_back(c);
  }
  return text;
}

// A new fixture is built for each test. Its root_ member is constructed before SetUp runs, so the
// devices are added with the fresh root already in place.
class DeviceSetupTest : public ::testing::Test {
 protected:
  void SetUp() override { testing::AddScannerMachine(); }
  testing::FreshMachineRoot root_;
};

TEST_F(DeviceSetupTest, ListsDevicesByPresenceEnumeratorAndClass) {
  const std::u16string absent = u"USB\\VID_F5A1&PID_0999\\OLD";
  // This creates a node without marking it present. It must appear in the unfiltered list of five
  // and drop out once DIGCF_PRESENT is asked for, which leaves four.
  CreateDeviceNode(absent, {u"USB\\VID_F5A1&PID_0999"});
  std::unique_ptr<DeviceInfoList> list;

  ASSERT_EQ(DeviceInfoList::Open(u"", u"", u"", DIGCF_ALLCLASSES, &list), ERROR_SUCCESS);
  EXPECT_EQ(Ids(*list), (std::vector<std::u16string>{kSoftwareDeviceId, kCompositeId, kScannerId, absent,
                                                     kUsbPrintId}));
  ASSERT_EQ(DeviceInfoList::Open(u"", u"", u"", DIGCF_ALLCLASSES | DIGCF_PRESENT, &list), ERROR_SUCCESS);
  EXPECT_EQ(list->size(), 4u) << "the node without presence is left out";
  ASSERT_EQ(DeviceInfoList::Open(u"", u"", u"usbprint", DIGCF_ALLCLASSES, &list), ERROR_SUCCESS);
  EXPECT_EQ(Ids(*list), std::vector<std::u16string>{kUsbPrintId});
  ASSERT_EQ(DeviceInfoList::Open(u"", testing::kPrinterClassGuid, u"", DIGCF_PRESENT, &list), ERROR_SUCCESS);
  EXPECT_EQ(Ids(*list), std::vector<std::u16string>{kUsbPrintId});
  // Without DIGCF_ALLCLASSES a class has to be named, as in the call before, so an empty class is
  // refused.
  EXPECT_EQ(DeviceInfoList::Open(u"", u"", u"", DIGCF_PRESENT, &list), ERROR_INVALID_PARAMETER);
  EXPECT_EQ(DeviceInfoList::Open(u"\\\\nowhere", u"", u"", DIGCF_ALLCLASSES, &list), ERROR_BAD_NETPATH);
}

TEST_F(DeviceSetupTest, ReadsAndWritesRegistryProperties) {
  std::unique_ptr<DeviceInfoList> list;
  ASSERT_EQ(DeviceInfoList::Open(u"", u"", u"USB", DIGCF_ALLCLASSES | DIGCF_PRESENT, &list), ERROR_SUCCESS);
  // The calls below address the scanner as index 1, so its place is asserted before anything is
  // read or written there.
  ASSERT_EQ(Ids(*list)[1], kScannerId);
  RegValue value;
  ASSERT_EQ(list->GetRegistryProperty(1, 0x01, &value), ERROR_SUCCESS);
  EXPECT_EQ(value.type, kRegMultiSz);
  EXPECT_EQ(ParseMultiString(value.data.data(), value.data.size()),
            (std::vector<std::u16string>{testing::kScannerHardwareId, u"USB\\VID_F5A1&PID_0123"}));
  ASSERT_EQ(list->GetRegistryProperty(1, kSpdrpEnumeratorName, &value), ERROR_SUCCESS);
  EXPECT_EQ(Text(value), u"USB");
  // Three refusals are kept apart here: a known property without a value, a property code that
  // does not exist, and an index past the end of the list.
  EXPECT_EQ(list->GetRegistryProperty(1, 0x0C, &value), ERROR_INVALID_DATA) << "no friendly name yet";
  EXPECT_EQ(list->GetRegistryProperty(1, 0x7777, &value), ERROR_INVALID_REG_PROPERTY);
  EXPECT_EQ(list->GetRegistryProperty(9, 0x0C, &value), ERROR_NO_MORE_ITEMS);

  ASSERT_EQ(list->SetRegistryProperty(1, 0x0C, DeviceTextValue(u"Scanner für Büro スキャナ", kRegSz)), ERROR_SUCCESS);
  ASSERT_EQ(list->GetRegistryProperty(1, 0x0C, &value), ERROR_SUCCESS);
  EXPECT_EQ(Text(value), u"Scanner für Büro スキャナ");
  std::u16string stored;
  // Reading by instance id goes around the list, which proves that the write reached the node and
  // not just the list's own copy.
  ASSERT_EQ(GetDeviceProperty(kScannerId, u"FriendlyName", &stored), ERROR_SUCCESS);
  EXPECT_EQ(stored, u"Scanner für Büro スキャナ") << "the node's registry value is the property";

  RegKey key;
  // The driver key depends on the device having a driver, while the device's own key below opens
  // without one.
  EXPECT_EQ(list->OpenDevRegKey(1, DICS_FLAG_GLOBAL, DIREG_DRV, kKeyRead, &key), ERROR_INVALID_DATA)
      << "no driver, no driver key";
  EXPECT_EQ(list->OpenDevRegKey(1, DICS_FLAG_GLOBAL, DIREG_DEV, kKeyAllAccess, &key), ERROR_SUCCESS);
}

TEST_F(DeviceSetupTest, KnowsParentsChildrenAndPnpxProperties) {
  std::vector<std::u16string> texts;
  ASSERT_EQ(ReadDevicePropertyKey(u"", kScannerId, kDevPKeyParent, &texts), ERROR_SUCCESS);
  EXPECT_EQ(texts, std::vector<std::u16string>{kCompositeId});
  ASSERT_EQ(ReadDevicePropertyKey(u"", kCompositeId, kDevPKeyChildren, &texts), ERROR_SUCCESS);
  EXPECT_EQ(texts, (std::vector<std::u16string>{kScannerId, kUsbPrintId}));
  // A missing relation is reported as ERROR_NOT_FOUND and not as success with an empty list. An
  // unknown device gets a code of its own, so callers can tell the two cases apart.
  EXPECT_EQ(ReadDevicePropertyKey(u"", kScannerId, kDevPKeyChildren, &texts), ERROR_NOT_FOUND);
  EXPECT_EQ(ReadDevicePropertyKey(u"", kCompositeId, kDevPKeyParent, &texts), ERROR_NOT_FOUND);
  EXPECT_EQ(ReadDevicePropertyKey(u"", u"USB\\NO\\SUCH", kDevPKeyParent, &texts), ERROR_NO_SUCH_DEVINST);

  ASSERT_EQ(WriteDevicePropertyKey(u"", kSoftwareDeviceId, kPKeyWsdPrintPortName, {u"WSD-6b29fc40.0067"}),
            ERROR_SUCCESS);
  ASSERT_EQ(ReadDevicePropertyKey(u"", kSoftwareDeviceId, kPKeyWsdPrintPortName, &texts), ERROR_SUCCESS);
  EXPECT_EQ(texts, std::vector<std::u16string>{u"WSD-6b29fc40.0067"});
  // Writing one property must not make its unset neighbour readable.
  EXPECT_EQ(ReadDevicePropertyKey(u"", kSoftwareDeviceId, kPKeyPnpxModelName, &texts), ERROR_NOT_FOUND);
}

TEST_F(DeviceSetupTest, RootDeviceLivesInTheListUntilRegisteredAndGoesWithItsDriverKey) {
  std::unique_ptr<DeviceInfoList> list;
  ASSERT_EQ(DeviceInfoList::CreateEmpty(testing::kImageClassGuid, u"", &list), ERROR_SUCCESS);
  size_t first = 0, second = 0;
  ASSERT_EQ(list->CreateDevice(u"Image", testing::kImageClassGuid, u"", DICD_GENERATE_ID, &first), ERROR_SUCCESS);
  // The first device is not registered yet, so its number is known only to the list. The generator
  // has to look there as well as in the registry, or both devices would become 0000.
  ASSERT_EQ(list->CreateDevice(u"Image", testing::kImageClassGuid, u"", DICD_GENERATE_ID, &second), ERROR_SUCCESS);
  std::u16string id;
  list->InstanceId(first, &id);
  EXPECT_EQ(id, u"ROOT\\IMAGE\\0000");
  list->InstanceId(second, &id);
  EXPECT_EQ(id, u"ROOT\\IMAGE\\0001") << "ids already handed out in the list are not reused";
  EXPECT_FALSE(IsDevicePresent(u"ROOT\\IMAGE\\0000")) << "nothing is written before registration";

  // This is set while the device exists only in the list. Finding it later through the separately
  // opened list shows that registration writes the pending properties out.
  ASSERT_EQ(list->SetRegistryProperty(first, 0x01, DeviceTextValue(u"ZR_SCANNER_100", kRegMultiSz)), ERROR_SUCCESS);
  ASSERT_EQ(list->CallClassInstaller(DIF_REGISTERDEVICE, first), ERROR_SUCCESS);
  EXPECT_TRUE(IsDevicePresent(u"ROOT\\IMAGE\\0000"));
  EXPECT_EQ(list->CallClassInstaller(DIF_REGISTERDEVICE, first), ERROR_DEVINST_ALREADY_EXISTS);
  std::unique_ptr<DeviceInfoList> all;
  ASSERT_EQ(DeviceInfoList::Open(u"", testing::kImageClassGuid, u"ROOT", DIGCF_PRESENT, &all), ERROR_SUCCESS);
  // Only the first of the two devices was registered. The second never left its own list, so one
  // entry is expected.
  ASSERT_EQ(all->size(), 1u);
  RegValue value;
  ASSERT_EQ(all->GetRegistryProperty(0, 0x01, &value), ERROR_SUCCESS);
  EXPECT_EQ(ParseMultiString(value.data.data(), value.data.size()), std::vector<std::u16string>{u"ZR_SCANNER_100"});

  // A driver key, as the updater gives one, goes with the device.
  RegKey node, driver;
  ASSERT_EQ(RegKey(RegRoot::kLocalMachine).Open(u"SYSTEM\\CurrentControlSet\\Enum\\ROOT\\IMAGE\\0000", kKeyAllAccess, &node),
            ERROR_SUCCESS);
  // The Driver value holds the path of the driver key below Control\Class, here the class GUID
  // followed by \0000. It links the node to the key created next.
  node.SetString(u"Driver", std::u16string(testing::kImageClassGuid) + u"\\0000");
  RegKey(RegRoot::kLocalMachine)
      .Create(std::u16string(u"SYSTEM\\CurrentControlSet\\Control\\Class\\") + testing::kImageClassGuid + u"\\0000",
              kKeyAllAccess, &driver);
  // Confirms that the link resolves before the removal, so that the key's absence at the end means
  // something.
  ASSERT_EQ(all->OpenDevRegKey(0, DICS_FLAG_GLOBAL, DIREG_DRV, kKeyRead, &driver), ERROR_SUCCESS);

  RegKey armed;
  RegKey(RegRoot::kLocalMachine).Create(u"SOFTWARE\\ZrPlatform\\Armed\\setupapi", kKeyAllAccess, &armed);
  // A value named after the install function makes that call return the stored error, which stands
  // for a class installer that refuses. The node must survive the refusal.
  armed.SetDword(u"DIF_REMOVE", ERROR_ACCESS_DENIED);
  EXPECT_EQ(all->CallClassInstaller(DIF_REMOVE, 0), ERROR_ACCESS_DENIED) << "a refusing class installer";
  EXPECT_TRUE(IsDevicePresent(u"ROOT\\IMAGE\\0000"));
  // The armed error stays in force until its value is deleted, so without this the next removal
  // would be refused too.
  armed.DeleteValue(u"DIF_REMOVE");
  ASSERT_EQ(all->CallClassInstaller(DIF_REMOVE, 0), ERROR_SUCCESS);
  EXPECT_FALSE(IsDevicePresent(u"ROOT\\IMAGE\\0000"));
  EXPECT_EQ(RegKey(RegRoot::kLocalMachine)
                .Open(std::u16string(u"SYSTEM\\CurrentControlSet\\Control\\Class\\") + testing::kImageClassGuid +
                          u"\\0000",
                      kKeyRead, &driver),
            ERROR_FILE_NOT_FOUND);
  // DIF_REMOVE takes the device off the machine but leaves its entry in the list. DeleteInfo drops
  // the entry.
  EXPECT_EQ(all->DeleteInfo(0), ERROR_SUCCESS);
  EXPECT_EQ(all->size(), 0u);
}

// A generated id takes the lowest number that neither a node of the machine nor the list holds, whatever
// nodes the machine already has below the prefix, and keeps it when the device is registered.
TEST(GeneratedInstanceIds, TakeTheLowestNumberNoNodeOrListHolds) {
  const struct {
    const char* name;
    std::vector<std::u16string> nodes;  // below SYSTEM\CurrentControlSet\Enum
    std::u16string device;
    // The number of expected ids also sets how many devices the row creates, one after another in
    // the same list.
    std::vector<std::u16string> expected;
  } rows[] = {
      {"a fresh machine", {}, u"Image", {u"ROOT\\IMAGE\\0000", u"ROOT\\IMAGE\\0001"}},
      {"numbers taken with gaps", {u"ROOT\\IMAGE\\0000", u"ROOT\\IMAGE\\0002"}, u"Image",
       {u"ROOT\\IMAGE\\0001", u"ROOT\\IMAGE\\0003"}},
      {"nodes named in lower case", {u"root\\image\\0000"}, u"image", {u"ROOT\\IMAGE\\0001", u"ROOT\\IMAGE\\0002"}},
      {"nodes of other devices", {u"ROOT\\SCAN\\0000", u"ROOT\\IMAGEX\\0000"}, u"Image", {u"ROOT\\IMAGE\\0000"}},
      {"names that are not four digits", {u"ROOT\\IMAGE\\0000x", u"ROOT\\IMAGE\\1", u"ROOT\\IMAGE\\00000"}, u"Image",
       {u"ROOT\\IMAGE\\0000", u"ROOT\\IMAGE\\0001"}},
      {"the prefix's key without nodes", {u"ROOT\\IMAGE"}, u"Image", {u"ROOT\\IMAGE\\0000"}},
      {"a node with keys below it", {u"ROOT\\IMAGE\\0000\\Control"}, u"Image", {u"ROOT\\IMAGE\\0001"}},
  };
  for (const auto& row : zr::testing::Rows(rows)) {
    SCOPED_TRACE(row.name);
    // Each row starts from its own root, so nodes registered by one row cannot take numbers in the
    // next.
    testing::FreshMachineRoot root;
    for (const auto& node : row.nodes) {
      RegKey key;
      ASSERT_EQ(RegKey(RegRoot::kLocalMachine).Create(u"SYSTEM\\CurrentControlSet\\Enum\\" + node, kKeyAllAccess, &key),
                ERROR_SUCCESS);
    }
    std::unique_ptr<DeviceInfoList> list;
    ASSERT_EQ(DeviceInfoList::CreateEmpty(testing::kImageClassGuid, u"", &list), ERROR_SUCCESS);
    // With nodes 0000 and 0002 in place, the first device gets 0001. The second finds 0001 held by
    // the list and 0002 by a node, so it gets 0003.
    for (size_t i = 0; i < row.expected.size(); ++i) {
      size_t index = 0;
      ASSERT_EQ(list->CreateDevice(row.device, testing::kImageClassGuid, u"", DICD_GENERATE_ID, &index), ERROR_SUCCESS);
    }
    EXPECT_EQ(Ids(*list), row.expected);
    // Registration starts only after all ids are generated, so up to this point the numbers were
    // kept apart by the list alone.
    for (size_t i = 0; i < row.expected.size(); ++i)
      ASSERT_EQ(list->CallClassInstaller(DIF_REGISTERDEVICE, i), ERROR_SUCCESS);
    EXPECT_EQ(Ids(*list), row.expected) << "registering keeps the numbers";
  }
}

// Another program may remove or replace the key of the nodes while a free number is looked up below
// it: the key held then says nothing, and each number is looked up from the machine's key, so a
// number that a node of the new key bears is not given out.
TEST(GeneratedInstanceIds, AKeyOfNodesReplacedDuringTheSearchGivesNoTakenNumber) {
  const struct {
    const char* name;
    std::vector<std::u16string> after;  // the nodes of the key once it is replaced
    std::u16string expected;
  } rows[] = {
      {"the key removed", {}, u"ROOT\\IMAGE\\0000"},
      {"the key made again with more nodes", {u"0000", u"0001"}, u"ROOT\\IMAGE\\0002"},
  };
  constexpr char16_t kNodes[] = u"SYSTEM\\CurrentControlSet\\Enum\\ROOT\\IMAGE";
  for (const auto& row : zr::testing::Rows(rows)) {
    SCOPED_TRACE(row.name);
    testing::FreshMachineRoot root;
    const RegKey hklm(RegRoot::kLocalMachine);
    RegKey key;
    // The search needs an existing key of nodes to hold, so one node is there at the start. Its
    // number, 0000, is free again in the row where the key is removed.
    ASSERT_EQ(hklm.Create(std::u16string(kNodes) + u"\\0000", kKeyAllAccess, &key), ERROR_SUCCESS);
    bool replaced = false;
    // The hook runs inside the search and swaps the key on its first call only; a later call finds
    // replaced set and returns. In the second row the old key held just 0000, so an answer taken
    // from it would be 0001, which the new key has in use. The right answer is 0002.
    SetFreeNumberStepHook([&] {
      if (replaced)
        return;
      replaced = true;
      ASSERT_EQ(hklm.DeleteTree(kNodes), ERROR_SUCCESS);
      for (const auto& node : row.after) {
        RegKey made;
        ASSERT_EQ(hklm.Create(std::u16string(kNodes) + u"\\" + node, kKeyAllAccess, &made), ERROR_SUCCESS);
      }
    });
    std::unique_ptr<DeviceInfoList> list;
    ASSERT_EQ(DeviceInfoList::CreateEmpty(testing::kImageClassGuid, u"", &list), ERROR_SUCCESS);
    size_t index = 0;
    const uint32_t created = list->CreateDevice(u"Image", testing::kImageClassGuid, u"", DICD_GENERATE_ID, &index);
    // The hook refers to locals of this row, so it is cleared before the result is asserted,
    // because a failed ASSERT leaves the function at once.
    SetFreeNumberStepHook({});
    ASSERT_EQ(created, ERROR_SUCCESS);
    // Without this check a search that never called the hook could pass the first row unnoticed
    // only if the id also matched, and the cause of a mismatch would be unclear.
    EXPECT_TRUE(replaced) << "the search held no key of nodes";
    EXPECT_EQ(Ids(*list), std::vector<std::u16string>{row.expected});
  }
}

TEST_F(DeviceSetupTest, ListsTheDevicesOfAnotherComputer) {
  testing::RemoteMachine pc1(u"pc1");
  std::unique_ptr<DeviceInfoList> list;
  ASSERT_EQ(DeviceInfoList::Open(u"\\\\pc1", u"", u"", DIGCF_ALLCLASSES, &list), ERROR_SUCCESS);
  // SetUp filled the local machine with devices, so an empty list shows that the name pc1 was
  // followed and not ignored.
  EXPECT_EQ(list->size(), 0u) << "pc1 has none of this computer's devices";
  ASSERT_EQ(DeviceInfoList::CreateEmpty(testing::kImageClassGuid, u"\\\\pc1", &list), ERROR_SUCCESS);
  size_t index = 0;
  ASSERT_EQ(list->CreateDevice(u"Image", testing::kImageClassGuid, u"Remote", DICD_GENERATE_ID, &index),
            ERROR_SUCCESS);
  // The list remembers the computer it was created for, so registration writes the node there. The
  // local check at the end uses the same id to show that nothing was written here.
  ASSERT_EQ(list->CallClassInstaller(DIF_REGISTERDEVICE, index), ERROR_SUCCESS);
  ASSERT_EQ(DeviceInfoList::Open(u"\\\\pc1", u"", u"ROOT", DIGCF_ALLCLASSES | DIGCF_PRESENT, &list),
            ERROR_SUCCESS);
  EXPECT_EQ(Ids(*list), std::vector<std::u16string>{u"ROOT\\IMAGE\\0000"});
  EXPECT_FALSE(IsDevicePresent(u"ROOT\\IMAGE\\0000")) << "not on this computer";
}

}  // namespace
}  // namespace zr
