// The source list and the per-source files: what an add writes, how walks stop, the credentials.
#include <sys/stat.h>

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <chrono>
#include <functional>
#include <future>
#include <set>
#include <thread>

#include "platform/machine/windows_path.h"
#include "platform/profile/profile.h"
#include "platform/text/text.h"
#include "sources/tests/profilestore_fixture.h"
#include "testing/rows/table_rows.h"
#include "testing/run_program/run_program.h"

namespace zr::sources::testing {
namespace {

constexpr char16_t kModelA[] = u"Scanner Model A100";  // first group: no extras
constexpr char16_t kModelB[] = u"Scanner Model B200";  // second group: every extra

// Fills in a registration without an address, login or account, so each test sets only the fields
// it is about. The three numbers come back in the settings file as Unit=1, Compression=6 and
// CompressionGray=2.
Registration Usb(std::u16string name, std::u16string model = kModelB) {
  Registration r;
  r.name = std::move(name);
  r.model = std::move(model);
  r.unit = 1;
  r.compression = 6;
  r.compression_gray = 2;
  return r;
}

using SourceList = StoreTest;

TEST_F(SourceList, FirstAddCreatesTheListAndTheSourceFile) {
  Registration r = Usb(u"Flur Süd");
  ASSERT_EQ(Add(r), 1);
  // The expected text is split after \xFC because a hex escape takes in every hex digit that
  // follows, so the d of "Süd" would otherwise become part of the escape. \xFC is ü as a single
  // byte, where UTF-8 would need two.
  EXPECT_EQ(ReadFile(RegList()),
            "[Setting]\r\nType=8\r\nDefaultUse=0\r\nRegNum=1\r\n"
            "[Scanner1]\r\nName=Flur S\xFC"
            "d\r\nModel=Scanner Model B200\r\nDefFile=ZR_TWAIN1.ini\r\nPos=0\r\n")
      << "the list is an ANSI file in the machine's code page";
  std::string source = ReadFile(SourceFile(1));
  EXPECT_NE(source.find("[Contents]\r\nUnit=1\r\nCompression=6\r\nCompressionGray=2\r\n"), std::string::npos)
      << source;
  EXPECT_EQ(source.find("ScannerAddress"), std::string::npos) << "no address given, none written";
  EXPECT_NE(source.find("[Authentication]\r\nUnit=0\r\nUserName=\r\nPassword=\r\n"), std::string::npos)
      << source;

  // The folder checked is two levels above the list file. The mask 0777 drops the file type bits
  // from st_mode, so only the permissions are compared.
  struct stat info {};
  ASSERT_EQ(::stat(RegList().parent_path().parent_path().c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0700u) << "the tree holding device passwords is owner-only";
}

// The fax symbol has no single-byte form in the code page. The add has to fail as a whole, without
// writing a replacement character and before the list file is created.
TEST_F(SourceList, ANameTheCodePageCannotCarryIsRefused) {
  Registration r = Usb(u"Fax 📠");
  SourceRegistration record = r.Record();
  EXPECT_EQ(Store().AddSource(&record, 0), ZRVQ_E_BADARG);
  EXPECT_FALSE(std::filesystem::exists(RegList()));
}

// Type belongs to the whole list, not to an entry. It becomes 7 when the added source has an
// address and goes back to 8 with the next add without one, although the network source is still
// listed.
TEST_F(SourceList, ANetworkSourceMarksTheListTypeSeven) {
  Registration r = Usb(u"Net");
  r.has_address = true;
  r.address = u"192.0.2.10";
  ASSERT_EQ(Add(r), 1);
  std::u16string list = ToWindowsPath(RegList());
  EXPECT_EQ(ReadProfileString(list, u"Setting", u"Type"), u"7");
  EXPECT_EQ(ReadProfileString(ToWindowsPath(SourceFile(1)), u"Contents", u"ScannerAddress"), u"192.0.2.10");
  ASSERT_EQ(Add(Usb(u"Usb")), 1);
  EXPECT_EQ(ReadProfileString(list, u"Setting", u"Type"), u"8") << "the latest add decides";
}

// User, password and ID are supplied in every row, so the rows differ only in the two flags. With
// login on and account 0, user and password are written and ID is left out. With account 5 both
// are blanked, and Account and ID are written instead. With login off they are blanked as well.
TEST_F(SourceList, CredentialsFollowTheAccountFlag) {
  struct Case {
    int32_t auth, account;
    const char* expected;
  } cases[] = {
      {2, 0, "[Authentication]\r\nUnit=2\r\nUserName=zoe\r\nPassword=p\xE4ss\r\n"},
      {2, 5, "[Authentication]\r\nUnit=2\r\nUserName=\r\nPassword=\r\nAccount=5\r\nID=4711\r\n"},
      {0, 0, "[Authentication]\r\nUnit=0\r\nUserName=\r\nPassword=\r\n"},
  };
  int n = 0;
  for (const Case& c : zr::testing::Rows(cases)) {
    // Gives the rows the names "Source A", "Source B" and "Source C", since a repeated name would
    // be refused. Nothing is removed in between, so after the increment below n is also the number
    // of the file just written.
    Registration r = Usb(u"Source " + std::u16string(1, u'A' + n));
    r.auth_unit = c.auth;
    r.account = c.account;
    r.user = u"zoe";
    r.password = u"päss";
    r.id = u"4711";
    ASSERT_GT(Add(r), 0);
    ++n;
    std::string file = ReadFile(SourceFile(n));
    EXPECT_NE(file.find(c.expected), std::string::npos)
        << "mode " << c.auth << " account " << c.account << ":\n"
        << file;
  }
}

// The list has entries 1 and 3 but no 2. Lookups by name (first argument 1) and by model (0) both
// end at the gap, each with its own error code. The add then takes number 2, with Pos one less
// than the number. RegNum goes from 3 to 4: it is raised from its stored value, not counted from
// the two sections present.
TEST_F(SourceList, WalksStopAtTheFirstGapAndTheGapIsFilledNext) {
  WriteText(RegList(),
            "[Setting]\r\nType=8\r\nDefaultUse=0\r\nRegNum=3\r\n"
            "[Scanner1]\r\nName=One\r\nModel=Scanner Model B200\r\nDefFile=ZR_TWAIN1.ini\r\nPos=0\r\n"
            "[Scanner3]\r\nName=Three\r\nModel=Scanner Model A100\r\nDefFile=ZR_TWAIN3.ini\r\nPos=2\r\n");
  EXPECT_EQ(Store().Init(1, u"Three"), ZRVQ_E_NAME) << "entries past the gap are not seen";
  EXPECT_EQ(Store().Init(0, kModelA), ZRVQ_E_NOSOURCE);
  ASSERT_EQ(Add(Usb(u"Two")), 1);
  std::u16string list = ToWindowsPath(RegList());
  EXPECT_EQ(ReadProfileString(list, u"Scanner2", u"Name"), u"Two");
  EXPECT_EQ(ReadProfileString(list, u"Scanner2", u"Pos"), u"1");
  EXPECT_EQ(ReadProfileString(list, u"Scanner2", u"DefFile"), u"ZR_TWAIN2.ini");
  EXPECT_EQ(ReadProfileString(list, u"Setting", u"RegNum"), u"4");
}

// Entry number and file number are chosen separately. The new entry takes the gap, Scanner2, while
// files 2 and 3 are already named by Scanner3 and scanner07, so the first free file is number 4.
// Reusing file 2 would overwrite another source's address and login.
TEST_F(SourceList, ANewSourceNeverTakesTheFileOfAnEntryPastAGap) {
  // A hand-edited list: the entry past the gap uses the file the next add would number 2.
  const std::string kept = "[Contents]\r\nScannerAddress=192.0.2.30\r\n"
                           "[Authentication]\r\nUnit=2\r\nUserName=zoe\r\nPassword=p\xE4ss\r\n";
  WriteText(RegList(),
            "[Setting]\r\nType=8\r\nDefaultUse=0\r\nRegNum=2\r\n"
            "[Scanner1]\r\nName=One\r\nModel=Scanner Model B200\r\nDefFile=ZR_TWAIN1.ini\r\nPos=0\r\n"
            "[Scanner3]\r\nName=Three\r\nModel=Scanner Model A100\r\nDefFile=ZR_TWAIN2.ini\r\nPos=2\r\n"
            "[scanner07]\r\nName=Seven\r\nModel=Scanner Model A100\r\nDefFile=zr_twain3.INI\r\nPos=6\r\n");
  WriteText(SourceFile(2), kept);
  WriteText(SourceFile(3), kept);

  ASSERT_EQ(Add(Usb(u"Two")), 1);
  std::u16string list = ToWindowsPath(RegList());
  EXPECT_EQ(ReadProfileString(list, u"Scanner2", u"Name"), u"Two");
  EXPECT_EQ(ReadProfileString(list, u"Scanner2", u"DefFile"), u"ZR_TWAIN4.ini")
      << "the files of every listed entry are skipped, whatever the spelling of section or file";
  EXPECT_EQ(ReadFile(SourceFile(2)), kept) << "the entry past the gap keeps its address and credentials";
  EXPECT_EQ(ReadFile(SourceFile(3)), kept);
}

TEST_F(SourceList, NamesCompareExactlyAndAnExistingNameIsRefused) {
  ASSERT_EQ(Add(Usb(u"Office")), 1);
  ASSERT_EQ(Add(Usb(u"office")), 1) << "names differing in case are different sources";
  // The whole file is kept for the comparison, so a refused add that still changed RegNum or
  // DefaultUse would show as well.
  std::string before = ReadFile(RegList());
  Registration again = Usb(u"Office");
  SourceRegistration record = again.Record();
  EXPECT_EQ(Store().AddSource(&record, 1), ZRVQ_E_EXISTS);
  EXPECT_EQ(ReadFile(RegList()), before) << "a refused add touches nothing";
}

// An empty model is accepted by the add, and Init finds the source by its name. Opening it works,
// but Set has no table row to check the value against and refuses it.
TEST_F(SourceList, ASourceWithoutAModelIsRegisteredAndOpensByName) {
  ASSERT_GT(Add(Usb(u"Unbekanntes Gerät", u"")), 0);
  std::u16string list = ToWindowsPath(RegList());
  EXPECT_EQ(ReadProfileString(list, u"Scanner1", u"Name"), u"Unbekanntes Gerät");
  EXPECT_EQ(ReadProfileString(list, u"Scanner1", u"Model"), u"");
  EXPECT_TRUE(std::filesystem::exists(SourceFile(1)));
  const int32_t again = Store().Init(1, u"Unbekanntes Gerät");
  ASSERT_GT(again, 0);
  const int32_t value = 300;
  EXPECT_EQ(Store().Set(again, 9, &value, 4), ZRVQ_E_BADARG) << "no model-table row accepts a setting";
  Store().Terminate(again);
}

// DefaultUse holds the entry's number counted from 1, so the second source gives 2. Adds that
// don't ask for it leave the 0 seen in the other lists here.
TEST_F(SourceList, MakeDefaultWritesTheEntryNumber) {
  ASSERT_EQ(Add(Usb(u"First")), 1);
  ASSERT_EQ(Add(Usb(u"Second"), /*make_default=*/true), 1);
  EXPECT_EQ(ReadProfileString(ToWindowsPath(RegList()), u"Setting", u"DefaultUse"), u"2");
}

// The DefFile value tries to climb out of the folder with "..". The source still opens, but
// without a settings file behind it.
TEST_F(SourceList, AHostileDefFileNamesNoFile) {
  WriteText(
      RegList(),
      "[Setting]\r\nType=8\r\nDefaultUse=0\r\nRegNum=1\r\n"
      "[Scanner1]\r\nName=Evil\r\nModel=Scanner Model B200\r\nDefFile=..\\..\\outside.ini\r\nPos=0\r\n");
  int32_t slot = Store().Init(1, u"Evil");
  ASSERT_EQ(slot, 1);
  // 600 differs from the default of 300, so a value that was kept in spite of the error would show
  // up in the read that follows.
  int32_t rez = 600;
  EXPECT_EQ(Store().Set(slot, 9, &rez, 4), ZRVQ_E_FILE) << "no settings file, so writes fail";
  EXPECT_EQ(GetInt(slot, 9), 300) << "and reads give the defaults";
  EXPECT_FALSE(std::filesystem::exists(RegList().parent_path().parent_path() / "outside.ini"));
}

// A name of 100 characters, a model of 50 and a null record are each refused. No add in this test
// succeeds, so a single check at the end shows that none of the three calls created the list.
TEST_F(SourceList, InvalidArgumentsAreRefusedBeforeAnythingIsWritten) {
  Registration long_name = Usb(std::u16string(100, u'n'));
  SourceRegistration record = long_name.Record();
  EXPECT_EQ(Store().AddSource(&record, 0), ZRVQ_E_BADARG);
  Registration long_model = Usb(u"n", std::u16string(50, u'm'));
  record = long_model.Record();
  EXPECT_EQ(Store().AddSource(&record, 0), ZRVQ_E_BADARG);
  EXPECT_EQ(Store().AddSource(nullptr, 0), ZRVQ_E_BADARG);
  EXPECT_FALSE(std::filesystem::exists(RegList()));
}

// Each process adds 20 sources to the same list. If one overwrote the other's entry, a number
// would be missing or the set would hold fewer than 40 names. RegNum must reach 40 too, which
// fails if both read the same old value and raised it.
TEST_F(SourceList, TwoProcessesAddingAtOnceGetAnEntryEach) {
  std::string root = root_.path().string();
  auto run = [&](const char* prefix) {
    // The task outlives this call of run, so it captures by copy: a reference to prefix would
    // dangle by the time the thread uses it. launch::async makes both programs run at once instead
    // of waiting for get().
    return std::async(std::launch::async, [=] {
      return zr::testing::RunProgram(ZR_PROFILESTORE_ADDER, {ZR_PROFILESTORE_LIBRARY, root, prefix, "20"});
    });
  };
  auto a = run("A");
  auto b = run("B");
  ASSERT_EQ(a.get().exit_code, 0);
  ASSERT_EQ(b.get().exit_code, 0);
  std::u16string list = ToWindowsPath(RegList());
  std::set<std::u16string> names;
  for (int n = 1; n <= 40; ++n) {
    std::u16string section = u"Scanner" + U16(std::to_string(n));
    std::u16string name = ReadProfileString(list, section, u"Name");
    ASSERT_FALSE(name.empty()) << "entry " << n;
    EXPECT_EQ(ReadProfileString(list, section, u"Pos"), U16(std::to_string(n - 1)));
    names.insert(name);
  }
  EXPECT_EQ(names.size(), 40u);
  EXPECT_EQ(ReadProfileString(list, u"Scanner41", u"Name"), u"");
  EXPECT_EQ(ReadProfileString(list, u"Setting", u"RegNum"), u"40");
}

// The number of entries the store's walks see: up to the first without a name.
int ListedEntries(const std::u16string& list) {
  // With Scanner1 and Scanner3 present this returns 1, because the count ends at the missing
  // Scanner2. An absent list gives 0.
  int n = 0;
  while (!ReadProfileString(list, u"Scanner" + U16(std::to_string(n + 1)), u"Name").empty())
    ++n;
  return n;
}

TEST_F(SourceList, AProcessKilledWhileAddingLeavesWholeEntriesOnly) {
  // Adders (each source with an address and an account) are killed as soon as the settings file of
  // their next source holds its last key, until a kill lands before that source's list entry.
  const std::string root = root_.path().string();
  const std::u16string list = ToWindowsPath(RegList());
  bool landed_mid_add = false;
  // Where a kill lands is a matter of timing, so up to 20 rounds are tried. The checks for whole
  // entries run after each round, including those whose kill came too late or too early.
  for (int round = 0; round < 20 && !landed_mid_add; ++round) {
    const int before = ListedEntries(list);
    // A new prefix for each round keeps the names apart from those that earlier rounds added,
    // which would be refused as existing.
    const std::string prefix = "K" + std::to_string(round);
    const char* argv[] = {
        ZR_PROFILESTORE_ADDER, ZR_PROFILESTORE_LIBRARY, root.c_str(), prefix.c_str(), "1000", nullptr};
    pid_t pid = 0;
    ASSERT_EQ(posix_spawn(&pid, ZR_PROFILESTORE_ADDER, nullptr, nullptr, const_cast<char**>(argv), environ), 0);
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    // The file watched is the one the next add will use. ID is the last key written to it, so once
    // it appears only the list entry is still to come. The time limit keeps a stuck adder from
    // hanging the test.
    while (ReadFile(SourceFile(before + 1)).find("ID=4711") == std::string::npos &&
           std::chrono::steady_clock::now() < limit) {
      std::this_thread::sleep_for(std::chrono::microseconds(100));
    }
    ::kill(pid, SIGKILL);
    // The child has not been waited for yet, so its pid can't have been reused when the kill is
    // sent. If it had ended by itself, the status would report an exit and not a signal.
    int status = 0;
    ::waitpid(pid, &status, 0);
    ASSERT_TRUE(WIFSIGNALED(status)) << "the adder ended before the kill, round " << round;

    const int entries = ListedEntries(list);
    for (int n = 1; n <= entries; ++n) {
      const std::u16string section = u"Scanner" + U16(std::to_string(n));
      EXPECT_FALSE(ReadProfileString(list, section, u"Model").empty()) << "entry " << n;
      EXPECT_TRUE(std::filesystem::exists(RegList().parent_path() / U8(ReadProfileString(list, section, u"DefFile"))))
          << "entry " << n;
    }
    // ListedEntries() goes by Name alone, so an entry that had a Model but no Name yet would not
    // be counted above. This looks for such a remainder under the next number.
    EXPECT_TRUE(ReadProfileString(list, u"Scanner" + U16(std::to_string(entries + 1)), u"Model").empty())
        << "no half entry at the end";
    // The wanted state is a complete settings file with no entry for it: the count has not moved,
    // yet the file of the next number holds its last key.
    landed_mid_add = entries == before && ReadFile(SourceFile(entries + 1)).find("ID=4711") != std::string::npos;
  }
  ASSERT_TRUE(landed_mid_add) << "no kill landed between an add's settings file and its entry";

  // The next source takes the number of the add that was stopped, and none of its settings.
  const int n = ListedEntries(list) + 1;
  // This source has no address and no account, so any of the keys searched for below could only
  // come from the file the killed adder left behind.
  ASSERT_GT(Add(Usb(u"After the kill")), 0);
  ASSERT_EQ(ReadProfileString(list, u"Scanner" + U16(std::to_string(n)), u"DefFile"),
            u"ZR_TWAIN" + U16(std::to_string(n)) + u".ini");
  const std::string file = ReadFile(SourceFile(n));
  for (const char* key : zr::testing::Rows({"ScannerAddress", "Account", "ID="}))
    EXPECT_EQ(file.find(key), std::string::npos) << key << " left from the stopped add:\n" << file;
}

TEST_F(SourceList, ANewSourceStartsFromAFreshOwnerOnlyFile) {
  // What an older writer, another program of this user (the scan UI) or a stopped add left:
  // folders others can read, a settings file others can read, and one without a list entry.
  const std::filesystem::path folder = RegList().parent_path();
  WriteText(RegList(),
            "[Setting]\r\nType=8\r\nDefaultUse=0\r\nRegNum=1\r\n"
            "[Scanner1]\r\nName=Old\r\nModel=Scanner Model B200\r\nDefFile=ZR_TWAIN1.ini\r\nPos=0\r\n");
  WriteText(SourceFile(1), "[Authentication]\r\nUnit=2\r\nUserName=zoe\r\nPassword=old secret\r\n");
  WriteText(SourceFile(2),
            "[Contents]\r\nScannerAddress=192.0.2.66\r\n[Authentication]\r\nUnit=2\r\nAccount=1\r\nID=4711\r\n");
  for (const std::filesystem::path& path : zr::testing::Steps({SourceFile(1), SourceFile(2)}))
    ::chmod(path.c_str(), 0644);
  for (const std::filesystem::path& path : zr::testing::Steps({folder, folder.parent_path()}))
    ::chmod(path.c_str(), 0755);

  Registration r = Usb(u"New");
  r.auth_unit = 2;
  r.user = u"amy";
  r.password = u"new secret";
  ASSERT_GT(Add(r), 0);
  // The comparison covers the whole file, so a leftover key such as Account or ScannerAddress
  // fails it even when the new values are right.
  EXPECT_EQ(ReadFile(SourceFile(2)),
            "[Contents]\r\nUnit=1\r\nCompression=6\r\nCompressionGray=2\r\n"
            "[Authentication]\r\nUnit=2\r\nUserName=amy\r\nPassword=new secret\r\n")
      << "nothing of the leftover file";
  const int32_t slot = Store().Init(1, u"Old");
  ASSERT_GT(slot, 0);
  EXPECT_EQ(GetInt(slot, 9), 300) << "the old source's settings are read";
  Store().Terminate(slot);

  for (const std::filesystem::path& path :
       zr::testing::Rows({folder.parent_path(), folder, SourceFile(1), SourceFile(2)})) {
    struct stat info {};
    ASSERT_EQ(::stat(path.c_str(), &info), 0) << path;
    // The mask 077 picks the group and other permissions, all of which must be gone. The list
    // includes the old source's file and both folders, so tightening only the newly written file
    // would not be enough.
    EXPECT_EQ(info.st_mode & 077, 0u) << path << " holds or leads to device passwords";
  }
}

TEST_F(SourceList, FoldersOfAnotherUserAreNeverUsed) {
  if (::geteuid() != 0)
    GTEST_SKIP() << "needs root to make a folder of another user";
  const std::filesystem::path own = RegList().parent_path().parent_path();
  std::filesystem::create_directories(own);
  ASSERT_EQ(::chown(own.c_str(), 65534, 65534), 0);
  // With mode 0777 a write would go through, so the refusal has to come from the check of the
  // owner and not from a failed write.
  ASSERT_EQ(::chmod(own.c_str(), 0777), 0);
  const Registration taken = Usb(u"Taken");
  SourceRegistration record = taken.Record();
  EXPECT_EQ(Store().AddSource(&record, 0), ZRVQ_E_FILE);
  EXPECT_FALSE(std::filesystem::exists(RegList().parent_path())) << "nothing written into another user's folder";
}

// Values go into the file as "key=value" lines. A line break in a name would start a line of its
// own, here a second DefFile key or a new section. Outer blanks and quotes are refused because
// Windows profile reads strip them, so " Lobby" would come back as "Lobby".
TEST_F(SourceList, TextsThatWouldNotReadBackAsWrittenAreRefused) {
  struct Case {
    const char* what;
    std::function<void(Registration&)> change;
  } cases[] = {
      {"line break in the name", [](Registration& r) { r.name = u"Evil\r\nDefFile=ZR_TWAIN1.ini"; }},
      {"line feed in the name", [](Registration& r) { r.name = u"Evil\n[Scanner9]"; }},
      {"tab in the model", [](Registration& r) { r.model = u"Scanner\tModel"; }},
      {"blank around the name", [](Registration& r) { r.name = u" Lobby"; }},
      {"quotes around the name", [](Registration& r) { r.name = u"\"Lobby\""; }},
      {"line break in the user", [](Registration& r) { r.auth_unit = 2; r.user = u"amy\r\nPassword=x"; }},
      {"line feed in the password", [](Registration& r) { r.auth_unit = 2; r.password = u"pw\n[Contents]"; }},
      {"line feed in the id", [](Registration& r) { r.account = 1; r.id = u"1\nUnit=9"; }},
      {"line feed in the address", [](Registration& r) { r.has_address = true; r.address = u"192.0.2.1\nA=B"; }},
  };
  for (const Case& c : zr::testing::Rows(cases)) {
    // The base registration is valid by itself, so the one change in each row causes the refusal.
    // The rows for user, password and ID also set the login or account flag, without which those
    // values would not be written at all.
    Registration r = Usb(u"Lobby");
    c.change(r);
    SourceRegistration record = r.Record();
    EXPECT_EQ(Store().AddSource(&record, 0), ZRVQ_E_BADARG) << c.what;
    EXPECT_FALSE(std::filesystem::exists(SourceFile(1))) << c.what;
    EXPECT_EQ(ReadProfileString(ToWindowsPath(RegList()), u"Scanner1", u"Name"), u"") << c.what;
  }
  // Delimiters inside a one-line name are carried as they are.
  const std::u16string odd = u"Büro [2]; a=b \"x";
  // The brackets, semicolon, equals sign and single quote stand inside the value, where they don't
  // end it. Only the first equals sign of the line separates key from value.
  ASSERT_GT(Add(Usb(odd)), 0);
  EXPECT_EQ(ReadProfileString(ToWindowsPath(RegList()), u"Scanner1", u"Name"), odd);
}

}  // namespace
}  // namespace zr::sources::testing
