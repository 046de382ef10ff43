/*
 * Feeds small scripts to PkgInst::ProcessSection and checks which verbs reach their handlers, with
 * which arguments, and what value the run gives back. Five verb handlers are replaced by recorders
 * that log each call and return a number read from the argument's own name, so a script states its
 * results in its text. Run writes the script, builds a new PkgInst and clears the log, so each run
 * is judged alone. Afterwards inst and job_ still hold the state of the last run for further
 * checks.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "installer/engine/script/pkg_inst.h"
#include "platform/text/text.h"
#include "testing/machine_root/fresh_machine_root.h"
#include "testing/rows/table_rows.h"

namespace zr::installer::engine {
namespace {

// What the recording handlers saw, and the values they give back per section name.
struct Recorder {
  std::vector<std::u16string> calls;
  int ValueOf(const std::u16string& section) const {
    // The digits after the last underscore are the value: S_1 gives 1, A_2 gives 2, and a name
    // without an underscore gives 0.
    const size_t dot = section.rfind(u'_');
    return dot == std::u16string::npos ? 0 : ReadDecimal(std::u16string_view(section).substr(dot + 1));
  }
};
Recorder* g_recorder = nullptr;

// Each verb gets its own instantiation, because a handler is told its argument but not the verb it
// was called for.
template <const char16_t* kVerb>
int Record(PkgInst&, const std::u16string& argument) {
  g_recorder->calls.push_back(std::u16string(kVerb) + u":" + argument);
  return g_recorder->ValueOf(argument);
}

// Script text with Windows line ends.
std::string Crlf(const std::string& text) {
  std::string out;
  for (char c : text) {
    if (c == '\n') out += '\r';
    out += c;
  }
  return out;
}

// These are named arrays because a string literal cannot be a template argument.
constexpr char16_t kCopyFiles[] = u"CopyFiles";
constexpr char16_t kDelDirs[] = u"DelDirs";
constexpr char16_t kExecFiles[] = u"ExecFiles";
constexpr char16_t kVerifyApps[] = u"VerifyApps";
constexpr char16_t kVerifyDriver[] = u"VerifyDriver";

class Dispatcher : public ::testing::Test {
 protected:
  void SetUp() override {
    g_recorder = &recorder;
    // The handlers of these verbs are replaced for the test and put back afterwards.
    for (const char16_t* verb :
         zr::testing::Steps({kCopyFiles, kDelDirs, kExecFiles, kVerifyApps, kVerifyDriver})) {
      // Has to come before the registrations below, or TearDown would put the recorders back
      // instead of the real handlers.
      saved.emplace_back(verb, FindVerbHandler(verb));
    }
    RegisterVerbHandler(kCopyFiles, &Record<kCopyFiles>);
    RegisterVerbHandler(kDelDirs, &Record<kDelDirs>);
    RegisterVerbHandler(kExecFiles, &Record<kExecFiles>);
    RegisterVerbHandler(kVerifyApps, &Record<kVerifyApps>);
    RegisterVerbHandler(kVerifyDriver, &Record<kVerifyDriver>);
  }
  void TearDown() override {
    for (const auto& [verb, handler] : saved) RegisterVerbHandler(verb, handler);
    g_recorder = nullptr;
  }

  // Runs `action` of a script with the given text; returns the value of the run.
  int Run(const std::string& script, std::u16string_view action, PKGJOB job = {}) {
    // The reader takes files of 30 bytes and more.
    root.WriteFile(u"C:\\Pkg\\setup.pnf", Crlf(script + "[Padding]\nPadding = ................\n"));
    job.wszPnfPath = u"C:\\Pkg\\setup.pnf";
    inst = std::make_unique<PkgInst>(&api, u"C:\\Target", nullptr, nullptr, nullptr, nullptr);
    inst->m_pJob = &job_;
    // The job is copied into the fixture, so changes the run makes are read from job_ and the
    // caller's object stays as it was. m_pJob already points at job_ and sees the new contents.
    job_ = job;
    recorder.calls.clear();
    return inst->ProcessSection(job_.wszPnfPath, action);
  }

  testing::FreshMachineRoot root;
  QVAPI api;
  Recorder recorder;
  PKGJOB job_;
  std::unique_ptr<PkgInst> inst;
  std::vector<std::pair<std::u16string, VerbHandler>> saved;
};

TEST_F(Dispatcher, ChoosesModelAndVariantSections) {
  const std::string script =
      "[Install]\nCopyFiles = Plain\n[Install.M1]\nCopyFiles = Model\n[Install.M1.V]\nCopyFiles = ModelVariant\n"
      "[Install.V2]\nCopyFiles = Variant\n";
  struct Case {
    const char16_t* model;
    const char16_t* variant;
    const char16_t* expected;
  } cases[] = {
      {u"", u"", u"CopyFiles:Plain"},          {u"M1", u"", u"CopyFiles:Model"},
      {u"M1", u"V", u"CopyFiles:ModelVariant"}, {u"M1", u"V2", u"CopyFiles:Model"},
      {u"M9", u"V2", u"CopyFiles:Variant"},     {u"M9", u"V", u"CopyFiles:Plain"},
  };
  // The order of choice is model with variant, model, variant, plain. M1 with V2 has no section of
  // its own, so [Install.M1] wins over [Install.V2]; M9 with V2 has no model section and falls to
  // [Install.V2].
  for (const Case& c : zr::testing::Rows(cases)) {
    PKGJOB job;
    job.wszModelKey = c.model;
    job.wszVariantKey = c.variant;
    Run(script, u"Install", job);
    EXPECT_EQ(recorder.calls, std::vector<std::u16string>{c.expected}) << U8(c.model) << "/" << U8(c.variant);
  }
}

TEST_F(Dispatcher, RunsEveryArgumentInOrderAndSkipsUnknownVerbs) {
  EXPECT_EQ(Run("[Install]\ncopyfiles = A, B\nNoSuchVerb = C\nAddPnpDriver = D\nCreateService = E\n"
                "CopyFiles\n",
                u"Install"),
            0);
  // Verb names match in any case, and the bare CopyFiles line makes no call because it has no
  // argument.
  EXPECT_EQ(recorder.calls, (std::vector<std::u16string>{u"CopyFiles:A", u"CopyFiles:B"}));
  EXPECT_EQ(Run("[Other]\nCopyFiles = A\n", u"Install"), 0) << "no Install section";
  EXPECT_TRUE(recorder.calls.empty());
}

TEST_F(Dispatcher, ValueOfTheRunFollowsItsLastValueLine) {
  struct Case {
    const char* lines;
    int value;
  } cases[] = {
      {"ExecFiles\n", 1},
      {"ExecFiles = S_0\n", 0},
      {"ExecFiles = S_1, S_1\n", 1},
      {"ExecFiles = S_1, S_0\n", 0},
      {"ExecFiles = S_0\nVerifyDriver = D_1\n", 1},
      {"VerifyApps = A_2, B_1, C_3\n", 2},
      {"VerifyApps = A_3, B_1\n", 1},
      {"VerifyApps = A_2, B_0\n", 0},
      {"VerifyDriver = A_2, B_1\n", 2},
      {"VerifyDriver = A_1, B_0\n", 0},
      {"ExecFiles = S_1\nCopyFiles = X_0\n", 1},
  };
  for (const Case& c : zr::testing::Rows(cases)) {
    EXPECT_EQ(Run(std::string("[Verify]\n") + c.lines, u"Verify"), c.value) << c.lines;
  }
}

TEST_F(Dispatcher, ConditionScriptsGoToTheConditionRunner) {
  Run("[Remove]\nDelDirs = <% IF A THEN B %>, <%%>, Plain\n", u"Remove");
  EXPECT_EQ(recorder.calls, (std::vector<std::u16string>{u"DelDirs:<%%>", u"DelDirs:Plain"}))
      << "A was never pushed, so B does not run";
  // Only the over-long argument is dropped; the one after it on the same line still runs.
  EXPECT_EQ(Run("[Remove]\nDelDirs = " + std::string(300, 'x') + ", Short\n", u"Remove"), 0);
  EXPECT_EQ(recorder.calls, std::vector<std::u16string>{u"DelDirs:Short"}) << "an over-long argument is skipped";
}

TEST_F(Dispatcher, ReturnLinesSetTheReturnValue) {
  Run("[Install]\nReturn = Missing\n", u"Install");
  EXPECT_EQ(inst->m_nReturn, 1) << "-1 leaves the preset";
}

TEST_F(Dispatcher, InformationKeysExtendSourceAndSetTarget) {
  PKGJOB job;
  job.wszSourcePath = u"D:\\Src";
  Run("[Information]\nSourcePath = Sub\nTargetPath = <MainTarget>\\App\n[Install]\nCopyFiles = A\n", u"Install", job);
  // SourcePath is appended to the job's path with a backslash, while TargetPath is stored as
  // written, its <MainTarget> not yet expanded.
  EXPECT_EQ(job_.wszSourcePath, u"D:\\Src\\Sub");
  EXPECT_EQ(job_.wszTargetPath, u"<MainTarget>\\App");
  Run("[Install]\nCopyFiles = A\n", u"Install");
  // Without a TargetPath key the job gets this default, not the C:\Target given to the
  // constructor.
  EXPECT_EQ(job_.wszTargetPath, u"<ProgramFiles>");
}

TEST_F(Dispatcher, CheckNamesCommonPackageAndModelSections) {
  root.WriteFile(u"C:\\Pkg\\setup.pnf",
                 Crlf("[Information]\nCommonPackage = YES\n[Install.M1]\nCopyFiles = A\n[Verify.M1]\nCopyFiles = B\n"
                 "[Remove]\nCopyFiles = C\n"));
  PKGJOB job;
  job.wszPnfPath = u"C:\\Pkg\\setup.pnf";
  job.wszModelKey = u"M1";
  PkgInst check(&api, nullptr, nullptr, nullptr, nullptr, nullptr);
  EXPECT_EQ(check.SelectActionSection(0, &job), 0);
  // COMMON comes from the CommonPackage key. [Remove] is not listed, as it exists only without the
  // model suffix.
  EXPECT_EQ(check.m_wszResult, u"COMMON,INSTALL,VERIFY");
}

}  // namespace
}  // namespace zr::installer::engine
