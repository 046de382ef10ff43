#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/capability.h>
#include <stdlib.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <functional>
#include <thread>

#include "platform/base/environment.h"
#include "platform/base/win_error.h"
#include "platform/clock/clock.h"
#include "platform/file/guard_steps.h"
#include "platform/process/process.h"
#include "platform/profile/profile.h"
#include "platform/tests/machine_test_support.h"
#include "platform/text/text.h"
#include "testing/machine_root/fresh_machine_root.h"
#include "testing/rows/left_out_rows.h"
#include "testing/rows/table_rows.h"
#include "testing/user_databases/private_user_databases.h"
#include "testing/wait/wait.h"

namespace zr {
namespace {

constexpr char16_t kFile[] = u"C:\\Data\\test.ini";

class Profile : public ::testing::Test {
 protected:
  Profile() { std::filesystem::create_directories(root_.Map(u"C:\\Data")); }
  void Write(std::string_view contents) { root_.WriteFile(kFile, contents); }
  std::string Read() {
    std::ifstream file(root_.Map(kFile), std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  }
  testing::FreshMachineRoot root_;
};

struct ReadCase {
  const char* line;
  const char16_t* value;
};

TEST_F(Profile, ValuesAreTrimmedAndLoseOnePairOfQuotes) {
  const ReadCase cases[] = {
      {"Key=plain", u"plain"},
      {"  Key  =  spaced out  ", u"spaced out"},
      {"Key=\"quoted \"", u"quoted "},
      {"Key='single'", u"single"},
      {"Key=\"unbalanced", u"\"unbalanced"},
      {"Key=\"a\" and \"b\"", u"a\" and \"b"},
      {"Key=", u""},
      {"Key=a=b", u"a=b"},
      {"KEY=upper", u"upper"},
  };
  for (const ReadCase& c : zr::testing::Rows(cases)) {
    Write(std::string("[Section]\r\n") + c.line + "\r\n");
    EXPECT_EQ(ReadProfileString(kFile, u"section", u"key", u"default"), c.value) << c.line;
  }
}

TEST_F(Profile, MissingFileSectionOrKeyGivesTheDefault) {
  EXPECT_EQ(ReadProfileString(kFile, u"S", u"K", u"fallback  "), u"fallback")
      << "trailing blanks of the default go";
  Write("[S]\r\n;K=commented\r\nOther=1\r\n");
  EXPECT_EQ(ReadProfileString(kFile, u"S", u"K", u"d"), u"d");
  EXPECT_EQ(ReadProfileString(kFile, u"T", u"Other", u"d"), u"d");
  EXPECT_EQ(ReadProfileInt(kFile, u"S", u"Other", -1), 1);
  EXPECT_EQ(ReadProfileInt(kFile, u"S", u"Missing", -1), -1);
}

TEST_F(Profile, EnumeratesSectionsKeysAndWholeSections) {
  Write("[One]\r\nA=1\r\n; note\r\n\r\nB = 2\r\n[Two]\nC=3\n[one]\r\nD=4\r\n");
  EXPECT_EQ(ReadProfileSectionNames(kFile), (std::vector<std::u16string>{u"One", u"Two"}));
  EXPECT_EQ(ReadProfileKeyNames(kFile, u"ONE"), (std::vector<std::u16string>{u"A", u"B"}))
      << "the first section of a name is the one used";
  EXPECT_EQ(ReadProfileSection(kFile, u"One"), (std::vector<std::u16string>{u"A=1", u"B = 2"}));
  EXPECT_EQ(ReadProfileString(kFile, u"Two", u"C"), u"3") << "LF-only lines are lines too";
}

TEST_F(Profile, WritesCreateReplaceAndDelete) {
  ASSERT_TRUE(WriteProfileString(kFile, u"Setting", u"RegNum", u"0"));
  ASSERT_TRUE(WriteProfileString(kFile, u"Scanner1", u"Name", u"Office"));
  ASSERT_TRUE(WriteProfileString(kFile, u"Setting", u"Type", u"8"));
  ASSERT_TRUE(WriteProfileString(kFile, u"setting", u"regnum", u"1"));
  EXPECT_EQ(Read(), "[Setting]\r\nRegNum=1\r\nType=8\r\n[Scanner1]\r\nName=Office\r\n");
  ASSERT_TRUE(WriteProfileString(kFile, u"Setting", u"Type", std::nullopt));
  EXPECT_EQ(ReadProfileString(kFile, u"Setting", u"Type", u"gone"), u"gone");
  ASSERT_TRUE(WriteProfileString(kFile, u"Setting", std::nullopt, std::nullopt));
  EXPECT_EQ(Read(), "[Scanner1]\r\nName=Office\r\n");
  ASSERT_TRUE(WriteProfileSection(kFile, u"Scanner1", {u"Name=Lab", u"Pos=0"}));
  EXPECT_EQ(ReadProfileKeyNames(kFile, u"Scanner1"), (std::vector<std::u16string>{u"Name", u"Pos"}));
}

TEST_F(Profile, Utf16FilesStayUtf16Utf8FilesStayUtf8AndAnsiFilesStayAnsi) {
  const std::string utf16("\xFF\xFE[\0S\0]\0\r\0\n\0K\0=\0\xE5\x65\r\0\n\0", 22);
  Write(utf16);
  EXPECT_EQ(ReadProfileString(kFile, u"S", u"K"), u"\u65e5");
  ASSERT_TRUE(WriteProfileString(kFile, u"S", u"New", u"\u00e9"));
  const std::string bytes = Read();
  ASSERT_GE(bytes.size(), 2u);
  EXPECT_EQ(bytes.substr(0, 2), "\xFF\xFE");
  EXPECT_EQ(ReadProfileString(kFile, u"S", u"New"), u"\u00e9");

  constexpr char16_t kAnsi[] = u"C:\\Data\\ansi.ini";
  ASSERT_TRUE(WriteProfileString(kAnsi, u"S", u"K", u"caf\u00e9"));
  std::ifstream file(root_.Map(kAnsi), std::ios::binary);
  const std::string ansi((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  EXPECT_EQ(ansi, "[S]\r\nK=caf\xE9\r\n") << "a new file is ANSI without a byte-order mark";

  // A file marked as UTF-8 is read as UTF-8 and stays so: written back in the code page, its other
  // keys would lose every character the code page lacks.
  constexpr char16_t kUtf8[] = u"C:\\Data\\utf8.ini";
  root_.WriteFile(kUtf8, "\xEF\xBB\xBF[S]\r\nName=Gr\xC3\xBC\xC3\x9F" "e \xE6\x97\xA5\r\n");
  ASSERT_TRUE(WriteProfileString(kUtf8, u"S", u"New", u"\u00e9"));
  EXPECT_EQ(ReadProfileString(kUtf8, u"S", u"Name"), u"Gr\u00fc\u00dfe \u65e5");
  EXPECT_EQ(ReadProfileString(kUtf8, u"S", u"New"), u"\u00e9");
  std::ifstream utf8_file(root_.Map(kUtf8), std::ios::binary);
  EXPECT_EQ(std::string((std::istreambuf_iterator<char>(utf8_file)), std::istreambuf_iterator<char>()),
            "\xEF\xBB\xBF[S]\r\nName=Gr\xC3\xBC\xC3\x9F" "e \xE6\x97\xA5\r\nNew=\xC3\xA9\r\n");
}

// A hundred thousand sections are listed in one pass (comparing each name with every name before
// it took over 10 s for twenty thousand, so a quadratic walk would take the better part of an hour),
// a snapshot answers from memory, and a file past the size limit is never held.
TEST_F(Profile, ManySectionsReadInOnePassAndOversizedFilesAreRefused) {
  std::string text;
  for (int i = 0; i < 100000; ++i)
    text += "[Scanner" + std::to_string(i) + "]\r\nDefFile=f" + std::to_string(i) + ".ini\r\n";
  text += "[scanner0]\r\nDefFile=second\r\n";
  Write(text);
  const auto started = std::chrono::steady_clock::now();
  const std::vector<std::u16string> names = ReadProfileSectionNames(kFile);
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(60));
  ASSERT_EQ(names.size(), 100000u);
  EXPECT_EQ(names.back(), u"Scanner99999");
  ProfileSnapshot profile;
  ASSERT_TRUE(profile.Read(kFile));
  EXPECT_EQ(profile.Value(u"SCANNER99999", u"deffile"), u"f99999.ini");
  EXPECT_EQ(profile.Value(u"Scanner0", u"DefFile"), u"f0.ini") << "the first section of a name counts";
  EXPECT_EQ(profile.Value(u"Scanner100000", u"DefFile"), std::nullopt);

  std::string oversized(kMaxProfileFileBytes + 1, '\n');
  oversized.replace(0, 10, "[S]\r\nk=1\r\n");
  Write(oversized);
  EXPECT_EQ(ReadProfileString(kFile, u"S", u"k", u"default"), u"default");
  EXPECT_TRUE(ReadProfileSectionNames(kFile).empty());
  EXPECT_FALSE(profile.Read(kFile));
  EXPECT_FALSE(WriteProfileString(kFile, u"S", u"k", u"2"));
  EXPECT_EQ(GetLastError(), ERROR_NOT_ENOUGH_MEMORY);
  EXPECT_EQ(Read().size(), kMaxProfileFileBytes + 1) << "the file is left as it was";
}

// Writes keep every other line as it was, whatever line breaks the file used.
TEST_F(Profile, WritesKeepTheRestOfTheFile) {
  const struct {
    const char* before;
    std::function<bool()> write;
    const char* after;
  } cases[] = {
      {"[A]\nx=1\n\n[B]\ny=2", [] { return WriteProfileString(kFile, u"A", u"z", u"3"); },
       "[A]\r\nx=1\r\nz=3\r\n\r\n[B]\r\ny=2\r\n"},
      {"[A]\rx=1", [] { return WriteProfileString(kFile, u"A", u"z", u"3"); }, "[A]\r\nx=1\r\nz=3\r\n"},
      {"[A]", [] { return WriteProfileString(kFile, u"a", u"z", u"3"); }, "[A]\r\nz=3\r\n"},
      {"; head\r\n[A]\r\nX = 1\r\n[B]\r\n", [] { return WriteProfileString(kFile, u"A", u"x", u"é"); },
       "; head\r\n[A]\r\nX=\xE9\r\n[B]\r\n"},
      {"[A]\r\nx=1\r\ny=2\r\n[A]\r\nx=9\r\n", [] { return WriteProfileString(kFile, u"A", u"x", std::nullopt); },
       "[A]\r\ny=2\r\n[A]\r\nx=9\r\n"},
      {"[A]\r\nx=1\r\n[B]\r\ny=2", [] { return WriteProfileString(kFile, u"A", std::nullopt, std::nullopt); },
       "[B]\r\ny=2\r\n"},
      {"[B]\r\ny=2", [] { return WriteProfileString(kFile, u"C", u"k", u"v"); }, "[B]\r\ny=2\r\n[C]\r\nk=v\r\n"},
      {"[A]\r\nx=1\r\n[B]", [] { return WriteProfileSection(kFile, u"B", {u"p=1", u"q=2"}); },
       "[A]\r\nx=1\r\n[B]\r\np=1\r\nq=2\r\n"},
      {"[A]\r\nx=1\r\n[B]\r\n", [] { return WriteProfileSection(kFile, u"A", {u"n=0"}); },
       "[A]\r\nn=0\r\n[B]\r\n"},
  };
  for (const auto& c : zr::testing::Rows(cases)) {
    Write(c.before);
    EXPECT_TRUE(c.write()) << c.before;
    EXPECT_EQ(Read(), c.after) << c.before;
  }
}

TEST_F(Profile, WriteIntoMissingFolderFails) {
  EXPECT_FALSE(WriteProfileString(u"C:\\NoFolder\\VELLOQ.ini", u"Globals", u"Preset", u"1"));
  EXPECT_EQ(GetLastError(), ERROR_PATH_NOT_FOUND);
  EXPECT_FALSE(WriteProfileString(kFile, u"", u"K", u"V"));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
}


TEST_F(Profile, WritesCannotBeRedirectedThroughAPlantedTemporaryName) {
  std::string pattern = (std::filesystem::temp_directory_path() / "zr-outside-XXXXXX").string();
  const std::filesystem::path outside = ::mkdtemp(pattern.data());
  std::ofstream(outside / "victim.txt") << "keep";
  Write("[S]\r\nk=1\r\n");
  ::chmod(root_.Map(kFile).c_str(), 0640);
  // The name the writer once used for its temporary file, planted as a link to a file outside.
  const std::filesystem::path planted = root_.Map(kFile).string() + ".zrtmp" + std::to_string(getpid());
  std::filesystem::create_symlink(outside / "victim.txt", planted);
  EXPECT_TRUE(WriteProfileString(kFile, u"S", u"k", u"2"));
  EXPECT_EQ(Read(), "[S]\r\nk=2\r\n");
  std::ifstream victim(outside / "victim.txt");
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(victim), std::istreambuf_iterator<char>()), "keep");
  struct stat info {};
  ASSERT_EQ(::stat(root_.Map(kFile).c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0640u) << "the file keeps its mode";
  std::filesystem::remove_all(outside);
}

// A write reaches its file through the folder held since its check: a folder on the way that is a
// link is refused, so is a link at the file's own name, and a folder swapped for a link the moment
// it was entered takes the write with it. Nothing reaches System32.
TEST_F(Profile, WritesGoThroughTheFolderHeldSinceItsCheck) {
  const std::filesystem::path system32 = root_.Map(u"C:\\Windows\\System32");
  const std::filesystem::path sub = root_.Map(u"C:\\Data\\Sub\u00e9");
  const std::filesystem::path moved = root_.Map(u"C:\\Data\\Moved");
  root_.WriteFile(u"C:\\Windows\\System32\\velloq.ini", "[S]\r\nk=system\r\n");
  const struct {
    const char* what;
    std::function<void()> lay_out;
    bool written;
    std::filesystem::path lands;  // where the file is found afterwards
  } cases[] = {
      {"a link in the folder's place", [&] { std::filesystem::create_directory_symlink(system32, sub); }, false, {}},
      {"a link at the file's name",
       [&] {
         std::filesystem::create_directories(sub);
         std::filesystem::create_symlink(system32 / "velloq.ini", sub / "velloq.ini");
       },
       false, {}},
      {"the folder swapped when entered",
       [&] {
         std::filesystem::create_directories(sub);
         SetGuardStepHook([&](std::string_view step, std::string_view path) {
           if (step != kStepEntered || std::filesystem::path(path) != sub)
             return;
           std::filesystem::rename(sub, moved);
           std::filesystem::create_directory_symlink(system32, sub);
         });
       },
       true, moved / "velloq.ini"},
  };
  for (const auto& c : zr::testing::Rows(cases)) {
    c.lay_out();
    EXPECT_EQ(WriteProfileString(u"C:\\Data\\Sub\u00e9\\velloq.ini", u"S", u"k", u"neu"), c.written) << c.what;
    SetGuardStepHook({});
    if (c.written) {
      std::ifstream file(c.lands, std::ios::binary);
      EXPECT_EQ(std::string(std::istreambuf_iterator<char>(file), {}), "[S]\r\nk=neu\r\n") << c.what;
    }
    std::ifstream system(system32 / "velloq.ini", std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(system), {}), "[S]\r\nk=system\r\n") << c.what;
    EXPECT_FALSE(std::filesystem::exists(system32 / "velloq.ini.zrtmp")) << c.what;
    std::filesystem::remove_all(sub);
    std::filesystem::remove_all(moved);
  }
}


using testing::StartMachineHelper;

// The helper's exit code once it ended within the wait, or -1.
int ExitCodeOf(const Process& process) {
  return testing::WaitForExit(process) ? static_cast<int>(process.ExitCode()) : -1;
}

// Runs `act` on a thread without the rights to read or write past a file's permission bits, as a
// user's program has them, also where the test runs as root: capabilities are the thread's own.
void AsAProgramThatMayNotOverridePermissions(const std::function<void()>& act) {
  std::thread([&] {
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct data[_LINUX_CAPABILITY_U32S_3] = {};
    if (::syscall(SYS_capget, &header, data) == 0) {
      for (const int capability : zr::testing::Steps({CAP_DAC_OVERRIDE, CAP_DAC_READ_SEARCH}))
        data[capability / 32].effective &= ~(1u << (capability % 32));
      ASSERT_EQ(::syscall(SYS_capset, &header, data), 0);
    }
    act();
  }).join();
}

// What stands at a file's name and cannot be read as the file is never taken for an empty file:
// the write fails and leaves it as it was, rather than putting the new key alone in its place.
TEST_F(Profile, WritesRefuseANameTheyCannotReadRatherThanDropItsKeys) {
  const std::filesystem::path list = root_.Map(u"C:\\Data\\RegList.ini");
  const std::filesystem::path kept = root_.WriteFile(u"C:\\Data\\Kept\\RegList.ini", "[Setting]\r\nRegNum=2\r\n");
  const auto file_with_keys = [&] { std::ofstream(list, std::ios::binary) << "[Setting]\r\nRegNum=1\r\n"; };
  const struct {
    const char* what;
    std::function<void()> lay_out;
    uint32_t error = ERROR_ACCESS_DENIED;
    bool needs_root = false;
  } cases[] = {
      {"a link to a file with keys", [&] { std::filesystem::create_symlink(kept, list); }},
      {"a dangling link", [&] { std::filesystem::create_symlink(root_.Map(u"C:\\Data\\Gone.ini"), list); }},
      {"a pipe", [&] { ASSERT_EQ(::mkfifo(list.c_str(), 0644), 0); }},
      {"a folder", [&] { std::filesystem::create_directory(list); }},
      {"a device", [&] { ASSERT_EQ(::mknod(list.c_str(), S_IFCHR | 0666, makedev(1, 3)), 0); },
       ERROR_ACCESS_DENIED, true},
      {"a file with keys the writer may not read",
       [&] {
         file_with_keys();
         ASSERT_EQ(::chmod(list.c_str(), 0200), 0);
       }},
      {"a file with keys too large to read",
       [&] {
         file_with_keys();
         ASSERT_EQ(::truncate(list.c_str(), static_cast<off_t>(kMaxProfileFileBytes + 1)), 0);
       },
       ERROR_NOT_ENOUGH_MEMORY},
  };
  zr::testing::LeftOutRows left_out;
  for (const auto& c : zr::testing::Rows(cases)) {
    if (c.needs_root && ::geteuid() != 0) {
      left_out.Add(c.what, "needs root to make a device (CI runs as root)");
      continue;
    }
    c.lay_out();
    struct stat before {};
    ASSERT_EQ(::lstat(list.c_str(), &before), 0) << c.what;
    bool written = true;
    uint32_t error = ERROR_SUCCESS;
    AsAProgramThatMayNotOverridePermissions([&] {
      written = WriteProfileString(u"C:\\Data\\RegList.ini", u"Scanner3", u"Name", u"New");
      error = GetLastError();
    });
    EXPECT_FALSE(written) << c.what;
    EXPECT_EQ(error, c.error) << c.what;
    struct stat after {};
    ASSERT_EQ(::lstat(list.c_str(), &after), 0) << c.what;
    EXPECT_EQ(after.st_ino, before.st_ino) << c.what << " is still there";
    EXPECT_EQ(after.st_mode & S_IFMT, before.st_mode & S_IFMT) << c.what;
    EXPECT_EQ(ReadProfileString(u"C:\\Data\\Kept\\RegList.ini", u"Setting", u"RegNum"), u"2") << c.what;
    EXPECT_FALSE(std::filesystem::exists(root_.Map(u"C:\\Data\\Gone.ini"))) << c.what;
    std::filesystem::remove_all(list);
  }
  // The rows that ran have had their say; a failure among them stays a failure.
  ZR_SKIP_FOR_LEFT_OUT_ROWS(left_out);
}

// Two programs writing different keys of one file at the same time: each write reads the file
// and replaces it whole, so without turns one would put back the file as it was before the
// other's key.
TEST_F(Profile, TwoProcessesWritingOneFileAtOnceKeepEveryKey) {
  constexpr int kEach = 150;
  Process other = StartMachineHelper(u"write-profile C:\\Data\\test.ini Shared Child " + U16(std::to_string(kEach)));
  // Both write at once from the helper's first key on.
  ASSERT_TRUE(testing::WaitUntil([] { return !ReadProfileString(kFile, u"Shared", u"Child0").empty(); }))
      << "the helper got going";
  for (int i = 0; i < kEach; ++i)
    ASSERT_TRUE(WriteProfileString(kFile, u"Shared", U16("Parent" + std::to_string(i)), U16(std::to_string(i))));
  ASSERT_EQ(ExitCodeOf(other), 0);
  const std::vector<std::u16string> keys = ReadProfileKeyNames(kFile, u"Shared");
  EXPECT_EQ(keys.size(), 2u * kEach) << "every key of both processes is there";
  for (int i = 0; i < kEach; ++i) {
    EXPECT_EQ(ReadProfileString(kFile, u"Shared", U16("Child" + std::to_string(i))), U16(std::to_string(i)));
    EXPECT_EQ(ReadProfileString(kFile, u"Shared", U16("Parent" + std::to_string(i))), U16(std::to_string(i)));
  }
}

// Writers take turns on a lock in a folder of the machine's own state that only its owner enters:
// a lock another user holds on the file's folder keeps nobody waiting, nobody else can open the
// machine's lock, and a holder that never lets go costs a bounded wait that ends in
// ERROR_SHARING_VIOLATION with the file as it was.
TEST_F(Profile, WritersTakeTurnsOnALockNoOtherUserCanHold) {
  Write("[S]\r\nk=1\r\n");
  const int data = ::open(root_.Map(u"C:\\Data").c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  ASSERT_GE(data, 0);
  ASSERT_EQ(::flock(data, LOCK_EX), 0);
  Process writer = StartMachineHelper(u"write-profile C:\\Data\\test.ini S Other 1");
  EXPECT_EQ(ExitCodeOf(writer), 0) << "a lock on the file's folder is no lock on its writers";
  if (writer.Wait(0) != kWaitObject0)
    writer.Terminate(9);
  ::close(data);
  EXPECT_EQ(ReadProfileString(kFile, u"S", u"Other0"), u"0");

  const std::filesystem::path locks = root_.path() / "Windows" / "System32" / "config" / "zrlocks";
  struct stat folder {};
  ASSERT_EQ(::lstat(locks.c_str(), &folder), 0);
  EXPECT_TRUE(S_ISDIR(folder.st_mode));
  EXPECT_EQ(folder.st_mode & 0777, 0700u);
  EXPECT_EQ(folder.st_uid, ::geteuid());
  if (::geteuid() == 0) {
    const pid_t child = ::fork();
    if (child == 0) {
      const bool other_user = testing::BecomeUser(65534, 65534);
      const int fd = ::open((locks / "profiles.lock").c_str(), O_RDONLY | O_CLOEXEC);
      ::_exit(!other_user ? 3 : fd < 0 && errno == EACCES ? 0 : 4);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "another user cannot open the lock";
  }

  const int held = ::open((locks / "profiles.lock").c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(held, 0);
  ASSERT_EQ(::flock(held, LOCK_EX), 0);
  {
    FakeClock clock(true);  // the bounded wait passes at once
    EXPECT_FALSE(WriteProfileString(kFile, u"S", u"k", u"2"));
    EXPECT_EQ(GetLastError(), ERROR_SHARING_VIOLATION);
    EXPECT_GE(clock.Milliseconds(), 30000u) << "it waited its bound first";
  }
  ::close(held);
  EXPECT_EQ(ReadProfileString(kFile, u"S", u"k"), u"1");
  EXPECT_TRUE(WriteProfileString(kFile, u"S", u"k", u"2")) << "the lock let go";
  EXPECT_EQ(ReadProfileString(kFile, u"S", u"k"), u"2");
}

// The machine's lock folder is its owner's alone, so a program of another user cannot take turns
// there: it takes turns with that user's other programs in a folder of that user's own, which no
// third user can make first, and still writes its own file. (Needs root to be another user.)
TEST_F(Profile, AnotherUsersProgramWritesItsOwnFileWhileTheMachinesLockIsClosedToIt) {
  if (::geteuid() != 0)
    GTEST_SKIP() << "needs root to act as another user";
  constexpr uid_t kOther = 12345;
  ASSERT_TRUE(WriteProfileString(kFile, u"S", u"k", u"machine")) << "the owner's write makes the lock folder";
  std::filesystem::permissions(root_.path(), std::filesystem::perms::owner_all | std::filesystem::perms::group_read |
                                                 std::filesystem::perms::group_exec | std::filesystem::perms::others_read |
                                                 std::filesystem::perms::others_exec);
  const std::filesystem::path home = root_.Map(u"C:\\Users\\Other");
  std::filesystem::create_directories(home);
  ASSERT_EQ(::chown(home.c_str(), kOther, kOther), 0);
  const std::filesystem::path runtime = root_.path().string() + "-run";
  std::filesystem::create_directories(runtime);
  ASSERT_EQ(::chmod(runtime.c_str(), 0700), 0);
  ASSERT_EQ(::chown(runtime.c_str(), kOther, kOther), 0);
  const std::filesystem::path zrlocks = root_.path() / "Windows" / "System32" / "config" / "zrlocks";
  for (int round = 0; round < 2; ++round) {
    const pid_t child = ::fork();
    if (child == 0) {
      zr::SetEnvironmentValue("XDG_RUNTIME_DIR", runtime.c_str());
      if (!testing::BecomeUser(kOther, kOther))
        ::_exit(3);
      const bool written = WriteProfileString(u"C:\\Users\\Other\\app.ini", u"App",
                                              round == 0 ? u"First" : u"Second", u"1");
      ::_exit(written ? 0 : static_cast<int>(GetLastError() & 0x7f) + 10);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "round " << round << " (10 + the write's error)";
  }
  EXPECT_EQ(ReadProfileString(u"C:\\Users\\Other\\app.ini", u"App", u"First"), u"1");
  EXPECT_EQ(ReadProfileString(u"C:\\Users\\Other\\app.ini", u"App", u"Second"), u"1");
  struct stat locks {};
  ASSERT_EQ(::lstat(zrlocks.c_str(), &locks), 0);
  EXPECT_EQ(locks.st_uid, 0u) << "the machine's lock folder stays its owner's";
  EXPECT_EQ(locks.st_mode & 0777, 0700u);
  struct stat own {};
  ASSERT_EQ(::lstat((runtime / ("zrlocks-" + std::to_string(kOther))).c_str(), &own), 0);
  EXPECT_EQ(own.st_uid, kOther);
  EXPECT_EQ(own.st_mode & 0777, 0700u);
  EXPECT_TRUE(WriteProfileString(kFile, u"S", u"k", u"again")) << "the owner still writes";
  std::filesystem::remove_all(runtime);
}

timespec ChangeTimeOf(const std::filesystem::path& path) {
  struct stat info {};
  ::stat(path.c_str(), &info);
  return info.st_ctim;
}

// Until the clock the file system stamps times with has passed the file's last change well, so
// that a read from then on counts the file's times as settled.
bool SettleTimesOf(const std::filesystem::path& path) {
  const timespec changed = ChangeTimeOf(path);
  return testing::WaitUntil([&] {
    timespec now{};
    ::clock_gettime(CLOCK_REALTIME_COARSE, &now);
    return (now.tv_sec - changed.tv_sec) * 1000000000LL + (now.tv_nsec - changed.tv_nsec) > 50000000LL;
  });
}

// A read is answered from the last read of the file only while the file is unchanged: each change
// below comes right after two reads of the value, and the next read sees it, also when the file
// keeps its inode and size and the change may fall within a step of the file system's clock (on
// a kernel that stamps a change after a look at the file finer than its clock's step, it never
// does).
TEST_F(Profile, ReadsSeeEveryChangeSinceTheLastRead) {
  const std::filesystem::path host = root_.Map(kFile);
  const std::filesystem::path next = root_.WriteFile(u"C:\\Data\\next.ini", "[S]\r\nk=2\r\n");
  const struct {
    const char* what;
    bool settled;  // the file's times settled before the reads
    std::function<void()> change;
    const char16_t* key;  // and its value after the change
    const char16_t* after;
  } cases[] = {
      {"rewritten in place by another process at once", false,
       [&] { EXPECT_EQ(ExitCodeOf(StartMachineHelper(u"rewrite-file " + U16(host.string()) + u" " + U16(next.string()))), 0); },
       u"k", u"2"},
      {"rewritten in place by another process later", true,
       [&] { EXPECT_EQ(ExitCodeOf(StartMachineHelper(u"rewrite-file " + U16(host.string()) + u" " + U16(next.string()))), 0); },
       u"k", u"2"},
      {"rewritten in place at once by a program that keeps the inode", false,
       [&] {
         std::ofstream file(host, std::ios::binary | std::ios::trunc);
         file << "[S]\r\nk=2\r\n";
       },
       u"k", u"2"},
      {"replaced by another process's write", false,
       [&] { EXPECT_EQ(ExitCodeOf(StartMachineHelper(u"write-profile C:\\Data\\test.ini S k 1")), 0); }, u"k0",
       u"0"},
      {"written by this process", true, [&] { ASSERT_TRUE(WriteProfileString(kFile, u"S", u"k", u"2")); }, u"k",
       u"2"},
  };
  for (const auto& c : zr::testing::Rows(cases)) {
    Write("[S]\r\nk=1\r\n");
    if (c.settled) {
      ASSERT_TRUE(SettleTimesOf(host)) << c.what;
    }
    ASSERT_EQ(ReadProfileString(kFile, u"S", u"k"), u"1") << c.what;
    ASSERT_EQ(ReadProfileInt(kFile, u"S", u"k", -1), 1) << c.what;
    c.change();
    EXPECT_EQ(ReadProfileString(kFile, u"S", c.key), c.after) << c.what;
    ProfileSnapshot snapshot;
    ASSERT_TRUE(snapshot.Read(kFile)) << c.what;
    EXPECT_EQ(snapshot.Value(u"S", c.key), c.after) << c.what << ": a snapshot reads the same";
    std::filesystem::remove(host);
  }
}

}  // namespace
}  // namespace zr
