/*
 * Checks how stored section results steer a script: condition scripts that pick a target to run,
 * return expressions that combine results into one value, and the fixed-size table that holds
 * them. Tests fill the table through Set, then evaluate text against it. The DelDirs handler is
 * swapped for a recorder during each test, so a chosen target shows up in targets and no directory
 * is deleted.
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

// Handlers are registered as plain functions and cannot carry a fixture, so the recorder reaches
// the running test's list through this pointer.
std::vector<std::u16string>* g_targets = nullptr;

int RecordTarget(PkgInst&, const std::u16string& argument) {
  g_targets->push_back(argument);
  return 0;
}

class Conditions : public ::testing::Test {
 protected:
  void SetUp() override {
    g_targets = &targets;
    saved = FindVerbHandler(u"DelDirs");
    RegisterVerbHandler(u"DelDirs", &RecordTarget);
  }
  void TearDown() override {
    RegisterVerbHandler(u"DelDirs", saved);
    g_targets = nullptr;
  }
  void Set(std::u16string_view name, int result) {
    ASSERT_TRUE(inst.PushSectionResult(name));
    // PushSectionResult leaves m_nCurSct at the new entry. The ASSERT above returns first if the
    // push was refused, so an older entry is not overwritten.
    inst.m_sectionResults[static_cast<size_t>(inst.m_nCurSct)].result = result;
  }

  testing::FreshMachineRoot root;
  QVAPI api;
  PkgInst inst{&api, nullptr, nullptr, nullptr, nullptr, nullptr};
  std::vector<std::u16string> targets;
  VerbHandler saved = nullptr;
};

TEST_F(Conditions, ConditionScriptsRunTheirTargetOnlyWhenTrue) {
  Set(u"CheckWia", 0);
  Set(u"A", 1);
  Set(u"B", 0);
  Set(u"Z", 0);
  struct Case {
    const char16_t* script;
    std::vector<std::u16string> targets;
  } cases[] = {
      {u"<% IF !CheckWia THEN PkgSect %>", {u"PkgSect"}},
      {u"<% IF CheckWia THEN PkgSect %>", {}},
      {u"<% IF A & B THEN X %>", {}},
      {u"<% IF A | B THEN X %>", {u"X"}},
      {u"<% IF A THEN X IF B THEN Y %>", {u"X"}},
      {u"<% if a then X %>", {u"X"}},
      {u"<%IF A THEN X%>", {}},
      {u"<% IF Missing THEN X %>", {}},
      {u"<% IF Z | Missing THEN X %>", {u"X"}},
      {u"<% IF A & B | A THEN X %>", {u"X"}},
      {u"<% IF A %>", {}},
      {u"<% IF A THEN %>", {u"%>"}},
      {u"<% IF A THEN", {}},
      {u"<% IF A & %>", {}},
      {u"<% IF B THEN X IF A THEN Y %>", {u"Y"}},
  };
  // A missing name alone runs nothing, yet Z | Missing runs X although Z is 0. Tokens need spaces
  // around them, and the word after THEN is taken as it stands, even %>.
  for (const Case& c : zr::testing::Rows(cases)) {
    targets.clear();
    EXPECT_EQ(inst.ProcessCondition(c.script, u"DelDirs"), 0);
    EXPECT_EQ(targets, c.targets) << U8(c.script);
  }
}

TEST_F(Conditions, ReturnExpressions) {
  Set(u"A", 1);
  Set(u"B", 0);
  Set(u"S", 1);
  Set(u"S", 0);
  Set(u"None", -1);
  struct Case {
    const char16_t* expression;
    int value;
  } cases[] = {
      {u"A & B", 0}, {u"A | B", 1}, {u"Missing", -1}, {u"A B", 1}, {u"S", 0}, {u"B | None", 0},
      {u"None", -1}, {u"B & Missing", 0}, {u"&", -1}, {u"", -1}, {u"a", 1},
  };
  // S was pushed as 1 and then as 0; the later entry wins. Unlike in a condition script, a 0
  // joined by | with a -1 stays 0 here.
  for (const Case& c : zr::testing::Rows(cases))
    EXPECT_EQ(inst.EvaluateReturn(c.expression), c.value) << U8(c.expression);
}

TEST_F(Conditions, ReturnKeysOfADriverSectionReadItsOwnKeyEntries) {
  Set(u"Earlier", 0);
  Set(u"Section", -1);
  Set(u"DriverName", 1);
  Set(u"Package", 0);
  struct Case {
    const char16_t* expression;
    int value;
  } cases[] = {{u"#1 | #2", 1}, {u"#1 & #2", 0}, {u"#3", -1}, {u"#0", -1}, {u"#2", 0}, {u"Earlier", -1}};
  // The 2 is the index where the section's own entries start, so #1 reads entry 2 (DriverName, 1)
  // and #2 entry 3 (Package, 0). #0 and #3 fall outside, and names are not looked up: Earlier
  // gives -1 though its entry holds 0.
  for (const Case& c : zr::testing::Rows(cases))
    EXPECT_EQ(inst.szReturnSec(c.expression, 2), c.value) << U8(c.expression);
}

TEST_F(Conditions, AFullTableRefusesThePushAndStaysIntact) {
  for (int i = 0; i < kSectionResults; ++i) ASSERT_TRUE(inst.PushSectionResult(u"S" + U16(std::to_string(i))));
  EXPECT_FALSE(inst.PushSectionResult(u"Overflow"));
  EXPECT_EQ(inst.m_nCurSct, kSectionResults - 1);
  EXPECT_EQ(inst.FindSectionResult(u"Overflow"), -1);
  EXPECT_EQ(inst.FindSectionResult(u"S127"), 127);
  inst.PopSectionResult(true);
  EXPECT_EQ(inst.m_nCurSct, kSectionResults - 2);
  EXPECT_TRUE(inst.PushSectionResult(std::u16string(100, u'n')));
  // Index 127 is the slot freed by the pop, which holds only while kSectionResults is 128.
  EXPECT_EQ(inst.m_sectionResults[127].name.size(), kSectionNameChars) << "names are kept to their slot";
}

}  // namespace
}  // namespace zr::installer::engine
