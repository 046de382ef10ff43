// Every road that compares a package file's version with an installed file's writes the same two
// trace lines, the versions compared and the outcome, whether it reads the package file by its
// path or an extracted copy through its scratch folder.
#include <string>

#include "installer/common/debug_log.h"
#include "installer/engine/script/tests/verb_fixture.h"
#include "installer/engine/script/tests/versioned_program.h"
#include "platform/debug/debug_output.h"
#include "platform/tests/zip/archive_fixtures.h"
#include "testing/rows/table_rows.h"

namespace zr::installer::engine::testing {
namespace {

// Fixture whose trace log is live only while a test runs: it opens once the base fixture is up and
// closes before the base is torn down.
class VersionTrace : public VerbTest {
 protected:
  void SetUp() override {
    VerbTest::SetUp();
    InitDebugLog(u"deployer", 1);
  }
  void TearDown() override {
    ResetDebugLog();
    VerbTest::TearDown();
  }
  // Runs `entry` of a fresh engine on `script`.
  void Run(const std::string& script, int (PkgInst::*entry)(WindowHandle, PKGJOB*)) {
    root.WriteFile(u"C:\\Pkg\\setup.pnf", ScriptText(script));
    // Clearing the whole job first keeps a field set by one row's run from reaching the next.
    job_ = {};
    job_.wszPnfPath = u"C:\\Pkg\\setup.pnf";
    job_.wszSourcePath = u"C:\\Pkg";
    // The new engine is built before the assignment destroys the one of the previous run.
    inst = std::make_unique<PkgInst>(&api, main_target.c_str(), nullptr, nullptr, nullptr, nullptr);
    ((*inst).*entry)(window, &job_);
  }
};

TEST_F(VersionTrace, EachRoadThatComparesVersionsWritesTheComparisonAndItsOutcome) {
  root.WriteFile(u"C:\\Pkg\\v2.dll", VersionedProgram(2, 0));
  // An assertion, since the three cabinet rows below all read this archive and would mean nothing
  // without it.
  ASSERT_TRUE(zr::testing::MakeCabinet(root.path() / "cabtree", root.Map(u"C:\\Pkg\\p.cab"),
                                       {{"v2.dll", VersionedProgram(2, 0)}}, true));
  const struct {
    const char* road;
    std::string script;
    int (PkgInst::*entry)(WindowHandle, PKGJOB*);
  } roads[] = {
      {"VerifyApps VERIFY_FILE",
       "[Verify]\nVerifyApps = A\n[A]\nCompareVersion = VERIFY_FILE, C:\\Pkg\\v2.dll, C:\\Target\\v2.dll\n",
       &PkgInst::VerifyPackage},
      {"VerifyApps VERIFY_FILE of a cabinet's entry",
       "[Verify]\nVerifyApps = A\n[A]\nCompareVersion = VERIFY_FILE, C:\\Pkg\\p.cab|v2.dll, "
       "C:\\Target\\v2.dll\n",
       &PkgInst::VerifyPackage},
      {"VerifyDriver VERIFY_FILE of a cabinet's entry",
       "[Verify]\nVerifyDriver = D\n[D]\nCompareVersion = VERIFY_FILE, C:\\Pkg\\p.cab|v2.dll, "
       "C:\\Target\\v2.dll\n",
       &PkgInst::VerifyPackage},
      {"CopyFiles", "[TargetPath]\nDefault = <MainTarget>\n[Install]\nCopyFiles = F\n[F]\nv2.dll\n",
       &PkgInst::InstallPackage},
      {"CopyFiles from a cabinet",
       "[TargetPath]\nDefault = <MainTarget>\n[SourcePath]\nF = C:\\Pkg\\p.cab\n[Install]\nCopyFiles = "
       "F\n[F]\nv2.dll\n",
       &PkgInst::InstallPackage},
  };
  for (const auto& road : zr::testing::Rows(roads)) {
    SCOPED_TRACE(road.road);
    // Written again for each row because a CopyFiles row may replace it with 2.0; the next row
    // would then compare 2.0 with 2.0 and see another outcome.
    root.WriteFile(u"C:\\Target\\v2.dll", VersionedProgram(1, 0));
    // Made inside the loop, so that lines traced by one row cannot satisfy the checks of the next.
    DebugCapture log;
    Run(road.script, road.entry);
    // The package file comes first and the installed file second; 1 then stands for the first
    // being newer.
    EXPECT_TRUE(log.Contains("Compare [2,0,0,0] & [1,0,0,0]"));
    EXPECT_TRUE(log.Contains("CompareFileVersion returns 1"));
  }
}

}  // namespace
}  // namespace zr::installer::engine::testing
