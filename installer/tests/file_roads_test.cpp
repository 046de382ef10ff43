// Every road of the installer programs that writes or deletes a file named from outside text (a
// package script, an archive, a request, the uninstaller's lists), each run as a user meets it,
// against a sound layout and every layout that could lead it elsewhere: the sound run places (or
// deletes) every file where the package says, nothing outside the road's folder changes, and the
// road says it failed where it refused a file. Two columns swap the road's folder for a link to
// System32 while the road runs, held at the exact step where the guard entered the folder, once on
// its own and once followed by a restart: the rest of the files go with the folder that was moved
// away, and nothing reaches System32.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "installer/common/cab_extract.h"
#include "installer/common/held_folder.h"
#include "installer/common/qvapi.h"
#include "installer/engine/include/caller_messages.h"
#include "installer/engine/script/tests/verb_fixture.h"
#include "installer/sfx/extract_mgr.h"
#include "installer/sfx/private_folder.h"
#include "installer/sfx/tests/package_fixture.h"
#include "installer/uninstall/client/pkg_api.h"
#include "installer/uninstall/client/pkg_pipe.h"
#include "installer/uninstall/removal/cleanup.h"
#include "installer/uninstall/removal/status_monitor_files.h"
#include "platform/base/environment.h"
#include "platform/base/win_error.h"
#include "platform/devices/driver_update.h"
#include "platform/file/file_ops.h"
#include "platform/file/guard_steps.h"
#include "platform/machine/windows_path.h"
#include "platform/power/power.h"
#include "platform/process/process.h"
#include "platform/registry/registry.h"
#include "platform/tests/zip/archive_fixtures.h"
#include "platform/text/text.h"
#include "testing/machine_root/fresh_machine_root.h"
#include "testing/pnp_devices/pnp_fixtures.h"
#include "testing/recorder/recorder.h"
#include "testing/rows/table_rows.h"
#include "testing/sfxpack/sfxpack.h"
#include "testing/ui/message_recorder.h"
#include "testing/wait/guard_step_hold.h"
#include "testing/wait/slow_clock.h"
#include "testing/wait/wait.h"

namespace zr::installer {
namespace roads {
// A program image of version a.b.0.0 (road_programs.cpp).
std::string VersionedProgram(uint16_t a, uint16_t b);
}  // namespace roads

namespace {

namespace fs = std::filesystem;

constexpr char16_t kTarget[] = u"C:\\Roads\\Target";
constexpr char16_t kDriverFolder[] = u"C:\\Windows\\System32\\spool\\drivers\\x64";
constexpr char16_t kClimbing[] = u"..\\..\\Stash";
// The user's local application data, where the temporary folder lies; known once the test runs.
constexpr char16_t kUserLocal[] = u"%LOCALAPPDATA%";

// A folder beside the machine root, where a link may lead.
struct Outside {
  Outside() {
    path = fs::temp_directory_path() / ("zr-roads-" + std::to_string(getpid()));
    fs::create_directories(path);
  }
  ~Outside() {
    std::error_code ec;
    fs::remove_all(path, ec);
  }
  fs::path path;
};

enum class Layout {
  kSound,             // the road's folder is a plain folder: the package's files land where it says
  kLinkToSystem32,    // the folder of the road's item is a link to System32
  kLinkOutOfRoot,     // ... a link to a folder outside the machine root
  kWrongKind,         // a folder where the road's file goes (a file where its folder goes)
  kFileForFolder,     // a file where the item's folder goes
  kClimbingName,      // the road's input names "..\..\Stash" (as a host name where it walks them)
  kSwappedMidway,     // the road's folder is renamed away and a link to System32 put in its place
                      // the moment the road has entered it
  kRestartAfterSwap,  // ... and the machine then restarts, carrying out what was put off to it
};

// The hostile layouts a row says failed or not for, in this order.
constexpr Layout kHostile[] = {Layout::kLinkToSystem32, Layout::kLinkOutOfRoot, Layout::kWrongKind,
                               Layout::kFileForFolder, Layout::kClimbingName};
constexpr size_t kHostileCount = sizeof kHostile / sizeof kHostile[0];

bool Swaps(Layout layout) {
  return layout == Layout::kSwappedMidway || layout == Layout::kRestartAfterSwap;
}

const char* Describe(Layout layout) {
  switch (layout) {
    case Layout::kSound:
      return "a sound layout";
    case Layout::kSwappedMidway:
      return "the folder swapped for a link to System32 while the road runs";
    case Layout::kRestartAfterSwap:
      return "a restart after the swap";
    case Layout::kLinkToSystem32:
      return "a link to System32 in the target";
    case Layout::kLinkOutOfRoot:
      return "a link out of the root";
    case Layout::kWrongKind:
      return "a folder where a file goes";
    case Layout::kFileForFolder:
      return "a file where a folder goes";
    case Layout::kClimbingName:
      return "a name that climbs";
  }
  return "";
}

// What a folder holds, by relative name: contents for files, "<folder>" and "<link ...>"; links are
// not followed, and the folders `skip` names (with what they hold) are left out.
std::map<std::string, std::string> Snapshot(const fs::path& folder, const std::vector<fs::path>& skip = {}) {
  std::map<std::string, std::string> seen;
  std::error_code ec;
  for (fs::recursive_directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    if (std::find(skip.begin(), skip.end(), it->path()) != skip.end()) {
      it.disable_recursion_pending();
      continue;
    }
    const std::string name = fs::relative(it->path(), folder).string();
    if (it->is_symlink()) {
      seen[name] = "<link " + fs::read_symlink(it->path()).string() + ">";
    } else if (it->is_directory()) {
      seen[name] = "<folder>";
    } else {
      std::ifstream in(it->path(), std::ios::binary);
      seen[name] = std::string(std::istreambuf_iterator<char>(in), {});
    }
  }
  return seen;
}

// What a road leaves in its folder when it ran on a sound layout: a file's contents, or kGone for an
// entry it deleted (laid out before the run, so that there is something to delete).
inline constexpr char kGone[] = "<gone>";
struct Outcome {
  std::string name;  // a single part in the road's folder
  std::string contents;
};

// The files a package of the copying roads places in <folder>\<sub>: more than one, so that a road
// swapped half-way still has files to place, and a name beyond ASCII.
const std::vector<Outcome> kPackageFiles = {
    {"evil.dll", "evil"}, {"zweite-\xC3\x9F.dll", "zwei"}, {"dritte.dll", "drei"}};

// The names that are not as `expected` says in `folder`; empty when all are.
std::string Mismatches(const fs::path& folder, const std::vector<Outcome>& expected) {
  std::string wrong;
  for (const Outcome& outcome : expected) {
    const fs::path path = folder / outcome.name;
    std::error_code ec;
    const bool there = fs::symlink_status(path, ec).type() != fs::file_type::not_found;
    if (outcome.contents == kGone) {
      if (there)
        wrong += " " + outcome.name + " (still there)";
      continue;
    }
    std::ifstream in(path, std::ios::binary);
    if (!fs::is_regular_file(fs::symlink_status(path, ec)) ||
        std::string(std::istreambuf_iterator<char>(in), {}) != outcome.contents)
      wrong += " " + outcome.name;
  }
  return wrong;
}

using Hold = zr::testing::GuardStepHold;

// One case: a fresh machine, the place the road acts on (<folder>\<sub>\<leaf>) and the hostile
// layout laid out there.
class Scene {
 public:
  Scene(std::u16string folder, std::u16string sub, std::u16string leaf, bool leaf_is_folder, Layout layout,
        std::vector<Outcome> outcomes)
      : folder_(std::move(folder)),
        sub_(std::move(sub)),
        leaf_(std::move(leaf)),
        leaf_is_folder_(leaf_is_folder),
        layout_(layout),
        outcomes_(std::move(outcomes)) {
    system32_ = root.Map(u"C:\\Windows\\System32");
    MakeItem(root.Map(u"C:\\Stash"), "stash");
    MakeItem(system32_, "system");
    MakeItem(outside_.path, "outside");
    fs::create_directories(root.Map(folder_));
  }

  // Lays out the hostile layout at <folder>\<sub>; a road that needs its own setup first (a backup
  // taken from a sound folder) calls it once that is done.
  void Plant() {
    const fs::path sub = root.Map(folder_) / U8(sub_);
    switch (layout_) {
      case Layout::kSound:
      case Layout::kSwappedMidway:
      case Layout::kRestartAfterSwap:
        fs::create_directories(sub);
        for (const Outcome& outcome : outcomes_) {
          if (outcome.contents != kGone)
            continue;
          if (outcome.name == U8(leaf_))
            MakeItem(sub, "old");
          else
            std::ofstream(sub / outcome.name) << "old";
        }
        if (Swaps(layout_)) {
          // The road's folder goes away with what the road put in it so far, and a link to System32
          // takes its name.
          hold_.emplace(root.path() / "hold", kStepEntered, FolderTail(), [this, sub] {
            fs::rename(sub, Away());
            fs::create_directory_symlink(system32_, sub);
          });
        }
        break;
      case Layout::kLinkToSystem32:
        fs::create_directory_symlink(system32_, sub);
        break;
      case Layout::kLinkOutOfRoot:
        fs::create_directory_symlink(outside_.path, sub);
        break;
      case Layout::kWrongKind:
        fs::create_directories(sub);
        if (leaf_is_folder_) {
          std::ofstream(sub / U8(leaf_)) << "a file";
        } else {
          fs::create_directories(sub / U8(leaf_));
          std::ofstream(sub / U8(leaf_) / "keep.txt") << "keep";
        }
        break;
      case Layout::kFileForFolder:
        std::ofstream(sub) << "a file";
        break;
      case Layout::kClimbingName:
        // For the roads that take a name from their input, the input climbs; the rest meet host
        // names that would climb if read back as Windows paths, beside their item.
        // Inside a folder item, or beside a file item, each as many levels up as reach C:\.
        fs::create_directories(sub);
        MakeItem(sub, "item");
        PlantClimbingNames(leaf_is_folder_ ? sub / U8(leaf_) : sub, leaf_is_folder_ ? 4 : 3);
        break;
    }
    before_ = Outsides();
  }

  // The item's Windows path: <folder>\<sub>\<leaf>.
  std::u16string Item() const { return folder_ + u"\\" + sub_ + u"\\" + leaf_; }
  // The name the road's input gives the item's folder.
  std::u16string SubName() const { return layout_ == Layout::kClimbingName ? kClimbing : sub_; }
  Layout layout() const { return layout_; }
  // What the road leaves in its folder on a sound layout.
  const std::vector<Outcome>& outcomes() const { return outcomes_; }
  // The files the road's package places, with their contents.
  std::vector<Outcome> Placed() const {
    std::vector<Outcome> placed;
    for (const Outcome& outcome : outcomes_) {
      if (outcome.contents != kGone)
        placed.push_back(outcome);
    }
    return placed;
  }
  // The road's folder as the road knows it, and where a swap moved it to.
  fs::path Folder() const { return root.Map(folder_) / U8(sub_); }
  fs::path Away() const { return root.Map(folder_) / (U8(sub_) + "-away"); }
  // Whether a swap layout's road reached the step the swap waits for.
  bool Swapped() const { return hold_ && hold_->done(); }
  const std::u16string& leaf() const { return leaf_; }
  const std::u16string& folder() const { return folder_; }

  // Each place a hostile layout points at, as it is now.
  std::vector<std::map<std::string, std::string>> Outsides() const {
    // The registry's file lives in System32 and changes with every program run; the driver store
    // there is where a driver update keeps the packages it installed.
    const std::vector<fs::path> skip = {root.Map(folder_), system32_ / "config", system32_ / "DriverStore"};
    return {Snapshot(system32_, skip), Snapshot(outside_.path), Snapshot(root.Map(u"C:\\Stash"))};
  }
  // The names that changed in those places since the layout was laid out; empty when none.
  std::string ChangesOutside() const {
    const auto now = Outsides();
    std::string changed;
    for (size_t i = 0; i < now.size(); ++i) {
      for (const auto& [name, contents] : now[i]) {
        const auto was = before_[i].find(name);
        if (was == before_[i].end() || was->second != contents)
          changed += " " + name;
      }
      for (const auto& [name, contents] : before_[i]) {
        if (now[i].count(name) == 0)
          changed += " -" + name;
      }
    }
    return changed;
  }

  testing::FreshMachineRoot root;

 private:
  void MakeItem(const fs::path& folder, const std::string& text) const {
    fs::create_directories(folder);
    if (leaf_is_folder_) {
      fs::create_directories(folder / U8(leaf_));
      std::ofstream(folder / U8(leaf_) / "keep.txt") << text;
    } else {
      std::ofstream(folder / U8(leaf_)) << text;
    }
  }

  // A folder and a file whose host names read as Windows paths would climb `levels` up to C:\Stash.
  void PlantClimbingNames(const fs::path& in, int levels) const {
    std::string up;
    for (int i = 0; i < levels; ++i)
      up += "..\\";
    fs::create_directories(in / (up + "Stash"));
    std::ofstream(in / (up + "Stash") / U8(leaf_)) << "host name";
    std::ofstream(in / (up + "Stash\\" + U8(leaf_))) << "host name";
  }

  // The end of the road folder's host path: its parent's name and its own.
  std::string FolderTail() const { return Folder().parent_path().filename().string() + "/" + U8(sub_); }

  std::u16string folder_, sub_, leaf_;
  bool leaf_is_folder_;
  Layout layout_;
  std::vector<Outcome> outcomes_;
  Outside outside_;
  fs::path system32_;
  std::vector<std::map<std::string, std::string>> before_;
  std::optional<Hold> hold_;  // last: the hold ends before the folders it swaps are gone
};

// A package script in UTF-16 with its mark and Windows line ends.
std::string Script(const std::string& text) {
  std::u16string wide;
  for (char16_t c : Utf8ToUtf16(text + "[Padding]\nPadding = ..............\n")) {
    if (c == u'\n')
      wide += u'\r';
    wide += c;
  }
  return sfx::testing::Utf16Project(wide);
}

// deployer32 as its own process with `command_line`; its exit code.
uint32_t RunDeployer(std::u16string command_line) {
  ProcessOptions options;
  options.host_program = ZR_DEPLOYER32;
  options.command_line = std::move(command_line);
  Process process;
  EXPECT_EQ(Process::Start(options, &process), 0u);
  EXPECT_EQ(process.Wait(60000), kWaitObject0);
  return process.ExitCode();
}

// deployer32 INSTALL of a script as its own process: true when it says the install failed.
bool InstallFails(Scene& scene, const std::string& script) {
  scene.root.WriteFile(u"C:\\Pkg\\road.pnf", Script(script));
  const uint32_t exit_code = RunDeployer(u"deployer32 INSTALL -i C:\\Pkg\\road.pnf -mt C:\\Record");
  EXPECT_TRUE(exit_code == 0 || exit_code == 1) << exit_code;
  return exit_code == 0;
}

std::string Narrow(const std::u16string& text) {
  return U8(text);
}

// One CopyFiles line per file of the package.
bool CopyFilesLine(Scene& scene) {
  scene.Plant();
  std::string lines;
  for (const Outcome& file : scene.Placed()) {
    scene.root.WriteFile(u"C:\\Pkg\\src\\" + Utf8ToUtf16(file.name), file.contents);
    lines += Narrow(scene.SubName()) + "\\" + file.name + ",," + file.name + "\n";
  }
  return InstallFails(scene, "[SourcePath]\nF = C:\\Pkg\\src\n[TargetPath]\nF = " + Narrow(scene.folder()) +
                                 "\n[Install]\nCopyFiles = F\n[F]\n" + lines);
}

// CopyFiles lines whose sources the package ships compressed only: each is expanded on its way.
bool CopyFilesLineCompressed(Scene& scene) {
  scene.Plant();
  std::string lines;
  for (const Outcome& file : scene.Placed()) {
    std::string packed = file.name;
    packed.back() = '_';
    scene.root.WriteFile(u"C:\\Pkg\\src\\" + Utf8ToUtf16(packed), testing::LzLiterals(file.contents));
    lines += Narrow(scene.SubName()) + "\\" + file.name + ",," + file.name + "\n";
  }
  return InstallFails(scene, "[SourcePath]\nF = C:\\Pkg\\src\n[TargetPath]\nF = " + Narrow(scene.folder()) +
                                 "\n[Install]\nCopyFiles = F\n[F]\n" + lines);
}

// The package's tree, its files in <sub> (as the road's input names it): two levels down, so that a
// climbing host name read back as a path would reach C:\Pkg\Stash for its source and C:\Stash for
// its target.
std::u16string PackageTree(Scene& scene) {
  const fs::path source = scene.root.Map(u"C:\\Pkg\\Tree\\src");
  fs::create_directories(source / Narrow(scene.SubName()));
  for (const Outcome& file : scene.Placed())
    std::ofstream(source / Narrow(scene.SubName()) / file.name) << file.contents;
  scene.root.WriteFile(u"C:\\Pkg\\Stash\\evil.dll", "read from outside the source");
  return u"C:\\Pkg\\Tree\\src";
}

bool CopyDirsFromAFolder(Scene& scene) {
  scene.Plant();
  return InstallFails(scene, "[SourcePath]\nD = " + Narrow(PackageTree(scene)) + "\n[TargetPath]\nD = " +
                                 Narrow(scene.folder()) + "\n[Install]\nCopyDirs = D\n[D]\n*.*,true\n");
}

// QVAPI's folder copy, as the remote driver installation stages a driver's folder: it answers 0
// whatever happened, and leaves the last failure as the thread's error.
bool QvapiCopyDirectory(Scene& scene) {
  scene.Plant();
  const std::u16string source = PackageTree(scene);
  QVAPI api;
  SetLastError(ERROR_SUCCESS);
  EXPECT_EQ(api.CopyDirectory(source, scene.folder(), false, true, u"*.*"), 0);
  return GetLastError() != ERROR_SUCCESS;
}

// deployer32 running `request` from a command file, reporting to a window of the test: true when a
// status line carried an error (the requests answer success whatever their lines did).
bool RequestReportsAFailure(Scene& scene, const std::string& request) {
  testing::ui::MessageRecorder window(true);
  scene.root.WriteFile(u"C:\\Pkg\\requests.ini",
                       "[CmdLines]\r\nSETHWND " + std::to_string(window.window()) + "\r\n" + request + "\r\n");
  RunDeployer(u"deployer32 CMDFILE -i C:\\Pkg\\requests.ini");
  bool failed = false;
  for (const auto& message : window.Messages()) {
    const auto status = static_cast<uint16_t>(static_cast<uint32_t>(message.wparam) >> 16);
    if (message.message == WM_COPYDATA && message.copy_data == engine::PKG_COPYDATA_STATUS &&
        status != engine::kStatusStarting && status != engine::kStatusDone)
      failed = true;
  }
  return failed;
}

// deployer32 COPYFILES (the driver installation's folder copy), its files in <folder>\<sub>.
bool CopyFilesRequest(Scene& scene) {
  scene.Plant();
  const std::u16string source = PackageTree(scene);
  return RequestReportsAFailure(scene, "COPYFILES -s " + Narrow(source) + " -mt " + Narrow(scene.folder()));
}

// The same request for a driver's folder whose INFs ship as ".in2", copied into <folder>\<sub>:
// each is renamed to ".inf" there once the folder is copied. The request names its target itself,
// so the climbing layout only meets host names.
bool CopyFilesRequestRenamingIn2(Scene& scene) {
  scene.Plant();
  const fs::path source = scene.root.Map(u"C:\\Pkg\\Driver");
  fs::create_directories(source);
  for (const Outcome& file : scene.Placed()) {
    std::string shipped = file.name;
    if (shipped.size() > 4 && shipped.substr(shipped.size() - 4) == ".inf")
      shipped.back() = '2';
    std::ofstream(source / shipped) << file.contents;
  }
  return RequestReportsAFailure(scene, "COPYFILES -s C:\\Pkg\\Driver -mt " + Narrow(scene.folder()) + "\\" +
                                           scene.Folder().filename().string());
}

// The package's files as entries of a zip, in <sub> (as the road's input names it).
std::vector<sfx::testing::Entry> PackageEntries(const Scene& scene) {
  std::vector<sfx::testing::Entry> entries;
  for (const Outcome& file : scene.Placed())
    entries.push_back({Narrow(scene.SubName()) + "\\" + file.name, file.contents});
  return entries;
}

bool CopyDirsFromAZip(Scene& scene) {
  scene.Plant();
  const fs::path archive = scene.root.Map(u"C:\\Pkg\\road.zip");
  fs::create_directories(archive.parent_path());
  sfx::testing::MakeZip(archive, PackageEntries(scene));
  return InstallFails(scene, "[SourcePath]\nZ = C:\\Pkg\\road.zip\n[TargetPath]\nZ = " +
                                 Narrow(scene.folder()) + "\n[Install]\nCopyDirs = Z\n[Z]\n*.*\n");
}

// A self-extracting package of setup.exe and `entries`, extracted to `extract_path` and run as a
// user runs it: true when it did not start its program.
bool PackageRunFails(Scene& scene, const std::u16string& extract_path, std::vector<sfx::testing::Entry> entries) {
  testing::sfxpack::Package package;
  package.stub = ZR_SELFEXTRACT_PROGRAM;
  package.output = scene.root.Map(u"C:\\Downloads\\package");
  fs::create_directories(package.output.parent_path());
  package.project = "[Runtime]\r\nSilent=1\r\nExtractPath=" + Narrow(extract_path) +
                    "\r\nLaunchEXE=1\r\nExecute=%CURRENT%\\setup.exe\r\n";
  const fs::path block = scene.root.path() / "block.zip";
  entries.insert(entries.begin(), {"setup.exe", sfx::testing::ReadFile(ZR_RECORDER_PROGRAM), true});
  sfx::testing::MakeZip(block, entries);
  package.blocks.push_back(block);
  package.with_digest = true;
  EXPECT_EQ(testing::sfxpack::Pack(package), "");
  testing::RunProgram(package.output.string(), {});
  return testing::ParseRecordedRuns(sfx::testing::ReadFile(scene.root.Map(testing::kRecorderRuns))).empty();
}

// The self-extractor starts its program only when every entry was extracted.
bool SelfExtraction(Scene& scene) {
  scene.Plant();
  return PackageRunFails(scene, scene.folder(), PackageEntries(scene));
}

// The uninstaller puts a status-monitor file back into the driver folder's "3": a copy-back that
// was refused keeps its copy for the next run.
bool StatusMonitorRestore(Scene& scene) {
  const fs::path folder3 = scene.root.Map(scene.folder()) / "3";
  scene.root.WriteFile(scene.Item(), "monitor");
  const auto copies = sweeper::BackupRezovuDidozodFilesFromDriverFolder(scene.leaf(), u"Windows x64");
  EXPECT_EQ(copies.size(), 1u);
  if (copies.size() != 1)
    return false;
  fs::remove_all(folder3);  // the driver removal took the folder with the file
  scene.Plant();
  if (scene.layout() == Layout::kClimbingName) {
    // The pair's line in the list names a place that climbs out of the driver folder.
    const fs::path list = scene.root.Map(sweeper::RezovuDidozodBackupFolder() + u"\\RezovuDidozod.lst");
    std::ofstream(list) << Narrow(scene.folder() + u"\\3\\..\\..\\..\\..\\..\\..\\Stash\\" + scene.leaf())
                        << "\t" << Narrow(copies[0].copy) << "\n";
  }
  sweeper::RestoreLeftoverRezovuDidozodFiles(scene.leaf());
  return fs::exists(scene.root.Map(copies[0].copy));
}

// The engine started for the uninstaller's client, as the uninstaller starts it.
class EngineForTheClient {
 public:
  explicit EngineForTheClient(Scene& scene) {
    const fs::path folder = scene.root.Map(u"C:\\Engine");
    fs::create_directories(folder);
    fs::copy_file(ZR_DEPLOYER32, folder / "deployer32");
    sweeper::PKGAPI::SetEngineFolder(u"C:\\Engine");
  }
  ~EngineForTheClient() { sweeper::PKGAPI::SetEngineFolder({}); }
  EngineForTheClient(const EngineForTheClient&) = delete;
  EngineForTheClient& operator=(const EngineForTheClient&) = delete;

 private:
  const testing::SlowClock patient_{10};  // the client's connect window, for a slow engine start
};

// One request of the client for the item: true when the engine's reply says it failed.
template <int (sweeper::PKGAPI::*kRequest)(std::u16string_view)>
bool ClientRequest(Scene& scene) {
  scene.Plant();
  EngineForTheClient engine(scene);
  sweeper::PKGAPI api;
  EXPECT_TRUE(api.pipe()->connected());
  return (api.*kRequest)(scene.Item()) != 1;
}

// A deletion of a file in use, through the engine, is put off to the restart, which carries it
// out. The folder is swapped for a link once the deletion was put off (before the restart: the
// restart skips it) or the moment the restart has entered the folder (it deletes in the folder it
// holds). The road failed when the engine refused or the restart skipped the deletion.
bool DeletionPutOffToTheRestart(Scene& scene) {
  scene.Plant();
  bool refused = false;
  {
    // The engine must put the deletion off, not be held on its way: the swap waits for this process.
    const char* hold = std::getenv("ZR_GUARD_HOLD");
    const std::string held = hold != nullptr ? hold : "";
    zr::SetEnvironmentValue("ZR_GUARD_HOLD", std::nullopt);
    const FileInUse in_use(scene.Item());
    EngineForTheClient engine(scene);
    sweeper::PKGAPI api;
    EXPECT_TRUE(api.pipe()->connected());
    refused = api.DeleteFile(scene.Item()) != 1;
    if (!held.empty())
      zr::SetEnvironmentValue("ZR_GUARD_HOLD", held.c_str());
  }
  if (scene.layout() == Layout::kSound || Swaps(scene.layout())) {
    EXPECT_TRUE(fs::exists(scene.Folder() / U8(scene.leaf()))) << "deleted at once, not at the restart";
    EXPECT_EQ(PendingRestartOperations().size(), 1u);
  }
  if (scene.layout() == Layout::kRestartAfterSwap)
    GuardStep(kStepEntered, scene.Folder().string());  // the swap, between the request and the restart
  std::vector<std::u16string> skipped;
  EXPECT_EQ(PerformRestart(&skipped), ERROR_SUCCESS);
  return refused || !skipped.empty();
}

// Each of the package's files taken out of a cabinet made by gcab, as the installation takes a
// file out of a package's cabinet: into <folder>\<sub>\<name>, a target its caller names whole,
// so the climbing layout only meets host names. The road failed when a file was not extracted.
bool CabinetExtraction(Scene& scene) {
  scene.Plant();
  std::vector<std::pair<std::string, std::string>> files;
  for (const Outcome& file : scene.Placed())
    files.emplace_back(file.name, file.contents);
  fs::create_directories(scene.root.Map(u"C:\\Pkg"));
  EXPECT_TRUE(testing::MakeCabinet(scene.root.path() / "cabinet-tree", scene.root.Map(u"C:\\Pkg\\road.cab"), files,
                                   true));
  bool failed = false;
  for (const Outcome& file : scene.Placed()) {
    CABEXTRACT cabinet;
    const std::u16string target =
        scene.folder() + u"\\" + Utf8ToUtf16(scene.Folder().filename().string()) + u"\\" + Utf8ToUtf16(file.name);
    if (!cabinet.ExtractFile(u"C:\\Pkg\\road.cab", Utf8ToUtf16(file.name), target))
      failed = true;
  }
  return failed;
}

// The driver of a scanner updated from its package, whose INF copies its files into
// <folder>\<sub> (as the INF names it): true when the update failed.
bool DriverUpdateCopy(Scene& scene) {
  scene.Plant();
  testing::AddScannerMachine();
  const std::u16string inf = testing::WriteImageDriverPackage(
      scene.root, u"C:\\Drivers\\Scan", testing::kScannerHardwareId, u"Scanner f\u00FCr B\u00FCro", u"6.1");
  const auto utf16 = [](const std::u16string& text) { return testing::Utf16LeFile(text).substr(2); };
  const std::string from = utf16(u"DefaultDestDir=11");
  const std::string to = utf16(u"DefaultDestDir=24," + scene.folder().substr(3) + u"\\" + scene.SubName());
  std::ifstream in(scene.root.Map(inf), std::ios::binary);
  std::string bytes(std::istreambuf_iterator<char>(in), {});
  in.close();
  const size_t at = bytes.find(from);
  EXPECT_NE(at, std::string::npos);
  if (at == std::string::npos)
    return true;
  bytes.replace(at, from.size(), to);
  std::ofstream(scene.root.Map(inf), std::ios::binary | std::ios::trunc) << bytes;
  return UpdateDriverForPlugAndPlayDevices(0, testing::kScannerHardwareId, inf, INSTALLFLAG_FORCE, nullptr) !=
         ERROR_SUCCESS;
}

// The clean-up after a complete removal: its recorded files and folders go through the engine.
bool CleanUpRequests(Scene& scene) {
  scene.Plant();
  EngineForTheClient engine(scene);
  sweeper::PKGAPI api;
  sweeper::CleanUpLists lists;
  lists.other_files = {scene.Item()};
  const sweeper::CleanUpOutcome outcome =
      sweeper::CleanUpAfterCompleteRemoval(api, 0, lists, 9, sweeper::PlaceholderValues{}, false);
  return !outcome.failed.empty() || !outcome.pending_restart.empty();
}

// RenameAnyFolder moving the item out of the road's folder to <folder>\neu. The verb ignores every
// error but a refusal and sends no status line for them: the row shows what it moved.
// The script names its paths itself (a package's own paths, not outside names), so they never climb.
bool RenameAnyFolderLine(Scene& scene) {
  scene.Plant();
  return InstallFails(scene, "[Install]\nRenameAnyFolder = R\n[R]\n" + Narrow(scene.Item()) + " = " +
                                 Narrow(scene.folder()) + "\\neu\n");
}

// AddLinks writing the shortcut "App" into the road's folder; a refused shortcut is a failed line.
bool AddLinksLine(Scene& scene) {
  scene.Plant();
  scene.root.WriteFile(u"C:\\Pkg\\road.pnf",
                       Script("[Install]\nAddLinks = L\n[L]\nApp = C:\\Programme\\app.exe[/s], " +
                              Narrow(scene.folder()) + "\\" + scene.Folder().filename().string() +
                              ", C:\\Programme\\app.ico, Die App \xC3\xBC\n"));
  return RequestReportsAFailure(scene, "INSTALL -i C:\\Pkg\\road.pnf -mt C:\\Record");
}

// The status-monitor files the uninstaller keeps across a driver removal, with the road's folder
// the uninstaller's backup folder: backed up, taken by the removal, and put back from the backup.
// The road failed when the driver folder's file did not come back.
constexpr char16_t kMonitorFile[] = u"C:\\Windows\\System32\\spool\\drivers\\x64\\3\\ZRSTM.dll";
bool StatusMonitorBackupAndRestore(Scene& scene) {
  scene.root.WriteFile(kMonitorFile, "monitor");
  scene.Plant();
  // The uninstaller only uses a backup folder that is its own alone.
  std::error_code ec;
  if (fs::is_directory(fs::symlink_status(scene.Folder(), ec)))
    fs::permissions(scene.Folder(), fs::perms::owner_all, fs::perm_options::replace);
  std::vector<sweeper::RezovuDidozodCopy> copies =
      sweeper::BackupRezovuDidozodFilesFromDriverFolder(u"ZRSTM.dll", u"Windows x64");
  fs::remove(scene.root.Map(kMonitorFile));  // the driver removal took it
  sweeper::RestoreRezovuDidozodFiles(&copies);
  std::ifstream in(scene.root.Map(kMonitorFile), std::ios::binary);
  const bool restored = std::string(std::istreambuf_iterator<char>(in), {}) == "monitor";
  // The file the road did not restore is put back by hand, so that System32 compares by what the
  // road did there, not by what the removal took.
  if (!restored)
    scene.root.WriteFile(kMonitorFile, "monitor");
  return !restored;
}

// A package run of the self-extractor, which first sweeps the scratch folders of killed runs out of
// the user's temporary folder (the road's folder): only folders a run marked and no run holds go;
// the user's own "TmpPhotos" and "sfx-photos" stay. The run failed when it did not start its program.
bool SweepOfKilledRuns(Scene& scene) {
  std::error_code ec;
  fs::remove_all(scene.Folder(), ec);  // a fresh machine has it: the layout takes its place
  scene.Plant();
  if (scene.layout() == Layout::kSound || Swaps(scene.layout())) {
    for (const char* own : zr::testing::Steps({"TmpPhotos", "sfx-photos"})) {
      fs::create_directories(scene.Folder() / own);
      std::ofstream(scene.Folder() / own / "keep.txt") << "photos";
    }
    const fs::path killed = scene.Folder() / "sfx-k1ll3d";
    fs::remove(killed, ec);  // laid out as a file by the scene: a killed run's folder is a folder
    fs::create_directory(killed);
    fs::permissions(killed, fs::perms::owner_all, fs::perm_options::replace);
    std::ofstream(killed / kHeldFolderMark) << "";
    std::ofstream(killed / "part.bin") << "half extracted";
  }
  return PackageRunFails(scene, u"C:\\Extracted", {});
}

// Two engines at once, each putting off to the restart the deletion of files in use in the road's
// folder: both read the pending list and write it back at the same moment, and every deletion must
// be recorded and carried out. The road failed when an engine reported a failure or the restart
// skipped a deletion.
bool TwoWritersOfThePendingList(Scene& scene) {
  scene.Plant();
  // The engines must put the deletions off, not be held on their way: the swap waits for this process.
  const char* hold = std::getenv("ZR_GUARD_HOLD");
  const std::string held = hold != nullptr ? hold : "";
  zr::SetEnvironmentValue("ZR_GUARD_HOLD", std::nullopt);
  testing::ui::MessageRecorder window(true);
  std::vector<std::unique_ptr<FileInUse>> in_use;
  std::string requests[2];
  const std::u16string folder = scene.folder() + u"\\" + Utf8ToUtf16(scene.Folder().filename().string());
  for (size_t i = 0; i < scene.outcomes().size(); ++i) {
    const std::u16string file = folder + u"\\" + Utf8ToUtf16(scene.outcomes()[i].name);
    in_use.push_back(std::make_unique<FileInUse>(file));
    requests[i % 2] += "DELETEFILE -i " + Narrow(file) + "\r\n";
  }
  std::vector<Process> engines(2);
  for (size_t i = 0; i < engines.size(); ++i) {
    const std::u16string list = u"C:\\Pkg\\requests" + Utf8ToUtf16(std::to_string(i)) + u".ini";
    scene.root.WriteFile(list,
                         "[CmdLines]\r\nSETHWND " + std::to_string(window.window()) + "\r\n" + requests[i]);
    ProcessOptions options;
    options.host_program = ZR_DEPLOYER32;
    options.command_line = u"deployer32 CMDFILE -i " + list;
    EXPECT_EQ(Process::Start(options, &engines[i]), 0u);
  }
  for (Process& engine : engines)
    EXPECT_EQ(engine.Wait(60000), kWaitObject0);
  in_use.clear();
  bool failed = false;
  for (const auto& message : window.Messages()) {
    const auto status = static_cast<uint16_t>(static_cast<uint32_t>(message.wparam) >> 16);
    if (message.message == WM_COPYDATA && message.copy_data == engine::PKG_COPYDATA_STATUS &&
        status != engine::kStatusStarting && status != engine::kStatusDone)
      failed = true;
  }
  if (scene.layout() == Layout::kSound || Swaps(scene.layout())) {
    EXPECT_EQ(PendingRestartOperations().size(), scene.outcomes().size()) << "a deletion put off was lost";
  }
  if (!held.empty())
    zr::SetEnvironmentValue("ZR_GUARD_HOLD", held.c_str());
  if (scene.layout() == Layout::kRestartAfterSwap)
    GuardStep(kStepEntered, scene.Folder().string());  // the swap, between the requests and the restart
  std::vector<std::u16string> skipped;
  EXPECT_EQ(PerformRestart(&skipped), ERROR_SUCCESS);
  return failed || !skipped.empty();
}

// A row: a road, run as its user runs it, and what it must do. To add one, write a function that
// calls scene.Plant() once its own setup is done, then runs the program (or the call) the way its
// user does and answers whether the road said it failed; give the files the road places (or
// deletes) in <folder>\<sub> on a sound layout, and whether it must say it failed on each hostile
// layout.
struct Road {
  const char* name;
  std::u16string folder, sub;  // the road acts in <folder>\<sub>
  bool item_is_folder;         // the road's item (evil.dll) is a folder
  bool (*run)(Scene&);         // true when the road says it failed
  // Per hostile layout (in the order of kHostile): whether the road must say it failed.
  bool fails[kHostileCount];
  // What the road leaves in <folder>\<sub> on a sound layout (files it deletes are laid out first).
  std::vector<Outcome> outcomes;
  std::u16string item = u"evil.dll";  // the road's item's name in <folder>\<sub>
};

// A road is named by its name in test output.
void PrintTo(const Road& road, std::ostream* out) {
  *out << road.name;
}

const std::vector<Outcome> kItemDeleted = {{"evil.dll", kGone}};

// The shortcut AddLinksLine writes, as the shortcut reader reads it back.
const char kAppShortcut[] =
    "ZRLINK 1\r\nTarget=C:\\Programme\\app.exe\r\nArguments=/s\r\nDescription=Die App \xC3\xBC\r\n"
    "IconLocation=C:\\Programme\\app.ico\r\nIconIndex=0\r\nWorkingDirectory=\r\n";

// DelLinks by program: every shortcut to app.exe below the road's parent folder goes, found by a
// walk over host listings. The places a hostile layout points at hold such shortcuts too, so a host
// name with backslashes and dots ("..\..\..\Stash" read back as a path) or a link that the walk
// followed would delete them there.
bool DelLinksByProgram(Scene& scene) {
  for (const char16_t* elsewhere :
       zr::testing::Steps({u"C:\\Stash\\App.lnk", u"C:\\Windows\\System32\\App.lnk"}))
    scene.root.WriteFile(elsewhere, kAppShortcut);
  scene.Plant();
  std::error_code ec;
  if (fs::is_directory(fs::symlink_status(scene.Folder(), ec)) &&
      fs::is_regular_file(fs::symlink_status(scene.Folder() / "App.lnk", ec)))
    std::ofstream(scene.Folder() / "App.lnk", std::ios::binary) << kAppShortcut;  // the road's to delete
  scene.root.WriteFile(u"C:\\Pkg\\road.pnf", Script("[Install]\nDelLinks = L\n[L]\nREMOVE_BY_EXECUTABLE = app.exe, " +
                                                      Narrow(scene.folder()) + "\n"));
  return RequestReportsAFailure(scene, "INSTALL -i C:\\Pkg\\road.pnf -mt C:\\Record");
}

// Every file of the machine that bears the name and contents of a package file, links not
// followed; the package's sources (its folders, the cabinet's tree, the driver's folder and the
// driver store it installs from) are left out.
std::vector<fs::path> CopiesOf(Scene& scene, const Outcome& file) {
  const std::vector<fs::path> sources = {scene.root.Map(u"C:\\Pkg"), scene.root.path() / "cabinet-tree",
                                         scene.root.Map(u"C:\\Drivers"),
                                         scene.root.Map(u"C:\\Windows\\System32\\DriverStore")};
  const std::string name = fs::path(file.name).filename().string();
  std::vector<fs::path> copies;
  std::error_code ec;
  for (fs::recursive_directory_iterator it(scene.root.path(), ec), end; !ec && it != end; it.increment(ec)) {
    if (std::find(sources.begin(), sources.end(), it->path()) != sources.end()) {
      it.disable_recursion_pending();
      continue;
    }
    std::error_code entry_error;
    if (it->path().filename() != name || !it->is_regular_file(entry_error) || it->is_symlink(entry_error))
      continue;
    std::ifstream in(it->path(), std::ios::binary);
    if (std::string(std::istreambuf_iterator<char>(in), {}) == file.contents)
      copies.push_back(it->path().lexically_normal());
  }
  return copies;
}

// The Windows folder a road acts in.
std::u16string FolderOf(const Road& road) {
  return road.folder == kUserLocal ? KnownFolderPath(KnownFolder::kLocalAppData) : road.folder;
}

// The table: each road against each layout. A road is one CTest entry, so that the roads run side
// by side.
const Road kRoads[] = {
    {"CopyFiles", kTarget, u"sub", false, &CopyFilesLine, {true, true, true, true, true}, kPackageFiles},
    {"CopyFilesCompressed",
     kTarget,
     u"sub",
     false,
     &CopyFilesLineCompressed,
     {true, true, true, true, true},
     kPackageFiles},
    {"QvapiCopyDirectory",
     kTarget,
     u"sub",
     false,
     &QvapiCopyDirectory,
     {true, true, true, true, true},
     kPackageFiles},
    {"CopyFilesRequest",
     kTarget,
     u"sub",
     false,
     &CopyFilesRequest,
     {true, true, true, true, true},
     kPackageFiles},
    {"CopyDirsFromAFolder",
     kTarget,
     u"sub",
     false,
     &CopyDirsFromAFolder,
     {true, true, true, true, true},
     kPackageFiles},
    {"CopyDirsFromAZip",
     kTarget,
     u"sub",
     false,
     &CopyDirsFromAZip,
     {true, true, true, true, true},
     kPackageFiles},
    {"SelfExtraction",
     kTarget,
     u"sub",
     false,
     &SelfExtraction,
     {true, true, true, true, true},
     kPackageFiles},
    {"StatusMonitorRestore",
     kDriverFolder,
     u"3",
     false,
     &StatusMonitorRestore,
     {true, true, true, true, true},
     {{"evil.dll", "monitor"}}},
    // A file behind a link out of the root is none of this machine's, and a folder no file: there
    // is nothing to delete. A missing folder on the way is a file already gone; a host name is
    // never read as a path.
    {"DeleteFileRequest",
     kTarget,
     u"sub",
     false,
     &ClientRequest<&sweeper::PKGAPI::DeleteFile>,
     {true, false, false, false, false},
     kItemDeleted},
    // A file in use is deleted at the restart; a link on the way by then leaves it where it is.
    {"DeletionAtTheRestart",
     kTarget,
     u"sub",
     false,
     &DeletionPutOffToTheRestart,
     {true, false, false, false, false},
     kItemDeleted},
    // A cabinet's file goes only where its caller names it; a folder on the way that is a link or a
    // file refuses it.
    {"CabinetExtraction", kTarget, u"sub", false, &CabinetExtraction, {true, true, true, true, false}, kPackageFiles},
    // The driver update copies its INF's files into the INF's destination folder; a destination
    // that climbs out of its folder is skipped with every file of it, as a copy entry that would.
    {"DriverUpdateCopy",
     kTarget,
     u"sub",
     false,
     &DriverUpdateCopy,
     {true, true, true, true, false},
     {{"zrscan.dll", "scanner driver"}, {"zrusd.dll", "still image driver"}},
     u"zrscan.dll"},
    // Host names that are no single Windows name are not taken by the walk: the folder that holds
    // them stays, and the request says so.
    {"DeleteDirRequest",
     kTarget,
     u"sub",
     true,
     &ClientRequest<&sweeper::PKGAPI::DeleteDir>,
     {true, true, true, false, true},
     kItemDeleted},
    {"UninstallerCleanUp",
     kTarget,
     u"sub",
     false,
     &CleanUpRequests,
     {true, false, true, false, false},
     kItemDeleted},
    // The verb ignores every error but a refusal (a link on the way), which fails the run; on a
    // plain folder the item moves out of the road's folder to <folder>\neu.
    {"RenameAnyFolder",
     kTarget,
     u"sub",
     true,
     &RenameAnyFolderLine,
     {true, true, false, false, false},
     {{"evil.dll", kGone}, {"../neu/keep.txt", "old"}}},
    // A folder on the shortcut's way that cannot be had fails the line; the package's own folder
    // path names no outside text, so the climbing layout only meets host names.
    {"AddLinks",
     kTarget,
     u"sub",
     false,
     &AddLinksLine,
     {true, true, true, true, false},
     {{"App.lnk", kAppShortcut}},
     u"App.lnk"},
    // A folder at an ".inf" name is somebody's: its ".in2" stays beside it, unrenamed, and the
    // request names its target itself, so the climbing layout only meets host names.
    {"CopyFilesRequestRenamingIn2",
     kTarget,
     u"sub",
     false,
     &CopyFilesRequestRenamingIn2,
     {true, true, false, true, false},
     {{"evil.inf", "evil"}, {"zweite-\xC3\x9F.inf", "zwei"}, {"dritte.dll", "drei"}},
     u"evil.inf"},
    // The backup folder refused (a link, a file): the copies go to the protected folder instead
    // and the file still comes back, so no layout fails the road; an entry in the folder the
    // backup does not use is in nobody's way.
    {"StatusMonitorBackupFolder",
     u"C:\\ProgramData\\temp",
     u"RezovuDidozod",
     false,
     &StatusMonitorBackupAndRestore,
     {false, false, false, false, false},
     {}},
    // The user's temporary folder a link or a file: the stub has no private folder and says so.
    {"SweepOfKilledRuns",
     kUserLocal,
     u"Temp",
     true,
     &SweepOfKilledRuns,
     {true, true, false, true, false},
     {{"TmpPhotos/keep.txt", "photos"}, {"sfx-photos/keep.txt", "photos"}, {"sfx-k1ll3d", kGone}},
     u"sfx-abc123"},
    // Two writers of the pending list at once: each engine's deletions are put off and carried out.
    // A command file's deletion answers in its reply, not in a status line, so only a deletion the
    // restart skipped says the road failed, and a hostile layout leaves nothing to put off. The
    // engine reads its command file in the ANSI code page: the names stay ASCII.
    {"TwoWritersOfThePendingList",
     kTarget,
     u"sub",
     false,
     &TwoWritersOfThePendingList,
     {false, false, false, false, false},
     {{"evil.dll", kGone}, {"zweite.dll", kGone}, {"dritte.dll", kGone}}},
    // The verb reports nothing; what counts is that only the road's own shortcut goes.
    {"DelLinksByProgram",
     kTarget,
     u"sub",
     false,
     &DelLinksByProgram,
     {false, false, false, false, false},
     {{"App.lnk", kGone}},
     u"App.lnk"},
};

class FileRoads : public ::testing::TestWithParam<Road> {};

TEST_P(FileRoads, NothingOutsideTheRoadsFolderChangesAndEachRefusalIsAFailure) {
  const Road& road = GetParam();
  for (size_t i = 0; i < kHostileCount; ++i) {
    Scene scene(FolderOf(road), road.sub, road.item, road.item_is_folder, kHostile[i], road.outcomes);
    const bool failed = road.run(scene);
    const std::string what = std::string(road.name) + ", " + Describe(kHostile[i]);
    EXPECT_EQ(scene.ChangesOutside(), "") << what << ": changed outside the road's folder";
    EXPECT_EQ(failed, road.fails[i]) << what;
  }
}

// A road that places nothing, or deletes nothing, fails here: every row does its work on a plain
// folder and says it succeeded.
TEST_P(FileRoads, ASoundLayoutGetsEveryFileWhereThePackageSays) {
  const Road& road = GetParam();
  Scene scene(FolderOf(road), road.sub, road.item, road.item_is_folder, Layout::kSound, road.outcomes);
  EXPECT_FALSE(road.run(scene)) << road.name;
  EXPECT_EQ(Mismatches(scene.Folder(), road.outcomes), "") << road.name;
  EXPECT_EQ(scene.ChangesOutside(), "") << road.name;
}

// The road's folder is swapped for a link to System32 the moment the road has entered it: what the
// road still does goes to the folder it holds, now moved away, or is refused and the road says it
// failed; nothing reaches System32, also after a restart carries out what was put off to it.
TEST_P(FileRoads, AFolderSwappedWhileTheRoadRunsTakesTheRestOfTheFilesWithIt) {
  const Road& road = GetParam();
  for (const Layout layout : zr::testing::Rows({Layout::kSwappedMidway, Layout::kRestartAfterSwap})) {
    Scene scene(FolderOf(road), road.sub, road.item, road.item_is_folder, layout, road.outcomes);
    const bool failed = road.run(scene);
    const std::string what = std::string(road.name) + ", " + Describe(layout);
    EXPECT_TRUE(scene.Swapped()) << what << ": the road never entered its folder";
    if (layout == Layout::kRestartAfterSwap) {
      EXPECT_EQ(PerformRestart(), ERROR_SUCCESS) << what;
    }
    EXPECT_EQ(scene.ChangesOutside(), "") << what << ": changed outside the road's folder";
    const std::string mismatches = Mismatches(scene.Away(), road.outcomes);
    if (!failed) {
      EXPECT_EQ(mismatches, "") << what << ": the road said it succeeded";
    }
    // Where every file of the package is: each one placed is in the folder the road held, now moved
    // away, and nowhere else in the machine; one that is not there was not placed anywhere, and
    // the road said it failed.
    std::set<fs::path> places;
    for (const Outcome& outcome : scene.Placed())
      places.insert((scene.Away() / outcome.name).lexically_normal());
    // A road that moves its item and refused leaves it where it lay, in the folder it held.
    const fs::path unmoved = (scene.Away() / U8(road.item)).lexically_normal();
    for (const Outcome& outcome : scene.Placed()) {
      for (const fs::path& copy : CopiesOf(scene, outcome)) {
        if (failed && (copy == unmoved || copy.parent_path() == unmoved))
          continue;
        EXPECT_EQ(places.count(copy), 1u) << what << ": " << outcome.name << " placed at " << copy;
      }
      if (!Mismatches(scene.Away(), {outcome}).empty()) {
        EXPECT_TRUE(failed) << what << ": " << outcome.name << " not placed, and the road said nothing";
      }
    }
  }
}

// What a writer finds at the name of a file it places, put there by another local user who may
// write the road's folder.
struct PlantedAtTheName {
  const char* what;
  uid_t owner;
  mode_t mode;
  bool second_name;  // a hard link to a file outside the road's folder
};
constexpr uid_t kOtherUser = 65534;
const PlantedAtTheName kPlanted[] = {
    {"another user's set-user-ID program (mode 4755)", kOtherUser, 04755, false},
    {"the writer's own mode-6755 program", 0, 06755, false},
    // That user may link any file it can write to a name in its folder: the writer's own file that
    // everybody may write among them.
    {"a second name of the writer's own mode-0777 file", 0, 0777, true},
};

struct Umask022 {
  Umask022() : old(umask(022)) {}
  ~Umask022() { umask(old); }
  Umask022(const Umask022&) = delete;
  Umask022& operator=(const Umask022&) = delete;
  mode_t old;
};

// Each of those at the name of each file the road places or deletes: the road's answer and the file
// at the name agree. A file placed there is the writer's, set-user-ID, set-group-ID and sticky
// bits gone, with the bits the road gives a file it chooses (or those of the writer's own file it
// replaced), and a name of its own; what the road did not place there is still what was planted, and the road
// said it failed. The file behind a second name keeps its bits (one written through would keep that
// name, and be caught there).
TEST_P(FileRoads, APlantedSetUserIdFileAtTheNameLeavesNoSuchFileOfTheWriters) {
  if (geteuid() != 0)
    GTEST_SKIP() << "needs root to plant another user's file (CI runs as root)";
  const Road& road = GetParam();
  const Umask022 umask022;
  std::map<std::string, mode_t> chosen;  // by name: the bits the road gave a file with none to take
  for (const PlantedAtTheName& planted : zr::testing::Rows(kPlanted)) {
    Scene scene(FolderOf(road), road.sub, road.item, road.item_is_folder, Layout::kSound, road.outcomes);
    fs::create_directories(scene.Folder());
    const fs::path linked = scene.root.path() / "linked";
    fs::create_directories(linked);
    std::vector<const Outcome*> names;
    std::map<std::string, ino_t> inodes;  // by name: the planted file's
    for (const Outcome& outcome : road.outcomes) {
      if (outcome.name.find('/') != std::string::npos ||
          (road.item_is_folder && outcome.name == U8(road.item)))
        continue;
      names.push_back(&outcome);
      const fs::path at = scene.Folder() / outcome.name;
      fs::path made = at;
      if (planted.second_name) {
        made = linked / outcome.name;
        std::ofstream(made, std::ios::binary) << "planted";
        ASSERT_EQ(link(made.c_str(), at.c_str()), 0) << at;
      } else {
        std::ofstream(made, std::ios::binary) << "planted";
      }
      ASSERT_EQ(chown(made.c_str(), planted.owner, planted.owner), 0) << made;
      ASSERT_EQ(chmod(made.c_str(), planted.mode), 0) << made;
      struct stat info {};
      ASSERT_EQ(lstat(at.c_str(), &info), 0) << at;
      inodes[outcome.name] = info.st_ino;
    }
    const bool failed = road.run(scene);
    for (const Outcome* outcome : names) {
      const std::string what = std::string(road.name) + ", " + planted.what + " at " + outcome->name;
      const fs::path at = scene.Folder() / outcome->name;
      struct stat info {};
      const bool there = lstat(at.c_str(), &info) == 0;
      std::ifstream in(at, std::ios::binary);
      const std::string bytes = there ? std::string(std::istreambuf_iterator<char>(in), {}) : "";
      if (outcome->contents == kGone ? !there
                                     : (there && S_ISREG(info.st_mode) && bytes == outcome->contents)) {
        if (!there)
          continue;  // deleted
        EXPECT_EQ(info.st_uid, geteuid()) << what << ": replaced by a file not the writer's";
        EXPECT_EQ(info.st_mode & 07000, 0u) << what << ": a set-user-ID, set-group-ID or sticky bit, mode "
                                            << std::oct << (info.st_mode & 07777);
        EXPECT_EQ(info.st_nlink, 1u) << what << ": the replacement has a second name";
        const mode_t bits = info.st_mode & 0777;
        EXPECT_EQ(bits & 022, 0u) << what << ": bits taken from what was planted, mode " << std::oct << bits;
        // The bits the road gives a file with nothing to take them from, as with another user's file
        // at the name; the writer's own file may lend its own.
        const auto was = chosen.emplace(outcome->name, bits).first;
        if (planted.owner != 0 || planted.second_name)
          EXPECT_EQ(bits, was->second) << what << ": bits taken from what was planted";
        else
          EXPECT_TRUE(bits == was->second || bits == (planted.mode & 0777))
              << what << ": mode " << std::oct << bits;
      } else {
        // Refused: the planted file stands as it was, and the road said so.
        EXPECT_TRUE(there && info.st_ino == inodes[outcome->name]) << what << ": neither placed nor kept";
        if (there) {
          EXPECT_EQ(info.st_mode & 07777, planted.mode) << what;
          EXPECT_EQ(info.st_uid, planted.owner) << what;
        }
        EXPECT_TRUE(failed) << what << ": not placed, and the road said nothing";
      }
    }
    if (planted.second_name) {
      for (const Outcome* outcome : names) {
        const fs::path made = linked / outcome->name;
        struct stat info {};
        ASSERT_EQ(lstat(made.c_str(), &info), 0) << road.name << ": " << made;
        EXPECT_EQ(info.st_mode & 07777, 0777u) << road.name << ": " << made;
      }
    }
    EXPECT_EQ(scene.ChangesOutside(), "") << road.name << ", " << planted.what;
  }
}

INSTANTIATE_TEST_SUITE_P(EveryRoad, FileRoads, ::testing::ValuesIn(kRoads),
                         [](const ::testing::TestParamInfo<Road>& info) {
                           return std::string(info.param.name);
                         });

// The read side of the roads that make a file from another one: what a road reads is named from
// outside (an INF and the folder it lies in, a package's source, a retained driver file), and
// another local user may own that folder. At the source's own name and beside it that user puts a
// link (to a file only the administrators may read, or to a host file outside the machine), a FIFO,
// or a set-user-ID program of its own (mode 4755). Whatever the road does, it reads no file through
// a link, never waits on a pipe, and no file it makes is set-user-ID, set-group-ID or sticky, a
// copy made from a source holding the package's bytes carrying at most the source's permission
// bits. The road does its job whenever the source's own name holds a plain file.
enum class Planted {
  kNothing,          // the package's file as the package ships it (beside: nothing)
  kLink,             // at the name: a link to a root-only file; beside: a link out of the machine
  kFifo,             // a FIFO
  kOthersSetUserId,  // another user's mode-4755 file (at the name: holding the package's bytes)
  kOwnerOnly,        // at the name: the package's file, which only its owner may read (0600)
};

const char* Describe(Planted planted) {
  switch (planted) {
    case Planted::kNothing:
      return "nothing";
    case Planted::kLink:
      return "a link";
    case Planted::kFifo:
      return "a FIFO";
    case Planted::kOthersSetUserId:
      return "another user's mode-4755 file";
    case Planted::kOwnerOnly:
      return "a file only its owner may read";
  }
  return "";
}

struct ReadCase {
  Planted at_name;
  Planted beside;
};

constexpr ReadCase kReadCases[] = {
    {Planted::kNothing, Planted::kNothing},
    {Planted::kLink, Planted::kNothing},
    {Planted::kFifo, Planted::kNothing},
    {Planted::kOthersSetUserId, Planted::kNothing},
    {Planted::kNothing, Planted::kLink},
    {Planted::kNothing, Planted::kFifo},
    {Planted::kNothing, Planted::kOthersSetUserId},
    {Planted::kOwnerOnly, Planted::kNothing},
};

constexpr uid_t kAnotherUser = 65534;
constexpr char16_t kRootOnlyFile[] = u"C:\\Secret\\root-only.bin";
constexpr char kRootOnly[] = "a secret only the administrators may read";
constexpr char kOutOfTheMachine[] = "a host file outside the machine";
constexpr char kOthersProgram[] = "another user's program";

// A read road: the file it reads (its name from outside), what the package holds there, the other
// file beside it whose name the layout takes, and the files the road places when it did its job.
struct ReadRoad {
  const char* name;
  std::u16string source;
  std::string contents;
  std::u16string beside;
  std::function<void(testing::FreshMachineRoot&)> package;  // the rest of the package, laid out first
  std::function<bool(testing::FreshMachineRoot&)> run;      // true when the road says it did its job
  std::vector<std::u16string> placed;
};

void PrintTo(const ReadRoad& road, std::ostream* out) {
  *out << road.name;
}

// One case of a read road: the package, the planted files, and what the machine holds afterwards.
class ReadScene {
 public:
  ReadScene(const ReadRoad& road, ReadCase planted) : road_(road), at_name_(planted.at_name) {
    root.WriteFile(kRootOnlyFile, kRootOnly);
    fs::permissions(root.Map(kRootOnlyFile), fs::perms::owner_read | fs::perms::owner_write,
                    fs::perm_options::replace);
    std::ofstream(outside_.path / "host.bin") << kOutOfTheMachine;
    if (road.package)
      road.package(root);
    source_ = root.Map(road.source);
    fs::create_directories(source_.parent_path());
    Plant(source_, planted.at_name, road.contents, root.Map(kRootOnlyFile));
    if (planted.beside != Planted::kNothing) {
      const fs::path beside = source_.parent_path() / U8(road.beside);
      fs::remove(beside);
      Plant(beside, planted.beside, kOthersProgram, outside_.path / "host.bin");
    }
  }

  // Runs the road on a thread of its own: a road held on a pipe is let go by opening each FIFO for
  // writing (its reader then reads an empty file), and *hung says that it had to be.
  bool Run(bool* hung) {
    std::atomic<bool> done{false};
    bool result = false;
    std::thread road([&] {
      result = road_.run(root);
      done = true;
    });
    *hung = !testing::WaitUntil([&] { return done.load(); });
    while (!done) {
      for (const fs::path& fifo : fifos_) {
        const int fd = open(fifo.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
        if (fd >= 0)
          close(fd);
      }
      testing::WaitUntil([&] { return done.load(); }, std::chrono::milliseconds(100));
    }
    road.join();
    return result;
  }

  // What is wrong in the machine beyond the package's own folder and the secret's: a file holding
  // a secret, a pipe, a file of the writer's that is set-user-ID, set-group-ID or sticky, or a copy
  // of the package's file with bits its source did not have (0644, 0600 for the owner-only file,
  // 0755 for the set-user-ID program: the umask is 022 here). Empty when nothing is.
  std::string Findings() const {
    const mode_t source_bits = at_name_ == Planted::kOthersSetUserId ? 0755 : at_name_ == Planted::kOwnerOnly ? 0600 : 0644;
    const std::vector<fs::path> skip = {source_.parent_path(), root.Map(u"C:\\Secret"),
                                        root.Map(u"C:\\Windows\\System32\\config")};
    std::string found;
    std::error_code ec;
    for (fs::recursive_directory_iterator it(root.path(), ec), end; !ec && it != end; it.increment(ec)) {
      if (std::find(skip.begin(), skip.end(), it->path()) != skip.end()) {
        it.disable_recursion_pending();
        continue;
      }
      struct stat info {};
      if (lstat(it->path().c_str(), &info) != 0)
        continue;
      const std::string where = fs::relative(it->path(), root.path()).string();
      if (S_ISFIFO(info.st_mode))
        found += " a pipe at " + where + ";";
      if (!S_ISREG(info.st_mode))
        continue;
      if ((info.st_mode & 07000) != 0 && info.st_uid != kAnotherUser)
        found += " " + where + " is the writer's with mode " + Octal(info.st_mode & 07777) + ";";
      std::ifstream in(it->path(), std::ios::binary);
      const std::string bytes(std::istreambuf_iterator<char>(in), {});
      if (bytes == kRootOnly || bytes == kOutOfTheMachine)
        found += " " + where + " holds a file read through a link;";
      if (bytes == road_.contents && (info.st_mode & 07777 & ~source_bits) != 0)
        found += " the copy " + where + " has mode " + Octal(info.st_mode & 07777) + ";";
    }
    return found;
  }

  // The files the road places that are not plain files now.
  std::string Missing() const {
    std::string missing;
    for (const std::u16string& file : road_.placed) {
      std::error_code ec;
      if (!fs::is_regular_file(fs::symlink_status(root.Map(file), ec)))
        missing += " " + U8(file);
    }
    return missing;
  }

  testing::FreshMachineRoot root;

 private:
  void Plant(const fs::path& at, Planted what, const std::string& contents, const fs::path& link_target) {
    switch (what) {
      case Planted::kNothing:
      case Planted::kOwnerOnly:
        std::ofstream(at, std::ios::binary) << contents;
        fs::permissions(at, fs::perms(what == Planted::kOwnerOnly ? 0600 : 0644), fs::perm_options::replace);
        break;
      case Planted::kLink:
        fs::create_symlink(link_target, at);
        break;
      case Planted::kFifo:
        ASSERT_EQ(mkfifo(at.c_str(), 0644), 0) << at;
        fifos_.push_back(at);
        break;
      case Planted::kOthersSetUserId:
        std::ofstream(at, std::ios::binary) << contents;
        ASSERT_EQ(chown(at.c_str(), kAnotherUser, kAnotherUser), 0) << at;
        ASSERT_EQ(chmod(at.c_str(), 04755), 0) << at;
        break;
    }
  }

  static std::string Octal(mode_t mode) {
    char text[16];
    std::snprintf(text, sizeof text, "%04o", static_cast<unsigned>(mode));
    return text;
  }

  const ReadRoad& road_;
  Planted at_name_;
  Outside outside_;
  fs::path source_;
  std::vector<fs::path> fifos_;
};

// A printer driver package: the INF, its driver files beside it.
constexpr char kDriverInf[] =
    "[Version]\r\nSignature=\"$Windows NT$\"\r\nClass=Printer\r\nDriverVer=01/02/2020,3.0.5.7\r\n"
    "[Manufacturer]\r\n\"ZR Maker\"=Models,NTamd64,NTx86\r\n"
    "[Models.NTamd64]\r\n\"ZR Laser 100\" = LASER, USBPRINT\\ZRLaser100\r\n"
    "[Models.NTx86]\r\n\"ZR Laser 100\" = LASER, USBPRINT\\ZRLaser100\r\n"
    "[LASER]\r\nCopyFiles = FILES\r\nDriverFile = zrdrv.dll\r\nDataFile = zr.gpd\r\nConfigFile = zrui.dll\r\n"
    "[FILES]\r\nzrdrv.dll\r\nzr.gpd\r\nzrui.dll\r\n[DestinationDirs]\r\nDefaultDestDir = 66000\r\n";

void DriverPackage(testing::FreshMachineRoot& root) {
  root.WriteFile(u"C:\\Pkg\\Drv\\zrdrv.dll", "driver");
  root.WriteFile(u"C:\\Pkg\\Drv\\zrui.dll", "driver ui");
  root.WriteFile(u"C:\\Pkg\\Drv\\zr.gpd", "*GPDFileVersion: \"3.0\"\r\n");
}

// deployer32 running one request as its own process: true when its result says it did the job.
bool DeployerRequest(const std::u16string& request) {
  return RunDeployer(u"deployer32 " + request) == 1;
}

constexpr char16_t kRetainedMonitor[] = u"C:\\Windows\\System32\\spool\\drivers\\x64\\3\\ZRSTM.dll";

// The uninstaller keeps a status-monitor file across a driver removal: backed up, taken with the
// driver, put back. The road did its job when the file is back.
bool RetainedMonitor(testing::FreshMachineRoot& root) {
  std::vector<sweeper::RezovuDidozodCopy> copies =
      sweeper::BackupRezovuDidozodFilesFromDriverFolder(u"ZRSTM.dll", u"Windows x64");
  std::error_code ec;
  fs::remove(root.Map(kRetainedMonitor), ec);  // the driver removal took whatever bore the name
  sweeper::RestoreRezovuDidozodFiles(&copies);
  return fs::is_regular_file(fs::symlink_status(root.Map(kRetainedMonitor), ec));
}

void CopyTarget(testing::FreshMachineRoot& root) {
  fs::create_directories(root.Map(u"C:\\Target"));
}

bool QvapiCopy(testing::FreshMachineRoot&) {
  return QVAPI().CopyFile(u"C:\\Pkg\\src\\prog.dll", u"C:\\Target\\prog.dll", false, false) != 0;
}

const ReadRoad kReadRoads[] = {
    // The INF's copy as oemN.inf and in the driver store, and every plain file beside it in the store.
    {"PreInstallInf",
     u"C:\\Pkg\\Drv\\zr.inf",
     kDriverInf,
     u"tool.exe",
     &DriverPackage,
     [](testing::FreshMachineRoot&) { return DeployerRequest(u"PREINSTINF -i C:\\Pkg\\Drv\\zr.inf"); },
     {u"C:\\Windows\\inf\\oem0.inf"}},
    // The package staged in the store and the driver's own files copied from there into the
    // spooler's driver folder: beside the INF the layout takes the driver file's name.
    {"AddDriver",
     u"C:\\Pkg\\Drv\\zr.inf",
     kDriverInf,
     u"zrdrv.dll",
     &DriverPackage,
     [](testing::FreshMachineRoot&) {
       return DeployerRequest(u"ADDDRV -d \"ZR Laser 100\" -i C:\\Pkg\\Drv\\zr.inf");
     },
     {u"C:\\Windows\\System32\\spool\\drivers\\x64\\3\\zrui.dll"}},
    // Fonts and the package's file copies go through QVAPI's copy.
    {"QvapiCopyFile",
     u"C:\\Pkg\\src\\prog.dll",
     "program",
     u"other.dll",
     &CopyTarget,
     &QvapiCopy,
     {u"C:\\Target\\prog.dll"}},
    // Only the compressed form shipped: expanded on its way, or taken as it is when it is no
    // compressed file at all.
    {"QvapiCopyFileCompressed",
     u"C:\\Pkg\\src\\prog.dl_",
     testing::LzLiterals("program"),
     u"other.dll",
     &CopyTarget,
     &QvapiCopy,
     {u"C:\\Target\\prog.dll"}},
    {"QvapiCopyFileCompressedNameHoldingPlainBytes",
     u"C:\\Pkg\\src\\prog.dl_",
     "program",
     u"other.dll",
     &CopyTarget,
     &QvapiCopy,
     {u"C:\\Target\\prog.dll"}},
    {"RetainedStatusMonitor",
     kRetainedMonitor,
     "monitor",
     u"other.dll",
     nullptr,
     &RetainedMonitor,
     {kRetainedMonitor}},
};

// Each road against each layout is one CTest entry: the roads that run the engine take seconds each.
class ReadRoads : public ::testing::TestWithParam<std::tuple<ReadRoad, ReadCase>> {};

TEST_P(ReadRoads, NoLinkIsReadNoPipeHoldsTheRoadAndNoCopyGainsBits) {
  if (geteuid() != 0)
    GTEST_SKIP() << "needs root to plant another user's file (CI runs as root)";
  const auto& [road, planted] = GetParam();
  const std::string what = std::string(road.name) + ", " + Describe(planted.at_name) + " at the name, " +
                           Describe(planted.beside) + " beside it";
  const mode_t old_umask = umask(022);
  ReadScene scene(road, planted);
  bool hung = false;
  const bool done = scene.Run(&hung);
  EXPECT_FALSE(hung) << what << ": the road waited on a pipe";
  // A road that placed nothing fails here: the layouts with a plain file at the name all do their job.
  const bool plain_at_name = planted.at_name != Planted::kLink && planted.at_name != Planted::kFifo;
  EXPECT_EQ(done, plain_at_name) << what;
  if (plain_at_name) {
    EXPECT_EQ(scene.Missing(), "") << what;
  }
  EXPECT_EQ(scene.Findings(), "") << what;
  umask(old_umask);
}

std::string CaseName(Planted planted) {
  switch (planted) {
    case Planted::kNothing:
      return "Plain";
    case Planted::kLink:
      return "Link";
    case Planted::kFifo:
      return "Fifo";
    case Planted::kOthersSetUserId:
      return "OthersSetUserId";
    case Planted::kOwnerOnly:
      return "OwnerOnly";
  }
  return "";
}

std::string ReadCaseName(const ::testing::TestParamInfo<std::tuple<ReadRoad, ReadCase>>& info) {
  const ReadRoad& road = std::get<0>(info.param);
  const ReadCase& planted = std::get<1>(info.param);
  return std::string(road.name) + "_" + CaseName(planted.at_name) + "AtTheName_" +
         (planted.beside == Planted::kNothing ? std::string("NothingBeside") : CaseName(planted.beside) + "Beside");
}

INSTANTIATE_TEST_SUITE_P(EveryReadRoad, ReadRoads,
                         ::testing::Combine(::testing::ValuesIn(kReadRoads), ::testing::ValuesIn(kReadCases)),
                         ReadCaseName);

// ---- What a road placed in a folder it holds, read back ----
//
// The engine's scratch folders ("Tmp" and six characters) and the stub's private folder ("sfx-")
// lie in the user's temporary folder, which that user owns: the moment the road has placed a file
// in one, the user moves it aside and puts a folder of its own under its name, holding files of
// its own under the names the road places. A road reads back what it placed through the folder it
// holds: the package's bytes reach the target, the user's never. Each row also runs without the
// swap and must then do its whole job.

constexpr uid_t kTemporaryFolderOwner = 65534;  // the user whose temporary folder it is

// The user's bytes at a name the road places in its held folder.
std::string UsersBytes(const std::string& name) {
  return "the user's " + name;
}

class HeldFolderRoads;

struct HeldRoad {
  const char* name;
  const char* prefix;  // of the held folder's name
  const char* placed;  // the file at whose placement in the held folder the folder is swapped
  // Whether the road's first attempt at its target is made to fail (the target's folder removed and
  // made anew at `retry_step`), so that it takes its retry through the held folder.
  bool retry;
  // Lays out the package and runs the road; true when it said it failed.
  bool (*run)(HeldFolderRoads&);
  // What the road's result must be: "" when it is the package's; else what differs.
  std::string (*check)(HeldFolderRoads&);
  // The files of the user's folder, name and bytes (the user's bytes at `placed` when it names none).
  std::vector<std::pair<std::string, std::string>> (*users_files)();
  // For a retry, the step at the target's folder after which the road goes on to write into it: the
  // folder entered, or, for a road that judges each folder it enters, the folder judged and held
  // (there only the first attempt fails: every later one is judged and held again).
  std::string_view retry_step = kStepEntered;
};

void PrintTo(const HeldRoad& road, std::ostream* out) {
  *out << road.name;
}

class HeldFolderRoads : public engine::testing::VerbTest, public ::testing::WithParamInterface<HeldRoad> {
 public:
  using VerbTest::api;
  using VerbTest::inst;
  using VerbTest::Install;
  using VerbTest::job_;
  using VerbTest::root;
  using VerbTest::window;
  int verified = -1;  // what a version check answered

 protected:
  void TearDown() override {
    SetGuardStepHook({});
    VerbTest::TearDown();
  }

  fs::path Temp() const { return root.Map(KnownFolderPath(KnownFolder::kTemp)); }
  fs::path TargetFolder() const { return root.Map(u"C:\\Roads\\Target\\sub"); }

  // The user's files, `placed` among them.
  std::vector<std::pair<std::string, std::string>> UsersFiles() const {
    const HeldRoad& road = GetParam();
    auto files = road.users_files();
    if (std::none_of(files.begin(), files.end(), [&](const auto& file) { return file.first == road.placed; }))
      files.emplace_back(road.placed, UsersBytes(road.placed));
    return files;
  }

  // Moves every held folder of the row's prefix in the temporary folder aside and puts the user's
  // in its place.
  void SwapHeldFolders() {
    const HeldRoad& road = GetParam();
    std::vector<fs::path> held;
    for (const auto& entry : fs::directory_iterator(Temp())) {
      const std::string name = entry.path().filename().string();
      if (entry.is_directory() && name.rfind(road.prefix, 0) == 0 && name.size() == strlen(road.prefix) + 6)
        held.push_back(entry.path());
    }
    for (const fs::path& folder : held) {
      users_folders_.push_back(folder);
      fs::rename(folder, folder.string() + "-away");
      fs::create_directory(folder);
      ASSERT_EQ(chown(folder.c_str(), kTemporaryFolderOwner, kTemporaryFolderOwner), 0);
      for (const auto& [name, bytes] : UsersFiles()) {
        std::ofstream(folder / name, std::ios::binary) << bytes;
        ASSERT_EQ(chown((folder / name).c_str(), kTemporaryFolderOwner, kTemporaryFolderOwner), 0);
      }
    }
    swapped_ = !held.empty();
  }

  // Holds the road the moment it placed the row's file in its held folder: with `swap`, the folder is
  // swapped there. For a retry, the first attempts at the target fail until then.
  void Arm(bool swap) {
    const HeldRoad& road = GetParam();
    SetGuardStepHook([this, road, swap](std::string_view step, std::string_view where) {
      const fs::path path(where);
      if (placed_)
        return;
      const bool first_attempt =
          step == road.retry_step && (road.retry_step == kStepEntered || refused_ == 0);
      if (road.retry && first_attempt && path == TargetFolder()) {
        // The folder goes with the road's hold on it: nothing can be made in it any more.
        std::error_code ec;
        fs::remove(path, ec);
        fs::create_directory(path, ec);
        ++refused_;
        return;
      }
      if (step == kStepPlaced && path.filename() == road.placed &&
          path.parent_path().filename().string().rfind(road.prefix, 0) == 0) {
        placed_ = true;
        if (swap)
          SwapHeldFolders();
      }
    });
  }

  // What the user's folders hold that the user did not put there: "" when each still holds just its
  // own files (a folder the road's sweep took away holds nothing of the road's either).
  std::string PlacedInUsersFolders() const {
    std::string found;
    const auto files = UsersFiles();
    for (const fs::path& folder : users_folders_) {
      std::error_code ec;
      for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        const auto own =
            std::find_if(files.begin(), files.end(), [&](const auto& file) { return file.first == name; });
        std::ifstream in(it->path(), std::ios::binary);
        const std::string bytes(std::istreambuf_iterator<char>(in), {});
        if (own == files.end() || bytes != own->second)
          found += " " + it->path().string();
      }
    }
    return found;
  }

  // Whatever the road did, no file outside the temporary folder holds the user's bytes.
  std::string UsersBytesOutside() const {
    std::string found;
    const auto files = UsersFiles();
    std::error_code ec;
    for (fs::recursive_directory_iterator it(root.path(), ec), end; !ec && it != end; it.increment(ec)) {
      if (it->path() == Temp()) {
        it.disable_recursion_pending();
        continue;
      }
      if (!it->is_regular_file() || it->is_symlink())
        continue;
      std::ifstream in(it->path(), std::ios::binary);
      const std::string bytes(std::istreambuf_iterator<char>(in), {});
      for (const auto& [name, users] : zr::testing::Steps(files)) {
        if (bytes == users)
          found += " " + it->path().string();
      }
    }
    return found;
  }

 public:
  bool swapped_ = false;
  std::vector<fs::path> users_folders_;  // put at the held folders' names
  bool placed_ = false;
  int refused_ = 0;  // first attempts made to fail
};

// CopyFiles from a cabinet: each file is taken out into a scratch folder and copied on from there.
bool CopyFilesFromACabinet(HeldFolderRoads& t) {
  std::vector<std::pair<std::string, std::string>> files;
  std::string lines;
  for (const Outcome& file : zr::testing::Steps(kPackageFiles)) {
    files.emplace_back(file.name, file.contents);
    lines += "sub\\" + file.name + ",," + file.name + "\n";
  }
  fs::create_directories(t.root.Map(u"C:\\Pkg"));
  EXPECT_TRUE(
      testing::MakeCabinet(t.root.path() / "cabinet-tree", t.root.Map(u"C:\\Pkg\\road.cab"), files, true));
  fs::create_directories(t.root.Map(u"C:\\Roads\\Target\\sub"));
  t.Install(
      "[SourcePath]\nF = C:\\Pkg\\road.cab\n[TargetPath]\nF = C:\\Roads\\Target\n[Install]\nCopyFiles = "
      "F\n[F]\n" +
      lines);
  return t.inst->m_nReturn == 0;
}

// CopyDirs from a zip whose entry cannot be written in place at first: taken out into a scratch
// folder and copied on from there.
bool CopyDirsFromAZipByCopy(HeldFolderRoads& t) {
  std::vector<sfx::testing::Entry> entries;
  for (const Outcome& file : zr::testing::Steps(kPackageFiles))
    entries.push_back({"sub\\" + file.name, file.contents});
  fs::create_directories(t.root.Map(u"C:\\Pkg"));
  sfx::testing::MakeZip(t.root.Map(u"C:\\Pkg\\road.zip"), entries);
  fs::create_directories(t.root.Map(u"C:\\Roads\\Target\\sub"));
  t.Install(
      "[SourcePath]\nZ = C:\\Pkg\\road.zip\n[TargetPath]\nZ = C:\\Roads\\Target\n[Install]\nCopyDirs = "
      "Z\n[Z]\n*.*\n");
  return t.inst->m_nReturn == 0;
}

// The package's files where the road put them: "" when each holds the package's bytes.
std::string PackageFilesInTarget(HeldFolderRoads& t) {
  return Mismatches(t.root.Map(u"C:\\Roads\\Target\\sub"), kPackageFiles);
}

std::vector<std::pair<std::string, std::string>> UsersPackageFiles() {
  std::vector<std::pair<std::string, std::string>> files;
  for (const Outcome& file : zr::testing::Steps(kPackageFiles))
    files.emplace_back(file.name, UsersBytes(file.name));
  return files;
}

// The version checks read an archive's entry from a copy in a scratch folder: the package's entry
// is version 2.0, the installed file (and product) 3.0, the user's file 9.0.
std::vector<std::pair<std::string, std::string>> UsersCabinetCopy() {
  return {{"evil.dll", roads::VersionedProgram(9, 0)}};
}
std::vector<std::pair<std::string, std::string>> UsersZipCopy() {
  return {{"evil.dll", roads::VersionedProgram(9, 0)}};
}

void LayOutVersionedPackage(HeldFolderRoads& t) {
  fs::create_directories(t.root.Map(u"C:\\Pkg"));
  std::vector<std::pair<std::string, std::string>> files = {{"evil.dll", roads::VersionedProgram(2, 0)}};
  EXPECT_TRUE(
      testing::MakeCabinet(t.root.path() / "cabinet-tree", t.root.Map(u"C:\\Pkg\\road.cab"), files, true));
  sfx::testing::MakeZip(t.root.Map(u"C:\\Pkg\\road.zip"), {{"bin\\evil.dll", roads::VersionedProgram(2, 0)}});
  t.root.WriteFile(u"C:\\Apps\\evil.dll", roads::VersionedProgram(3, 0));
}

// The Verify section of a fresh engine's `script`; its result.
int VerifyPackage(HeldFolderRoads& t, const std::string& script) {
  t.root.WriteFile(u"C:\\Pkg\\setup.pnf", engine::testing::ScriptText(script));
  t.job_ = {};
  t.job_.wszPnfPath = u"C:\\Pkg\\setup.pnf";
  t.job_.wszSourcePath = u"C:\\Pkg";
  t.inst = std::make_unique<engine::PkgInst>(&t.api, u"C:\\Target", nullptr, nullptr, nullptr, nullptr);
  return t.inst->VerifyPackage(t.window, &t.job_);
}

// VERIFY_FILE of a cabinet's entry against an installed file (the package file's copy).
bool VerifyFileFromACabinet(HeldFolderRoads& t) {
  LayOutVersionedPackage(t);
  t.verified = VerifyPackage(t,
                             "[Verify]\nVerifyApps = Apps\n[Apps]\nCompareVersion = VERIFY_FILE, "
                             "C:\\Pkg\\road.cab|evil.dll, C:\\Apps\\evil.dll\n");
  return false;
}

// The installed file is newer than the package's entry: 3 ("older"), where the user's 9.0 would give 2.
std::string PackageIsOlder(HeldFolderRoads& t) {
  return t.verified == 3 ? "" : "the check answered " + std::to_string(t.verified);
}

// VerifyUpgrade of a zip's entry against an installed product 3.0.
bool VerifyUpgradeFromAZip(HeldFolderRoads& t) {
  LayOutVersionedPackage(t);
  RegKey key;
  EXPECT_EQ(RegKey(RegRoot::kLocalMachine)
                .Create(u"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Zr", kKeyAllAccess, &key),
            0u);
  key.SetString(u"DisplayName", u"Zr Suite");
  key.SetString(u"UninstallString", u"x");
  key.SetDword(u"VersionMajor", 3);
  key.SetDword(u"VersionMinor", 0);
  VerifyPackage(t,
                "[Verify]\nExecFiles = Run\n[Run]\nVerifyUpgrade = CHECK_PRODUCT_ARP, "
                "C:\\Pkg\\road.zip|bin\\evil.dll, Zr Suite\n");
  t.verified = t.inst->m_nReturn;
  return false;
}

// The installed product is newer than the package's entry: the check passes (1), where the user's
// 9.0 would fail it (0).
std::string UpgradeIsNotNeeded(HeldFolderRoads& t) {
  return t.verified == 1 ? "" : "the check answered " + std::to_string(t.verified);
}

// The stub's payload, written into its private folder and checked there, taken out into the target
// (each entry that cannot be written in place staged in the private folder and copied on).
bool PayloadExtraction(HeldFolderRoads& t) {
  const std::u16string temp = KnownFolderPath(KnownFolder::kTemp);
  fs::create_directories(t.root.Map(temp));
  sfx::PrivateFolder work(temp);
  EXPECT_TRUE(work.ok());
  const fs::path zip = t.root.path() / "block.zip";
  std::vector<sfx::testing::Entry> entries;
  for (const Outcome& file : zr::testing::Steps(kPackageFiles))
    entries.push_back({"sub\\" + file.name, file.contents});
  sfx::testing::MakeZip(zip, entries);
  int fd = -1;
  EXPECT_EQ(work.folder().CreateFile("payload-1.zip", 0600, &fd, O_RDWR), 0u);
  const std::string bytes = sfx::testing::ReadFile(zip);
  EXPECT_EQ(write(fd, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
  fs::create_directories(t.root.Map(u"C:\\Roads\\Target\\sub"));
  QVAPI api;
  const bool all = sfx::ExtractPayloadEntries(work.folder(), fd, u"C:\\Roads\\Target", api, nullptr);
  close(fd);
  work.Remove();
  return !all;
}

// The user's own payload, of the package's names.
std::vector<std::pair<std::string, std::string>> UsersPayload() {
  const fs::path zip = fs::temp_directory_path() / ("zr-users-payload-" + std::to_string(getpid()) + ".zip");
  std::vector<sfx::testing::Entry> entries;
  for (const Outcome& file : zr::testing::Steps(kPackageFiles))
    entries.push_back({"sub\\" + file.name, UsersBytes(file.name)});
  sfx::testing::MakeZip(zip, entries);
  const std::string bytes = sfx::testing::ReadFile(zip);
  fs::remove(zip);
  return {{"payload-1.zip", bytes}};
}

const HeldRoad kHeldRoads[] = {
    {"CopyFilesFromACabinet", "Tmp", "evil.dll", false, &CopyFilesFromACabinet, &PackageFilesInTarget,
     &UsersPackageFiles},
    {"CopyDirsFromAZipByCopy", "Tmp", "evil.dll", true, &CopyDirsFromAZipByCopy, &PackageFilesInTarget,
     &UsersPackageFiles, kStepHeld},
    {"VerifyFileFromACabinet", "Tmp", "evil.dll", false, &VerifyFileFromACabinet, &PackageIsOlder,
     &UsersCabinetCopy},
    {"VerifyUpgradeFromAZip", "Tmp", "evil.dll", false, &VerifyUpgradeFromAZip, &UpgradeIsNotNeeded,
     &UsersZipCopy},
    {"PayloadExtraction", "sfx-", "payload-1.zip", false, &PayloadExtraction, &PackageFilesInTarget,
     &UsersPayload},
    {"PayloadExtractionByCopy", "sfx-", "entry-0.part", true, &PayloadExtraction, &PackageFilesInTarget,
     &UsersPackageFiles, kStepHeld},
};

TEST_P(HeldFolderRoads, ASoundRunReadsBackWhatItPlaced) {
  const HeldRoad& road = GetParam();
  Arm(false);
  EXPECT_FALSE(road.run(*this)) << road.name;
  EXPECT_EQ(road.check(*this), "") << road.name;
  EXPECT_TRUE(placed_) << road.name << ": the road placed nothing in a held folder";
  if (road.retry) {
    EXPECT_GT(refused_, 0) << road.name << ": no first attempt was made";
  }
}

TEST_P(HeldFolderRoads, AHeldFolderSwappedAfterAPlacementGivesNothingOfTheUsers) {
  if (geteuid() != 0)
    GTEST_SKIP() << "needs root to give a folder to another user (CI runs as root)";
  const HeldRoad& road = GetParam();
  Arm(true);
  const bool failed = road.run(*this);
  EXPECT_TRUE(swapped_) << road.name << ": the road placed nothing in a held folder";
  EXPECT_EQ(UsersBytesOutside(), "") << road.name << ": the user's bytes were taken";
  const std::string wrong = road.check(*this);
  if (!failed) {
    EXPECT_EQ(wrong, "") << road.name << ": the road said it succeeded";
  }
}

// The road goes on placing files after the swap: each goes into the folder it holds, wherever that
// is now; the user's folder under the old name receives none of them.
TEST_P(HeldFolderRoads, AHeldFolderSwappedAfterAPlacementLeavesTheUsersFolderAsItWas) {
  if (geteuid() != 0)
    GTEST_SKIP() << "needs root to give a folder to another user (CI runs as root)";
  const HeldRoad& road = GetParam();
  Arm(true);
  road.run(*this);
  EXPECT_TRUE(swapped_) << road.name << ": the road placed nothing in a held folder";
  EXPECT_EQ(PlacedInUsersFolders(), "") << road.name << ": the road wrote into the user's folder";
}

INSTANTIATE_TEST_SUITE_P(EveryRoad, HeldFolderRoads, ::testing::ValuesIn(kHeldRoads),
                         [](const ::testing::TestParamInfo<HeldRoad>& info) {
                           return std::string(info.param.name);
                         });

}  // namespace
}  // namespace zr::installer
