#include "installer/uninstall/removal/cleanup.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <thread>

#include "installer/uninstall/client/pkg_pipe.h"
#include "platform/file/file_ops.h"
#include "platform/registry/registry.h"
#include "platform/text/text.h"
#include "testing/enginepeer/engine_peer_fixture.h"
#include "testing/machine_root/fresh_machine_root.h"
#include "testing/rows/table_rows.h"
#include "testing/wait/slow_clock.h"

namespace zr::sweeper {
namespace {

class CleanUp : public ::testing::Test {
 protected:
  CleanUp() {
    root.WriteFile(u"C:\\P\\Oramek\\ZRPrint.pnf", "[Remove]\r\n");
    root.WriteFile(u"C:\\P\\Oramek\\readme.txt", "x");
    root.WriteFile(u"C:\\P\\Oramek\\core.dll", "x");
    root.WriteFile(u"C:\\P\\Oramek\\Grüße.dat", "x");
    root.WriteFile(u"C:\\P\\Old\\sub\\a.txt", "x");
    kept_ = root.WriteFile(u"C:\\Users\\Shared\\sweeper.exe", "bystander");
    std::filesystem::create_directory_symlink(kept_.parent_path(), root.Map(u"C:\\P\\Linked"));
    RegKey key;
    RegKey(RegRoot::kLocalMachine).Create(kLeftoverFilesKey, kKeyAllAccess, &key);
    key.SetString(u"C:\\P\\Oramek\\Grüße.dat", u"");
    key.SetString(u"relative.dat", u"");
    lists_.package_records = {{u"<MainTarget>\\ZRPrint.pnf", u"<MainTarget>", u""},
                              {u"<MainTarget>\\Gone.pnf", u"<MainTarget>", u""}};
    lists_.other_files = {u"C:\\P\\Oramek\\readme.txt", u"x.dll", u"\\root.dll"};
    lists_.core_files = {u"<MainTarget>\\core.dll"};
    lists_.previous_folders = {u"C:\\P\\Old", u"C:\\P\\Linked"};
    values_.main_target = u"C:\\P\\Oramek";
  }
  static bool KeyThere() {
    RegKey key;
    return RegKey(RegRoot::kLocalMachine).Open(kLeftoverFilesKey, kKeyRead, &key) == 0;
  }

  testing::FreshMachineRoot root;
  std::filesystem::path kept_;
  CleanUpLists lists_;
  PlaceholderValues values_;
};

// What reaches the engine: only recorded, absolute paths, never a linked folder.
TEST_F(CleanUp, SendsOnlyRecordedAbsolutePaths) {
  testing::InstallEnginePeer(u"C:\\Sweeper");
  testing::WriteEnginePeerScript("when SETHWND*\nreply 0 0 \"\"\nwhen *\nreply 1 0 \"done\"\n");
  PKGAPI::SetEngineFolder(u"C:\\Sweeper");
  CleanUpOutcome outcome;
  {
    PKGAPI engine;
    outcome = CleanUpAfterCompleteRemoval(engine, 0x10010, lists_, 7, values_, true);
  }
  PKGAPI::SetEngineFolder({});
  const std::vector<std::string> expected = {
      "SETHWND 65552",
      R"(REMOVE -i "C:\P\Oramek\ZRPrint.pnf" -mt "C:\P\Oramek" -ml "" -l 0 -ul 7)",
      R"(DELETEFILE -i "C:\P\Oramek\readme.txt")",
      R"(DELETEFILE -i "C:\P\Oramek\core.dll")",
      R"(DELETEDIR -i "C:\P\Old" -f)",
      R"(DELETEFILE -i "C:\P\Oramek\Grüße.dat")",
      "QUIT",
  };
  EXPECT_EQ(testing::EnginePeerRequests(), expected);
  // This engine deletes nothing: each path is still there and nothing waits for a restart.
  EXPECT_EQ(outcome.failed.size(), 4u);
  EXPECT_TRUE(outcome.pending_restart.empty());
  EXPECT_TRUE(KeyThere()) << "a value whose file is still there stays for the next run";
  EXPECT_TRUE(AnyCleanUpLeft(lists_, 7, values_));
}

// REMOVE takes the package INI that names a record, and the client deletes the record's copy only
// after REMOVE: while the engine works on it, the copy waits among the paths the next run's
// clean-up deletes, so that a run stopped in between leaves nothing unfound. Afterwards the note
// and the keys made for it are gone again, whether REMOVE worked (the copy went) or not (it stays).
TEST_F(CleanUp, TheRecordCopyWaitsForTheNextRunWhileRemoveRuns) {
  struct Case {
    const char* reply;
    bool copy_gone;
  };
  testing::InstallEnginePeer(u"C:\\Sweeper");
  for (const Case& c : zr::testing::Rows({Case{"1 0 \"\"", true}, Case{"1 5 \"denied\"", false}})) {
    SCOPED_TRACE(c.reply);
    RegKey(RegRoot::kLocalMachine).DeleteTree(u"SOFTWARE\\Oramek");  // the fixture's notes
    root.WriteFile(u"C:\\P\\Oramek\\ZRPrint.pnf", "[Remove]\r\n");
    std::filesystem::remove(root.Map(u"C:\\EnginePeer\\requests.log"));
    testing::WriteEnginePeerScript(std::string("when REMOVE*\npause 1500\nreply ") + c.reply + "\n");
    PKGAPI::SetEngineFolder(u"C:\\Sweeper");
    std::u16string noted;
    {
      PKGAPI engine;
      std::thread watch([&] {
        if (!testing::WaitForEnginePeerEvent(R"(REMOVE -i "C:\P\Oramek\ZRPrint.pnf" -mt "C:\P\Oramek" -ml "" -l 0 -ul 7)"))
          return;
        RegKey key;
        if (RegKey(RegRoot::kLocalMachine).Open(kLeftoverFilesKey, kKeyRead, &key) == 0) key.EnumValue(0, &noted);
      });
      RemovePackage(engine, 0, lists_.package_records[0], 7, values_);
      watch.join();
    }
    PKGAPI::SetEngineFolder({});
    EXPECT_EQ(U8(noted), "C:\\P\\Oramek\\ZRPrint.pnf");
    EXPECT_EQ(!std::filesystem::exists(root.Map(u"C:\\P\\Oramek\\ZRPrint.pnf")), c.copy_gone);
    RegKey left;
    EXPECT_NE(RegKey(RegRoot::kLocalMachine).Open(u"SOFTWARE\\Oramek", kKeyRead, &left), 0u)
        << "the keys made for the note went with it";
  }
}

TEST_F(CleanUp, TheRealEngineRemovesWhatWasRecordedAndNothingElse) {
  const auto folder = root.Map(u"C:\\Engine");
  std::filesystem::create_directories(folder);
  std::filesystem::copy_file(ZR_DEPLOYER32, folder / "deployer32");
  PKGAPI::SetEngineFolder(u"C:\\Engine");
  lists_.package_records.clear();  // REMOVE of a package script is the engine's own business
  root.WriteFile(u"C:\\P\\Oramek\\in use.dll", "x");
  lists_.other_files.push_back(u"C:\\P\\Oramek\\in use.dll");
  CleanUpOutcome outcome;
  {
    FileInUse busy(u"C:\\P\\Oramek\\in use.dll");
    ASSERT_TRUE(busy.valid());
    // The client's connect window, ten times as long in real time for a slow engine start.
    const zr::testing::SlowClock patient(10);
    PKGAPI engine;
    ASSERT_TRUE(engine.pipe()->connected());
    outcome = CleanUpAfterCompleteRemoval(engine, 0, lists_, 9, values_, true);
  }
  PKGAPI::SetEngineFolder({});
  for (const char16_t* gone : zr::testing::Rows({u"C:\\P\\Oramek\\readme.txt", u"C:\\P\\Oramek\\core.dll",
                                                 u"C:\\P\\Oramek\\Grüße.dat", u"C:\\P\\Old"}))
    EXPECT_FALSE(std::filesystem::exists(root.Map(gone))) << U8(gone);
  EXPECT_TRUE(std::filesystem::is_symlink(root.Map(u"C:\\P\\Linked"))) << "a linked folder is left alone";
  EXPECT_TRUE(std::filesystem::exists(kept_)) << "and so is what it leads to";
  EXPECT_TRUE(outcome.failed.empty()) << U8(outcome.failed.empty() ? u"" : outcome.failed.front());
  ASSERT_EQ(outcome.pending_restart.size(), 1u) << "the file in use goes at the restart";
  EXPECT_EQ(U8(outcome.pending_restart[0]), "C:\\P\\Oramek\\in use.dll");
  EXPECT_FALSE(KeyThere());
}

}  // namespace
}  // namespace zr::sweeper
