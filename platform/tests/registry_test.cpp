/*
 * Checks the registry emulation through its public calls: a key is created or opened from a root,
 * values go in and out of it, and the results are compared with Windows error codes and with the
 * store file on disk. The fixture owns a machine root that lives as long as one test, so keys
 * written by one test do not reach the next. Process bitness, system information and the current
 * machine root are state outside the RegKey objects, and tests that change them do so before the
 * calls that depend on them. The tests on damage work on the SQLite file itself, so they first
 * move the current root elsewhere.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <iterator>

#include "platform/base/win_error.h"
#include "platform/machine/machine_root.h"
#include "platform/registry/registry.h"
#include "platform/service/service.h"
#include "platform/sysinfo/sysinfo.h"
#include "platform/tests/machine_test_support.h"
#include "platform/text/text.h"
#include "testing/machine_root/fresh_machine_root.h"
#include "testing/rows/table_rows.h"

namespace zr {
namespace {

class Registry : public ::testing::Test {
 protected:
  // The bitness flag is set through a free function and so outlives the fixture object. Resetting
  // it here also covers a test that a failed ASSERT ends early, which would otherwise leave later
  // tests with redirected paths.
  void TearDown() override { SetProcessIs32Bit(false); }

  // Serves for existing keys too: several tests call it again on a path already made to get a
  // second handle. It uses EXPECT because ASSERT needs a function that returns void, so after a
  // failure the test is marked failed but runs on with whatever key came back.
  RegKey CreateKey(std::u16string_view path, uint32_t access = kKeyAllAccess) {
    RegKey key;
    EXPECT_EQ(RegKey(RegRoot::kLocalMachine).Create(path, access, &key), ERROR_SUCCESS) << "creating the key";
    return key;
  }

  // Being a member, it is built before the test body and destroyed after TearDown, and gtest makes
  // a new fixture object for each test.
  testing::FreshMachineRoot root_;
};

TEST_F(Registry, ValuesOfEveryTypeComeBackAsWritten) {
  RegKey key = CreateKey(u"SOFTWARE\\Example");
  ASSERT_EQ(key.SetString(u"Text", u"hello"), ERROR_SUCCESS);
  ASSERT_EQ(key.SetString(u"Expand", u"%WINDIR%\\x", kRegExpandSz), ERROR_SUCCESS);
  ASSERT_EQ(key.SetDword(u"Number", 0xDEADBEEF), ERROR_SUCCESS);
  ASSERT_EQ(key.SetQword(u"Big", 0x0123456789ABCDEFull), ERROR_SUCCESS);
  // Starts with a zero and ends with 255, so data cut at a zero byte or passed through a text
  // conversion would show in the comparison.
  const uint8_t bytes[] = {0, 1, 2, 255};
  ASSERT_EQ(key.SetValue(u"Raw", kRegBinary, bytes, sizeof(bytes)), ERROR_SUCCESS);

  std::u16string text;
  // Written as "Text" and read as "text", as "Number" is read as "NUMBER" below: value lookup
  // ignores case.
  EXPECT_EQ(key.GetString(u"text", &text), ERROR_SUCCESS);
  EXPECT_EQ(text, u"hello");
  EXPECT_EQ(key.GetString(u"Expand", &text), ERROR_SUCCESS);
  EXPECT_EQ(text, u"%WINDIR%\\x") << "REG_EXPAND_SZ is not expanded on reading";
  uint32_t number = 0;
  EXPECT_EQ(key.GetDword(u"NUMBER", &number), ERROR_SUCCESS);
  EXPECT_EQ(number, 0xDEADBEEF);
  uint64_t big = 0;
  EXPECT_EQ(key.GetQword(u"Big", &big), ERROR_SUCCESS);
  EXPECT_EQ(big, 0x0123456789ABCDEFull);
  RegValue raw;
  EXPECT_EQ(key.QueryValue(u"Raw", &raw), ERROR_SUCCESS);
  EXPECT_EQ(raw.type, kRegBinary);
  EXPECT_EQ(raw.data, std::vector<uint8_t>(bytes, bytes + 4));
  // The stored type is checked before the data is handed out, so a mismatch is an error and not a
  // reinterpretation of the first four bytes.
  EXPECT_EQ(key.GetDword(u"Text", &number), ERROR_INVALID_DATA) << "a text is no DWORD";
  EXPECT_EQ(key.GetString(u"Missing", &text), ERROR_FILE_NOT_FOUND);
}

TEST_F(Registry, MultiStringRoundTrips) {
  const std::vector<std::vector<std::u16string>> cases = {
      {},
      {u"one"},
      {u"a", u"bc", u"def"},
      {u"with blank", u"\u00e4\u65e5"},
  };
  RegKey key = CreateKey(u"SOFTWARE\\Multi");
  for (const auto& texts : zr::testing::Rows(cases)) {
    ASSERT_EQ(key.SetMultiString(u"List", texts), ERROR_SUCCESS);
    std::vector<std::u16string> back;
    ASSERT_EQ(key.GetMultiString(u"List", &back), ERROR_SUCCESS);
    EXPECT_EQ(back, texts);
    // Reads the same value again in raw form, because the parsed list alone would not show how
    // many terminators were stored.
    RegValue value;
    key.QueryValue(u"List", &value);
    // Starts at 1 for the terminator that closes the list. For "a", "bc", "def" the sum is 1 + 2 +
    // 3 + 4 = 10 characters, hence 20 bytes; the empty list is that one terminator, 2 bytes.
    size_t chars = 1;
    for (const auto& text : texts)
      chars += text.size() + 1;
    EXPECT_EQ(value.data.size(), chars * 2) << "each text and the list end with a terminator";
  }
  // In little-endian UTF-16 this is: a, terminator, terminator, b. The second terminator stands
  // where a text should begin, so the list ends there and "b" is never reached.
  const uint8_t early_end[] = {'a', 0, 0, 0, 0, 0, 'b', 0};
  EXPECT_EQ(ParseMultiString(early_end, sizeof(early_end)), std::vector<std::u16string>({u"a"}))
      << "an empty text ends the list";
  // Here the bytes are: a, terminator, b. The last text is ended by the end of the buffer and is
  // still returned.
  const uint8_t unterminated[] = {'a', 0, 0, 0, 'b', 0};
  EXPECT_EQ(ParseMultiString(unterminated, sizeof(unterminated)), std::vector<std::u16string>({u"a", u"b"}))
      << "a missing final terminator is tolerated";
}

TEST_F(Registry, BufferFormReportsSizesAndShortBuffers) {
  RegKey key = CreateKey(u"SOFTWARE\\Buffer");
  key.SetString(u"Name", u"abcd");
  uint32_t type = 0, size = 0;
  // A null data pointer asks for type and size alone and counts as success, not as a short buffer.
  EXPECT_EQ(key.QueryValue(u"Name", &type, nullptr, &size), ERROR_SUCCESS);
  EXPECT_EQ(type, kRegSz);
  // Sizes are in bytes and include the terminator: (4 + 1) characters of 2 bytes each.
  EXPECT_EQ(size, 10u);
  uint8_t small[4];
  // The size goes both ways: capacity in, bytes stored out. It has to be set again before each
  // call, since the call before has left 10 in it, more than this buffer holds.
  size = sizeof(small);
  EXPECT_EQ(key.QueryValue(u"Name", &type, small, &size), ERROR_MORE_DATA);
  EXPECT_EQ(size, 10u) << "the size needed is reported";
  uint8_t enough[10];
  size = sizeof(enough);
  EXPECT_EQ(key.QueryValue(u"Name", &type, enough, &size), ERROR_SUCCESS);
  // The fourth character starts at byte 3 * 2 = 6, and its low byte comes first.
  EXPECT_EQ(enough[6], 'd');
}

TEST_F(Registry, NamesIgnoreCaseAndKeepTheirFirstSpelling) {
  // Only the keys are wanted, so the returned handle is dropped at once; the keys stay in the
  // store.
  CreateKey(u"SOFTWARE\\MixedCase\\Child");
  RegKey key;
  ASSERT_EQ(RegKey(RegRoot::kLocalMachine).Open(u"software\\MIXEDCASE", kKeyRead, &key), ERROR_SUCCESS);
  std::u16string name;
  ASSERT_EQ(key.EnumKey(0, &name), ERROR_SUCCESS);
  EXPECT_EQ(name, u"Child");
  // Another spelling of a key that exists: the values are written through this handle.
  key = CreateKey(u"SOFTWARE\\MIXEDCASE");
  key.SetDword(u"Value", 1);
  key.SetDword(u"VALUE", 2);
  RegKeyInfo info;
  ASSERT_EQ(key.QueryInfo(&info), ERROR_SUCCESS);
  // The second write found the value made by the first, so there is one value, and the enumeration
  // below returns the spelling of the first write, not of the last.
  EXPECT_EQ(info.value_count, 1u);
  EXPECT_EQ(key.EnumValue(0, &name), ERROR_SUCCESS);
  EXPECT_EQ(name, u"Value");
}

TEST_F(Registry, EnumeratesKeysByNameAndValuesInWritingOrder) {
  RegKey key = CreateKey(u"SOFTWARE\\Order");
  // The names are given out of alphabetical order, and each becomes both a subkey and a value, so
  // the two enumerations must differ if each keeps its own order.
  for (const char16_t* name : zr::testing::Steps({u"zeta", u"Alpha", u"mid"})) {
    RegKey child;
    key.Create(name, kKeyAllAccess, &child);
    key.SetDword(name, 1);
  }
  key.SetDword(u"zeta", 2);  // rewriting keeps the place
  std::vector<std::u16string> keys, values;
  std::u16string name;
  // The loop stops at whatever is not success. The checks at index 3 further down make sure that
  // the end is reported as ERROR_NO_MORE_ITEMS and not as some other error.
  for (uint32_t i = 0; key.EnumKey(i, &name) == ERROR_SUCCESS; ++i)
    keys.push_back(name);
  for (uint32_t i = 0; key.EnumValue(i, &name) == ERROR_SUCCESS; ++i)
    values.push_back(name);
  EXPECT_EQ(keys, (std::vector<std::u16string>{u"Alpha", u"mid", u"zeta"}));
  EXPECT_EQ(values, (std::vector<std::u16string>{u"zeta", u"Alpha", u"mid"}));
  EXPECT_EQ(SubkeyNames(key), keys) << "the subkey list follows the enumeration";
  // The right to query values does not include the right to list subkeys, and SubkeyNames turns
  // that refusal into an empty list. A caller therefore cannot tell "no subkeys" from "not
  // allowed" by its result.
  RegKey values_only;
  ASSERT_EQ(RegKey(RegRoot::kLocalMachine).Open(u"SOFTWARE\\Order", kKeyQueryValue, &values_only),
            ERROR_SUCCESS);
  EXPECT_TRUE(SubkeyNames(values_only).empty()) << "a key opened without the right to list has none";
  EXPECT_TRUE(SubkeyNames(RegKey()).empty());
  EXPECT_EQ(key.EnumKey(3, &name), ERROR_NO_MORE_ITEMS);
  EXPECT_EQ(key.EnumValue(3, &name), ERROR_NO_MORE_ITEMS);
}

TEST_F(Registry, DeletesValuesKeysAndTrees) {
  RegKey key = CreateKey(u"SOFTWARE\\Del\\A\\B");
  key.SetDword(u"X", 1);
  // Opens the parent that the creation of A\B made along the way, so both handles are open while
  // keys are deleted under them.
  RegKey del = CreateKey(u"SOFTWARE\\Del");
  EXPECT_EQ(key.DeleteValue(u"X"), ERROR_SUCCESS);
  EXPECT_EQ(key.DeleteValue(u"X"), ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(del.DeleteKey(u"A"), ERROR_ACCESS_DENIED) << "a key with subkeys is not deleted";
  // A path of several parts is accepted, and only its last key goes. A stays, now without subkeys.
  EXPECT_EQ(del.DeleteKey(u"A\\B"), ERROR_SUCCESS);
  EXPECT_EQ(key.SetDword(u"Y", 1), ERROR_KEY_DELETED) << "a handle outlives its key";
  // Gives A a subtree two levels deep, which DeleteKey would refuse and DeleteTree has to remove
  // whole.
  CreateKey(u"SOFTWARE\\Del\\A\\C\\D");
  EXPECT_EQ(del.DeleteTree(u"A"), ERROR_SUCCESS);
  RegKey gone;
  EXPECT_EQ(del.Open(u"A", kKeyRead, &gone), ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(del.DeleteTree(u"A"), ERROR_FILE_NOT_FOUND);
}

TEST_F(Registry, RightsOfTheOpenedKeyAreEnforced) {
  CreateKey(u"SOFTWARE\\Rights");
  // Two handles on the same key with different rights: what is allowed depends on the handle, not
  // on the key.
  RegKey read_only, write_only;
  ASSERT_EQ(RegKey(RegRoot::kLocalMachine).Open(u"SOFTWARE\\Rights", kKeyRead, &read_only), ERROR_SUCCESS);
  ASSERT_EQ(RegKey(RegRoot::kLocalMachine).Open(u"SOFTWARE\\Rights", kKeySetValue, &write_only),
            ERROR_SUCCESS);
  EXPECT_EQ(read_only.SetDword(u"X", 1), ERROR_ACCESS_DENIED);
  EXPECT_EQ(write_only.SetDword(u"X", 1), ERROR_SUCCESS);
  uint32_t number = 0;
  EXPECT_EQ(write_only.GetDword(u"X", &number), ERROR_ACCESS_DENIED);
  // The value written through the other handle is seen at once by this one, which was opened
  // before the write.
  EXPECT_EQ(read_only.GetDword(u"X", &number), ERROR_SUCCESS);
  RegKey child;
  // Making a subkey needs a right of its own that kKeyRead does not contain.
  EXPECT_EQ(read_only.Create(u"Child", kKeyAllAccess, &child), ERROR_ACCESS_DENIED);
  EXPECT_EQ(RegKey().SetDword(u"X", 1), ERROR_INVALID_HANDLE);
  // A path is relative to the key it is opened from, so a leading backslash is refused rather than
  // skipped.
  EXPECT_EQ(RegKey(RegRoot::kLocalMachine).Open(u"\\SOFTWARE", kKeyRead, &child), ERROR_BAD_PATHNAME);
}

TEST_F(Registry, SecurityDescriptorsAreKeptAsData) {
  RegKey key = CreateKey(u"SOFTWARE\\Secured\\Inner");
  RegKey outer = CreateKey(u"SOFTWARE\\Secured");
  std::u16string sddl;
  // Nothing has been set so far, yet a descriptor is returned: there is a default that is not
  // empty.
  ASSERT_EQ(key.GetSecurity(&sddl), ERROR_SUCCESS);
  EXPECT_FALSE(sddl.empty());
  // SDDL for an access list with one entry: allow (A), inherited by subkeys (CI), full key access
  // (KA), for Everyone (WD).
  const std::u16string everyone = u"D:(A;CI;KA;;;WD)";
  ASSERT_EQ(outer.SetSecurity(everyone), ERROR_SUCCESS);
  ASSERT_EQ(key.GetSecurity(&sddl), ERROR_SUCCESS);
  EXPECT_EQ(sddl, everyone) << "a key without its own descriptor shows its parent's";
  RegKey read_only;
  RegKey(RegRoot::kLocalMachine).Open(u"SOFTWARE\\Secured", kKeyRead, &read_only);
  EXPECT_EQ(read_only.SetSecurity(u"D:"), ERROR_ACCESS_DENIED);
}

// One row of the redirection table. The access bits are added to kKeyAllAccess, where 0 leaves the
// choice of view to the bitness of the process; stored_path is the full path the key must report
// afterwards.
struct ViewCase {
  bool process_32_bit;
  Architecture machine;
  uint32_t access;
  const char16_t* stored_path;
};

TEST_F(Registry, ViewsRedirectSoftwareOfA32BitCallerOnA64BitMachine) {
  // On a 64-bit machine an explicit view flag wins, and without one the bitness of the process
  // decides. On x86 there is a single view, so neither a 32-bit process nor the 32-bit flag brings
  // in WOW6432Node.
  const ViewCase cases[] = {
      {false, Architecture::kX64, 0, u"HKEY_LOCAL_MACHINE\\SOFTWARE\\Vendor"},
      {false, Architecture::kX64, kKeyWow64_32Key, u"HKEY_LOCAL_MACHINE\\SOFTWARE\\WOW6432Node\\Vendor"},
      {true, Architecture::kX64, 0, u"HKEY_LOCAL_MACHINE\\SOFTWARE\\WOW6432Node\\Vendor"},
      {true, Architecture::kX64, kKeyWow64_64Key, u"HKEY_LOCAL_MACHINE\\SOFTWARE\\Vendor"},
      {true, Architecture::kX86, 0, u"HKEY_LOCAL_MACHINE\\SOFTWARE\\Vendor"},
      {false, Architecture::kX86, kKeyWow64_32Key, u"HKEY_LOCAL_MACHINE\\SOFTWARE\\Vendor"},
  };
  for (const ViewCase& c : zr::testing::Rows(cases)) {
    SystemInfo info;
    // Architecture and bitness have to be in place before Create, since the path is resolved for
    // the conditions at that moment.
    info.architecture = c.machine;
    ASSERT_EQ(WriteSystemInfo(info), ERROR_SUCCESS);
    SetProcessIs32Bit(c.process_32_bit);
    RegKey key;
    ASSERT_EQ(RegKey(RegRoot::kLocalMachine).Create(u"SOFTWARE\\Vendor", kKeyAllAccess | c.access, &key),
              ERROR_SUCCESS);
    EXPECT_EQ(key.path(), c.stored_path) << "32-bit process " << c.process_32_bit << ", access " << c.access;
  }
  SetProcessIs32Bit(false);
  // The rows include x86 machines, where the 32-bit flag changes nothing. Without going back to
  // x64, the check on Classes could pass even if Classes were redirected.
  ASSERT_EQ(WriteSystemInfo(SystemInfo::Windows10x64()), ERROR_SUCCESS);
  RegKey classes;
  ASSERT_EQ(RegKey(RegRoot::kLocalMachine)
                .Create(u"SOFTWARE\\Classes\\.x", kKeyAllAccess | kKeyWow64_32Key, &classes),
            ERROR_SUCCESS);
  EXPECT_EQ(classes.path(), u"HKEY_LOCAL_MACHINE\\SOFTWARE\\Classes\\.x") << "Classes is shared";
}

TEST_F(Registry, ValueWrittenInOneViewIsMissingInTheOther) {
  // The same path opened with the two view flags leads to two separate keys.
  RegKey view32, view64;
  ASSERT_EQ(
      RegKey(RegRoot::kLocalMachine).Create(u"SOFTWARE\\Split", kKeyAllAccess | kKeyWow64_32Key, &view32),
      ERROR_SUCCESS);
  view32.SetDword(u"Bits", 32);
  ASSERT_EQ(
      RegKey(RegRoot::kLocalMachine).Create(u"SOFTWARE\\Split", kKeyAllAccess | kKeyWow64_64Key, &view64),
      ERROR_SUCCESS);
  uint32_t bits = 0;
  EXPECT_EQ(view64.GetDword(u"Bits", &bits), ERROR_FILE_NOT_FOUND);
  RegKey software32;
  ASSERT_EQ(RegKey(RegRoot::kLocalMachine).Open(u"SOFTWARE", kKeyRead | kKeyWow64_32Key, &software32),
            ERROR_SUCCESS);
  RegKey split;
  // No view flag is passed here. The key is found in the 32-bit branch because it is opened from
  // software32, not from the root.
  ASSERT_EQ(software32.Open(u"Split", kKeyRead, &split), ERROR_SUCCESS);
  EXPECT_EQ(split.GetDword(u"Bits", &bits), ERROR_SUCCESS) << "a key opened in the 32-bit view stays in it";
  EXPECT_EQ(bits, 32u);
}

// A machine root removed and made anew at the same place has a registry of its own: a key still
// open on the old one does not make the new root answer from the old file.
TEST_F(Registry, ARootMadeAnewAtTheSamePlaceAnswersFromItsOwnRegistry) {
  // This handle stays open while its files are deleted. The old database can thus still be in use
  // when the new root is asked, which is the situation the test needs.
  RegKey held = CreateKey(u"SOFTWARE\\Old");
  ASSERT_EQ(held.SetDword(u"Value", 1), ERROR_SUCCESS);
  const std::filesystem::path config = root_.path() / "Windows" / "System32" / "config";
  std::filesystem::remove_all(config);
  // Only the empty folder is made again, without a registry file. The Open below must find
  // nothing, and the file checked at the end can only be a new one.
  std::filesystem::create_directories(config);
  RegKey found;
  EXPECT_EQ(RegKey(RegRoot::kLocalMachine).Open(u"SOFTWARE\\Old", kKeyRead, &found), ERROR_FILE_NOT_FOUND);
  RegKey fresh = CreateKey(u"SOFTWARE\\New");
  EXPECT_EQ(fresh.SetDword(u"Value", 2), ERROR_SUCCESS);
  EXPECT_TRUE(std::filesystem::exists(config / "zrregistry.sqlite"));
}

TEST_F(Registry, RootsAreSeparateTrees) {
  RegKey user, machine;
  ASSERT_EQ(RegKey(RegRoot::kCurrentUser).Create(u"Software\\Same", kKeyAllAccess, &user), ERROR_SUCCESS);
  // The value is the mark that tells the trees apart: the second key has the same path, so finding
  // "Where" in it would mean that the roots share storage.
  user.SetDword(u"Where", 1);
  ASSERT_EQ(RegKey(RegRoot::kLocalMachine).Create(u"Software\\Same", kKeyAllAccess, &machine), ERROR_SUCCESS);
  uint32_t where = 0;
  EXPECT_EQ(machine.GetDword(u"Where", &where), ERROR_FILE_NOT_FOUND);
  RegKey classes;
  // HKEY_CLASSES_ROOT is the exception to the separation: a key made through it appears under
  // SOFTWARE\Classes of the local machine.
  ASSERT_EQ(RegKey(RegRoot::kClassesRoot).Create(u".zr", kKeyAllAccess, &classes), ERROR_SUCCESS);
  RegKey through_machine;
  EXPECT_EQ(RegKey(RegRoot::kLocalMachine).Open(u"SOFTWARE\\Classes\\.zr", kKeyRead, &through_machine),
            ERROR_SUCCESS);
}

TEST_F(Registry, RemoteComputerAnswersOnlyWhileRemoteRegistryRuns) {
  RegKey remote;
  EXPECT_EQ(RegKey::Connect(u"\\\\NOWHERE", RegRoot::kLocalMachine, &remote), ERROR_BAD_NETPATH);
  // PC2 now exists but runs no RemoteRegistry service, and the error is the same as for the
  // unknown computer above.
  testing::RemoteMachine pc2(u"PC2");
  EXPECT_EQ(RegKey::Connect(u"\\\\PC2", RegRoot::kLocalMachine, &remote), ERROR_BAD_NETPATH);

  // The service is created and started through PC2's own service manager, since it is the state of
  // the service on that machine that counts.
  ServiceManager manager;
  ASSERT_EQ(ServiceManager::Open(u"PC2", kScManagerAllAccess, &manager), ERROR_SUCCESS);
  ServiceConfig config;
  config.binary_path = u"C:\\Windows\\system32\\svchost.exe -k localService";
  config.start_type = kServiceDemandStart;
  Service remote_registry;
  ASSERT_EQ(manager.CreateService(u"RemoteRegistry", config, kServiceAllAccess, &remote_registry),
            ERROR_SUCCESS);
  ASSERT_EQ(remote_registry.Start(), ERROR_SUCCESS);

  // The name matches in lower case as well.
  ASSERT_EQ(RegKey::Connect(u"\\\\pc2", RegRoot::kLocalMachine, &remote), ERROR_SUCCESS);
  RegKey key;
  ASSERT_EQ(remote.Create(u"SOFTWARE\\Remote", kKeyAllAccess, &key), ERROR_SUCCESS);
  key.SetString(u"Where", u"PC2");
  RegKey local;
  EXPECT_EQ(RegKey(RegRoot::kLocalMachine).Open(u"SOFTWARE\\Remote", kKeyRead, &local), ERROR_FILE_NOT_FOUND)
      << "the remote registry is another machine's";
  // The current user's root is not offered on another computer, even while the service runs. This
  // is a different error from the one for a computer that cannot be reached.
  EXPECT_EQ(RegKey::Connect(u"PC2", RegRoot::kCurrentUser, &remote), ERROR_INVALID_HANDLE);
  RegKey self;
  EXPECT_EQ(RegKey::Connect(u"", RegRoot::kCurrentUser, &self), ERROR_SUCCESS)
      << "this computer needs no service";
}


TEST_F(Registry, TheFileIsTheOwnersAlone) {
  // The key and value are written first so that the store file exists when its mode is read.
  CreateKey(u"SOFTWARE\\Example").SetDword(u"x", 1);
  struct stat info {};
  ASSERT_EQ(::stat((root_.path() / "Windows/System32/config/zrregistry.sqlite").c_str(), &info), 0);
  // The mask leaves out the file type bits that st_mode also holds; what remains must be read and
  // write for the owner and nothing for group or others.
  EXPECT_EQ(info.st_mode & 0777, 0600u) << "it holds every user's settings";
}

TEST_F(Registry, NamesThatDifferInALoneSurrogateStayApart) {
  RegKey key = CreateKey(u"SOFTWARE\\Example");
  // A lone surrogate has no valid UTF-8 form. A conversion that replaced it with U+FFFD would turn
  // the first three names into the fourth, which is why that one is in the list.
  const std::u16string names[] = {u"a\xD800", u"a\xD801", u"a\xDC00", u"a\uFFFD"};
  for (const std::u16string& name : zr::testing::Rows(names))
    ASSERT_EQ(key.SetDword(name, static_cast<uint32_t>(&name - names)), ERROR_SUCCESS);
  for (const std::u16string& name : zr::testing::Rows(names)) {
    // The index comes from the element's address, so the loop variable must stay a reference into
    // the array; with a copy the subtraction would be meaningless. All names are written before
    // the first is read, so a name that overwrote another shows up as a wrong index.
    const size_t i = static_cast<size_t>(&name - names);
    // No index reaches 99, so a read that leaves the number untouched cannot look like a match.
    uint32_t number = 99;
    EXPECT_EQ(key.GetDword(name, &number), ERROR_SUCCESS);
    EXPECT_EQ(number, i) << "name " << i;
  }
}

TEST_F(Registry, ADamagedFileIsReportedAsSuch) {
  {
    // The 400 values of 200 characters make the file reach well beyond the range overwritten
    // below. The block closes the key before the root is changed.
    RegKey key = CreateKey(u"SOFTWARE\\Example");
    for (int i = 0; i < 400; ++i)
      key.SetString(u"v" + Utf8ToUtf16(std::to_string(i)), std::u16string(200, u'x'));
  }
  // Another machine's registry takes the open store's place, so the damaged file is opened anew.
  const std::filesystem::path damaged = root_.path();
  testing::FreshMachineRoot other;
  CreateKey(u"SOFTWARE\\Other");
  std::error_code ec;
  // SQLite keeps recent pages in the write-ahead log. Left in place, it could supply intact pages
  // instead of the damaged ones. A file that is not there is no error here, hence the ignored
  // error code.
  for (const char* suffix : zr::testing::Steps({"-wal", "-shm"}))
    std::filesystem::remove(damaged / ("Windows/System32/config/zrregistry.sqlite" + std::string(suffix)), ec);
  {
    // Opening for both reading and writing keeps the present contents; opening for writing alone
    // would empty the file.
    std::fstream file(damaged / "Windows/System32/config/zrregistry.sqlite",
                      std::ios::in | std::ios::out | std::ios::binary);
    // Overwrites 16,384 bytes from offset 12,288 on. The start of the file with the SQLite header
    // stays intact, so it is still recognised as a database and the damage shows only when the
    // pages behind are used.
    file.seekp(4096 * 3);
    const std::string garbage(4096 * 4, '\x5A');
    file.write(garbage.data(), static_cast<std::streamsize>(garbage.size()));
  }
  SetMachineRoot(damaged);
  RegKey key;
  const uint32_t opened = RegKey(RegRoot::kLocalMachine).Open(u"SOFTWARE\\Example", kKeyRead, &key);
  uint32_t number = 0;
  // The damage may be met on opening the key or only on reading the value, depending on which
  // pages each step touches. The first error that occurs is taken, and either of the two codes
  // will do.
  const uint32_t read = opened == ERROR_SUCCESS ? key.GetDword(u"v1", &number) : opened;
  EXPECT_TRUE(read == ERROR_BADDB || read == ERROR_REGISTRY_CORRUPT) << "got " << read;
  SetMachineRoot(other.path());
}

// An existing registry file that is not a store (emptied, cut, foreign) is damage: every call
// reports it and the file stays as it is, never taken for a new machine and rewritten.
TEST_F(Registry, AnEmptyOrForeignRegistryFileIsDamageAndIsKept) {
  struct Case {
    const char* label;
    std::string contents;
  };
  // The second row is the 16-byte SQLite signature and 84 zeros, together the 100 bytes of a
  // database header with nothing after it. The explicit length 16 is needed because the signature
  // ends in a zero byte, where a plain string constructor would stop.
  const Case cases[] = {
      {"empty", ""},
      {"cut after the header", std::string("SQLite format 3\0", 16) + std::string(84, '\0')},
      {"text", "not a registry\n"},
  };
  for (const Case& c : zr::testing::Rows(cases)) {
    SCOPED_TRACE(c.label);
    testing::FreshMachineRoot damaged;
    const std::filesystem::path file = damaged.path() / "Windows/System32/config/zrregistry.sqlite";
    {
      testing::FreshMachineRoot other;  // the damaged root's store is closed while its file is spoilt
      CreateKey(u"SOFTWARE\\Other");
      std::error_code ec;
      std::filesystem::create_directories(file.parent_path(), ec);
      // Leftover log files could bring back contents that the main file no longer has, so they go
      // before the file is replaced.
      for (const char* suffix : zr::testing::Steps({"-wal", "-shm"}))
        std::filesystem::remove(file.string() + suffix, ec);
      std::ofstream(file, std::ios::binary | std::ios::trunc) << c.contents;
      SetMachineRoot(damaged.path());
    }
    // Set once more after `other` is destroyed, so the checks below run on the damaged root
    // whatever that destructor leaves in force.
    SetMachineRoot(damaged.path());
    RegKey key;
    EXPECT_EQ(RegKey(RegRoot::kLocalMachine).Open(u"SOFTWARE", kKeyRead, &key), ERROR_REGISTRY_CORRUPT);
    // Create is the call that would normally write, so it is the one that could replace the file
    // with a new store.
    EXPECT_EQ(RegKey(RegRoot::kLocalMachine).Create(u"SOFTWARE\\New", kKeyAllAccess, &key), ERROR_REGISTRY_CORRUPT);
    // Reads the file back whole and compares it byte for byte, after both calls have had their
    // chance to change it.
    std::ifstream in(file, std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), c.contents) << "the damaged file is kept";
  }
  SetMachineRoot(root_.path());
}

}  // namespace
}  // namespace zr
