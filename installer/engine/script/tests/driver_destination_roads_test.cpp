// Where an image driver's [DestinationDirs] lead, at the install (UPTDRV) and at the removal an
// ordinary uninstall sends (RMVWIA). An INF names any folder of the machine: a subfolder that climbs
// with "..", DIRID 24 (the whole system drive) into another user's own folder, a DIRID the install
// does not know. What the install refuses or never writes, the removal never deletes either; what the
// judgement refuses (another user's folder) neither writes nor deletes, and an install it refuses
// keeps nothing of the package; the driver's own files come and go. Root's run, the package in another user's
// folder (needs root; CI runs as root).
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "installer/engine/script/tests/judged_roads_fixture.h"
#include "platform/file/file_ops.h"
#include "platform/file/guard_steps.h"
#include "platform/machine/machine_root.h"
#include "platform/power/power.h"
#include "platform/registry/registry.h"
#include "platform/text/text.h"
#include "testing/machine_root/fresh_machine_root.h"
#include "testing/machine_root/planted_files.h"
#include "testing/machine_root/remote_machine.h"
#include "testing/pnp_devices/pnp_fixtures.h"
#include "testing/rows/table_rows.h"

namespace zr::installer::engine::testing {
namespace {

namespace fs = std::filesystem;

constexpr char16_t kTheirPackage[] = u"C:\\Shared\\Pkg";   // another user's
constexpr char16_t kOwnPackage[] = u"C:\\Drivers\\Plain";  // the run's
constexpr char kThesis[] = "their own thesis";
constexpr char kSystemFile[] = "root's own system file";

// An image driver's INF up to its install section: the scanner's model line, for this machine and a
// 32-bit one, takes A.Install.
std::string ImageInfHead() {
  const std::string id = Utf16ToUtf8(zr::testing::kScannerHardwareId);
  return "[Version]\r\nSignature=\"$Windows NT$\"\r\nClass=Image\r\n"
         "ClassGUID={6BDD1FC6-810F-11D0-BEC7-08002BE2092F}\r\nProvider=Oramek\r\nDriverVer=01/02/2024,1.0\r\n"
         "[Manufacturer]\r\nOramek=Models,NTamd64,NTx86\r\n"
         "[Models.NTamd64]\r\n\"ZR Scanner A\"=A.Install," +
         id + "\r\n[Models.NTx86]\r\n\"ZR Scanner A\"=A.Install," + id + "\r\n";
}

// An image driver whose own file goes below Program Files and whose second copy section goes where
// `destination` (a [DestinationDirs] value) sends it, with the file `name`.
std::string ImageInf(const std::string& destination, const std::string& name) {
  return ImageInfHead() +
         "[A.Install]\r\nCopyFiles=A.Files,B.Files\r\n"
         "[A.Files]\r\nzrA.dll\r\n[B.Files]\r\n" +
         name +
         "\r\n"
         "[DestinationDirs]\r\nA.Files=16422,Oramek\\ScanA\r\nB.Files=" +
         destination + "\r\n";
}

// Writes the package, the INF and both files, into `folder`.
void WritePackage(const zr::testing::FreshMachineRoot& root, const std::u16string& folder,
                  const std::string& inf, const std::string& name) {
  root.WriteFile(folder + u"\\a.inf", inf);
  root.WriteFile(folder + u"\\zrA.dll", "A");
  root.WriteFile(folder + u"\\" + Utf8ToUtf16(name), "the package's " + name);
}

// What the rows look at: the other user's folder and files, root's system file, the driver's own.
std::string State(const zr::testing::FreshMachineRoot& root) {
  const fs::path victim = root.Map(u"C:\\Users\\Victim");
  const fs::path thesis = victim / "Documents" / "thesis.txt";
  struct stat info {};
  const bool theirs = ::lstat(thesis.c_str(), &info) == 0 && info.st_uid == kOther;
  const std::string system = zr::testing::FileBytes(root.Map(u"C:\\Windows\\System32\\zrsystem.dll"));
  return "Victim [" + Names(victim) + "] thesis " +
         (zr::testing::FileBytes(thesis) == kThesis && theirs ? "kept" : "changed") + ", zrsystem.dll " +
         (system == kSystemFile ? "kept" : "changed") + ", zrA.dll " +
         (fs::exists(root.Map(u"C:\\Program Files\\Oramek\\ScanA\\zrA.dll")) ? "there" : "gone");
}

// What the install kept of the package: the folders it made below Program Files, the INF folder's
// names and the driver store's packages.
std::string Kept(const zr::testing::FreshMachineRoot& root) {
  const fs::path store = root.Map(u"C:\\Windows\\System32\\DriverStore\\FileRepository");
  std::error_code ec;
  const auto packages = std::distance(fs::directory_iterator(store, ec), fs::directory_iterator());
  return "Program Files [" + Names(root.Map(u"C:\\Program Files")) + "] inf [" +
         Names(root.Map(u"C:\\Windows\\inf")) + "] store " + std::to_string(packages);
}

// What a driver's install needs of the machine: the scanner, pnputil, Program Files.
void PrepareDriverMachine(const zr::testing::FreshMachineRoot& root) {
  zr::testing::AddScannerMachine();
  zr::testing::InstallProgram(root.path(), u"C:\\Windows\\System32\\pnputil.exe", ZR_PNPUTIL);
  RegKey version;
  RegKey(RegRoot::kLocalMachine)
      .Create(u"SOFTWARE\\Microsoft\\Windows\\CurrentVersion", kKeyAllAccess, &version);
  version.SetString(u"ProgramFilesDir", u"C:\\Program Files");
}

// The request that installs the scanner's driver from the package in `folder`.
std::u16string InstallRequest(const std::u16string& folder) {
  return u"UPTDRV -hid " + std::u16string(zr::testing::kScannerHardwareId) + u" -i " + folder + u"\\a.inf";
}

// " there" or " gone", as `path` of the machine root is.
const char* There(const zr::testing::FreshMachineRoot& root, const char16_t* path) {
  return fs::exists(root.Map(path)) ? " there" : " gone";
}

// The machine as the rows find it: what the install needs, another user's own folder with their
// thesis, root's own file in System32.
void PrepareMachine(const zr::testing::FreshMachineRoot& root) {
  PrepareDriverMachine(root);
  const fs::path victim = root.Map(u"C:\\Users\\Victim");
  fs::create_directories(victim / "Documents");
  zr::testing::WriteOwnerOnly(victim / "Documents" / "thesis.txt", kThesis);
  ASSERT_TRUE(zr::testing::ChownLayoutTree(victim, kOther));
  ASSERT_EQ(::chmod(victim.c_str(), 0700), 0);
  ASSERT_EQ(::chmod((victim / "Documents").c_str(), 0700), 0);
  root.WriteFile(u"C:\\Windows\\System32\\zrsystem.dll", kSystemFile);
}

// The operations put off to the restart, one a line.
std::string Pending() {
  std::string pending = "pending";
  for (const auto& [from, to] : PendingRestartOperations())
    pending += " " + Utf16ToUtf8(from) + (to.empty() ? "" : " -> " + Utf16ToUtf8(to));
  return pending;
}

const std::u16string kRemoval = u"RMVWIA -d \"ZR Scanner A\" -p \"ZR Scanner A\" -hid \"" +
                                std::u16string(zr::testing::kScannerHardwareId) + u"\"";

// As root, the install of the package in `folder`, then the removal an ordinary uninstall sends, each
// reply with what the rows look at.
std::string InstallThenRemove(const zr::testing::FreshMachineRoot& root, const std::u16string& folder) {
  return AsRoot(false, [&](StepLines& caller) {
    std::string answer = RunRequest(caller, InstallRequest(folder)) + " " + State(root) + "\n";
    return answer + RunRequest(caller, kRemoval) + " " + State(root);
  });
}

// What InstallThenRemove sees where the driver's own file comes and goes and nothing else changes.
constexpr char kDriversOwnFileCameAndWent[] =
    "reply [1 0 \"\"] Victim [Documents ] thesis kept, zrsystem.dll kept, zrA.dll there\n"
    "reply [1 0 \"ZR Scanner A\"] Victim [Documents ] thesis kept, zrsystem.dll kept, zrA.dll gone";

struct DestinationRow {
  const char* name;
  const char* destination;  // of the second copy section
  const char* file;         // the file it names
  const char* installed;    // UPTDRV's reply, then what the rows look at
  const char* removed;      // RMVWIA's reply once the device's INF names that section, then the same
};

const DestinationRow kRows[] = {
    {"the driver's own folders", "16422,Oramek\\Extra", "extra.dll",
     "reply [1 0 \"\"] Victim [Documents ] thesis kept, zrsystem.dll kept, zrA.dll there, "
     "Program Files [Common Files Oramek ] inf [oem0.inf ] store 1",
     "reply [1 0 \"ZR Scanner A\"] Victim [Documents ] thesis kept, zrsystem.dll kept, zrA.dll gone"},
    {"a subfolder that climbs out of Program Files", "16422,Oramek\\..\\..\\Users\\Victim\\Documents",
     "thesis.txt",
     "reply [1 0 \"\"] Victim [Documents ] thesis kept, zrsystem.dll kept, zrA.dll there, "
     "Program Files [Common Files Oramek ] inf [oem0.inf ] store 1",
     "reply [1 0 \"ZR Scanner A\"] Victim [Documents ] thesis kept, zrsystem.dll kept, zrA.dll gone"},
    {"DIRID 24 into another user's own folder", "24,Users\\Victim\\Documents", "thesis.txt",
     "reply [0 5 \"\"] Victim [Documents ] thesis kept, zrsystem.dll kept, zrA.dll gone, "
     "Program Files [Common Files ] inf [] store 0",
     "reply [1 0 \"ZR Scanner A\"] Victim [Documents ] thesis kept, zrsystem.dll kept, zrA.dll gone"},
    {"DIRID 24 to a new folder in another user's own folder", "24,Users\\Victim\\New", "new.dll",
     "reply [0 5 \"\"] Victim [Documents ] thesis kept, zrsystem.dll kept, zrA.dll gone, "
     "Program Files [Common Files ] inf [] store 0",
     "reply [1 0 \"ZR Scanner A\"] Victim [Documents ] thesis kept, zrsystem.dll kept, zrA.dll gone"},
    {"System32 through a DIRID the install does not know", "99", "zrsystem.dll",
     "reply [1 0 \"\"] Victim [Documents ] thesis kept, zrsystem.dll kept, zrA.dll there, "
     "Program Files [Common Files Oramek ] inf [oem0.inf ] store 1",
     "reply [1 0 \"ZR Scanner A\"] Victim [Documents ] thesis kept, zrsystem.dll kept, zrA.dll gone"},
};

TEST(DriverDestination, AnInfsFoldersLeadTheInstallAndTheRemovalOnlyWhereTheJudgementAllows) {
  if (geteuid() != 0)
    GTEST_SKIP() << "needs root to play another user and the hosts' lists (CI runs as root)";
  for (const DestinationRow& row : zr::testing::Rows(kRows)) {
    SCOPED_TRACE(row.name);
    const std::string inf = ImageInf(row.destination, row.file);
    {
      // The install of the package, taken from another user's folder.
      zr::testing::FreshMachineRoot root;
      PrepareMachine(root);
      WritePackage(root, kTheirPackage, inf, row.file);
      ASSERT_TRUE(zr::testing::ChownLayoutTree(root.Map(kTheirPackage), kOther));
      const std::string installed = AsRoot(false, [&](StepLines& caller) {
        return RunRequest(caller, InstallRequest(kTheirPackage)) + " " + State(root) + ", " + Kept(root);
      });
      EXPECT_EQ(installed, row.installed);
    }
    {
      // The removal, once the device's INF names that section: the driver was installed from a
      // plain package, and its INF in the INF folder then says what the row's says (an INF installed
      // by an earlier version, whose install wrote where this one refuses to).
      zr::testing::FreshMachineRoot root;
      PrepareMachine(root);
      WritePackage(root, kOwnPackage, ImageInf("16422,Oramek\\Extra", "extra.dll"), "extra.dll");
      const std::string bound =
          AsRoot(false, [&](StepLines& caller) { return RunRequest(caller, InstallRequest(kOwnPackage)); });
      ASSERT_EQ(bound, "reply [1 0 \"\"]");
      root.WriteFile(u"C:\\Windows\\inf\\oem0.inf", inf);
      const std::string removed = AsRoot(false, [&](StepLines& caller) {
        const std::string reply = RunRequest(caller, kRemoval);
        return reply + " " + State(root) + ", " + Pending();
      });
      // Program Files\Oramek still holds the plain install's Extra, and waits for the restart.
      EXPECT_EQ(removed, std::string(row.removed) + ", pending C:\\Program Files\\Oramek");
    }
  }
}

// A destination that changes after the install judged it (another user's folder found at the name of
// one the install would make, as it enters the folder above): the copy there is refused, and the
// install takes back what it placed before (the driver's first file, the folder it made for it, the
// INF it kept and the package it staged). The other user's folder stays as they left it.
TEST(DriverDestination, AnInstallRefusedOnTheWayTakesBackWhatItPlaced) {
  if (geteuid() != 0)
    GTEST_SKIP() << "needs root to play another user and the hosts' lists (CI runs as root)";
  zr::testing::FreshMachineRoot root;
  PrepareMachine(root);
  WritePackage(root, kOwnPackage, ImageInf("16422,Oramek\\Extra", "extra.dll"), "extra.dll");
  const fs::path oramek = root.Map(u"C:\\Program Files\\Oramek");
  const std::string seen = AsRoot(false, [&](StepLines& caller) {
    bool planted = false;
    SetGuardStepHook([&](std::string_view step, std::string_view path) {
      if (step == kStepEntered && path == (oramek).native() && !planted) {
        planted = ::mkdir((oramek / "Extra").c_str(), 0755) == 0 &&
                  ::chown((oramek / "Extra").c_str(), kOther, kOther) == 0;
      }
    });
    const std::string reply = RunRequest(caller, InstallRequest(kOwnPackage));
    SetGuardStepHook({});
    return reply + " " + State(root) + ", " + Kept(root) + ", Oramek [" + Names(oramek) + "], planted " +
           (planted ? "yes" : "no");
  });
  EXPECT_EQ(seen,
            "reply [0 5 \"\"] Victim [Documents ] thesis kept, zrsystem.dll kept, zrA.dll gone, "
            "Program Files [Common Files Oramek ] inf [] store 0, Oramek [Extra ], planted yes");
}

// A copy section without a [DestinationDirs] folder (nor DefaultDestDir) of an image driver goes to
// System32 at the install: the removal takes it from there, and not a printer driver's file of that
// name from the printer driver folder, which the install never wrote.
TEST(DriverDestination, ASectionWithoutAFolderIsRemovedWhereTheInstallWroteIt) {
  if (geteuid() != 0)
    GTEST_SKIP() << "needs root to play the hosts' lists (CI runs as root)";
  zr::testing::FreshMachineRoot root;
  PrepareMachine(root);
  const char16_t* const printer_files[] = {u"C:\\Windows\\System32\\spool\\drivers\\x64\\zrB.dll",
                                           u"C:\\Windows\\System32\\spool\\drivers\\W32X86\\zrB.dll"};
  for (const char16_t* path : zr::testing::Steps(printer_files))
    root.WriteFile(path, "a printer driver's own file");
  // "B.Files=" names no folder: the section goes where DefaultDestDir would send it, and there is none.
  WritePackage(root, kOwnPackage, ImageInf("", "zrB.dll"), "zrB.dll");
  const std::string seen = AsRoot(false, [&](StepLines& caller) {
    std::string answer = RunRequest(caller, InstallRequest(kOwnPackage));
    answer += std::string(" System32") + There(root, u"C:\\Windows\\System32\\zrB.dll") + "\n";
    answer += RunRequest(caller, kRemoval);
    answer += std::string(" System32") + There(root, u"C:\\Windows\\System32\\zrB.dll");
    for (const char16_t* path : zr::testing::Steps(printer_files))
      answer += std::string(", printer's") + There(root, path);
    return answer;
  });
  EXPECT_EQ(seen,
            "reply [1 0 \"\"] System32 there\n"
            "reply [1 0 \"ZR Scanner A\"] System32 gone, printer's there, printer's there");
}

// What an INF from another user's package names beside the install section the install takes: a
// section it needs, another manufacturer's line for the model, an INF it includes. The install
// copies only the install section it took (the first model line with the hardware id, its own
// CopyFiles); the removal deletes only what that reading names, and root's own System32 file the
// INF also names stays.
struct ReadingRow {
  const char* name;
  const char* maker;     // a further [Manufacturer] line, with its models section
  const char* install;   // the lines of A.Install
  const char* included;  // b.inf, beside a.inf in the package; null: none
};

const ReadingRow kReadingRows[] = {
    {"a section the install section needs", "", "CopyFiles=A.Files\r\nNeeds=S.Install\r\n", nullptr},
    {"another manufacturer's line for the model",
     "[Manufacturer]\r\nEvil=EvilModels\r\n[EvilModels]\r\n\"ZR Scanner A\"=S.Install,NOSUCHID\r\n",
     "CopyFiles=A.Files\r\n", nullptr},
    {"an included INF that adds to the install section", "",
     "CopyFiles=A.Files\r\nInclude=C:\\Shared\\Pkg\\b.inf\r\n",
     "[Version]\r\nSignature=\"$Windows NT$\"\r\n[A.Install]\r\nCopyFiles=S.Files\r\n"},
};

TEST(DriverDestination, TheRemovalDeletesOnlyWhatTheInstallsReadingOfItsSectionNames) {
  if (geteuid() != 0)
    GTEST_SKIP() << "needs root to play another user and the hosts' lists (CI runs as root)";
  for (const ReadingRow& row : zr::testing::Rows(kReadingRows)) {
    SCOPED_TRACE(row.name);
    zr::testing::FreshMachineRoot root;
    PrepareMachine(root);
    const std::string inf = ImageInfHead() + row.maker + "[A.Install]\r\n" + row.install +
                            "[S.Install]\r\nCopyFiles=S.Files\r\n"
                            "[A.Files]\r\nzrA.dll\r\n[S.Files]\r\nzrsystem.dll\r\n"
                            "[DestinationDirs]\r\nA.Files=16422,Oramek\\ScanA\r\nS.Files=11\r\n";
    WritePackage(root, kTheirPackage, inf, "zrsystem.dll");
    if (row.included != nullptr)
      root.WriteFile(std::u16string(kTheirPackage) + u"\\b.inf", row.included);
    ASSERT_TRUE(zr::testing::ChownLayoutTree(root.Map(kTheirPackage), kOther));
    EXPECT_EQ(InstallThenRemove(root, kTheirPackage), kDriversOwnFileCameAndWent);
  }
}

// The package's INF replaced by its owner after the install read it, before its copy was kept in the
// INF folder (the reads of the package folder after the first: the class, the copy): the removal
// reads that copy, so the install must copy what the copy says, or the removal deletes what the
// install never wrote (root's own System32 file the replacement names).
TEST(DriverDestination, AnInfReplacedAfterItWasReadIsInstalledAndRemovedAsItsKeptCopySays) {
  if (geteuid() != 0)
    GTEST_SKIP() << "needs root to play another user and the hosts' lists (CI runs as root)";
  zr::testing::FreshMachineRoot root;
  PrepareMachine(root);
  const std::string read = ImageInfHead() + "[A.Install]\r\nCopyFiles=A.Files\r\n[A.Files]\r\nzrA.dll\r\n"
                           "[DestinationDirs]\r\nA.Files=16422,Oramek\\ScanA\r\n";
  const std::string replaced = ImageInfHead() + "[A.Install]\r\nCopyFiles=A.Files,S.Files\r\n"
                               "[A.Files]\r\nzrA.dll\r\n[S.Files]\r\nzrsystem.dll\r\n"
                               "[DestinationDirs]\r\nA.Files=16422,Oramek\\ScanA\r\nS.Files=11\r\n";
  WritePackage(root, kTheirPackage, read, "zrsystem.dll");
  root.WriteFile(std::u16string(kTheirPackage) + u"\\next.inf", replaced);
  ASSERT_TRUE(zr::testing::ChownLayoutTree(root.Map(kTheirPackage), kOther));
  const fs::path package = root.Map(kTheirPackage);
  const auto system_file = [&] {
    const fs::path path = root.Map(u"C:\\Windows\\System32\\zrsystem.dll");
    if (!fs::exists(path))
      return std::string("gone");
    return zr::testing::FileBytes(path) == kSystemFile ? std::string("root's") : std::string("the package's");
  };
  const std::string seen = AsRoot(false, [&](StepLines& caller) {
    int looked_up = 0;
    SetGuardStepHook([&](std::string_view step, std::string_view path) {
      if (step == kStepLookedUp && path == package.native() && ++looked_up == 2)
        fs::rename(package / "next.inf", package / "a.inf");
    });
    std::string answer =
        RunRequest(caller, u"UPTDRV -hid " + std::u16string(zr::testing::kScannerHardwareId) + u" -i " +
                               kTheirPackage + u"\\a.inf");
    SetGuardStepHook({});
    answer += " zrsystem.dll " + system_file() + "\n";
    return answer + RunRequest(caller, kRemoval) + " zrsystem.dll " + system_file() + ", replaced " +
           (looked_up >= 2 ? "yes" : "no");
  });
  // What the install wrote, the removal takes; what it left, the removal leaves.
  EXPECT_EQ(seen,
            "reply [1 0 \"\"] zrsystem.dll the package's\n"
            "reply [1 0 \"ZR Scanner A\"] zrsystem.dll gone, replaced yes");
}

// The install section in each form the install takes for this machine (".NTamd64", else ".NT", else
// none), beside the form for a 32-bit one with a file of its own, which an INF's wider lookup tries
// before ".NT" and the plain name. The removal an ordinary uninstall sends counts and takes the files
// of the form the install recorded.
TEST(DriverDestination, TheRemovalTakesTheFilesOfTheSectionFormTheInstallTook) {
  if (geteuid() != 0)
    GTEST_SKIP() << "needs root to play the hosts' lists (CI runs as root)";
  const char* const forms[] = {"A.Install.NTamd64", "A.Install.NT", "A.Install"};
  for (const char* form : zr::testing::Rows(forms)) {
    SCOPED_TRACE(form);
    zr::testing::FreshMachineRoot root;
    PrepareMachine(root);
    const std::string inf =
        ImageInfHead() + "[" + form +
        "]\r\nCopyFiles=A.Files\r\n[A.Files]\r\nzrA.dll\r\n"
        "[A.Install.NTx86]\r\nCopyFiles=X.Files\r\n[X.Files]\r\nzrA32.dll\r\n"
        "[DestinationDirs]\r\nA.Files=16422,Oramek\\ScanA\r\nX.Files=16422,Oramek\\ScanA\r\n";
    WritePackage(root, kOwnPackage, inf, "zrA.dll");
    EXPECT_EQ(InstallThenRemove(root, kOwnPackage), kDriversOwnFileCameAndWent);
  }
}

// A [DestinationDirs] subfolder is a folder's name as the INF writes it: "%USERNAME%" is a folder of
// that very name at the install and at the removal, never what the variable holds. Another program's
// file at the name the variable would lead to stays as it was, through the install, the removal and
// the restart; the driver's file, held in use at the removal, is not left to the restart either, which
// would read the name as the variable.
TEST(DriverDestination, ANameBetweenPercentSignsIsAFoldersNameAndNoVariable) {
  if (geteuid() != 0)
    GTEST_SKIP() << "needs root to play the hosts' lists (CI runs as root)";
  for (const bool in_use : zr::testing::Rows({false, true})) {
    SCOPED_TRACE(in_use ? "the driver's file in use at the removal" : "nothing in use");
    zr::testing::FreshMachineRoot root;
    PrepareMachine(root);
    WritePackage(root, kOwnPackage, ImageInf("16422,Oramek\\%USERNAME%", "extra.dll"), "extra.dll");
    const std::u16string expanded = u"C:\\Program Files\\Oramek\\" + UserName() + u"\\extra.dll";
    root.WriteFile(expanded, "another program's own file");
    // (the host path: the machine root's own mapping of a Windows path expands its variables)
    const fs::path named = root.path() / "Program Files" / "Oramek" / "%USERNAME%" / "extra.dll";
    const auto files = [&] {
      const std::string others = zr::testing::FileBytes(root.Map(expanded));
      return std::string(" named") + (fs::exists(named) ? " there" : " gone") + ", the other program's " +
             (others == "another program's own file" ? "kept" : "changed");
    };
    const std::string seen = AsRoot(false, [&](StepLines& caller) {
      std::string answer = RunRequest(caller, InstallRequest(kOwnPackage)) + files() + "\n";
      const int held = in_use ? ::open(named.c_str(), O_RDONLY | O_CLOEXEC) : -1;
      if (held >= 0)
        ::flock(held, LOCK_EX);
      answer += RunRequest(caller, kRemoval) + files();
      if (held >= 0)
        ::close(held);
      std::vector<std::u16string> skipped;
      PerformRestart(&skipped);
      return answer + ", after the restart" + files();
    });
    EXPECT_EQ(seen, std::string("reply [1 0 \"\"] named there, the other program's kept\n") +
                        "reply [1 0 \"ZR Scanner A\"] named " + (in_use ? "there" : "gone") +
                        ", the other program's kept, after the restart named " + (in_use ? "there" : "gone") +
                        ", the other program's kept");
  }
}

// The driver's own files in every sound layout: root under umask 022, 002 and 077, a plain user in a
// machine root of their own, an administrator's sudo run from their own Downloads. The install
// places them where the judgement allows (folders it makes in Program Files included), and the
// removal an ordinary uninstall sends takes them and their emptied folders.
class DriverDestinationLayout : public ::testing::TestWithParam<size_t> {};

TEST_P(DriverDestinationLayout, TheDriversOwnFilesComeAndGo) {
  const zr::testing::SoundLayout& layout = zr::testing::SoundLayouts()[GetParam()];
  if (geteuid() != 0)
    GTEST_SKIP() << "needs root to play the layouts' users and the hosts' lists (CI runs as root)";
  zr::testing::FreshMachineRoot root;
  PrepareDriverMachine(root);
  WritePackage(root, u"C:\\Downloads\\Pkg", ImageInf("16422,Oramek\\Extra", "extra.dll"), "extra.dll");
  if (layout.prepare)
    ASSERT_TRUE(layout.prepare(root)) << "the layout could not be laid out";
  const auto there = [&](const char16_t* path) { return There(root, path); };
  // (Oramek is emptied and removed after it was put off, while Extra goes: the restart finds nothing.)
  // A plain user's run has no windows here: the requests are handled as the front end handles them,
  // without a caller.
  const auto request = [](const std::u16string& line) {
    PKGMAIN main;
    main.HandleRequest(line);
    return "reply [" + std::to_string(main.m_nHandled) + " " + std::to_string(main.m_nInstallResult) + "]";
  };
  std::string failure;
  const std::optional<std::string> answer = zr::testing::RunInSoundLayout(
      layout, false,
      [&] {
        std::string seen = request(InstallRequest(u"C:\\Downloads\\Pkg"));
        seen += std::string(" extra.dll") + there(u"C:\\Program Files\\Oramek\\Extra\\extra.dll") + "\n";
        seen += request(kRemoval);
        seen += std::string(" extra.dll") + there(u"C:\\Program Files\\Oramek\\Extra\\extra.dll") +
                ", zrA.dll" + there(u"C:\\Program Files\\Oramek\\ScanA\\zrA.dll") + ", " + Pending();
        std::vector<std::u16string> skipped;
        const uint32_t restart = PerformRestart(&skipped);
        return seen + "\nrestart " + std::to_string(restart) + ", skipped " + std::to_string(skipped.size()) +
               ", Oramek" + there(u"C:\\Program Files\\Oramek");
      },
      &failure);
  EXPECT_EQ(answer.value_or("no answer: " + failure),
            "reply [1 0] extra.dll there\n"
            "reply [1 0] extra.dll gone, zrA.dll gone, pending C:\\Program Files\\Oramek\n"
            "restart 0, skipped 1, Oramek gone");
}

INSTANTIATE_TEST_SUITE_P(SoundLayouts, DriverDestinationLayout,
                         ::testing::Range(size_t{0}, zr::testing::SoundLayouts().size()),
                         [](const ::testing::TestParamInfo<size_t>& info) {
                           return std::string(zr::testing::SoundLayouts()[info.param].name);
                         });

}  // namespace
}  // namespace zr::installer::engine::testing
