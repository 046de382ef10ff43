/*
 * Exercises how UNINSTINFO records an installation and undoes it again, on a fresh machine root
 * for each test. AddUninstInfo writes what was installed as registry values below the product key;
 * UninstallItems takes one kind at a time, undoes what the records name and drops the records it
 * is done with. The checks look at the records, at the files and keys they name and, in one test,
 * at the messages a window in another process received. Records must be written before their kind
 * is undone, and kRecords comes last because it removes the product key itself.
 */
#include "installer/common/uninstinfo.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <future>

#include "installer/common/registry_utils.h"
#include "installer/common/tests/stored_key_rename.h"
#include "platform/base/win_error.h"
#include "platform/clock/clock.h"
#include "platform/file/file_ops.h"
#include "platform/gdi/gdi.h"
#include "platform/process/process.h"
#include "platform/text/text.h"
#include "testing/machine_root/fresh_machine_root.h"
#include "testing/machine_root/remote_machine.h"
#include "testing/rows/table_rows.h"
#include "testing/wait/wait.h"

namespace zr::installer {
namespace {

constexpr char16_t kRoot[] = u"SOFTWARE\\Oramek Sulve";
constexpr char16_t kProduct[] = u"VhInst32\\FONTS";
// Must stay kRoot and kProduct joined by a backslash: the records are written through those two
// and checked through this one.
constexpr char16_t kBase[] = u"SOFTWARE\\Oramek Sulve\\VhInst32\\FONTS";

class Uninstall : public ::testing::Test {
 protected:
  // The result of the lookup is not checked and the buffer starts zeroed, so a missing value reads
  // as an empty string; the command test uses that to see that a record is gone.
  std::u16string Read(const std::u16string& key, const char16_t* name) {
    char16_t out[kRegNameSlot] = {};
    GetRegValueStringLocal(RegRoot::kLocalMachine, key.c_str(), name, out, kKeyRead);
    return out;
  }
  bool Exists(std::u16string_view path) { return std::filesystem::exists(root_.Map(path)); }

  testing::FreshMachineRoot root_;
};

TEST_F(Uninstall, RecordsAreNamedByKind) {
  UNINSTINFO records(nullptr, kProduct, kRoot);
  EXPECT_EQ(records.item_count, 0);
  records.AddUninstInfo(UNINSTINFO::kFile, u"C:\\A\\x.dll", 0, u"");
  records.AddUninstInfo(UNINSTINFO::kFile, u"C:\\B\\x.dll", 0, u"");
  records.AddUninstInfo(UNINSTINFO::kFile, u"C:\\C\\x.dll", 0, u"");
  // Repeats the first path: the value x.dll already holds it, so no x.dll3 appears, yet item_count
  // still goes up.
  records.AddUninstInfo(UNINSTINFO::kFile, u"C:\\A\\x.dll", 0, u"");
  const std::u16string files = std::u16string(kBase) + u"\\Files";
  EXPECT_EQ(Read(files, u"x.dll"), u"C:\\A\\x.dll");
  EXPECT_EQ(Read(files, u"x.dll1"), u"C:\\B\\x.dll");
  EXPECT_EQ(Read(files, u"x.dll2"), u"C:\\C\\x.dll") << "a third path takes the next free suffix";
  EXPECT_EQ(GetEnumRegValueCountLocal(RegRoot::kLocalMachine, files.c_str(), kKeyRead), 3u)
      << "the same path again writes no new value";

  // The path is split at its last backslash: "Name" becomes the name of the record and the key
  // before it the data.
  records.AddUninstInfo(UNINSTINFO::kRegValue, u"SOFTWARE\\Example\\Key\\Name", 0, u"");
  EXPECT_EQ(Read(std::u16string(kBase) + u"\\RegValues", u"Name"), u"SOFTWARE\\Example\\Key");
  // Here the whole key path is the name of the record and the code its data, stored as text.
  records.AddUninstInfo(UNINSTINFO::kRegKey, u"Software\\Example", 3, u"");
  EXPECT_EQ(Read(std::u16string(kBase) + u"\\RegKeys", u"Software\\Example"), u"3");
  // Each command gets a numbered key of its own instead of a value in a shared one, so two
  // commands for the same product do not collide.
  records.AddUninstInfo(UNINSTINFO::kCommand, u"C:\\x.exe /u", 1, u"Product");
  records.AddUninstInfo(UNINSTINFO::kCommand, u"C:\\y.exe", 0, u"Product");
  EXPECT_EQ(Read(std::u16string(kBase) + u"\\Command0", u"Command"), u"C:\\x.exe /u");
  EXPECT_EQ(Read(std::u16string(kBase) + u"\\Command1", u"TypeInfo"), u"0");
  records.AddUninstInfo(4, u"ignored", 0, u"");
  // Four files, one value, one key and two commands make 8; the call with kind 4 adds nothing.
  EXPECT_EQ(records.item_count, 8) << "every write counts, a rewritten one too";
  UNINSTINFO later(nullptr, kProduct, kRoot);
  // A new object counts stored values, not calls: three files, one registry value and one registry
  // key make 5, and the two command keys hold three values each, so 5 + 6 = 11.
  EXPECT_EQ(later.item_count, 11) << "every value below the product key counts";
}

TEST_F(Uninstall, CountingTakesKeyNamesLongerThanASlot) {
  const std::u16string files = std::u16string(kBase) + u"\\Files";
  // The key is made under a short name through the normal interface first, since the long name can
  // only be put in place afterwards, in the database itself.
  SetRegValueLongLocal(RegRoot::kLocalMachine, (files + u"\\Planted").c_str(), u"a", 1, kKeyWrite);
  SetRegValueLongLocal(RegRoot::kLocalMachine, (files + u"\\Planted").c_str(), u"b", 1, kKeyWrite);
  SetRegValueLongLocal(RegRoot::kLocalMachine, files.c_str(), u"c", 1, kKeyWrite);
  ASSERT_TRUE(RenameStoredKey(root_.path(), "Planted", std::string(300, 'k')));
  // Counted on another thread so that the wait below can time out and report a count that goes
  // round in circles.
  auto counted = std::async(std::launch::async, [] { return UNINSTINFO(nullptr, kProduct, kRoot).item_count; });
  ASSERT_EQ(counted.wait_for(std::chrono::seconds(20)), std::future_status::ready) << "counting never ends";
  // Only "c", directly below Files, is counted; "a" and "b" sit in the renamed key.
  EXPECT_EQ(counted.get(), 1) << "a key the registry cannot open by its name is not counted into";
}

TEST_F(Uninstall, FileUndoReportsToAWindowInAnotherProcess) {
  testing::InstallProgram(root_.path(), u"C:\\Tools\\helper.exe", ZR_MACHINE_HELPER);
  ProcessOptions options;
  options.command_line = u"C:\\Tools\\helper.exe window";
  Process receiver;
  ASSERT_EQ(Process::Start(options, &receiver), ERROR_SUCCESS);
  uint64_t handle = 0;
  RegKey reports;
  // The receiver runs on its own schedule, so the key is opened anew on each try until it exists
  // and holds a handle other than zero.
  ASSERT_TRUE(zr::testing::WaitUntil([&] {
    if (RegKey(RegRoot::kLocalMachine).Open(u"SOFTWARE\\Reports", kKeyRead, &reports) == ERROR_SUCCESS)
      reports.GetQword(u"Handle", &handle);
    return handle != 0;
  })) << "the receiver reports its window";

  root_.WriteFile(u"C:\\A\\x.dll", "x");
  root_.WriteFile(u"C:\\B\\x.dll", "x");
  UNINSTINFO records(nullptr, kProduct, kRoot);
  records.AddUninstInfo(UNINSTINFO::kFile, u"C:\\A\\x.dll", 0, u"");
  records.AddUninstInfo(UNINSTINFO::kFile, u"C:\\B\\x.dll", 0, u"");
  records.window = handle;
  {
    // Keeps the second file in use for just as long as the undo runs, so that its removal has to
    // be put off while the first file goes at once.
    FileInUse busy(u"C:\\B\\x.dll");
    EXPECT_EQ(records.UninstallItems(UNINSTINFO::kFile), 0);
  }
  EXPECT_FALSE(Exists(u"C:\\A\\x.dll"));
  EXPECT_TRUE(Exists(u"C:\\B\\x.dll"));
  ASSERT_EQ(PendingRestartOperations().size(), 1u);
  // The record of the postponed file is gone as well: the pending restart operation now stands for
  // it.
  EXPECT_EQ(GetEnumRegValueCountLocal(RegRoot::kLocalMachine, (std::u16string(kBase) + u"\\Files").c_str(),
                                      kKeyRead),
            0u);
  std::u16string first, second;
  reports.GetString(u"0", &first);
  reports.GetString(u"1", &second);
  // The text holds the message number and its two parameters. The reports follow the order of the
  // records, so "0" is the file in A and "1" the one in B.
  EXPECT_EQ(first, u"35073 1 0") << "WM_UNINST_INFO, one item, done at once";
  EXPECT_EQ(second, u"35073 1 1") << "the second file waits for the restart";
  SendWindowMessage(handle, 0x0010, 0, 0);
  // Waiting for the process to end makes sure that its window is gone; otherwise the next send
  // could still reach it and not fail with ERROR_INVALID_WINDOW_HANDLE.
  EXPECT_EQ(receiver.Wait(kInfinite), kWaitObject0);
  EXPECT_EQ(SendWindowMessage(handle, WM_UNINST_INFO, 1, 0), 0);
  EXPECT_EQ(GetLastError(), ERROR_INVALID_WINDOW_HANDLE);
}

TEST_F(Uninstall, KeysValuesFoldersAndDevicesAreUndone) {
  SetRegValueLongLocal(RegRoot::kCurrentUser, u"Software\\Example\\Deep", u"v", 1, kKeyWrite);
  SetRegValueLongLocal(RegRoot::kLocalMachine, u"SOFTWARE\\Example\\Key", u"Name", 1, kKeyWrite);
  SetRegValueLongLocal(RegRoot::kLocalMachine, u"SOFTWARE\\Example\\Key", u"Other", 1, kKeyWrite);
  // Two devices with different vendor ids, neither of them recorded: the undo of kUsbDevices finds
  // its targets in the Enum key itself.
  SetRegValueLongLocal(RegRoot::kLocalMachine, u"SYSTEM\\CurrentControlSet\\Enum\\USB\\VID_F5A1&PID_0001\\1",
                       u"x", 1, kKeyWrite);
  SetRegValueLongLocal(RegRoot::kLocalMachine, u"SYSTEM\\CurrentControlSet\\Enum\\USB\\VID_1234&PID_0001",
                       u"x", 1, kKeyWrite);
  root_.WriteFile(u"C:\\Full\\f.txt", "x");
  root_.WriteFile(u"C:\\Tree\\Sub\\f.txt", "x");
  UNINSTINFO records(nullptr, kProduct, kRoot);
  // Code 3 points the record at the current user's hive, where the key was made above; the
  // protected key in a later test uses code 0 for the local machine. The key has a subkey, so the
  // undo has to take the whole tree.
  records.AddUninstInfo(UNINSTINFO::kRegKey, u"Software\\Example", 3, u"");
  records.AddUninstInfo(UNINSTINFO::kRegValue, u"SOFTWARE\\Example\\Key\\Name", 0, u"");
  records.AddUninstInfo(UNINSTINFO::kFolder, u"C:\\Full", 0, u"");
  // Code 1 lets the folder go together with its contents, where code 0 above removes it only if it
  // is empty.
  records.AddUninstInfo(UNINSTINFO::kFolder, u"C:\\Tree", 1, u"");

  records.UninstallItems(UNINSTINFO::kRegKey);
  EXPECT_EQ(RegKeyExistsLocal(RegRoot::kCurrentUser, u"Software\\Example"), 0);
  records.UninstallItems(UNINSTINFO::kRegValue);
  // "Other" is the one left: undoing a value takes neither its neighbours nor the key.
  EXPECT_EQ(GetEnumRegValueCountLocal(RegRoot::kLocalMachine, u"SOFTWARE\\Example\\Key", kKeyRead), 1u);
  records.UninstallItems(UNINSTINFO::kFolder);
  EXPECT_TRUE(Exists(u"C:\\Full\\f.txt")) << "code 0 leaves a folder that still holds files";
  EXPECT_FALSE(Exists(u"C:\\Tree"));
  EXPECT_EQ(GetEnumRegValueCountLocal(RegRoot::kLocalMachine, (std::u16string(kBase) + u"\\Folders").c_str(),
                                      kKeyRead),
            0u)
      << "the folder records go either way";
  records.UninstallItems(UNINSTINFO::kUsbDevices);
  EXPECT_EQ(
      GetEnumRegSubkeyCountLocal(RegRoot::kLocalMachine, u"SYSTEM\\CurrentControlSet\\Enum\\USB", kKeyRead),
      1u)
      << "only the maker's devices go";
  // Has to follow the other kinds, as their records lie below the key that is deleted here.
  records.UninstallItems(UNINSTINFO::kRecords);
  EXPECT_EQ(RegKeyExistsLocal(RegRoot::kLocalMachine, kBase), 0);
}

TEST_F(Uninstall, CommandsRunAndFailedOnesStay) {
  UNINSTINFO none(nullptr, kProduct, kRoot);
  EXPECT_EQ(none.UninstallItems(UNINSTINFO::kCommand), 1) << "no Command0 counts as success";

  testing::InstallProgram(root_.path(), u"C:\\Tools\\helper.exe", ZR_MACHINE_HELPER);
  // Makes a product that still counts as installed. It is found by its DisplayName and not by the
  // key name P, and the match ignores case: the record below says "still there".
  SetRegValueLongWLocal(RegRoot::kLocalMachine, u"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\P",
                        u"DisplayName", u"Still There", kKeyWrite);
  SetRegValueLongWLocal(RegRoot::kLocalMachine, u"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\P",
                        u"UninstallString", u"C:\\u.exe", kKeyWrite);
  UNINSTINFO records(nullptr, kProduct, kRoot);
  records.AddUninstInfo(UNINSTINFO::kCommand, u"C:\\Tools\\helper.exe exit 0", 0, u"Gone");
  records.AddUninstInfo(UNINSTINFO::kCommand, u"C:\\Tools\\missing.exe /password=secret", 0, u"Gone");
  // Runs the same command line as the first record, so what keeps this one is its product and
  // code, not the program.
  records.AddUninstInfo(UNINSTINFO::kCommand, u"C:\\Tools\\helper.exe exit 0", 1, u"still there");
  FakeClock clock;
  // Gives 0 while one command stays recorded, against the 1 of the empty run above.
  EXPECT_EQ(records.UninstallItems(UNINSTINFO::kCommand), 0);
  const std::u16string base(kBase);
  EXPECT_EQ(Read(base + u"\\Command0", u"Command"), u"") << "a command that ran is done";
  EXPECT_EQ(Read(base + u"\\Command1", u"Command"), u"")
      << "a command that could not start counts as run: it would not start on a later run either";
  EXPECT_EQ(Read(base + u"\\Command2", u"Command"), u"C:\\Tools\\helper.exe exit 0")
      << "a product that stays installed keeps its command";
  std::u16string uninstall;
  EXPECT_TRUE(UNINSTINFO::IsProductInstalled(u"STILL THERE", &uninstall));
  EXPECT_EQ(uninstall, u"C:\\u.exe");
}

// A recorded command starts its program only where no other user can change it: once the user who
// owns the vendor's folder has put an App folder of its own there, nothing of theirs runs.
TEST_F(Uninstall, CommandsStartOnlyFromFoldersNoOtherUserCanChange) {
  if (geteuid() != 0)
    GTEST_SKIP() << "needs root to give a folder to another user";
  constexpr uid_t kOther = 65534;
  const std::filesystem::path vendor = root_.Map(u"C:\\ProgramData\\Vendor");
  for (const bool swapped : zr::testing::Rows({false, true})) {
    SCOPED_TRACE(swapped ? "the App folder swapped" : "the package's copy");
    // Both traces of the round before are cleared, the folder and the key the helper writes; a
    // leftover Args key would make the second round look as if the command had run.
    std::filesystem::remove_all(vendor);
    RegKey(RegRoot::kLocalMachine).DeleteTree(u"SOFTWARE\\Args");
    std::filesystem::create_directories(vendor / "App");
    std::filesystem::copy_file(ZR_MACHINE_HELPER, vendor / "App" / "app.exe");
    if (swapped) {
      // Plays what the owner of the parent folder can do: move the App folder aside and put
      // another under the same name. The new app.exe is a copy of the same helper, so if it does
      // not run, that is due to who owns the folders and not to a broken program.
      ASSERT_EQ(chown(vendor.c_str(), kOther, kOther), 0);
      std::filesystem::rename(vendor / "App", vendor / "Ours");
      std::filesystem::create_directories(vendor / "App");
      std::filesystem::copy_file(ZR_MACHINE_HELPER, vendor / "App" / "app.exe");
      ASSERT_EQ(chown((vendor / "App").c_str(), kOther, kOther), 0);
      ASSERT_EQ(chown((vendor / "App" / "app.exe").c_str(), kOther, kOther), 0);
    }
    UNINSTINFO records(nullptr, kProduct, kRoot);
    records.AddUninstInfo(UNINSTINFO::kCommand, u"C:\\ProgramData\\Vendor\\App\\app.exe args ran", 0,
                          u"Gone");
    FakeClock clock;
    records.UninstallItems(UNINSTINFO::kCommand);
    // The helper leaves the Args key behind when it runs, so the key shows whether the command was
    // started.
    EXPECT_EQ(RegKeyExistsLocal(RegRoot::kLocalMachine, u"SOFTWARE\\Args"), swapped ? 0 : 1);
  }
}

// What no later run could undo either (a protected key or value) is given up and logged, so a later
// run has nothing left to fail on; a font is unloaded before its file goes.
TEST_F(Uninstall, WhatCannotBeUndoneIsNotKeptForLater) {
  SetRegValueLongLocal(RegRoot::kLocalMachine, u"SOFTWARE\\Example\\Locked", u"Name", 1, kKeyWrite);
  RegKey locked;
  // Opened with full access before the new descriptor is set, since changing the security of a key
  // needs more than read or write rights.
  ASSERT_EQ(RegKey(RegRoot::kLocalMachine).Open(u"SOFTWARE\\Example\\Locked", kKeyAllAccess | kKeyWow64_64Key, &locked), 0u);
  // The list is protected, so nothing is inherited from the parent key. It denies writing to
  // everyone and grants only reading, which leaves no right to delete the key or its value.
  ASSERT_EQ(locked.SetSecurity(u"O:SYD:P(D;OICI;KW;;;WD)(A;OICI;KR;;;WD)"), 0u);
  UNINSTINFO records(nullptr, kProduct, kRoot);
  records.AddUninstInfo(UNINSTINFO::kRegKey, u"SOFTWARE\\Example\\Locked", 0, u"");
  records.AddUninstInfo(UNINSTINFO::kRegValue, u"SOFTWARE\\Example\\Locked\\Name", 0, u"");
  // The first run gives the records up although the key stays; the second shows that an undo
  // without records is harmless and brings none back.
  for (int run = 0; run < 2; ++run) {
    records.UninstallItems(UNINSTINFO::kRegKey);
    records.UninstallItems(UNINSTINFO::kRegValue);
    EXPECT_EQ(RegKeyExistsLocal(RegRoot::kLocalMachine, u"SOFTWARE\\Example\\Locked"), 1) << "the key is protected";
    for (const char16_t* kind : zr::testing::Rows({u"\\RegKeys", u"\\RegValues"})) {
      EXPECT_EQ(GetEnumRegValueCountLocal(RegRoot::kLocalMachine, (std::u16string(kBase) + kind).c_str(), kKeyRead), 0u)
          << U8(kind) << " run " << run;
    }
  }

  // The registry half is already checked by now, so a machine without this font skips only the
  // rest.
  const char kDejaVu[] = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
  if (!std::filesystem::exists(kDejaVu)) GTEST_SKIP() << "needs fonts-dejavu-core";
  const std::u16string font = u"C:\\Program Files\\Oramek\\Fonts\\zrtest.ttf";
  std::filesystem::create_directories(root_.Map(font).parent_path());
  std::filesystem::copy_file(kDejaVu, root_.Map(font));
  ASSERT_GT(AddFontResourceW(font), 0);
  records.AddUninstInfo(UNINSTINFO::kFile, font.c_str(), 0, u"");
  records.UninstallItems(UNINSTINFO::kFile);
  EXPECT_FALSE(Exists(font));
  // Unloading the font again would succeed if it were still loaded, so a failure here shows that
  // the undo did it.
  EXPECT_FALSE(RemoveFontResourceW(font)) << "the undo unloaded the font";
}

}  // namespace
}  // namespace zr::installer
