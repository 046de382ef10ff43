// Under -sim a whole Install section of the verbs that change the machine changes nothing: the
// machine's snapshot stays as it was and the caller hears only the run's progress and one
// simulated step per skipped step.
#include "installer/common/tests/pe_builder.h"
#include "installer/engine/script/tests/verb_fixture.h"
#include "platform/registry/registry.h"
#include "platform/tests/zip/archive_fixtures.h"
#include "testing/machine_root/machine_snapshot.h"

namespace zr::installer::engine::testing {
namespace {

using Simulation = VerbTest;

// Every verb under [Install] names a section further down, and the number beside each section is
// the count of steps it should announce. The job asks for simulation, so the two snapshots around
// the run must match while the step messages still arrive.
TEST_F(Simulation, AFullInstallSectionLeavesTheMachineAsItWas) {
  root.WriteFile(u"C:\\Pkg\\app.dll", "app");
  root.WriteFile(u"C:\\Pkg\\tree\\a.txt", "a");
  root.WriteFile(u"C:\\Pkg\\tree\\sub\\b.txt", "b");
  root.WriteFile(u"C:\\Pkg\\fonts.ini", "; fonts\r\n[Fonts]\r\nFontFile1=f.ttf\r\nFontName1=Some Face\r\n");
  ASSERT_TRUE(zr::testing::WriteZip(root.Map(u"C:\\Pkg\\data.zip"), {{"z/one.txt", "1"}, {"two.txt", "2"}}));
  // The deleting and renaming verbs need something to work on, or an unchanged machine would prove
  // little: old.dll is for [DF], Keep for [DD] and [RN], the value Gone for [DR] and the OldProd
  // key for [DA].
  root.WriteFile(u"C:\\Target\\old.dll", "old");
  root.WriteFile(u"C:\\Target\\Keep\\k.txt", "k");
  RegKey key;
  RegKey(RegRoot::kLocalMachine).Create(u"SOFTWARE\\Old", kKeyAllAccess, &key);
  key.SetString(u"Gone", u"x");
  RegKey(RegRoot::kLocalMachine)
      .Create(u"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\OldProd", kKeyAllAccess, &key);
  key.SetString(u"DisplayName", u"Old");
  const std::string script =
      "[TargetPath]\nDefault = <MainTarget>\n"
      "[SourcePath]\nT = C:\\Pkg\\tree\nZ = C:\\Pkg\\data.zip\n"
      "[Install]\n"
      "AddDirs = AD\nDelDirs = DD\nRenameAnyFolder = RN\nAddRegs = AR\nDelRegs = DR\n"
      "AddLinks = AL\nDelLinks = DL\nAddItemARP = AA\nAddItemExtraARP = AX\nDelItemARP = DA\n"
      "CopyFiles = CF\nDelFiles = DF\nCopyDirs = T, Z\nCopyFonts = FO\n"
      "[AD]\n<MainTarget>\\New\n"                                   // 1
      "[DD]\n<MainTarget>\\Keep, REMOVE_ALL\n"                      // 1
      "[RN]\n<MainTarget>\\Keep = <MainTarget>\\Moved\n"            // 1
      "[AR]\nHKLM, SOFTWARE\\New, V, 0, x\n"                        // 1
      "[DR]\nHKLM, SOFTWARE\\Old, Gone\n"                           // 1
      "[AL]\nTool = <MainTarget>\\tool.exe, C:\\Links\n"            // 1
      "[DL]\nTool = <MainTarget>\\tool.exe, C:\\Links\n"            // 1
      "[AA]\nNewProd = Neu, uninst.exe\n"                           // 1
      "[AX]\nNewProd = Extra, REG_SZ, x\n"                          // 1
      "[DA]\nOldProd = Old\n"                                       // 1
      "[CF]\napp.dll\n"                                             // 1
      "[DF]\nold.dll\n"                                             // 1
      "[T]\n*.*, true\n"                                            // 2 files
      "[Z]\n*.*\n"                                                  // 2 entries
      "[FO]\nfonts.ini\n";                                          // 1
  // Install() writes the same text to the same path again. Were the file first written there, it
  // would show up as a difference between the snapshots.
  root.WriteFile(u"C:\\Pkg\\setup.pnf", ScriptText(script));  // the script is in place before the snapshot
  const zr::testing::MachineSnapshot before = zr::testing::TakeMachineSnapshot(root.path());
  PKGJOB job;
  job.bSimulation = 1;
  EXPECT_EQ(Install(script, job), 1);
  const zr::testing::MachineSnapshot after = zr::testing::TakeMachineSnapshot(root.path());
  const std::vector<std::string> differences = zr::testing::CompareSnapshots(before, after);
  EXPECT_TRUE(differences.empty()) << zr::testing::DescribeDifferences(differences);
  // The fixture keeps WM_COPYDATA messages in statuses and WM_UNINST_INFO in restarts. It answers
  // WM_PKG_PROGRESS without recording it, so progress may arrive and both lists still have to be
  // empty.
  EXPECT_TRUE(statuses.empty());
  EXPECT_TRUE(restarts.empty());
  // Twelve sections with one step each, from [AD] to [DF], give 12; the tree adds a.txt and
  // sub\b.txt, the archive its two entries, and the font list one font: 12 + 2 + 2 + 1 = 17.
  // Install() sets the counter to zero before the run.
  EXPECT_EQ(simsteps, 17);
}

// The empty difference list in the test above means something only if a snapshot notices changes.
// This test makes two that are easy to overlook, a file with a non-ASCII name and a value in the
// 32-bit registry view, and expects both to be reported.
TEST_F(Simulation, ASnapshotSeesFilesKeysAndBothViews) {
  const zr::testing::MachineSnapshot before = zr::testing::TakeMachineSnapshot(root.path());
  root.WriteFile(u"C:\\Target\\ä.txt", "x");
  RegKey key;
  RegKey(RegRoot::kLocalMachine).Create(u"SOFTWARE\\Wow", kKeyAllAccess | kKeyWow64_32Key, &key);
  key.SetDword(u"N", 1);
  const std::vector<std::string> differences =
      zr::testing::CompareSnapshots(before, zr::testing::TakeMachineSnapshot(root.path()));
  const std::string text = zr::testing::DescribeDifferences(differences);
  EXPECT_NE(text.find("+ file Target/ä.txt"), std::string::npos) << text;
  // The C++ literal stands for two backslashes and N, which is how the value's name has to appear
  // in the report.
  EXPECT_NE(text.find("\\\\N"), std::string::npos) << text;
}

}  // namespace
}  // namespace zr::installer::engine::testing
