/*
 * Checks how placeholder tokens in recorded uninstall paths are filled in, and which paths count
 * as absolute. Both tests are tables: a row's text goes through the function and the outcome is
 * compared with the expected one.
 */
#include "installer/uninstall/removal/placeholders.h"

#include <gtest/gtest.h>

#include "installer/common/qvapi.h"
#include "platform/registry/registry.h"
#include "platform/text/text.h"
#include "testing/machine_root/fresh_machine_root.h"
#include "testing/rows/table_rows.h"

namespace zr::sweeper {
namespace {

TEST(Placeholders, EachTokenIsReplacedWithoutRegardToCase) {
  testing::FreshMachineRoot root;
  RegKey windows;
  RegKey(RegRoot::kLocalMachine).Create(u"SOFTWARE\\Microsoft\\Windows\\CurrentVersion", kKeyAllAccess, &windows);
  windows.SetString(u"ProgramFilesDir", u"C:\\Program Files");
  const installer::QVAPI api;
  std::u16string program_files, start_menu;
  // The folders are asked of the same API instead of being written out, so the expected texts
  // follow the machine root's setup.
  ASSERT_TRUE(installer::QVAPI::GetProgramFilesDir(&program_files, 260, false));
  installer::QVAPI::GetCommonProgramsDir(&start_menu);
  const PlaceholderValues values{u"MF-Ü1", u"C:\\Program Files\\Oramek\\Grüße", u"C:\\Menü\\Oramek", u"DISC1"};
  // The same values without a model key: <ModelKey> and <GroupKey> then stay in the text as
  // written.
  const PlaceholderValues no_model{u"", values.main_target, values.main_link, values.volume_label};
  struct Case {
    const char16_t* text;
    int language;
    const PlaceholderValues* values;
    std::u16string expected;
  } cases[] = {
      {u"<MainLink>\\Tools", 9, &values, u"C:\\Menü\\Oramek\\Tools"},
      {u"<maintarget>\\<Language>\\<LANGUAGE>.ini", 7, &values,
       u"C:\\Program Files\\Oramek\\Grüße\\German\\German.ini"},
      {u"<Language>", 2070, &values, u"Portugal"},
      {u"<Language>", 192, &values, u"ChineseSimp"},
      {u"<Language>", 4, &values, u"English"},
      {u"<ProgramFiles>\\<ModelKey>", 9, &values, program_files + u"\\MF-Ü1"},
      {u"<ProgramFiles>\\<ModelKey>\\<GroupKey>", 9, &no_model, program_files + u"\\<ModelKey>\\<GroupKey>"},
      {u"<StartMenu>|<WindowsDir>|<SystemDir>|<VolumeLabel>", 9, &values,
       start_menu + u"|" + api.windows_folder + u"|" + api.system_folder + u"|DISC1"},
  };
  for (const Case& c : zr::testing::Rows(cases)) {
    std::u16string text = c.text;
    // The result is 0 even when tokens are left in the text.
    EXPECT_EQ(ExpandUninstallPlaceholders(&text, c.language, *c.values), 0);
    EXPECT_EQ(U8(text), U8(c.expected)) << U8(c.text);
  }
  // The target folder has 29 characters, so the expanded text would have 329; it is cut to 259,
  // which leaves room for a terminator in a 260-character buffer.
  std::u16string long_text = u"<MainTarget>" + std::u16string(300, u'x');
  ExpandUninstallPlaceholders(&long_text, 9, values);
  EXPECT_EQ(long_text.size(), 259u);
}

// A path needs a drive letter, colon and backslash, or exactly two leading backslashes and a name.
// "C:x.dll" and "\x.dll" depend on a current folder or drive and are refused, as is the empty
// path.
TEST(Placeholders, OnlyPathsFromARootAreAbsolute) {
  struct Case {
    const char16_t* path;
    bool absolute;
  } cases[] = {
      {u"C:\\Program Files\\x.dll", true}, {u"d:\\x", true},   {u"\\\\srv\\share\\x", true},
      {u"x.dll", false},                   {u"\\x.dll", false}, {u"C:x.dll", false},
      {u"", false},                        {u"\\\\\\x", false}, {u"..\\x.dll", false},
  };
  for (const Case& c : zr::testing::Rows(cases))
    EXPECT_EQ(IsAbsoluteWindowsPath(c.path), c.absolute) << U8(c.path);
}

}  // namespace
}  // namespace zr::sweeper
