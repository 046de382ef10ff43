/*
 * Checks how PkgInst replaces <Token> placeholders in script text, and the language names and
 * machine folders those values come from. The fixture fills the registry, builds a PkgInst and
 * points it at a job; Expand then runs text through ExpandPlaceholders. Values come from the
 * constructor's arguments, the job and the machine, so a test can change the job or a member after
 * SetUp and see it in the next expansion.
 */
#include <gtest/gtest.h>

#include "installer/common/language_names.h"
#include "installer/engine/script/pkg_inst.h"
#include "platform/machine/windows_path.h"
#include "platform/registry/registry.h"
#include "platform/text/text.h"
#include "testing/machine_root/fresh_machine_root.h"
#include "testing/rows/table_rows.h"

namespace zr::installer::engine {
namespace {

class Placeholders : public ::testing::Test {
 protected:
  void SetUp() override {
    RegKey key;
    // Written before PkgInst is built, because its constructor already fills the folder members.
    ASSERT_EQ(RegKey(RegRoot::kLocalMachine).Create(u"SOFTWARE\\Microsoft\\Windows\\CurrentVersion", kKeyAllAccess, &key), 0u);
    key.SetString(u"ProgramFilesDir", u"C:\\Program Files");
    key.SetString(u"ProgramFilesDir (x86)", u"C:\\Program Files (x86)");
    // These arguments come back as <MainTarget>, <MainLink>, <ProductRegKey> and <VolumeLabel>.
    inst_ = std::make_unique<PkgInst>(&api, u"C:\\Program Files\\Zr", u"C:\\Menu", nullptr, u"SOFTWARE\\Zr", u"VOL");
    job.wszDriverName = u"Drv Ü";
    job.wszModelKey = u"M1";
    // 7 expands to German in <Language>, 192 to ChineseSimp in <UiLanguage>.
    job.dwLanguageID = 7;
    job.dwUiLanguageID = 192;
    inst_->m_pJob = &job;
  }
  // Takes a copy, as ExpandPlaceholders changes its argument in place.
  std::u16string Expand(std::u16string text) const {
    inst_->ExpandPlaceholders(text);
    return text;
  }

  testing::FreshMachineRoot root;
  QVAPI api;
  std::unique_ptr<PkgInst> inst_;
  PKGJOB job;
};

TEST_F(Placeholders, TokensExpandByTheirRules) {
  const std::u16string pf = inst_->m_wszProgramFiles;
  ASSERT_FALSE(pf.empty());
  // Rows to keep in mind: the lower-case <programfiles> expands alone or before the exact spelling
  // but stays when it follows it, and all capitals stay. An empty <MainSource> leaves its token
  // standing, whereas an empty <PrinterName> becomes nothing.
  struct Case {
    const char16_t* text;
    std::u16string expected;
  } cases[] = {
      {u"<ProgramFiles>\\A", pf + u"\\A"},
      {u"<programfiles>\\A", pf + u"\\A"},
      {u"<ProgramFiles>;<programfiles>", pf + u";<programfiles>"},
      {u"<programfiles>;<ProgramFiles>;<PROGRAMFILES>", pf + u";" + pf + u";<PROGRAMFILES>"},
      {u"<MainSource>\\setup.exe", u"<MainSource>\\setup.exe"},
      {u"[<DriverName>]", u"[Drv Ü]"},
      {u"[<PrinterName>]", u"[]"},
      {u"<Language>/<UiLanguage>", u"German/ChineseSimp"},
      {u"<language>", u"<language>"},
      {u"&#034;<MainTarget>\\a b.exe&#034; /q", u"\"C:\\Program Files\\Zr\\a b.exe\" /q"},
      {u"<EmptyString>", u""},
      {u"<ModelKey>-<ip>", u"M1-<ip>"},
      {u"<BootDisk>\\<VolumeLabel>\\<ProductRegKey>\\<MainLink>", u"C:\\VOL\\SOFTWARE\\Zr\\C:\\Menu"},
      {u"<UseModelKey>", u"no"},
      {u"<GeoID>", u"244"},
      {u"<geoid>;<GEOID>;<GeoID>", u"244;<GEOID>;244"},
  };
  for (const Case& c : zr::testing::Rows(cases))
    EXPECT_EQ(Expand(c.text), c.expected) << U8(c.text);
}

TEST_F(Placeholders, ValuesBroughtInAreNotExpandedAgain) {
  // A value that itself looks like tokens: <DriverName> expands where the text has it, but not
  // inside the source path.
  job.wszSourcePath = u"D:\\<DriverName>\\<Language>";
  EXPECT_EQ(Expand(u"<MainSource>|<DriverName>"), u"D:\\<DriverName>\\<Language>|Drv Ü");
  inst_->m_wszMainTarget = u"<ProgramFiles>";
  EXPECT_EQ(Expand(u"<MainTarget>"), u"<ProgramFiles>");
}

// 2070 is 2048 + 22, yet has a name of its own beside 22, so a lookup by the low bits alone would
// be wrong. 0 and the unknown 4242 fall back to English.
TEST_F(Placeholders, LanguageNames) {
  struct Case {
    uint32_t number;
    const char16_t* name;
  } cases[] = {{1, u"Arabic"}, {9, u"English"}, {17, u"Japanese"}, {193, u"ChineseTrad"}, {2070, u"Portugal"},
               {22, u"Portuguese"}, {0, u"English"}, {4242, u"English"}};
  for (const Case& c : zr::testing::Rows(cases))
    EXPECT_EQ(LanguageName(c.number), c.name) << c.number;
}

TEST_F(Placeholders, ExpansionStaysInItsBuffer) {
  job.wszSourcePath = std::u16string(300, u'x');
  std::u16string text = u"<MainSource><MainSource><MainSource><MainSource>";
  // In full the text would be 4 * 300 = 1200 characters; it is cut at the limit of 259.
  inst_->ExpandPlaceholders(text, 259);
  EXPECT_EQ(text.size(), 259u);
}

TEST_F(Placeholders, FolderTableComesFromTheMachine) {
  EXPECT_EQ(inst_->m_wszWindowsDir, KnownFolderPath(KnownFolder::kWindows));
  EXPECT_EQ(inst_->m_wszBootDisk, u"C:");
  EXPECT_FALSE(inst_->m_wszStartMenu.empty());
  EXPECT_FALSE(inst_->m_wszDesktop.empty());
  // Scripts add their own backslash after a folder, so the stored path must not end in one.
  EXPECT_NE(inst_->m_wszTempDir.back(), u'\\');
  EXPECT_EQ(inst_->m_nCurSct, -1);
}

}  // namespace
}  // namespace zr::installer::engine
