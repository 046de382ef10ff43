// selfextract packed by sfxpack and run as a process on a fresh machine root; the packaged
// program is played by the recorder.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fstream>

#include "installer/common/held_folder.h"
#include "installer/sfx/tests/package_fixture.h"
#include "platform/base/environment.h"
#include "platform/sysinfo/sysinfo.h"
#include "platform/text/text.h"
#include "testing/rows/table_rows.h"
#include "testing/run_program/file_size_limit.h"
#include "testing/wait/wait.h"

namespace zr::sfx {
namespace {

using testing::Entry;
using testing::PackageRoot;
using testing::Utf16Project;
namespace fs = std::filesystem;

const std::string kProject = Utf16Project(
    u"[Runtime]\r\n"
    u"Silent=1\r\n"
    u"ExtractPath=C:\\Extract\\Gr\u00fc\u00dfe Ziel\r\n"
    u"LaunchEXE=1\r\n"
    u"Execute=%CURRENT%\\setup.exe\r\n"
    u"CmdLine=/quiet \"x y\" -log\r\n"
    u"[Information]\r\n"
    u"FileCount=3\r\n");

std::vector<Entry> Payload() {
  return {PackageRoot::Recorder("setup.exe"),
          {"docs/", "", false, true},
          {"docs/readme.txt", "Lies mich\n"},
          {"nested/a/b.txt", std::string(100000, 'b')}};
}

// A package without PRJ_FILE (the sfxpack entry is left empty, which the stub reads as none) as
// C:\Downloads\<name>.
zr::testing::sfxpack::Package BarePackage(const PackageRoot& root, std::u16string_view name) {
  zr::testing::sfxpack::Package bare;
  bare.stub = ZR_SELFEXTRACT_PROGRAM;
  bare.output = root.root().Map(u"C:\\Downloads\\" + std::u16string(name));
  bare.with_digest = false;
  return bare;
}

TEST(SelfExtract, SilentPackageExtractsAndStartsItsProgramWithTheArgumentsPassedOn) {
  PackageRoot root;
  const fs::path package = root.Pack(kProject, {Payload()});
  const std::vector<std::string> args = {"/s", "a \"quoted\" word\\"};
  EXPECT_EQ(root.Run(package, args), 1) << "the exit code is always 1";

  const fs::path target = root.root().Map(u"C:\\Extract\\Gr\u00fc\u00dfe Ziel");
  EXPECT_EQ(testing::ReadFile(target / "docs" / "readme.txt"), "Lies mich\n");
  EXPECT_EQ(testing::ReadFile(target / "nested" / "a" / "b.txt").size(), 100000u);
  const auto runs = root.Runs();
  ASSERT_EQ(runs.size(), 1u);
  EXPECT_EQ(runs[0].program, "setup.exe");
  EXPECT_EQ(runs[0].folder, "C:\\Extract\\Gr\xC3\xBC\xC3\x9F" "e Ziel") << "started in the extraction folder";
  EXPECT_EQ(runs[0].arguments, (std::vector<std::string>{"/quiet", "x y", "-log", "/s", "a \"quoted\" word\\"}));
  const std::string line = testing::ReadFile(root.root().Map(zr::testing::kRecorderLines));
  const std::string tail = R"( "/s" "a \"quoted\" word\\"
)";
  ASSERT_GE(line.size(), tail.size());
  EXPECT_EQ(line.substr(line.size() - tail.size()), tail)
      << "each argument passed on in double quotes: " << line;
  EXPECT_TRUE(root.TempLeftovers().empty()) << "the private folder is gone";
}

// An Execute without a folder names a file of the extraction folder: a program of that name beside
// the downloaded package is never started in its place.
TEST(SelfExtract, ABareExecuteStartsTheExtractedProgramNeverOneBesideThePackage) {
  PackageRoot root;
  const fs::path planted = root.root().Map(u"C:\\Downloads\\setup.exe");
  fs::copy_file(ZR_PKGHELPER, planted);
  const std::string project =
      "[Runtime]\r\nSilent=1\r\nExtractPath=C:\\Extract\r\nLaunchEXE=1\r\n"
      "Execute=setup.exe\r\nCmdLine=--record C:\\Out\\planted.txt\r\n";
  const fs::path package = root.Pack(project, {{PackageRoot::Recorder("setup.exe")}});
  EXPECT_EQ(root.Run(package), 1);
  EXPECT_FALSE(fs::exists(root.root().Map(u"C:\\Out\\planted.txt"))) << "the program beside the package ran";
  const auto runs = root.Runs();
  ASSERT_EQ(runs.size(), 1u) << "the extracted program ran";
  EXPECT_EQ(runs[0].folder, "C:\\Extract");
  EXPECT_EQ(runs[0].arguments, (std::vector<std::string>{"--record", "C:\\Out\\planted.txt"}));
}

TEST(SelfExtract, AFlippedPayloadByteExtractsAndStartsNothing) {
  PackageRoot root;
  const fs::path package = root.Pack(kProject, {Payload()});
  // The block is stored uncompressed after its entry's local header: flip a byte inside it.
  std::string bytes = testing::ReadFile(package);
  const size_t at = bytes.find("RCDATA/1");
  ASSERT_NE(at, std::string::npos);
  bytes[at + 8 + 4096] ^= 0x01;
  std::ofstream(package, std::ios::binary | std::ios::trunc) << bytes;
  EXPECT_EQ(root.Run(package), 1);
  EXPECT_FALSE(fs::exists(root.root().Map(u"C:\\Extract\\Gr\u00fc\u00dfe Ziel\\setup.exe")));
  EXPECT_TRUE(root.Runs().empty());
  EXPECT_TRUE(root.TempLeftovers().empty());
}

TEST(SelfExtract, EveryBlockMustMatchTheStoredDigest) {
  struct Case {
    const char* name;
    std::vector<std::vector<Entry>> blocks;
    bool digest;
    bool extracted;
  };
  const std::vector<Entry> one = {{"a.txt", "eins"}};
  const std::vector<Entry> other = {{"a.txt", "zwei"}};
  const Case cases[] = {
      {"two equal blocks", {one, one}, true, true},
      {"a second block that differs", {one, other}, true, false},
      {"no digest", {one}, false, false},
  };
  for (const Case& c : zr::testing::Rows(cases)) {
    PackageRoot root;
    zr::testing::sfxpack::Package package;
    package.stub = ZR_SELFEXTRACT_PROGRAM;
    package.output = root.root().Map(u"C:\\Downloads\\package");
    package.project = "[Runtime]\r\nExtractPath=C:\\Out\r\n";
    package.with_digest = c.digest;
    int n = 0;
    for (const auto& block : c.blocks) {
      package.blocks.push_back(root.root().path() / ("b" + std::to_string(++n) + ".zip"));
      testing::MakeZip(package.blocks.back(), block);
    }
    ASSERT_EQ(zr::testing::sfxpack::Pack(package), "") << c.name;
    EXPECT_EQ(root.Run(package.output), 1) << c.name;
    EXPECT_EQ(fs::exists(root.root().Map(u"C:\\Out\\a.txt")), c.extracted) << c.name;
    EXPECT_TRUE(root.TempLeftovers().empty()) << c.name;
  }
}

TEST(SelfExtract, ProjectValuesDecideWhatIsStarted) {
  struct Case {
    const char* name;
    std::string launch;
    bool started;
  };
  const Case cases[] = {
      {"LaunchEXE=yes is not a number", "LaunchEXE=yes\r\n", false},
      {"LaunchEXE=0", "LaunchEXE=0\r\n", false},
      {"LaunchEXE=2", "LaunchEXE=2\r\n", true},
      {"no LaunchEXE", "", false},
  };
  for (const Case& c : zr::testing::Rows(cases)) {
    PackageRoot root;
    const std::string project = "[Runtime]\r\nSilent=yes\r\nExtractPath=%TEMP%\\..\\Out\r\n" + c.launch +
                                "Execute=C:\\Anywhere\\setup.exe\r\n";
    const fs::path package = root.Pack(project, {{PackageRoot::Recorder("setup.exe")}});
    EXPECT_EQ(root.Run(package), 1) << c.name;
    EXPECT_EQ(root.Runs().size(), c.started ? 1u : 0u) << c.name;
    if (c.started) {
      EXPECT_EQ(root.Runs()[0].program, "setup.exe") << "the folder part is replaced by the target";
    }
  }
}

TEST(SelfExtract, HostileEntryNamesStayInsideTheTarget) {
  PackageRoot root;
  const std::string project = "[Runtime]\r\nExtractPath=C:\\Extract\\Safe\r\n";
  const fs::path package = root.Pack(project, {{{"../escape.txt", "x"},
                                                {"..\\..\\Windows\\evil.txt", "x"},
                                                {"C:/abs.txt", "x"},
                                                {"ok/fine.txt", "fine"}}});
  EXPECT_EQ(root.Run(package), 1);
  EXPECT_EQ(testing::ReadFile(root.root().Map(u"C:\\Extract\\Safe\\ok\\fine.txt")), "fine");
  EXPECT_FALSE(fs::exists(root.root().Map(u"C:\\Extract\\escape.txt")));
  EXPECT_FALSE(fs::exists(root.root().Map(u"C:\\Windows\\evil.txt")));
  EXPECT_FALSE(fs::exists(root.root().Map(u"C:\\abs.txt")));
  EXPECT_TRUE(root.TempLeftovers().empty());
}

TEST(SelfExtract, NothingIsStartedWhenAnotherEntryFailsWhileTheProgramItselfIsExtracted) {
  const std::string project =
      "[Runtime]\r\nSilent=1\r\nExtractPath=C:\\Extract\r\nLaunchEXE=1\r\n"
      "Execute=%CURRENT%\\setup.exe\r\n";
  const struct {
    const char* what;
    Entry failing;
  } cases[] = {
      {"a folder of the target is a link into System32", {"sub/evil.dll", "evil"}},
      {"a name that climbs out of the archive", {"../up.txt", "up"}},
      {"a file after a folder of its name", {"docs", "a file"}},
  };
  for (const auto& c : zr::testing::Rows(cases)) {
    PackageRoot root;
    const fs::path system = root.root().Map(u"C:\\Windows\\System32");
    fs::create_directories(root.root().Map(u"C:\\Extract"));
    fs::create_directory_symlink(system, root.root().Map(u"C:\\Extract") / "sub");
    const fs::path package =
        root.Pack(project, {{PackageRoot::Recorder("setup.exe"), {"docs/", "", false, true}, c.failing}});
    EXPECT_EQ(root.Run(package), 1) << c.what;
    EXPECT_TRUE(fs::exists(root.root().Map(u"C:\\Extract\\setup.exe")))
        << c.what << ": the program was extracted";
    EXPECT_TRUE(root.Runs().empty()) << c.what << ": and not started";
    EXPECT_FALSE(fs::exists(system / "evil.dll")) << c.what;
    EXPECT_FALSE(fs::exists(root.root().Map(u"C:\\up.txt"))) << c.what;
    EXPECT_TRUE(root.TempLeftovers().empty()) << c.what;
  }
}

// A relative ExtractPath starts at the package's folder (C:\Downloads, the program's own folder, as
// the host's current folder lies outside the root), never at the drive's root, and ".." stops at
// the drive inside the root.
TEST(SelfExtract, ARelativeExtractPathStartsAtThePackagesFolderInsideTheRoot) {
  PackageRoot root;
  // Taken on the host, "..\..\" from C:\Downloads would reach the folder that holds the root.
  const fs::path beside =
      root.root().path().parent_path() / (root.root().path().filename().string() + "-beside");
  const struct {
    std::u16string extract_path;
    std::u16string extracted;  // where a.txt lands
  } cases[] = {
      {u"Entpackt\\Gr\u00fc\u00dfe", u"C:\\Downloads\\Entpackt\\Gr\u00fc\u00dfe\\a.txt"},
      {u"..\\..\\" + Utf8ToUtf16(beside.filename().string()) + u"\\deep",
       u"C:\\" + Utf8ToUtf16(beside.filename().string()) + u"\\deep\\a.txt"},
  };
  for (const auto& c : zr::testing::Rows(cases)) {
    SCOPED_TRACE(Utf16ToUtf8(c.extract_path));
    const std::string project =
        Utf16Project(u"[Runtime]\r\nSilent=1\r\nExtractPath=" + c.extract_path + u"\r\n");
    const fs::path package = root.Pack(project, {{{"a.txt", "eins"}}});
    EXPECT_EQ(root.Run(package), 1);
    EXPECT_FALSE(fs::exists(beside)) << "made beside the root";
    std::error_code ec;
    fs::remove_all(beside, ec);
    EXPECT_EQ(testing::ReadFile(root.root().Map(c.extracted)), "eins");
  }
}

TEST(SelfExtract, WhatAKilledStubLeftIsRemovedByTheNextRun) {
  PackageRoot root;
  std::string big(4 << 20, '\0');
  for (size_t i = 0; i < big.size(); ++i)
    big[i] = static_cast<char>('a' + i % 23);
  const fs::path package = root.Pack("[Runtime]\r\nSilent=1\r\nExtractPath=C:\\Extract\r\n",
                                     {{{"small.txt", "klein"}, {"big.bin", big}}});
  const fs::path target = root.root().Map(u"C:\\Extract");
  auto parts = [&] {
    std::vector<std::string> names;
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(target, ec)) {
      if (entry.path().filename().string().rfind(".zr-", 0) == 0)
        names.push_back(entry.path().filename().string());
    }
    return names;
  };
  {
    // The stub may write no file over 1 MB: it is ended by SIGXFSZ inside big.bin.
    zr::testing::FileSizeLimit limit(1 << 20);
    EXPECT_EQ(root.Run(package), -1) << "ended by the limit";
  }
  ASSERT_EQ(root.TempLeftovers().size(), 1u) << "the private folder of the killed stub";
  ASSERT_EQ(parts().size(), 2u) << "the half-written entry, and the whole one whose data was not yet waited for";
  EXPECT_FALSE(fs::exists(target / "small.txt")) << "no entry is placed before its data is on disk";
  // A folder that a living stub holds stays, and so do the user's own folders of such names.
  const fs::path temp = root.root().Map(KnownFolderPath(KnownFolder::kTemp));
  const fs::path held = temp / "sfx-Living";
  fs::create_directory(held);
  const int lock = ::open((held / installer::kHeldFolderMark).c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  ASSERT_EQ(::flock(lock, LOCK_EX), 0);
  for (const char* foreign : zr::testing::Steps({"sfx-photos", "TmpPhotos"})) {
    fs::create_directory(temp / foreign);
    std::ofstream(temp / foreign / "urlaub.jpg") << "a user's picture";
  }

  EXPECT_EQ(root.Run(package), 1);
  std::vector<std::string> left = root.TempLeftovers();
  std::sort(left.begin(), left.end());
  EXPECT_EQ(left, (std::vector<std::string>{"TmpPhotos", "sfx-Living", "sfx-photos"}));
  for (const char* foreign : zr::testing::Rows({"sfx-photos", "TmpPhotos"}))
    EXPECT_EQ(testing::ReadFile(temp / foreign / "urlaub.jpg"), "a user's picture") << foreign;
  EXPECT_TRUE(parts().empty());
  EXPECT_EQ(testing::ReadFile(target / "big.bin"), big);
  ::close(lock);
}

TEST(SelfExtract, WithoutAProjectFileNothingIsShown) {
  PackageRoot root;
  const zr::testing::sfxpack::Package bare = BarePackage(root, u"bare");
  ASSERT_EQ(zr::testing::sfxpack::Pack(bare), "");
  EXPECT_EQ(root.Run(bare.output), 1);
  EXPECT_TRUE(root.Runs().empty());
}

// The header picture's size is what the package's own zip directory declares: a directory that
// declares 4 GiB - 1 for it sizes nothing by that. The run ends soon, small, without the picture;
// a run that grows past the bound is ended by the test, so a failing one costs no more than that.
TEST(SelfExtract, AHeaderPictureDeclaredHugeSizesNoBuffer) {
  PackageRoot root;
  const zr::testing::sfxpack::Package bare = BarePackage(root, u"huge-picture");
  ASSERT_EQ(zr::testing::sfxpack::Pack(bare), "");
  // The picture's entry in the zip directory: "PK\1\2", the uncompressed size at 24, the name's
  // length at 28 and the name at 46.
  std::string bytes = testing::ReadFile(bare.output);
  const std::string name = "PNG/106";
  size_t patched = 0;
  for (size_t at = bytes.find("PK\x01\x02"); at != std::string::npos; at = bytes.find("PK\x01\x02", at + 1)) {
    if (at + 46 + name.size() > bytes.size() || bytes.compare(at + 46, name.size(), name) != 0 ||
        static_cast<size_t>(static_cast<uint8_t>(bytes[at + 28])) != name.size() || bytes[at + 29] != 0)
      continue;
    bytes.replace(at + 24, 4, "\xFF\xFF\xFF\xFF");
    ++patched;
  }
  ASSERT_EQ(patched, 1u);
  std::ofstream(bare.output, std::ios::binary | std::ios::trunc) << bytes;

  constexpr long kMostKilobytes = 1 << 20;  // 1 GiB: the stub's whole run takes a fraction of it
  // The stub's debugger lines, which say why it goes on without the picture.
  const fs::path log = bare.output.string() + ".log";
  const int log_fd = ::open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  ASSERT_GE(log_fd, 0);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    ::dup2(log_fd, 2);
    zr::SetEnvironmentValue("ZR_DEBUG_OUTPUT", "1");
    ::execl(bare.output.c_str(), bare.output.c_str(), static_cast<char*>(nullptr));
    ::_exit(127);
  }
  ::close(log_fd);
  int status = 0;
  rusage usage{};
  bool ended = false;
  long peak = 0;
  const bool answered = zr::testing::WaitUntil(
      [&] {
        if (::wait4(child, &status, WNOHANG, &usage) == child) {
          ended = true;
          return true;
        }
        std::ifstream proc("/proc/" + std::to_string(child) + "/status");
        for (std::string line; std::getline(proc, line);) {
          if (line.rfind("VmHWM:", 0) == 0)
            peak = std::max(peak, std::atol(line.c_str() + 6));
        }
        return peak > kMostKilobytes;
      },
      std::chrono::seconds(60));
  if (!ended) {
    ::kill(child, SIGKILL);
    ::wait4(child, &status, 0, &usage);
  }
  EXPECT_TRUE(answered && ended) << "the run grew past " << kMostKilobytes << " KiB (" << peak
                                 << " KiB seen) or did not end";
  EXPECT_LT(usage.ru_maxrss, kMostKilobytes);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << status;
  const std::string said = testing::ReadFile(log);
  EXPECT_NE(said.find("GetBitmapResource - the picture declares 4294967295 bytes, more than a picture holds\n"),
            std::string::npos)
      << said;
}

TEST(SelfExtract, TheDefaultInstallLanguageFollowsTheNationFromWindowsXpOn) {
  SystemInfo windows2000 = SystemInfo::WindowsXpX86();
  windows2000.minor = 0;
  windows2000.build = 2195;
  windows2000.product_name = u"Windows 2000 Professional";
  const struct {
    const char* machine;
    SystemInfo info;
    const char* language;  // as the log prints it
  } cases[] = {
      {"Windows 2000", windows2000, "0007"},  // the system locale: no nation to ask
      {"Windows XP", SystemInfo::WindowsXpX86(), "0011"},
      {"Windows 10", SystemInfo::Windows10x64(), "0011"},
  };
  for (auto c : zr::testing::Rows(cases)) {
    // A German system, an English user, and Japan as the user's nation.
    c.info.system_language = 0x0407;
    c.info.user_language = 0x0409;
    c.info.geo_id = 122;
    PackageRoot root;
    ASSERT_EQ(WriteSystemInfo(c.info), 0u) << c.machine;
    const zr::testing::sfxpack::Package bare = BarePackage(root, u"bare");
    ASSERT_EQ(zr::testing::sfxpack::Pack(bare), "") << c.machine;
    std::string log;
    zr::SetEnvironmentValue("ZR_DEBUG_OUTPUT", "1");
    const int exit_code = zr::testing::RunProgram(bare.output.string(), {}, {}, &log).exit_code;
    zr::SetEnvironmentValue("ZR_DEBUG_OUTPUT", std::nullopt);
    EXPECT_EQ(exit_code, 1) << c.machine;
    EXPECT_NE(log.find("*** Install Locale from Command line = [" + std::string(c.language) + "]"), std::string::npos)
        << c.machine << "\n" << log;
  }
}

// The user put a link at its own key container's name (its profile is its own to write) and then
// started a package with every right: the package still checks its payload, extracts and starts its
// program; the link is replaced by a container of the user's own, and what it led to is untouched.
// Needs root to play the elevated run for another user.
TEST(SelfExtract, ALinkAtTheUsersKeyContainerNeitherStopsAnElevatedPackageNorIsFollowed) {
  if (geteuid() != 0)
    GTEST_SKIP() << "needs root to run elevated for another user";
  constexpr uid_t kUser = 4321;
  PackageRoot root;
  const fs::path package = root.Pack(kProject, {Payload()});
  const fs::path profile = root.root().Map(KnownFolderPath(KnownFolder::kUserProfile));
  const fs::path folder =
      root.root().Map(KnownFolderPath(KnownFolder::kAppData)) / "Microsoft" / "Crypto" / "RSA";
  fs::remove_all(folder.parent_path().parent_path());  // what packing made
  fs::create_directories(folder);
  for (const fs::path& own :
       zr::testing::Rows({profile, folder.parent_path().parent_path(), folder.parent_path(), folder}))
    ASSERT_EQ(chown(own.c_str(), kUser, kUser), 0) << own;
  const fs::path secret = root.root().path() / "root-only.conf";
  std::ofstream(secret) << "secret=1\n";
  fs::permissions(secret, fs::perms::owner_read | fs::perms::owner_write, fs::perm_options::replace);
  const fs::path container = folder / "UanorWMCTlaydrfin";
  fs::create_symlink(secret, container);

  EXPECT_EQ(root.Run(package), 1);
  EXPECT_EQ(root.Runs().size(), 1u) << "the payload was taken for damaged";
  EXPECT_EQ(testing::ReadFile(secret), "secret=1\n");
  struct stat info {};
  ASSERT_EQ(lstat(container.c_str(), &info), 0);
  EXPECT_TRUE(S_ISREG(info.st_mode)) << "a container in the link's place";
  EXPECT_EQ(info.st_uid, kUser) << "the user's own container";
}

}  // namespace
}  // namespace zr::sfx
