/*
 * Covers the registry helpers: typed reads and writes, name lists, removal of whole trees, the
 * 32-bit and 64-bit views, and access to another computer. Most tests write through the helpers
 * and read back through a second way, such as a plain RegKey or the other view, so that an error
 * on one side cannot hide. The Local forms work on this machine, while the others take a computer
 * name and connect first. Keys whose names exceed the usual limits are planted by renaming them in
 * the machine's stored registry.
 */
#include "installer/common/registry_utils.h"

#include <gtest/gtest.h>

#include "installer/common/debug_log.h"
#include "installer/common/tests/stored_key_rename.h"
#include "platform/base/win_error.h"
#include "platform/clock/clock.h"
#include "platform/debug/debug_output.h"
#include "platform/service/service.h"
#include "platform/sysinfo/sysinfo.h"
#include "testing/machine_root/fresh_machine_root.h"
#include "testing/machine_root/remote_machine.h"
#include "testing/rows/table_rows.h"

namespace zr::installer {
namespace {

class RegistryUtils : public ::testing::Test {
 protected:
  // The bitness is a setting of the whole process and not of the machine root, so it must be reset
  // even when an ASSERT ends a test early.
  ~RegistryUtils() override { SetProcessIs32Bit(false); }
  testing::FreshMachineRoot root_;
};

TEST_F(RegistryUtils, A32BitInstallerReachesThe64BitViewUnlessAsked) {
  SetProcessIs32Bit(true);
  ASSERT_TRUE(IsRunningOnWow64());
  // Both writes name the same path, and only the access mask sends the second to the other view.
  // Without the flag the helper picks the 64-bit view, although Windows would by default redirect
  // a 32-bit process.
  EXPECT_EQ(SetRegValueLongLocal(RegRoot::kLocalMachine, u"SOFTWARE\\Vendor", u"Bits", 64, kKeyWrite), 1);
  EXPECT_EQ(SetRegValueLongLocal(RegRoot::kLocalMachine, u"SOFTWARE\\Vendor", u"Bits", 32,
                                 kKeyWrite | kKeyWow64_32Key),
            1);
  // Back as a 64-bit process the test sees both views by their real paths: 64 under SOFTWARE and
  // 32 under WOW6432Node.
  SetProcessIs32Bit(false);
  EXPECT_EQ(GetRegValueLongLocal(RegRoot::kLocalMachine, u"SOFTWARE\\Vendor", u"Bits", 0, kKeyRead), 64u);
  EXPECT_EQ(
      GetRegValueLongLocal(RegRoot::kLocalMachine, u"SOFTWARE\\WOW6432Node\\Vendor", u"Bits", 0, kKeyRead),
      32u);
  // The fourth argument is what a missing value returns, so a caller should choose a default that
  // cannot be mistaken for stored data.
  EXPECT_EQ(GetRegValueLongLocal(RegRoot::kLocalMachine, u"SOFTWARE\\Vendor", u"Missing", 77, kKeyRead), 77u);
}

TEST_F(RegistryUtils, WritersUseTheirTypesAndStringsFitTheirSlot) {
  EXPECT_EQ(SetRegValueLongWLocal(RegRoot::kLocalMachine, u"SOFTWARE\\T", u"Text", u"abc", kKeyWrite), 1);
  const char bytes[] = "x\0y\0";
  // Four of the array's five bytes are written; the fifth is the terminator that the literal adds.
  EXPECT_EQ(SetRegValueBinaryLocal(RegRoot::kLocalMachine, u"SOFTWARE\\T", u"Bin", bytes, 4, kKeyWrite), 1);
  RegKey key;
  ASSERT_EQ(RegKey(RegRoot::kLocalMachine).Open(u"SOFTWARE\\T", kKeyRead, &key), ERROR_SUCCESS);
  RegValue value;
  key.QueryValue(u"Text", &value);
  EXPECT_EQ(value.type, kRegSz);
  // Sizes are in bytes: three characters and the terminator make 4 * 2 = 8. The string reader
  // below returns the same measure, not a number of characters.
  EXPECT_EQ(value.data.size(), 8u) << "the terminator is written";
  key.QueryValue(u"Bin", &value);
  EXPECT_EQ(value.type, kRegMultiSz) << "the binary writer has always written REG_MULTI_SZ";
  char16_t out[kRegNameSlot];
  EXPECT_EQ(GetRegValueStringLocal(RegRoot::kLocalMachine, u"SOFTWARE\\T", u"Text", out, kKeyRead), 8u);
  EXPECT_EQ(std::u16string(out), u"abc");
  const std::u16string long_text(300, u'L');
  SetRegValueLongWLocal(RegRoot::kLocalMachine, u"SOFTWARE\\T", u"Long", long_text.c_str(), kKeyWrite);
  // The slot still holds "abc" from the read above. The result 0 and the cleared first character
  // show that neither old nor shortened text is handed out.
  EXPECT_EQ(GetRegValueStringLocal(RegRoot::kLocalMachine, u"SOFTWARE\\T", u"Long", out, kKeyRead), 0u);
  EXPECT_EQ(out[0], 0) << "a value longer than the slot gives an empty text";
  char buffer[4];
  EXPECT_EQ(GetRegValueBinaryLocal(RegRoot::kLocalMachine, u"SOFTWARE\\T", u"Bin", buffer, sizeof(buffer),
                                   kKeyRead),
            4u);
  EXPECT_EQ(GetRegValueBinaryLocal(RegRoot::kLocalMachine, u"SOFTWARE\\T", u"Bin", nullptr, 0, kKeyRead), 4u)
      << "without a buffer the size is reported";
}

TEST_F(RegistryUtils, EnumerationListsNamesIntoSlots) {
  // The names are written out of order on purpose: values are listed as they were written, so "b"
  // comes first, while subkeys come sorted and start with "a".
  for (const char16_t* name : zr::testing::Steps({u"b", u"a", u"c"})) {
    SetRegValueLongLocal(RegRoot::kLocalMachine, u"SOFTWARE\\E", name, 1, kKeyWrite);
    SetRegValueLongLocal(RegRoot::kLocalMachine, (std::u16string(u"SOFTWARE\\E\\") + name).c_str(), u"v", 1,
                         kKeyWrite);
  }
  EXPECT_EQ(GetEnumRegValueCountLocal(RegRoot::kLocalMachine, u"SOFTWARE\\E", kKeyRead), 3u);
  EXPECT_EQ(GetEnumRegSubkeyCountLocal(RegRoot::kLocalMachine, u"SOFTWARE\\E", kKeyRead), 3u);
  // The slots start out zeroed. As the subkey list returns 4 for three keys, an empty slot is how
  // a caller can recognise the end.
  RegNameSlot names[4] = {};
  EXPECT_EQ(GetEnumRegValuesLocal(RegRoot::kLocalMachine, u"SOFTWARE\\E", names, 4, kKeyRead), 3u);
  EXPECT_EQ(std::u16string(names[0]), u"b");
  EXPECT_EQ(GetEnumRegSubkeysLocal(RegRoot::kLocalMachine, u"SOFTWARE\\E", names, 4, kKeyRead), 4u)
      << "the subkey list reports the count asked for";
  EXPECT_EQ(std::u16string(names[0]), u"a");
  EXPECT_EQ(GetEnumRegValueCountLocal(RegRoot::kLocalMachine, u"SOFTWARE\\Missing", kKeyRead), 0u);
}

TEST_F(RegistryUtils, SubkeyNamesOfListsWholeNamesOfAnyOpenedKey) {
  for (const char16_t* name : zr::testing::Steps({u"b", u"Planted", u"a"}))
    SetRegValueLongLocal(RegRoot::kLocalMachine, (std::u16string(u"SOFTWARE\\L\\") + name).c_str(), u"v", 1,
                         kKeyWrite);
  // Registry key names are limited to 255 characters, so this one is made short and then renamed
  // in storage. It sorts last in the expected list, after "a" and "b".
  ASSERT_TRUE(RenameStoredKey(root_.path(), "Planted", std::string(300, 'k')));
  const std::vector<std::u16string> expected{u"a", u"b", std::u16string(300, u'k')};
  EXPECT_EQ(SubkeyNamesOf(RegRoot::kLocalMachine, u"SOFTWARE\\L", kKeyRead), expected)
      << "a name longer than any slot comes whole";
  RegKey values_only;
  // This handle may read values but not list subkeys, so the listing works only if the key is
  // opened anew. The empty path stands for the key itself.
  ASSERT_EQ(RegKey(RegRoot::kLocalMachine).Open(u"SOFTWARE\\L", kKeyQueryValue, &values_only), ERROR_SUCCESS);
  EXPECT_EQ(SubkeyNamesOf(values_only, u"", kKeyRead), expected)
      << "the key is opened again with the rights asked for";
  EXPECT_TRUE(SubkeyNamesOf(RegRoot::kLocalMachine, u"SOFTWARE\\Missing", kKeyRead, u"Listing").empty());
}

TEST_F(RegistryUtils, RemoveRegKeyTakesThreeLevelsAndValues) {
  // Writing a value creates the missing keys on its path, so these three calls build the whole
  // tree of Gone, A, B and C.
  SetRegValueLongLocal(RegRoot::kLocalMachine, u"SOFTWARE\\Gone\\A\\B", u"x", 1, kKeyWrite);
  SetRegValueLongLocal(RegRoot::kLocalMachine, u"SOFTWARE\\Gone\\A", u"y", 1, kKeyWrite);
  SetRegValueLongLocal(RegRoot::kLocalMachine, u"SOFTWARE\\Gone\\C", u"z", 1, kKeyWrite);
  EXPECT_EQ(RegKeyExistsLocal(RegRoot::kLocalMachine, u"SOFTWARE\\Gone\\A\\B"), 1);
  EXPECT_EQ(RemoveRegKeyLocal(RegRoot::kLocalMachine, u"SOFTWARE\\Gone", kKeyAllAccess, 0), 1);
  EXPECT_EQ(RegKeyExistsLocal(RegRoot::kLocalMachine, u"SOFTWARE\\Gone"), 0);
  // Removing what is already gone returns 0, the same as a failure. A caller that merely wants the
  // key absent has to ask RegKeyExistsLocal.
  EXPECT_EQ(RemoveRegKeyLocal(RegRoot::kLocalMachine, u"SOFTWARE\\Gone", kKeyAllAccess, 0), 0);
  EXPECT_EQ(RemoveRegValueLocal(RegRoot::kLocalMachine, u"SOFTWARE\\Gone", u"x"), 0);
}

TEST_F(RegistryUtils, RemoveRegKeyTakesNamesLongerThanASlot) {
  SetRegValueLongLocal(RegRoot::kLocalMachine, u"SOFTWARE\\Gone\\Planted\\Inner", u"x", 1, kKeyWrite);
  SetRegValueLongLocal(RegRoot::kLocalMachine, u"SOFTWARE\\Gone\\Planted", u"y", 1, kKeyWrite);
  SetRegValueLongLocal(RegRoot::kLocalMachine, u"SOFTWARE\\Gone\\Short", u"z", 1, kKeyWrite);
  // Names of 260 and 300 characters, which no slot of a name list holds.
  ASSERT_TRUE(RenameStoredKey(root_.path(), "Planted", std::string(300, 'k')));
  ASSERT_TRUE(RenameStoredKey(root_.path(), "Short", std::string(260, 'q')));
  // This ordinary branch has a level of its own, to show that keys which cannot be removed do not
  // stop the removal of their neighbours.
  SetRegValueLongLocal(RegRoot::kLocalMachine, u"SOFTWARE\\Gone\\Normal\\Deep", u"w", 1, kKeyWrite);
  // The planted keys cannot be opened by their names; the rest goes, and the key stays for them.
  EXPECT_EQ(RemoveRegKeyLocal(RegRoot::kLocalMachine, u"SOFTWARE\\Gone", kKeyAllAccess, kKeyAllAccess), 0);
  // The result 0 does not mean that nothing happened: Normal and Deep are gone, and the count of 2
  // is the two renamed keys.
  EXPECT_EQ(RegKeyExistsLocal(RegRoot::kLocalMachine, u"SOFTWARE\\Gone\\Normal"), 0);
  EXPECT_EQ(GetEnumRegSubkeyCountLocal(RegRoot::kLocalMachine, u"SOFTWARE\\Gone", kKeyRead), 2u);
}

// No key lies deeper than 512 levels below its hive's root; a tree that deep goes whole.
TEST_F(RegistryUtils, KeysDeeperThan512LevelsAreNotMadeAndTheDeepestTreeIsRemovedWhole) {
  // The first name is level 1, so the loop starts at 2 and adds 511 more, giving a path of 512
  // names and 1023 characters.
  std::u16string deepest = u"k";
  for (int level = 2; level <= 512; ++level)
    deepest += u"\\k";
  const RegKey config(RegRoot::kCurrentConfig);
  RegKey key;
  ASSERT_EQ(config.Create(deepest, kKeyAllAccess, &key), ERROR_SUCCESS);
  RegKey below;
  // The level is counted from the hive's root and not from the handle, so a single name below the
  // deepest key is refused just like the full path.
  EXPECT_EQ(key.Create(u"too-deep", kKeyAllAccess, &below), ERROR_INVALID_PARAMETER);
  EXPECT_EQ(config.Create(deepest + u"\\too-deep", kKeyAllAccess, &below), ERROR_INVALID_PARAMETER);
  // One name in front makes 513 levels. The depth has to be checked before the first key is
  // created, or "other" would be left behind.
  EXPECT_EQ(config.Create(u"other\\" + deepest, kKeyAllAccess, &below), ERROR_INVALID_PARAMETER);
  EXPECT_EQ(RegKeyExistsLocal(RegRoot::kCurrentConfig, u"other"), 0) << "a refused path makes no key on its way";
  EXPECT_EQ(GetEnumRegSubkeyCountLocal(RegRoot::kCurrentConfig, deepest.c_str(), kKeyRead), 0u);
  // Assigning an empty key drops the handle to the deepest level, so the removal does not meet a
  // key that is still held open.
  key = RegKey();

  EXPECT_EQ(RemoveRegKeyLocal(RegRoot::kCurrentConfig, u"k", kKeyAllAccess, kKeyAllAccess), 1);
  EXPECT_EQ(RegKeyExistsLocal(RegRoot::kCurrentConfig, u"k"), 0) << "every level went";
}

TEST_F(RegistryUtils, RemoveRegKeyOfThe32BitViewLeavesThe64BitKey) {
  SetProcessIs32Bit(true);
  SetRegValueLongLocal(RegRoot::kLocalMachine, u"SOFTWARE\\Both", u"Bits", 64, kKeyWrite);
  SetRegValueLongLocal(RegRoot::kLocalMachine, u"SOFTWARE\\Both", u"Bits", 32, kKeyWrite | kKeyWow64_32Key);
  // The view flag must apply to the removal as well as to the opening. If it were lost on the way,
  // a 32-bit process would be led to the 64-bit view and delete the wrong key.
  EXPECT_EQ(RemoveRegKeyLocal(RegRoot::kLocalMachine, u"SOFTWARE\\Both", kKeyAllAccess | kKeyWow64_32Key, 0),
            1);
  EXPECT_EQ(GetRegValueLongLocal(RegRoot::kLocalMachine, u"SOFTWARE\\Both", u"Bits", 0, kKeyRead), 64u);
  EXPECT_EQ(RegKeyExistsLocal(RegRoot::kLocalMachine, u"SOFTWARE\\WOW6432Node\\Both"), 0);
}

TEST_F(RegistryUtils, RemoteConnectStartsRemoteRegistryAndRetries) {
  testing::RemoteMachine pc2(u"PC2");
  ServiceManager manager;
  ASSERT_EQ(ServiceManager::Open(u"PC2", kScManagerAllAccess, &manager), ERROR_SUCCESS);
  ServiceConfig config;
  config.binary_path = u"C:\\Windows\\system32\\svchost.exe -k localService";
  Service service;
  // The service is created but not started, so the first attempt to connect fails and the helper
  // has to start it and try again. Without this entry there would be nothing to start.
  ASSERT_EQ(manager.CreateService(u"RemoteRegistry", config, kServiceAllAccess, &service), ERROR_SUCCESS);

  InitDebugLog(u"selfextract", 1);
  // The capture has to be in place before the write, because the message is logged during the
  // connect.
  DebugCapture capture;
  FakeClock clock;  // the 5 s wait passes at once
  EXPECT_EQ(SetRegValueLongW(u"\\\\PC2", RegRoot::kLocalMachine, u"SOFTWARE\\Oramek Sulve\\ZaZarEdu",
                             u"SetPrn", u"SETDEF \"P\" ", kKeyWrite),
            1);
  EXPECT_TRUE(capture.Contains("Try to start Remote Registry service"));
  // The fake clock moves on when the code waits, so its time proves that the pause took place
  // without delaying the test.
  EXPECT_GE(clock.Milliseconds(), 5000u);
  char16_t out[kRegNameSlot];
  // The name is given here without backslashes and must reach the same computer. The service is
  // running by now, so this connect needs no retry.
  EXPECT_GT(GetRegValueString(u"PC2", RegRoot::kLocalMachine, u"SOFTWARE\\Oramek Sulve\\ZaZarEdu", u"SetPrn",
                              out, kKeyRead),
            0u);
  EXPECT_EQ(std::u16string(out), u"SETDEF \"P\" ");
  EXPECT_EQ(RegKeyExistsLocal(RegRoot::kLocalMachine, u"SOFTWARE\\Oramek Sulve\\ZaZarEdu"), 0)
      << "the value went to the other computer";
  // An unknown computer yields an invalid key, which callers have to test before using it.
  EXPECT_FALSE(ConnectRegistry(u"NOWHERE", RegRoot::kLocalMachine).valid());
  ResetDebugLog();
}

}  // namespace
}  // namespace zr::installer
