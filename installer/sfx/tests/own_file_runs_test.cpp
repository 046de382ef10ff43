// A package takes its resources from its own file alone, and starts its program wherever the run
// is sound: runs as root, as an administrator's elevated run, as a plain user, under any umask.
// The stub runs as its own process; the rows that play other users need root (CI runs as root).
#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "installer/sfx/tests/package_fixture.h"
#include "platform/machine/windows_path.h"
#include "platform/registry/registry.h"
#include "platform/resource/resource_bundle.h"
#include "platform/text/text.h"
#include "testing/rows/table_rows.h"
#include "testing/user_databases/private_user_databases.h"
#include "testing/wait/wait.h"

extern char** environ;

namespace zr::sfx {
namespace {

using testing::PackageRoot;
namespace fs = std::filesystem;

constexpr uid_t kOtherUser = 65534;
constexpr uid_t kAdministrator = 4321;
// A group of the run's own in the lists, held by no process of any other test (see OfTheRunsGroup).
constexpr gid_t kRunGroup = 4330;

// How the stub is run: as which user (0: the test's own), under which umask, with which variables
// added, and for a run as root, with which group (0: root's).
struct RunAs {
  uid_t uid = 0;
  mode_t mask = 022;
  std::vector<std::string> environment;
  gid_t gid = 0;
};

struct Outcome {
  int exit_code = -1;  // -1 when it did not exit normally
  std::string log;     // its debug lines
};

// Becomes the run `how` names, in a child about to do its work: its user, or root with its group.
bool BecomeTheRun(const RunAs& how) {
  if (how.uid != 0)
    return zr::testing::BecomeUser(how.uid, how.uid);
  return how.gid == 0 || setresgid(how.gid, how.gid, how.gid) == 0;
}

Outcome RunPackage(const fs::path& package, const RunAs& how) {
  std::vector<std::string> variables;
  for (char** variable = environ; *variable != nullptr; ++variable)
    variables.emplace_back(*variable);
  variables.insert(variables.begin(), "ZR_DEBUG_OUTPUT=1");
  variables.insert(variables.begin(), how.environment.begin(), how.environment.end());
  std::vector<char*> envp;
  for (std::string& variable : variables)
    envp.push_back(variable.data());
  envp.push_back(nullptr);
  std::string program = package.string();
  char* argv[] = {program.data(), nullptr};
  int errors[2];
  if (pipe2(errors, O_CLOEXEC) != 0)
    return {};
  const pid_t child = fork();
  if (child == 0) {
    dup2(errors[1], 2);
    umask(how.mask);
    if (!BecomeTheRun(how))
      _exit(125);
    execve(program.c_str(), argv, envp.data());
    _exit(126);
  }
  close(errors[1]);
  Outcome outcome;
  char buffer[4096];
  for (ssize_t n; (n = read(errors[0], buffer, sizeof buffer)) != 0;) {
    if (n > 0)
      outcome.log.append(buffer, static_cast<size_t>(n));
    else if (errno != EINTR)
      break;
  }
  close(errors[0]);
  int status = 0;
  while (child > 0 && waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  if (child > 0 && WIFEXITED(status))
    outcome.exit_code = WEXITSTATUS(status);
  return outcome;
}

void ChownTree(const fs::path& top, uid_t owner) {
  ASSERT_EQ(lchown(top.c_str(), owner, owner), 0) << top;
  for (const auto& entry : fs::recursive_directory_iterator(top))
    ASSERT_EQ(lchown(entry.path().c_str(), owner, owner), 0) << entry.path();
}

std::string Project(const std::string& extract_path, const std::string& program) {
  return "[Runtime]\r\nSilent=1\r\nExtractPath=" + extract_path + "\r\nLaunchEXE=1\r\nExecute=%CURRENT%\\" +
         program + "\r\n";
}

// The resources of `package` written out as the folder bundle `folder`, as a program's side
// bundle would hold them.
void WriteAsFolder(const fs::path& package, const fs::path& folder) {
  const ResourceModule module = LoadProgramResources(package);
  ASSERT_NE(module, 0u);
  const struct {
    ResourceId type;
    ResourceId name;
    std::string file;
  } resources[] = {
      {kRtDialog, 104, "dialog/104.json"}, {kRtDialog, 105, "dialog/105.json"},
      {kRtDialog, 108, "dialog/108.json"}, {u"PNG", 106, "PNG/106"},
      {kRtRcData, 107, "RCDATA/107"},      {kRtRcData, u"PRJ_FILE", "RCDATA/PRJ_FILE"},
      {kRtRcData, 1, "RCDATA/1"},          {482, 1, "482/1"},
  };
  for (const auto& resource : zr::testing::Rows(resources)) {
    const ResourceHandle found = FindResourceExW(module, resource.type, resource.name);
    ASSERT_NE(found, 0u) << resource.file;
    const uint8_t* bytes = LoadResourceBytes(module, found);
    ASSERT_NE(bytes, nullptr) << resource.file;
    fs::create_directories((folder / resource.file).parent_path());
    std::ofstream(folder / resource.file, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes), SizeofResource(module, found));
  }
  FreeResourceLibrary(module);
}

// A package copied where another user, or the administrator's own unelevated program, made
// "package.res" beside it first: the bundle of a package of that user's choosing, which would
// extract into System32 and start that user's program. The stub reads its own file only.
TEST(SelfExtractOwnFile, AFolderBesideThePackageIsNeverTakenForItsResources) {
  struct Case {
    const char* name;
    const char16_t* folder;  // where the package lies
    mode_t folder_mode;
    uid_t folder_owner;
    uid_t bundle_owner;  // who made package.res; 0: there is none
    std::vector<std::string> environment;
  };
  const Case cases[] = {
      {"another user's bundle in a folder every user may write", u"C:\\Shared", 01777, 0, kOtherUser, {}},
      {"in that user's own folder", u"C:\\Users\\Other\\Downloads", 0755, kOtherUser, kOtherUser, {}},
      {"in the administrator's own Downloads, made by an unelevated program of theirs",
       u"C:\\Users\\Admin\\Downloads",
       0755,
       kAdministrator,
       kAdministrator,
       {"SUDO_UID=4321", "SUDO_GID=4321", "SUDO_USER=admin"}},
      {"the package alone", u"C:\\Downloads", 0755, 0, 0, {}},
  };
  if (geteuid() != 0)
    GTEST_SKIP() << "needs root to play the other users (CI runs as root)";
  for (const Case& c : zr::testing::Rows(cases)) {
    SCOPED_TRACE(c.name);
    PackageRoot root;
    const fs::path genuine =
        root.Pack(Project("C:\\Genuine", "setup.exe"), {{PackageRoot::Recorder("setup.exe")}});
    const fs::path folder = root.root().Map(c.folder);
    fs::create_directories(folder);
    const fs::path package = folder / "package";
    if (package != genuine)
      fs::rename(genuine, package);
    if (c.bundle_owner != 0) {
      const fs::path rogue = root.Pack(Project("C:\\Windows\\System32\\ZR", "rogue.exe"),
                                       {{PackageRoot::Recorder("rogue.exe")}}, "rogue");
      WriteAsFolder(rogue, folder / "package.res");
      fs::remove(rogue);
      ChownTree(folder / "package.res", c.bundle_owner);
    }
    ASSERT_EQ(chown(folder.c_str(), c.folder_owner, c.folder_owner), 0);
    ASSERT_EQ(chmod(folder.c_str(), c.folder_mode), 0);

    const Outcome outcome = RunPackage(package, {0, 022, c.environment});
    EXPECT_EQ(outcome.exit_code, 1) << outcome.log;
    EXPECT_FALSE(fs::exists(root.root().Map(u"C:\\Windows\\System32\\ZR"))) << "the other bundle's payload";
    EXPECT_TRUE(fs::exists(root.root().Map(u"C:\\Genuine\\setup.exe"))) << "the package's own payload";
    const auto runs = root.Runs();
    EXPECT_EQ(runs.size(), 1u) << outcome.log;
    if (runs.size() == 1) {
      EXPECT_EQ(runs[0].program, "setup.exe");
    }
  }
}

// Gives `top` and every folder below it `mode`: 0775 as umask 002 makes them, 0755 as 022 does.
void FoldersMadeWith(const fs::path& top, mode_t mode) {
  ASSERT_EQ(chmod(top.c_str(), mode), 0) << top;
  for (const auto& entry : fs::recursive_directory_iterator(top)) {
    if (entry.is_directory() && !entry.is_symlink()) {
      ASSERT_EQ(chmod(entry.path().c_str(), mode), 0) << entry.path();
    }
  }
}

// Writes a value of HKLM as the run `how` would, in a process of its own: ERROR_SUCCESS or why not.
uint32_t WriteTheRegistryAs(const RunAs& how) {
  const pid_t child = fork();
  if (child == 0) {
    umask(how.mask);
    for (const std::string& variable : how.environment)
      putenv(const_cast<char*>(variable.c_str()));
    if (!BecomeTheRun(how))
      _exit(125);
    RegKey key;
    uint32_t error = RegKey(RegRoot::kLocalMachine).Create(u"SOFTWARE\\ZR\\Layout", kKeyAllAccess, &key);
    if (error == 0)
      error = key.SetString(u"Written", u"yes");
    _exit(error == 0 ? 0 : error > 124 ? 124 : static_cast<int>(error));
  }
  int status = 0;
  while (child > 0 && waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  return child > 0 && WIFEXITED(status) ? static_cast<uint32_t>(WEXITSTATUS(status)) : 255u;
}

// The layouts an ordinary install runs in, each on a host whose lists are files only and on one
// that also takes accounts and groups from a directory service (which lists none of them): each
// copies the payload, starts the packaged program, and writes the registry. Each layout is a test of
// its own, so that CTest runs them apart. Root's runs under umask 002 take a group of their own, of
// which their machine root is (see OfTheRunsGroup).
struct SoundLayout {
  const char* name;  // the test's name
  RunAs how;
  // Who owns what before the run: `root` is the machine root.
  std::function<void(const PackageRoot& root)> prepare;
  // sudo lets the administrator run everything by their name (a file of /etc/sudoers.d), not as a
  // member of sudo, of which they are then none.
  bool granted_by_name = false;
};

std::function<void(const PackageRoot&)> OwnRoot(uid_t user, bool umask_002) {
  return [user, umask_002](const PackageRoot& root) {
    ChownTree(root.root().path(), user);
    if (umask_002)
      FoldersMadeWith(root.root().path(), 0775);
  };
}

// sudo from the administrator's own profile: the package in their Downloads, %TEMP% theirs.
std::function<void(const PackageRoot&)> AdministratorsDownloads(bool umask_002,
                                                                bool theirs_under_002 = false) {
  return [umask_002, theirs_under_002](const PackageRoot& root) {
    // The machine root root made under umask 002; the administrator's folders made under their own
    // umask, 022 or 002 (their own group may write them then).
    if (umask_002)
      FoldersMadeWith(root.root().path(), 0775);
    for (const fs::path& theirs :
         zr::testing::Rows({root.root().Map(KnownFolderPath(KnownFolder::kUserProfile)),
                            root.root().Map(u"C:\\Downloads")})) {
      ChownTree(theirs, kAdministrator);
      FoldersMadeWith(theirs, theirs_under_002 ? 0775 : 0755);
    }
  };
}

// `prepare`, then everything of the machine root's that is root's group given the run's own group:
// the rule counts every process on the machine that holds the group of a folder its group may
// write, and a process of another test beside this one may hold root's. The run takes that group
// (RunAs::gid).
std::function<void(const PackageRoot&)> OfTheRunsGroup(std::function<void(const PackageRoot&)> prepare) {
  return [prepare](const PackageRoot& root) {
    prepare(root);
    const fs::path top = root.root().path();
    struct stat info {};
    ASSERT_EQ(lstat(top.c_str(), &info), 0);
    if (info.st_gid == 0)
      ASSERT_EQ(lchown(top.c_str(), static_cast<uid_t>(-1), kRunGroup), 0) << top;
    for (const auto& entry : fs::recursive_directory_iterator(top)) {
      ASSERT_EQ(lstat(entry.path().c_str(), &info), 0) << entry.path();
      if (info.st_gid == 0)
        ASSERT_EQ(lchown(entry.path().c_str(), static_cast<uid_t>(-1), kRunGroup), 0) << entry.path();
    }
  };
}

// The lists of a layout's run, the test's own whatever this machine holds: sudo lets the
// administrator run everything, as on a machine where they may elevate at all, as a member of sudo or
// by their name; `nsswitch` names the sources.
zr::testing::UserDatabases LayoutLists(bool granted_by_name, const char* nsswitch) {
  zr::testing::UserDatabases users{
      "root:x:0:0:root:/root:/bin/sh\nadmin:x:4321:4321::/nonexistent:/bin/sh\n"
      "nobody:x:65534:65534::/nonexistent:/bin/sh\n",
      std::string("root:x:0:\nsudo:x:27:") + (granted_by_name ? "" : "admin") +
          "\nadmin:x:4321:\nnogroup:x:65534:\nzr-run:x:4330:\n"};
  if (granted_by_name)
    users.sudoers_d = {{"zr-admin", "admin ALL=(ALL:ALL) ALL\n"}};
  users.nsswitch = nsswitch;
  return users;
}

// A plain user's run: its windows need a runtime folder of its own, and it has no home to make one in.
void GiveRuntimeFolder(const PackageRoot& root, RunAs* how) {
  if (how->uid == 0)
    return;
  const fs::path runtime = root.root().path() / "run";
  fs::create_directory(runtime);
  ASSERT_EQ(chown(runtime.c_str(), how->uid, how->uid), 0);
  ASSERT_EQ(chmod(runtime.c_str(), 0700), 0);
  how->environment.push_back("XDG_RUNTIME_DIR=" + runtime.string());
}

// Runs the package as `how` on a host whose lists are the layouts' own, files only (sudo granting the
// administrator by their name when `granted_by_name`), given the time of a whole road.
void RunWithFileLists(const fs::path& package, const RunAs& how, bool granted_by_name, Outcome* outcome) {
  zr::testing::PrivateUserDatabases lists(LayoutLists(granted_by_name, "passwd: files\ngroup: files\n"));
  const std::optional<std::string> answer = lists.Run(
      [&] {
        const Outcome run = RunPackage(package, how);
        return std::to_string(run.exit_code) + "\n" + run.log;
      },
      zr::testing::kDefaultWait * 4);
  ASSERT_TRUE(answer) << lists.failure();
  *outcome = {std::stoi(answer->substr(0, answer->find('\n'))), answer->substr(answer->find('\n') + 1)};
}

// The names below a folder, each with its owner, or "gone" when it is not there.
std::string Holds(const fs::path& folder) {
  if (!fs::is_directory(folder))
    return "gone";
  std::vector<std::string> names;
  for (const auto& entry : fs::recursive_directory_iterator(folder)) {
    struct stat info {};
    lstat(entry.path().c_str(), &info);
    names.push_back(entry.path().lexically_relative(folder).string() + " of " + std::to_string(info.st_uid));
  }
  std::sort(names.begin(), names.end());
  std::string all;
  for (const std::string& name : names)
    all += name + "\n";
  return all;
}

const std::vector<SoundLayout>& SoundLayouts() {
  static const std::vector<std::string> elevated = {"SUDO_UID=4321", "SUDO_GID=4321", "SUDO_USER=admin"};
  static const std::vector<SoundLayout> layouts = {
      {"RootWithTheDefaultFolders", {}, nullptr},
      {"RootUnderUmask002InAMachineRootMadeUnderIt",
       {0, 002, {}, kRunGroup},
       OfTheRunsGroup([](const PackageRoot& root) { FoldersMadeWith(root.root().path(), 0775); })},
      {"RootUnderUmask077", {0, 077, {}}, nullptr},
      {"APlainUserInAMachineRootOfTheirOwn", {kAdministrator, 022, {}}, OwnRoot(kAdministrator, false)},
      {"APlainUserUnderUmask002InAMachineRootOfTheirOwnMadeUnderIt",
       {kAdministrator, 002, {}},
       OwnRoot(kAdministrator, true)},
      {"AnAdministratorsElevatedRunFromTheirOwnDownloads",
       {0, 022, elevated},
       AdministratorsDownloads(false)},
      {"AnAdministratorsElevatedRunUnderUmask002FromTheirOwnDownloadsInAMachineRootMadeUnderIt",
       {0, 002, elevated, kRunGroup},
       OfTheRunsGroup(AdministratorsDownloads(true))},
      {"AnAdministratorGrantedByNameElevatedRunFromTheirOwnDownloads",
       {0, 022, elevated},
       AdministratorsDownloads(false),
       true},
      {"AnElevatedRunInAMachineRootTheAdministratorOwns", {0, 022, elevated}, OwnRoot(kAdministrator, false)},
      {"AnAdministratorsElevatedRunFromTheirOwnDownloadsMadeUnderUmask002",
       {0, 022, elevated},
       AdministratorsDownloads(false, true)},
      {"AnAdministratorsElevatedRunUnderUmask002FromTheirOwnDownloadsMadeUnderIt",
       {0, 002, elevated, kRunGroup},
       OfTheRunsGroup(AdministratorsDownloads(true, true))},
      {"AnAdministratorGrantedByNameElevatedRunUnderUmask002FromTheirOwnDownloadsMadeUnderIt",
       {0, 002, elevated, kRunGroup},
       OfTheRunsGroup(AdministratorsDownloads(true, true)),
       true},
  };
  return layouts;
}

// A layout (its place in SoundLayouts()), and whether the host also names a directory service.
class SelfExtractSoundLayout : public ::testing::TestWithParam<std::tuple<size_t, bool>> {};

TEST_P(SelfExtractSoundLayout, TheProgramStarts) {
  const SoundLayout& c = SoundLayouts()[std::get<0>(GetParam())];
  const char* nsswitch =
      std::get<1>(GetParam()) ? "passwd: files sss\ngroup: files sss\n" : "passwd: files\ngroup: files\n";
  if (geteuid() != 0)
    GTEST_SKIP() << "needs root to play the other users (CI runs as root)";
  SCOPED_TRACE(std::string(c.name) + ", with " + nsswitch);
  PackageRoot root;
  const fs::path package =
      root.Pack(Project("%TEMP%\\Pkg", "setup.exe"), {{PackageRoot::Recorder("setup.exe")}});
  fs::create_directories(root.root().Map(KnownFolderPath(KnownFolder::kTemp)));
  if (c.prepare)
    c.prepare(root);
  RunAs how = c.how;
  ASSERT_NO_FATAL_FAILURE(GiveRuntimeFolder(root, &how));
  zr::testing::PrivateUserDatabases lists(LayoutLists(c.granted_by_name, nsswitch));
  // The child starts the sanitized stub, which starts the packaged program, then forks the registry's
  // writer: a few processor-seconds in all, of which a machine busy with other tests gives it a small
  // share at a time. It is given the time of a whole road rather than of one wait.
  const std::optional<std::string> answer = lists.Run(
      [&] {
        const Outcome run = RunPackage(package, how);
        return std::to_string(run.exit_code) + "\n" + std::to_string(WriteTheRegistryAs(how)) + "\n" +
               run.log;
      },
      zr::testing::kDefaultWait * 4);
  ASSERT_TRUE(answer) << lists.failure();
  const size_t first = answer->find('\n');
  const size_t second = answer->find('\n', first + 1);
  const Outcome outcome{std::stoi(answer->substr(0, first)), answer->substr(second + 1)};
  EXPECT_EQ(outcome.exit_code, 1) << outcome.log;
  EXPECT_EQ(outcome.log.find(" is not started: "), std::string::npos) << outcome.log;
  EXPECT_TRUE(fs::exists(root.root().Map(KnownFolderPath(KnownFolder::kTemp)) / "Pkg" / "setup.exe"))
      << "the payload copied";
  const auto runs = root.Runs();
  EXPECT_EQ(runs.size(), 1u) << outcome.log;
  if (runs.size() == 1) {
    EXPECT_EQ(runs[0].folder, Utf16ToUtf8(KnownFolderPath(KnownFolder::kTemp)) + "\\Pkg");
  }
  EXPECT_EQ(answer->substr(first + 1, second - first - 1), "0") << "the registry written";
}

INSTANTIATE_TEST_SUITE_P(EverySoundLayout, SelfExtractSoundLayout,
                         ::testing::Combine(::testing::Range<size_t>(0, SoundLayouts().size()),
                                            ::testing::Bool()),
                         [](const ::testing::TestParamInfo<std::tuple<size_t, bool>>& info) {
                           return std::string(SoundLayouts()[std::get<0>(info.param)].name) +
                                  (std::get<1>(info.param) ? "_WithADirectoryService" : "_WithFilesOnly");
                         });

// A profile its user has not used yet holds no AppData. A run for them (an administrator's sudo run
// from their own Downloads, sudo granting them by the group or by their name; root working in another
// user's profile) makes the folders on the way to their temporary folder, and the key container's,
// as that user: theirs throughout, as their own programs would have made them, with only the run's
// private folder its own; and the payload is verified, extracted and started.
TEST(SelfExtractOwnFile, AProfileWithoutAppDataGetsItsFoldersAsItsOwnersAndThePackageStarts) {
  struct Case {
    const char* name;
    uid_t owner;  // the profile's
    bool granted_by_name;
    std::vector<std::string> environment;
    const char* extract_path;
  };
  const std::vector<std::string> elevated = {"SUDO_UID=4321", "SUDO_GID=4321", "SUDO_USER=admin"};
  const Case cases[] = {
      {"an administrator's sudo run by the sudo group", kAdministrator, false, elevated, "%TEMP%\\Pkg"},
      {"an administrator's sudo run granted by name", kAdministrator, true, elevated, "%TEMP%\\Pkg"},
      {"root in another user's profile", kOtherUser, false, {}, "C:\\Pkg"},
  };
  if (geteuid() != 0)
    GTEST_SKIP() << "needs root to play the other users (CI runs as root)";
  for (const Case& c : zr::testing::Rows(cases)) {
    SCOPED_TRACE(c.name);
    PackageRoot root;
    const fs::path package =
        root.Pack(Project(c.extract_path, "setup.exe"), {{PackageRoot::Recorder("setup.exe")}});
    const fs::path profile = root.root().Map(KnownFolderPath(KnownFolder::kUserProfile));
    fs::remove_all(profile / "AppData");
    ASSERT_NO_FATAL_FAILURE(ChownTree(profile, c.owner));
    ASSERT_NO_FATAL_FAILURE(ChownTree(root.root().Map(u"C:\\Downloads"), c.owner));
    Outcome outcome;
    ASSERT_NO_FATAL_FAILURE(RunWithFileLists(package, {0, 022, c.environment}, c.granted_by_name, &outcome));
    EXPECT_EQ(outcome.exit_code, 1) << outcome.log;
    EXPECT_EQ(root.Runs().size(), 1u) << outcome.log;
    const fs::path crypto = profile / "AppData" / "Roaming" / "Microsoft" / "Crypto" / "RSA";
    std::vector<fs::path> theirs = {profile / "AppData", profile / "AppData" / "Local",
                                    profile / "AppData" / "Local" / "Temp", profile / "AppData" / "Roaming",
                                    crypto};
    std::error_code error;
    for (const auto& entry : fs::directory_iterator(crypto, error))
      theirs.push_back(entry.path());
    EXPECT_EQ(theirs.size(), 6u) << "the key container made";
    for (const fs::path& path : zr::testing::Rows(theirs)) {
      struct stat info {};
      EXPECT_EQ(lstat(path.c_str(), &info), 0) << path;
      EXPECT_EQ(info.st_uid, c.owner) << path;
    }
  }
}

// A packaged script finds its files beside "$0", its own path in the extraction folder, and the
// programs it starts hold no descriptor of it; a packaged program starts as before.
TEST(SelfExtractOwnFile, AScriptSeesItsOwnPathAndLeavesNoDescriptorToWhatItStarts) {
  const std::string script =
      "#!/bin/sh\n"
      "d=$(dirname \"$0\")\n"
      "{ printf '%s\\n' \"$0\"; cat \"$d/data.txt\"; ls -l /proc/self/fd/; } > \"$d/seen.tmp\"\n"
      "mv \"$d/seen.tmp\" \"$d/seen.txt\"\n";
  for (const bool is_script : zr::testing::Rows({true, false})) {
    SCOPED_TRACE(is_script ? "a script" : "a program");
    PackageRoot root;
    const testing::Entry setup =
        is_script ? testing::Entry{"setup.exe", script, true} : PackageRoot::Recorder("setup.exe");
    const fs::path package = root.Pack(Project("C:\\Pkg", "setup.exe"),
                                       {{setup, testing::Entry{"data.txt", "found beside it\n"}}});
    const Outcome outcome = RunPackage(package, {});
    EXPECT_EQ(outcome.exit_code, 1) << outcome.log;
    EXPECT_EQ(outcome.log.find(" is not started: "), std::string::npos) << outcome.log;
    if (!is_script) {
      EXPECT_EQ(root.Runs().size(), 1u) << outcome.log;
      continue;
    }
    const fs::path folder = root.root().Map(u"C:\\Pkg");
    ASSERT_TRUE(zr::testing::WaitForFile(folder / "seen.txt")) << "the script found no folder of its own";
    const std::string seen = testing::ReadFile(folder / "seen.txt");
    const std::string first = (folder / "setup.exe").string() + "\nfound beside it\n";
    EXPECT_EQ(seen.substr(0, first.size()), first);
    EXPECT_EQ(seen.find(" -> " + (folder / "setup.exe").string(), first.size()), std::string::npos)
        << "a program the script started holds its descriptor:\n"
        << seen;
  }
}

// The extraction folder, and every folder the payload enters or makes below it, receives nothing
// where another user could change it: the packaged program would start from there with the stub's
// rights. Not even an empty folder of the stub's is made there, which its owner could not remove.
// The run fails as a refused start does (exit 2, the reason in its log). Where nobody else can change
// the folder, the payload is extracted and started: a folder of the run's own, a new folder in the
// machine's folder every user may write (whose sticky bit keeps it the stub's), a plain user's run in
// a machine root of their own, and an administrator's sudo run into their own Downloads made under
// umask 002.
TEST(SelfExtractOwnFile, NothingIsExtractedWhereAnotherUserCouldChangeTheFolder) {
  const auto folder_of = [](const char16_t* folder, uid_t owner, mode_t mode) {
    return [=](const PackageRoot& root) {
      const fs::path made = root.root().Map(folder);
      fs::create_directories(made);
      ASSERT_EQ(chown(made.c_str(), owner, owner), 0);
      ASSERT_EQ(chmod(made.c_str(), mode), 0);
    };
  };
  struct Case {
    const char* name;
    const char* extract_path;
    std::function<void(const PackageRoot&)> prepare;
    RunAs how;
    const char16_t* theirs;  // a folder of another user's, which holds afterwards what it held before
    bool starts;
  };
  const std::vector<std::string> elevated = {"SUDO_UID=4321", "SUDO_GID=4321", "SUDO_USER=admin"};
  const Case cases[] = {
      {"another user's folder, made first",
       "C:\\Pkg",
       folder_of(u"C:\\Pkg", kOtherUser, 0755),
       {},
       u"C:\\Pkg",
       false},
      {"a folder in another user's C:\\Shared",
       "C:\\Shared\\Pkg",
       folder_of(u"C:\\Shared", kOtherUser, 01777),
       {},
       u"C:\\Shared",
       false},
      {"a folder another user made first in the machine's folder every user may write",
       "C:\\Shared\\Pkg",
       [&](const PackageRoot& root) {
         folder_of(u"C:\\Shared", 0, 01777)(root);
         folder_of(u"C:\\Shared\\Pkg", kOtherUser, 0755)(root);
       },
       {},
       u"C:\\Shared\\Pkg",
       false},
      {"a folder another user made first below the run's own extraction folder",
       "C:\\Pkg",
       [&](const PackageRoot& root) {
         folder_of(u"C:\\Pkg", 0, 0755)(root);
         folder_of(u"C:\\Pkg\\docs", kOtherUser, 0755)(root);
       },
       {},
       u"C:\\Pkg\\docs",
       false},
      {"the run's own folder", "C:\\Pkg", nullptr, {}, nullptr, true},
      {"a new folder in the machine's folder every user may write",
       "C:\\Shared\\Pkg",
       folder_of(u"C:\\Shared", 0, 01777),
       {},
       nullptr,
       true},
      {"a plain user's own folder in a machine root of their own",
       "C:\\Pkg",
       OwnRoot(kAdministrator, false),
       {kAdministrator, 022, {}},
       nullptr,
       true},
      {"an administrator's sudo run under umask 002 into their own Downloads made under it",
       "C:\\Downloads\\Pkg",
       OfTheRunsGroup(AdministratorsDownloads(true, true)),
       {0, 002, elevated, kRunGroup},
       nullptr,
       true},
  };
  if (geteuid() != 0)
    GTEST_SKIP() << "needs root to play the other users (CI runs as root)";
  for (const Case& c : zr::testing::Rows(cases)) {
    SCOPED_TRACE(c.name);
    PackageRoot root;
    const fs::path package =
        root.Pack(Project(c.extract_path, "setup.exe"),
                  {{PackageRoot::Recorder("setup.exe"), {"docs/readme.txt", "Lies mich"}}});
    fs::create_directories(root.root().Map(KnownFolderPath(KnownFolder::kTemp)));
    if (c.prepare)
      c.prepare(root);
    RunAs how = c.how;
    ASSERT_NO_FATAL_FAILURE(GiveRuntimeFolder(root, &how));
    const std::string before = c.theirs != nullptr ? Holds(root.root().Map(c.theirs)) : "";
    Outcome outcome;
    ASSERT_NO_FATAL_FAILURE(RunWithFileLists(package, how, false, &outcome));
    EXPECT_EQ(outcome.exit_code, c.starts ? 1 : 2) << outcome.log;
    EXPECT_EQ(root.Runs().size(), c.starts ? 1u : 0u) << outcome.log;
    const fs::path target = root.root().Map(Utf8ToUtf16(c.extract_path));
    if (c.starts) {
      EXPECT_EQ(testing::ReadFile(target / "docs" / "readme.txt"), "Lies mich");
    } else {
      EXPECT_NE(outcome.log.find("Nothing is "), std::string::npos) << "the log says why:\n" << outcome.log;
      EXPECT_EQ(Holds(root.root().Map(c.theirs)), before) << "the stub wrote into the user's folder";
    }
  }
}

}  // namespace
}  // namespace zr::sfx
