// A package of our own installed, verified and removed by separate deployer32 processes, and
// installs killed at each kind of step and run again: no file is ever cut, no temporary stays,
// and the run again ends where a clean install ends.
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/types.h>
#include <unistd.h>

#include <map>
#include <thread>

#include "installer/common/tests/pe_builder.h"
#include "installer/engine/script/tests/verb_fixture.h"
#include "platform/pipe/named_pipe.h"
#include "platform/process/process.h"
#include "platform/tests/zip/archive_fixtures.h"
#include "platform/window/message_window.h"
#include "testing/machine_root/machine_snapshot.h"
#include "testing/rows/table_rows.h"
#include "testing/run_program/file_size_limit.h"
#include "testing/wait/wait.h"

namespace zr::installer::engine::testing {
namespace {

namespace fs = std::filesystem;

constexpr const char* kDejaVu = kDejaVuSans;

// deployer32 of the same build: installer/engine/deployer32 beside these tests' folder.
fs::path Deployer32() {
  std::error_code ec;
  return fs::read_symlink("/proc/self/exe", ec).parent_path().parent_path().parent_path() / "deployer32";
}

// How the engine's own pauses run: in real time where a test kills it after some time, else scaled
// down, as no test here is about them.
enum class EngineTime { kReal, kScaled };

Process StartDeployer(std::vector<std::u16string> words, EngineTime time = EngineTime::kScaled) {
  ProcessOptions options;
  options.host_program = Deployer32();
  options.command_line = u"deployer32";
  options.arguments = std::move(words);
  if (time == EngineTime::kScaled)
    options.environment = {{"ZR_TIME_SCALE", "0.05"}};
  Process process;
  EXPECT_EQ(Process::Start(options, &process), 0u);
  return process;
}

std::string Program(uint16_t major, const std::string& tag) {
  installer::testing::VersionFields fields;
  fields.file_version = {major, 2, 0, 0};
  std::vector<uint8_t> pe = installer::testing::BuildVersionPe(fields);
  return std::string(pe.begin(), pe.end()) + tag + std::string(200000, 'p');  // large enough to copy in parts
}

// A file large enough to be copied in many writes.
const std::string& BigFile() {
  static const std::string bytes = [] {
    std::string text(8 << 20, '\0');
    for (size_t i = 0; i < text.size(); ++i) text[i] = static_cast<char>('a' + (i * 7919 % 26));
    return text;
  }();
  return bytes;
}

// A zip entry larger than the big file, so that it is written after it.
const std::string& GrossFile() {
  static const std::string bytes = BigFile() + BigFile().substr(0, 4 << 20);
  return bytes;
}

// The package: a UTF-16 script, versioned files, a zip, a font, values, a shortcut and an ARP entry.
void WritePackage(const zr::testing::FreshMachineRoot& root) {
  root.WriteFile(u"C:\\Pkg\\bin\\app.dll", Program(1, "app"));
  root.WriteFile(u"C:\\Pkg\\bin\\Würfel.dll", Program(2, "würfel"));
  root.WriteFile(u"C:\\Pkg\\bin\\readme.txt", "Lies mich\r\n");
  root.WriteFile(u"C:\\Pkg\\bin\\big.bin", BigFile());
  fs::create_directories(root.Map(u"C:\\Pkg\\Fonts"));
  ASSERT_TRUE(
      zr::testing::WriteZip(root.Map(u"C:\\Pkg\\data.zip"), {{"docs/handbuch.txt", std::string(100000, 'h')},
                                                             {"docs/gross.bin", GrossFile()},
                                                             {"top.txt", "top"}}));
  WriteRenamedFont(root.Map(u"C:\\Pkg\\Fonts\\zrtest.ttf"));
  root.WriteFile(u"C:\\Pkg\\Fonts\\fonts.ini", "; fonts\r\n[Fonts]\r\nFontFile1=zrtest.ttf\r\nFontName1=Zrtest Sans\r\n");
  root.WriteFile(u"C:\\Pkg\\setup.pnf",
                 ScriptText("[Information]\nTargetPath = <MainTarget>\n"
                            "[Version]\nVersion = 07/01/2015, 1.2.0.0\n"
                            "[SourcePath]\nBin = <MainSource>\\bin\nZip = <MainSource>\\data.zip\nFonts = <MainSource>\\Fonts\n"
                            "[Install]\n"
                            "CopyFiles = Bin\nCopyDirs = Zip\nAddDirs = Dirs\nAddRegs = Regs\nAddLinks = Links\n"
                            "AddItemARP = Arp\nCopyFonts = Fonts\n"
                            "[Remove]\n"
                            "DelItemARP = Arp\nDelLinks = Links\nDelRegs = Regs\nDelFiles = Bin\n"
                            "DelDirs = Gone\n"
                            "[Dirs]\n<MainTarget>\\Daten\n"
                            "[Bin]\napp.dll\nWürfel.dll\nreadme.txt\nbig.bin\n"
                            "[Zip]\n*.*\n"
                            "[Regs]\nHKLM, SOFTWARE\\Oramek Sulve\\Würfel, Pfad, 0, <MainTarget>\n"
                            "HKLM, SOFTWARE\\Oramek Sulve\\Würfel, Stufe, 1, 0x10\n"
                            "[Links]\nWürfel = <MainTarget>\\Würfel.dll, C:\\Links\n"
                            "[Arp]\nWuerfel = Würfel Paket, <MainTarget>\\uninst.exe, Oramek Sulve, <MainTarget>\n"
                            "[Fonts]\nfonts.ini\n"
                            "[Gone]\n<MainTarget>, REMOVE_ALL\n"));
}

// Made once: the files are tens of megabytes, and every run of a test looks at them again.
const std::map<std::u16string, std::string>& PackageFiles() {
  static const std::map<std::u16string, std::string> files = {
      {u"C:\\Ziel Ordner\\app.dll", Program(1, "app")},
      {u"C:\\Ziel Ordner\\Würfel.dll", Program(2, "würfel")},
      {u"C:\\Ziel Ordner\\readme.txt", "Lies mich\r\n"},
      {u"C:\\Ziel Ordner\\big.bin", BigFile()},
      {u"C:\\Ziel Ordner\\docs\\handbuch.txt", std::string(100000, 'h')},
      {u"C:\\Ziel Ordner\\docs\\gross.bin", GrossFile()},
      {u"C:\\Ziel Ordner\\top.txt", "top"}};
  return files;
}

const std::vector<std::u16string> kInstall = {u"INSTALL", u"-i", u"C:\\Pkg\\setup.pnf", u"-s", u"C:\\Pkg",
                                              u"-mt", u"C:\\Ziel Ordner"};
const std::vector<std::u16string> kRemove = {u"REMOVE", u"-i", u"C:\\Pkg\\setup.pnf", u"-s", u"C:\\Pkg",
                                             u"-mt", u"C:\\Ziel Ordner"};

uint32_t RunDeployer(const std::vector<std::u16string>& words) {
  Process process = StartDeployer(words);
  EXPECT_EQ(process.Wait(120000), kWaitObject0);
  return process.ExitCode();
}

// What a snapshot of the machine holds apart from the stand-ins' own bookkeeping.
zr::testing::MachineSnapshot Snapshot(const zr::testing::FreshMachineRoot& root) {
  zr::testing::SnapshotOptions options;
  options.skip_files.push_back("Windows/Temp");
  options.skip_files.push_back("Users");  // the temporary folder and the per-user state of the stand-ins
  options.skip_files.push_back("Pkg");
  return zr::testing::TakeMachineSnapshot(root.path(), options);
}

// What a removal leaves by design: the package record in the target folder, the folders and keys
// that were made to hold what is gone again (empty now), and the font records' keys.
bool LeftByDesign(const std::string& line) {
  const bool empty_key = line.rfind("+ reg ", 0) == 0 && line.size() > 5 && line.compare(line.size() - 5, 5, ": key") == 0;
  const bool empty_folder = line.rfind("+ file ", 0) == 0 && line.size() > 5 && line.compare(line.size() - 5, 5, ": dir") == 0;
  return empty_key || empty_folder || line.find("Ziel Ordner/setup.pnf") != std::string::npos;
}

class PackageLifecycle : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(fs::exists(kDejaVu)) << kDejaVu << " is missing (fonts-dejavu-core)";
  }
};

TEST_F(PackageLifecycle, InstallRemoveAndFontsGiveTheFreshMachineBack) {
  zr::testing::FreshMachineRoot root;
  WritePackage(root);
  const zr::testing::MachineSnapshot fresh = Snapshot(root);
  root.WriteFile(u"C:\\Pkg\\cmds.ini", "; commands\r\n[CmdLines]\r\n"
                                        "INSTALL -i C:\\Pkg\\setup.pnf -s C:\\Pkg -mt \"C:\\Ziel Ordner\"\r\n");
  EXPECT_EQ(RunDeployer({u"CMDFILE", u"-i", u"C:\\Pkg\\cmds.ini"}), 0u);
  for (const auto& [path, bytes] : PackageFiles()) {
    EXPECT_TRUE(zr::testing::ReadBytes(root.Map(path)) == bytes) << U8(path) << " differs";
  }
  EXPECT_TRUE(fs::exists(root.Map(u"C:\\Windows\\Fonts\\zrtest.ttf")));
  EXPECT_TRUE(fs::exists(root.Map(u"C:\\Links\\Würfel.lnk")));
  EXPECT_TRUE(fs::exists(root.Map(u"C:\\Ziel Ordner\\setup.pnf")));  // the package record

  EXPECT_EQ(RunDeployer(kRemove), 1u);
  RunDeployer({u"FONTS", u"-fontr"});
  const std::vector<std::string> differences = zr::testing::CompareSnapshots(fresh, Snapshot(root));
  // What removal leaves by design: the package record and the emptied record keys.
  std::vector<std::string> unexpected;
  for (const std::string& line : differences) {
    if (!LeftByDesign(line)) unexpected.push_back(line);
  }
  EXPECT_TRUE(unexpected.empty()) << zr::testing::DescribeDifferences(unexpected);
}

}  // namespace
}  // namespace zr::installer::engine::testing

namespace zr::installer::engine::testing {
namespace {

// Every file of the machine below `folder` is whole: absent, or the bytes the package carries.
void ExpectNothingCut(const zr::testing::FreshMachineRoot& root, const std::map<std::u16string, std::string>& files) {
  for (const auto& [path, bytes] : files) {
    const fs::path host = root.Map(path);
    if (fs::exists(host)) {
      EXPECT_TRUE(zr::testing::ReadBytes(host) == bytes) << U8(path) << " is cut";
    }
  }
}

void ExpectNoTemporaries(const zr::testing::FreshMachineRoot& root) {
  std::error_code ec;
  for (fs::recursive_directory_iterator it(root.path(), ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    EXPECT_NE(name.rfind(".zr-", 0), 0u) << "left behind: " << it->path();
    EXPECT_EQ(name.find(".zrpart-"), std::string::npos) << "left behind: " << it->path();
  }
}

// The machine after a clean install of the package on a fresh root.
zr::testing::MachineSnapshot CleanInstall() {
  zr::testing::FreshMachineRoot reference;
  WritePackage(reference);
  EXPECT_EQ(RunDeployer(kInstall), 1u);
  return Snapshot(reference);
}

// After an install was killed: no file is cut, and the next run completes it, leaves no temporary
// and ends where a clean install ends.
void ExpectCompletedByTheNextRun(const zr::testing::FreshMachineRoot& root,
                                 const zr::testing::MachineSnapshot& clean) {
  ExpectNothingCut(root, PackageFiles());
  EXPECT_EQ(RunDeployer(kInstall), 1u);
  ExpectNoTemporaries(root);
  const std::vector<std::string> differences = zr::testing::CompareSnapshots(clean, Snapshot(root));
  EXPECT_TRUE(differences.empty()) << zr::testing::DescribeDifferences(differences);
}

// Runs INSTALL in API mode with a caller window that kills the engine while it waits for the
// window to take its k-th status line.
void InstallKilledAt(int k) {
  std::shared_ptr<Process> engine = std::make_shared<Process>();
  std::atomic<int> lines{0};
  MessageWindow caller([&](uint32_t message, uint64_t, int64_t) -> int64_t {
    if (message == WM_COPYDATA && ++lines == k) engine->Terminate(9);
    return 1;
  });
  ASSERT_TRUE(caller.valid());
  const std::u16string pipe_name = u"KillPipe" + Utf8ToUtf16(std::to_string(getpid()));
  *engine = StartDeployer({u"API", Utf8ToUtf16(std::to_string(caller.handle())), pipe_name});
  NamedPipe pipe;
  ASSERT_TRUE(zr::testing::WaitUntil([&] { return pipe.Open(u"\\\\.\\pipe\\" + pipe_name) == 0; },
                                     std::chrono::seconds(60)))
      << "the engine never served its pipe";
  std::u16string request;
  for (const std::u16string& word : zr::testing::Steps(kInstall))
    request += (request.empty() ? u"" : u" ") +
               (word.find(u' ') != std::u16string::npos ? u"\"" + word + u"\"" : word);
  request += u'\0';
  pipe.Write(request.data(), request.size() * 2);
  EXPECT_EQ(engine->Wait(120000), kWaitObject0);
  EXPECT_EQ(engine->ExitCode(), 9u) << "the engine ended before its status line " << k;
}

// Kills an install at each status line of `lines` in turn, on one machine: each run starts where the
// one before was killed and passes the step it was killed at before it is killed itself. A last run
// finishes, and the machine is compared with a clean install.
void KillInTurnAndFinish(const std::vector<int>& lines) {
  const zr::testing::MachineSnapshot clean = CleanInstall();
  zr::testing::FreshMachineRoot root;
  WritePackage(root);
  for (int k : zr::testing::Rows(lines)) {
    SCOPED_TRACE("killed at status line " + std::to_string(k));
    InstallKilledAt(k);
    ExpectNothingCut(root, PackageFiles());
  }
  ExpectCompletedByTheNextRun(root, clean);
}

// The status lines in order: four files (1-8), three zip entries (9-14), the folder (15, 16), two
// values (17-20), the shortcut (21, 22), the entry (23, 24), the font list (25, 26). Every kind of
// step is killed at once; each case is a machine of its own.
struct KillChain {
  const char* name;
  std::vector<int> lines;
};
void PrintTo(const KillChain& chain, std::ostream* out) { *out << chain.name; }

class KilledInstall : public PackageLifecycle, public ::testing::WithParamInterface<KillChain> {};

TEST_P(KilledInstall, IsCompletedByTheNextRuns) { KillInTurnAndFinish(GetParam().lines); }

INSTANTIATE_TEST_SUITE_P(Steps, KilledInstall,
                         ::testing::Values(KillChain{"BeforeTheFirstFileThenAtTheZip", {1, 9}},
                                           KillChain{"AfterTheFirstFileThenAtTheFolder", {2, 15}},
                                           KillChain{"AfterAValueThenAtTheEntry", {18, 23}},
                                           KillChain{"AtTheShortcutThenAtTheFonts", {21, 25}}),
                         [](const ::testing::TestParamInfo<KillChain>& info) { return std::string(info.param.name); });

TEST_F(PackageLifecycle, AnInstallKilledAtRandomMomentsNeverLeavesACutFile) {
  const zr::testing::MachineSnapshot clean = CleanInstall();
  uint32_t seed = 20261213;
  for (int round = 0; round < 3; ++round) {
    seed = seed * 1103515245u + 12345u;
    const int delay_ms = 50 + static_cast<int>((seed >> 8) % 400);
    SCOPED_TRACE("killed after " + std::to_string(delay_ms) + " ms");
    zr::testing::FreshMachineRoot root;
    WritePackage(root);
    Process engine = StartDeployer(kInstall, EngineTime::kReal);
    std::this_thread::sleep_for(std::chrono::milliseconds(delay_ms));
    engine.Terminate(9);
    engine.Wait(120000);
    ExpectCompletedByTheNextRun(root, clean);
  }
}

TEST_F(PackageLifecycle, AnInstallKilledInsideALargeCopyLeavesNoCutFileAndTheNextRunCompletesIt) {
  const zr::testing::MachineSnapshot clean = CleanInstall();
  // The engine may write no file larger than the limit: the first larger one ends it by SIGXFSZ
  // in the middle of that file's copy.
  const struct {
    const char* where;
    uint64_t limit;
  } cases[] = {
      {"inside the copy of big.bin (8 MB)", 4 << 20},
      {"inside the zip entry gross.bin (12 MB)", 10 << 20},
  };
  for (const auto& c : zr::testing::Rows(cases)) {
    SCOPED_TRACE(c.where);
    zr::testing::FreshMachineRoot root;
    WritePackage(root);
    Process engine;
    {
      zr::testing::FileSizeLimit limit(c.limit);
      engine = StartDeployer(kInstall);
    }
    EXPECT_EQ(engine.Wait(120000), kWaitObject0);
    EXPECT_EQ(engine.ExitCode(), 128u + SIGXFSZ) << "the engine ended inside the copy";
    ExpectCompletedByTheNextRun(root, clean);
  }
}

// The scratch folders ("Tmp" and six characters) anywhere on the machine.
std::vector<fs::path> ScratchFolders(const zr::testing::FreshMachineRoot& root) {
  std::vector<fs::path> found;
  std::error_code ec;
  for (fs::recursive_directory_iterator it(root.path(), ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    if (name.size() == 9 && name.rfind("Tmp", 0) == 0 && it->is_directory(ec))
      found.push_back(it->path());
  }
  return found;
}

TEST_F(PackageLifecycle, TheScratchFolderOfAnUnzipKilledInsideItsWorkIsRemovedByTheNextRun) {
  zr::testing::FreshMachineRoot root;
  WritePackage(root);
  Process engine;
  {
    // Killed by SIGXFSZ inside the zip entry gross.bin, while its scratch folder is there.
    zr::testing::FileSizeLimit limit(10 << 20);
    engine = StartDeployer(kInstall);
  }
  ASSERT_EQ(engine.Wait(120000), kWaitObject0);
  ASSERT_EQ(engine.ExitCode(), 128u + SIGXFSZ);
  const std::vector<fs::path> left = ScratchFolders(root);
  ASSERT_EQ(left.size(), 1u) << "the killed run's scratch folder";
  // The scratch folder of a run still going, held by this process: it stays.
  const fs::path living = left[0].parent_path() / "TmpLebend";
  fs::create_directory(living);
  const int held = ::open(living.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  ASSERT_GE(held, 0);
  ASSERT_EQ(::flock(held, LOCK_EX | LOCK_NB), 0);

  EXPECT_EQ(RunDeployer(kInstall), 1u);
  EXPECT_FALSE(fs::exists(left[0])) << "left by the killed run";
  EXPECT_TRUE(fs::exists(living)) << "held by a living run";
  EXPECT_EQ(ScratchFolders(root), std::vector<fs::path>{living}) << "the run's own goes with it";
  ::close(held);
}

TEST_F(PackageLifecycle, AKilledRemoveIsCompletedByTheNextRun) {
  zr::testing::FreshMachineRoot root;
  WritePackage(root);
  const zr::testing::MachineSnapshot fresh = Snapshot(root);
  EXPECT_EQ(RunDeployer(kInstall), 1u);
  Process engine = StartDeployer(kRemove, EngineTime::kReal);
  std::this_thread::sleep_for(std::chrono::milliseconds(150));
  engine.Terminate(9);
  engine.Wait(120000);
  EXPECT_EQ(RunDeployer(kRemove), 1u);
  RunDeployer({u"FONTS", u"-fontr"});
  std::vector<std::string> unexpected;
  for (const std::string& line : zr::testing::CompareSnapshots(fresh, Snapshot(root))) {
    if (!LeftByDesign(line)) unexpected.push_back(line);
  }
  EXPECT_TRUE(unexpected.empty()) << zr::testing::DescribeDifferences(unexpected);
}

}  // namespace
}  // namespace zr::installer::engine::testing
