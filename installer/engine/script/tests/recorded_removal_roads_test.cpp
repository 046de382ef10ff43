// Every road that deletes by a path recorded or remembered earlier: the uninstall records (a file
// PREINSTINF recorded, undone as the uninstaller and the FONTS request undo records; a folder with
// its tree; an empty folder), the clean-up's requests for what the uninstaller remembered
// (DELETEFILE, DELETEDIR -f) and the deletions put off to the restart. A record names a path, not a
// file: in a package folder another local user owns, what lies at that path is theirs, whether it
// was there when the path was recorded or put there since, and it stays through the removal and
// the restart that follows; in the run's own folder it goes. Root's run on a host whose lists are
// files only and on one that also names a directory service (needs root; CI runs as root).
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "installer/common/qvapi.h"
#include "installer/common/uninstinfo.h"
#include "installer/engine/script/font_verbs.h"
#include "installer/engine/script/pkg_inst.h"
#include "installer/engine/script/tests/judged_roads_fixture.h"
#include "installer/engine/script/tests/verb_fixture.h"
#include "platform/file/file_ops.h"
#include "platform/file/guard_steps.h"
#include "platform/file/held_replacement.h"
#include "platform/power/power.h"
#include "platform/text/text.h"
#include "testing/machine_root/fresh_machine_root.h"
#include "testing/machine_root/sound_layouts.h"
#include "testing/races/swap_after_removal_judgement.h"
#include "testing/rows/table_rows.h"

namespace zr::installer::engine::testing {
namespace {

namespace fs = std::filesystem;

// The package folder, which another user's rows give to them, and what the roads delete in it.
constexpr char16_t kPackage[] = u"C:\\Shared\\Pkg";
constexpr char16_t kInf[] = u"C:\\Shared\\Pkg\\drv\\zr.inf";
constexpr char16_t kEmpty[] = u"C:\\Shared\\Pkg\\Leer";
constexpr char kInfText[] = "[Version]\nSignature=\"$Windows NT$\"\nClass=Printer\n";

// The records PREINSTINF keeps, as the uninstaller finds them for the product.
constexpr char16_t kProduct[] = u"Paket";
constexpr char16_t kRecordsRoot[] = u"SOFTWARE\\Oramek Sulve\\Records";

// Undoes the records of one product as the uninstaller's removal step does: files, folders, values.
std::string UndoRecords(const char16_t* product, const char16_t* records_root) {
  UNINSTINFO records(nullptr, product, records_root);
  for (const int type : zr::testing::Steps({UNINSTINFO::kFile, UNINSTINFO::kFolder, UNINSTINFO::kRegValue}))
    records.UninstallItems(type);
  return "undone";
}

std::string Record(const char16_t* product, const char16_t* records_root, int type, const char16_t* item,
                   int parameter) {
  UNINSTINFO(nullptr, product, records_root).AddUninstInfo(type, item, parameter, nullptr);
  return "recorded";
}

std::string Restart() {
  std::vector<std::u16string> skipped;
  const uint32_t error = PerformRestart(&skipped);
  return "restart " + std::to_string(error) + ", skipped " + std::to_string(skipped.size());
}

struct RecordedRoad {
  const char* name;
  const char16_t* item;  // what the road deletes by the path it recorded
  std::function<std::string(StepLines&)> record;
  std::function<std::string(StepLines&)> remove;
  const char* recorded;  // the record's answer, whoever owns the folder
  const char* sound;     // the removal's answer in the run's own folder
  const char* refused;   // ... in another user's
};

const RecordedRoad kRecordedRoads[] = {
    {"PREINSTINF's record of the INF it was given, undone by the uninstaller", kInf,
     [](StepLines& caller) {
       return RunRequest(caller,
                         u"PREINSTINF -i C:\\Shared\\Pkg\\drv\\zr.inf -pk Paket -ck "
                         u"\"SOFTWARE\\Oramek Sulve\\Records\"");
     },
     [](StepLines&) { return UndoRecords(kProduct, kRecordsRoot); }, "reply [1 0 \"\"]", "undone", "undone"},
    {"a file record undone by the FONTS request", kInf,
     [](StepLines&) { return Record(kFontRecordsKey, kFontRecordsRoot, UNINSTINFO::kFile, kInf, 0); },
     [](StepLines& caller) { return RunRequest(caller, u"FONTS -fontr"); }, "recorded", "reply [0 0 \"\"]",
     "reply [0 0 \"\"]"},
    {"a folder record with its tree", kInf,
     [](StepLines&) {
       return Record(kProduct, kRecordsRoot, UNINSTINFO::kFolder, u"C:\\Shared\\Pkg\\drv", 1);
     },
     [](StepLines&) { return UndoRecords(kProduct, kRecordsRoot); }, "recorded", "undone", "undone"},
    {"an empty folder's record", kEmpty,
     [](StepLines&) { return Record(kProduct, kRecordsRoot, UNINSTINFO::kFolder, kEmpty, 0); },
     [](StepLines&) { return UndoRecords(kProduct, kRecordsRoot); }, "recorded", "undone", "undone"},
    {"the clean-up's DELETEFILE of a file left for the uninstaller", kInf,
     [](StepLines&) { return std::string(); },
     [](StepLines& caller) { return RunRequest(caller, u"DELETEFILE -i \"C:\\Shared\\Pkg\\drv\\zr.inf\""); },
     "", "reply [1 0 \"File deleted\"]", "reply [1 5 \"\"]"},
    {"the clean-up's DELETEDIR -f of a previous install folder", kInf,
     [](StepLines&) { return std::string(); },
     [](StepLines& caller) { return RunRequest(caller, u"DELETEDIR -i C:\\Shared\\Pkg\\drv -f"); }, "",
     "reply [1 0 \"DELETEDIR deleted\"]", "reply [1 5 \"DELETEDIR deleted failed\"]"},
    {"a deletion put off to the restart", kInf,
     [](StepLines&) { return "put off " + std::to_string(DeleteAtRestart(kInf)); },
     [](StepLines&) { return Restart(); }, "put off 0", "restart 0, skipped 0", "restart 0, skipped 1"},
};

// Who holds the package folder when the removal runs, and since when.
enum class Holder { kTheRun, kAnotherUser, kAnotherUserWhoReplacedTheItem };

const char* Describe(Holder holder) {
  switch (holder) {
    case Holder::kTheRun:
      return "the run's own package folder";
    case Holder::kAnotherUser:
      return "another user's package folder";
    default:
      return "another user's package folder, the item replaced after it was recorded";
  }
}

// Whether the lists name a directory service besides the files.
class RecordedPath : public ::testing::TestWithParam<bool> {};

TEST_P(RecordedPath, WhatLiesThereInAnotherUsersFolderStaysThroughTheRemovalAndTheRestart) {
  const bool directory_service = GetParam();
  if (geteuid() != 0)
    GTEST_SKIP() << "needs root to play another user and the hosts' lists (CI runs as root)";
  for (const RecordedRoad& road : zr::testing::Rows(kRecordedRoads)) {
    for (const Holder holder :
         zr::testing::Rows({Holder::kTheRun, Holder::kAnotherUser, Holder::kAnotherUserWhoReplacedTheItem})) {
      SCOPED_TRACE(std::string(road.name) + ", " + Describe(holder));
      zr::testing::FreshMachineRoot root;
      root.WriteFile(kInf, kInfText);
      fs::create_directories(root.Map(kEmpty));
      const fs::path package = root.Map(kPackage);
      const fs::path item = root.Map(road.item);
      const bool theirs = holder != Holder::kTheRun;
      if (theirs)
        ASSERT_TRUE(zr::testing::ChownLayoutTree(package, kOther));

      EXPECT_EQ(AsRoot(directory_service, road.record), road.recorded);
      std::error_code ec;
      if (holder == Holder::kAnotherUserWhoReplacedTheItem) {
        // The name the run recorded now holds a file (or folder) of theirs, made after the record.
        const bool folder = fs::is_directory(item, ec);
        ASSERT_TRUE(fs::remove(item, ec));
        if (folder)
          ASSERT_TRUE(fs::create_directory(item, ec));
        else
          std::ofstream(item) << "theirs";
        ASSERT_EQ(::lchown(item.c_str(), kOther, kOther), 0);
      }
      // The removal, then a restart: no restart takes what the removal left.
      const std::string removed = AsRoot(directory_service, [&](StepLines& caller) {
        const std::string answer = road.remove(caller);
        return answer + ", pending " + std::to_string(PendingRestartOperations().size()) + "; then " +
               Restart();
      });
      EXPECT_EQ(removed,
                std::string(theirs ? road.refused : road.sound) + ", pending 0; then restart 0, skipped 0");

      EXPECT_EQ(fs::exists(fs::symlink_status(item, ec)), theirs) << Names(item.parent_path());
      if (theirs && fs::is_regular_file(item, ec)) {
        std::ifstream in(item);
        EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}),
                  holder == Holder::kAnotherUserWhoReplacedTheItem ? "theirs" : kInfText);
      }
    }
  }
}

// The user whose package folder holds the recorded file's folder may rename in it: they move `drv`
// aside while the road judges the path, and back before it deletes. The folder judged is the one the
// deletion acts in, so nothing is deleted where nothing was judged; in the run's own package folder,
// where nobody moves anything, the file goes. The uninstaller's file record and the clean-up's
// DELETEFILE: each walks the path once, finds nothing while `drv` is aside, and says so as it says
// it of a file already gone.
TEST_P(RecordedPath, AFolderMovedBackAfterTheJudgementLosesNothing) {
  const bool directory_service = GetParam();
  if (geteuid() != 0)
    GTEST_SKIP() << "needs root to play another user and the hosts' lists (CI runs as root)";
  const struct {
    const char* name;
    std::function<std::string(StepLines&)> remove;
    const char* sound;  // the answer in the run's own package folder
    const char* raced;  // ... in another user's, drv moved aside while judged
  } roads[] = {
      {"the uninstaller's file record",
       [](StepLines&) {
         return "deleted " + std::to_string(UNINSTINFO(nullptr, kProduct, kRecordsRoot).DeleteFile(kInf));
       },
       "deleted 1", "deleted 1"},
      {"the clean-up's DELETEFILE",
       [](StepLines& caller) {
         return RunRequest(caller, u"DELETEFILE -i \"C:\\Shared\\Pkg\\drv\\zr.inf\"");
       },
       "reply [1 0 \"File deleted\"]", "reply [1 0 \"\"]"},
  };
  for (const auto& road : zr::testing::Rows(roads)) {
    for (const bool theirs : zr::testing::Rows({false, true})) {
      SCOPED_TRACE(std::string(road.name) + (theirs ? ", another user's package folder" : ", the run's own"));
      zr::testing::FreshMachineRoot root;
      root.WriteFile(kInf, kInfText);
      const fs::path package = root.Map(kPackage);
      // Only the package folder is theirs: the folder below it, and the file, stay root's.
      if (theirs)
        ASSERT_EQ(::lchown(package.c_str(), kOther, kOther), 0);
      const std::string answer = AsRoot(directory_service, [&](StepLines& caller) {
        // What the other user does as the run enters their folder: drv aside the first time, back the
        // next.
        int entered = 0;
        if (theirs)
          SetGuardStepHook([&](std::string_view step, std::string_view path) {
            if (step != kStepEntered || !path.ends_with("/Shared/Pkg"))
              return;
            std::error_code ec;
            if (++entered == 1)
              fs::rename(package / "drv", package / "drv.aside", ec);
            else if (entered == 2)
              fs::rename(package / "drv.aside", package / "drv", ec);
          });
        const std::string removed = road.remove(caller);
        SetGuardStepHook({});
        std::error_code ec;
        if (fs::exists(package / "drv.aside", ec))
          fs::rename(package / "drv.aside", package / "drv", ec);
        return removed;
      });
      EXPECT_EQ(answer, theirs ? road.raced : road.sound);
      std::error_code ec;
      EXPECT_EQ(fs::exists(root.Map(kInf), ec), theirs) << Names(package / "drv");
    }
  }
}

// Runs the Install section of `script`, whose files are in C:\Shared\Pkg\drv; the step lines and
// m_nReturn.
std::string RunScript(const zr::testing::FreshMachineRoot& root, StepLines& caller,
                      const std::string& script) {
  root.WriteFile(u"C:\\Pkg\\setup.pnf",
                 ScriptText("[Information]\nTargetPath = C:\\Shared\\Pkg\\drv\n" + script));
  QVAPI api;
  PKGJOB job;
  job.wszPnfPath = u"C:\\Pkg\\setup.pnf";
  job.wszSourcePath = u"C:\\Pkg";
  PkgInst inst(&api, u"C:\\Shared\\Pkg", u"C:\\Links", nullptr, nullptr, nullptr);
  inst.InstallPackage(caller.window(), &job);
  return caller.Take() + "return " + std::to_string(inst.m_nReturn);
}

// Between the judgement of `drv` and the deletion in it, `drv` is moved aside and another user's
// folder, a link to it, or nothing takes its name. Each road deletes in the folder it judged: the
// run's own file goes from where `drv` was moved, the other user's file of the same name stays, and
// nothing is put off to the restart. DelFiles also reads the INF it deletes through that folder to
// pick the system's copies that go with it: the copy of the run's INF goes, the copy of theirs stays.
TEST_P(RecordedPath, WhatIsDeletedIsInTheFolderJudged) {
  const bool directory_service = GetParam();
  if (geteuid() != 0)
    GTEST_SKIP() << "needs root to play another user and the hosts' lists (CI runs as root)";
  const struct {
    const char* name;
    std::function<std::string(const zr::testing::FreshMachineRoot&, StepLines&)> record;
    std::function<std::string(const zr::testing::FreshMachineRoot&, StepLines&)> remove;
    const char* removed;
    bool copy_goes;  // the system's copy of the INF goes with it
  } roads[] = {
      {"the uninstaller's file record",
       [](const zr::testing::FreshMachineRoot&, StepLines&) {
         return Record(kProduct, kRecordsRoot, UNINSTINFO::kFile, kInf, 0);
       },
       [](const zr::testing::FreshMachineRoot&, StepLines&) { return UndoRecords(kProduct, kRecordsRoot); },
       "undone", false},
      {"the clean-up's DELETEFILE", nullptr,
       [](const zr::testing::FreshMachineRoot&, StepLines& caller) {
         return RunRequest(caller, u"DELETEFILE -i \"C:\\Shared\\Pkg\\drv\\zr.inf\"");
       },
       "reply [1 0 \"File deleted\"]", false},
      {"DelFiles", nullptr,
       [](const zr::testing::FreshMachineRoot& root, StepLines& caller) {
         return RunScript(root, caller, "[Install]\nDelFiles = Old\n[Old]\nzr.inf\n");
       },
       "4 0 C:\\Shared\\Pkg\\drv\\zr.inf\nreturn 1", true},
  };
  constexpr char16_t kTheirs[] = u"C:\\Users\\Victim\\Drv";
  constexpr char16_t kCopy[] = u"C:\\Windows\\inf\\oem1.inf";       // of the run's INF
  constexpr char16_t kTheirCopy[] = u"C:\\Windows\\inf\\oem2.inf";  // of theirs
  constexpr char kTheirText[] = "[Version]\nSignature=\"$Windows NT$\"\nClass=Image\n";
  for (const auto& road : zr::testing::Rows(roads)) {
    for (const zr::testing::RemovalSwap& swap : zr::testing::Rows(zr::testing::kRemovalSwaps)) {
      SCOPED_TRACE(std::string(road.name) + ", " + swap.name);
      zr::testing::FreshMachineRoot root;
      root.WriteFile(kInf, kInfText);
      root.WriteFile(kCopy, kInfText);
      const fs::path theirs = root.WriteFile(std::u16string(kTheirs) + u"\\zr.inf", kTheirText).parent_path();
      root.WriteFile(kTheirCopy, kTheirText);
      ASSERT_TRUE(zr::testing::ChownLayoutTree(theirs, kOther));
      const std::string answer = AsRoot(directory_service, [&](StepLines& caller) {
        if (road.record)
          road.record(root, caller);
        std::string removed, missed;
        {
          zr::testing::SwapAfterRemovalJudgement swapped(swap, root.Map(kPackage) / "drv", theirs);
          removed = road.remove(root, caller);
          missed = swapped.Missed();
        }
        return removed + ", pending " + std::to_string(PendingRestartOperations().size()) + missed;
      });
      EXPECT_EQ(answer, std::string(road.removed) + ", pending 0");
      std::error_code ec;
      EXPECT_FALSE(fs::exists(fs::symlink_status(root.Map(kInf), ec))) << Names(root.Map(kPackage) / "drv");
      std::ifstream in(theirs / "zr.inf");
      EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), kTheirText) << Names(theirs);
      EXPECT_EQ(fs::exists(root.Map(kCopy), ec), !road.copy_goes);
      EXPECT_TRUE(fs::exists(root.Map(kTheirCopy), ec));
    }
  }
}

INSTANTIATE_TEST_SUITE_P(BothHosts, RecordedPath, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& info) {
                           return std::string(info.param ? "WithADirectoryService" : "WithFilesOnly");
                         });

}  // namespace
}  // namespace zr::installer::engine::testing
