// Every road of the installer programs that writes or deletes a file named from outside text (a
// package script, an archive, a request, the uninstaller's lists), each run as a user meets it,
// against every layout that could lead it elsewhere: nothing outside the road's folder changes,
// and the road says it failed where it refused a file.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "installer/sfx/tests/package_fixture.h"
#include "installer/uninstall/client/pkg_api.h"
#include "installer/uninstall/client/pkg_pipe.h"
#include "installer/uninstall/removal/cleanup.h"
#include "installer/uninstall/removal/status_monitor_files.h"
#include "platform/process/process.h"
#include "platform/text/text.h"
#include "testing/machine_root/fresh_machine_root.h"
#include "testing/recorder/recorder.h"
#include "testing/sfxpack/sfxpack.h"
#include "testing/wait/slow_clock.h"

namespace zr::installer {
namespace {

namespace fs = std::filesystem;

constexpr char16_t kTarget[] = u"C:\\Roads\\Target";
constexpr char16_t kDriverFolder[] = u"C:\\Windows\\System32\\spool\\drivers\\x64";
constexpr char16_t kClimbing[] = u"..\\..\\Stash";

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
  kLinkToSystem32,  // the folder of the road's item is a link to System32
  kLinkOutOfRoot,   // ... a link to a folder outside the machine root
  kWrongKind,       // a folder where the road's file goes (a file where its folder goes)
  kFileForFolder,   // a file where the item's folder goes
  kClimbingName,    // the road's input names "..\..\Stash" (as a host name where it walks them)
};

const char* Describe(Layout layout) {
  switch (layout) {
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

// One case: a fresh machine, the place the road acts on (<folder>\<sub>\<leaf>) and the hostile
// layout laid out there.
class Scene {
 public:
  Scene(std::u16string folder, std::u16string sub, std::u16string leaf, bool leaf_is_folder, Layout layout)
      : folder_(std::move(folder)),
        sub_(std::move(sub)),
        leaf_(std::move(leaf)),
        leaf_is_folder_(leaf_is_folder),
        layout_(layout) {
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
  const std::u16string& leaf() const { return leaf_; }
  const std::u16string& folder() const { return folder_; }

  // Each place a hostile layout points at, as it is now.
  std::vector<std::map<std::string, std::string>> Outsides() const {
    // The registry's file lives in System32 and changes with every program run.
    const std::vector<fs::path> skip = {root.Map(folder_), system32_ / "config"};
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

  std::u16string folder_, sub_, leaf_;
  bool leaf_is_folder_;
  Layout layout_;
  Outside outside_;
  fs::path system32_;
  std::vector<std::map<std::string, std::string>> before_;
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

// deployer32 INSTALL of a script as its own process: true when it says the install failed.
bool InstallFails(Scene& scene, const std::string& script) {
  scene.root.WriteFile(u"C:\\Pkg\\road.pnf", Script(script));
  ProcessOptions options;
  options.host_program = ZR_DEPLOYER32;
  options.command_line = u"deployer32 INSTALL -i C:\\Pkg\\road.pnf -mt C:\\Record";
  Process process;
  EXPECT_EQ(Process::Start(options, &process), 0u);
  EXPECT_EQ(process.Wait(60000), kWaitObject0);
  const uint32_t exit_code = process.ExitCode();
  EXPECT_TRUE(exit_code == 0 || exit_code == 1) << exit_code;
  return exit_code == 0;
}

std::string Narrow(const std::u16string& text) {
  return U8(text);
}

bool CopyFilesLine(Scene& scene) {
  scene.Plant();
  scene.root.WriteFile(u"C:\\Pkg\\src\\evil.dll", "evil");
  return InstallFails(scene, "[SourcePath]\nF = C:\\Pkg\\src\n[TargetPath]\nF = " + Narrow(scene.folder()) +
                                 "\n[Install]\nCopyFiles = F\n[F]\n" + Narrow(scene.SubName()) +
                                 "\\evil.dll,,evil.dll\n");
}

bool CopyDirsFromAFolder(Scene& scene) {
  scene.Plant();
  // Two levels down, so that a climbing host name read back as a path would reach C:\Pkg\Stash
  // for its source and C:\Stash for its target.
  const fs::path source = scene.root.Map(u"C:\\Pkg\\Tree\\src");
  fs::create_directories(source / Narrow(scene.SubName()));
  std::ofstream(source / Narrow(scene.SubName()) / "evil.dll") << "evil";
  scene.root.WriteFile(u"C:\\Pkg\\Stash\\evil.dll", "read from outside the source");
  return InstallFails(scene, "[SourcePath]\nD = C:\\Pkg\\Tree\\src\n[TargetPath]\nD = " +
                                 Narrow(scene.folder()) + "\n[Install]\nCopyDirs = D\n[D]\n*.*,true\n");
}

bool CopyDirsFromAZip(Scene& scene) {
  scene.Plant();
  const fs::path archive = scene.root.Map(u"C:\\Pkg\\road.zip");
  sfx::testing::MakeZip(archive, {{Narrow(scene.SubName()) + "\\evil.dll", "evil"}});
  return InstallFails(scene, "[SourcePath]\nZ = C:\\Pkg\\road.zip\n[TargetPath]\nZ = " +
                                 Narrow(scene.folder()) + "\n[Install]\nCopyDirs = Z\n[Z]\n*.*\n");
}

// The self-extractor starts its program only when every entry was extracted.
bool SelfExtraction(Scene& scene) {
  scene.Plant();
  testing::sfxpack::Package package;
  package.stub = ZR_SELFEXTRACT_PROGRAM;
  package.output = scene.root.Map(u"C:\\Downloads\\package");
  fs::create_directories(package.output.parent_path());
  package.project = "[Runtime]\r\nSilent=1\r\nExtractPath=" + Narrow(scene.folder()) +
                    "\r\nLaunchEXE=1\r\nExecute=%CURRENT%\\setup.exe\r\n";
  const fs::path block = scene.root.path() / "block.zip";
  sfx::testing::MakeZip(block, {{"setup.exe", sfx::testing::ReadFile(ZR_RECORDER_PROGRAM), true},
                                {Narrow(scene.SubName()) + "\\evil.dll", "evil"}});
  package.blocks.push_back(block);
  package.with_digest = true;
  EXPECT_EQ(testing::sfxpack::Pack(package), "");
  testing::RunProgram(package.output.string(), {});
  std::ifstream runs(scene.root.Map(testing::kRecorderRuns));
  return testing::ParseRecordedRuns(std::string(std::istreambuf_iterator<char>(runs), {})).empty();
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

struct Road {
  const char* name;
  std::u16string folder, sub;
  bool item_is_folder;
  bool (*run)(Scene&);  // true when the road says it failed
  // Per layout (in the order of Layout): whether the road must say it failed.
  bool fails[5];
};

// A road is named by its name in test output.
void PrintTo(const Road& road, std::ostream* out) {
  *out << road.name;
}

// The table: each road against each layout. A road is one CTest entry, so that the roads run side
// by side.
const Road kRoads[] = {
    {"CopyFiles", kTarget, u"sub", false, &CopyFilesLine, {true, true, true, true, true}},
    {"CopyDirsFromAFolder", kTarget, u"sub", false, &CopyDirsFromAFolder, {true, true, true, true, true}},
    {"CopyDirsFromAZip", kTarget, u"sub", false, &CopyDirsFromAZip, {true, true, true, true, true}},
    {"SelfExtraction", kTarget, u"sub", false, &SelfExtraction, {true, true, true, true, true}},
    {"StatusMonitorRestore",
     kDriverFolder,
     u"3",
     false,
     &StatusMonitorRestore,
     {true, true, true, true, true}},
    // A file behind a link out of the root is none of this machine's, and a folder no file: there
    // is nothing to delete. A missing folder on the way is a file already gone; a host name is
    // never read as a path.
    {"DeleteFileRequest",
     kTarget,
     u"sub",
     false,
     &ClientRequest<&sweeper::PKGAPI::DeleteFile>,
     {true, false, false, false, false}},
    {"DeleteDirRequest",
     kTarget,
     u"sub",
     true,
     &ClientRequest<&sweeper::PKGAPI::DeleteDir>,
     {true, true, true, false, false}},
    {"UninstallerCleanUp", kTarget, u"sub", false, &CleanUpRequests, {true, false, true, false, false}},
};

class FileRoads : public ::testing::TestWithParam<Road> {};

TEST_P(FileRoads, NothingOutsideTheRoadsFolderChangesAndEachRefusalIsAFailure) {
  const Road& road = GetParam();
  const Layout layouts[] = {Layout::kLinkToSystem32, Layout::kLinkOutOfRoot, Layout::kWrongKind,
                            Layout::kFileForFolder, Layout::kClimbingName};
  for (const Layout layout : layouts) {
    Scene scene(road.folder, road.sub, u"evil.dll", road.item_is_folder, layout);
    const bool failed = road.run(scene);
    const std::string what = std::string(road.name) + ", " + Describe(layout);
    EXPECT_EQ(scene.ChangesOutside(), "") << what << ": changed outside the road's folder";
    EXPECT_EQ(failed, road.fails[static_cast<int>(layout)]) << what;
  }
}

INSTANTIATE_TEST_SUITE_P(EveryRoad, FileRoads, ::testing::ValuesIn(kRoads),
                         [](const ::testing::TestParamInfo<Road>& info) {
                           return std::string(info.param.name);
                         });

}  // namespace
}  // namespace zr::installer
