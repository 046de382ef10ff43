// The start-up's steps on a fresh machine root: language names, OraRm.ini's values, and the
// compatibility assistant's list.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "installer/uninstall/languages.h"
#include "installer/uninstall/startup.h"
#include "installer/uninstall/sweeper_data.h"
#include "platform/power/power.h"
#include "platform/registry/registry.h"
#include "platform/text/text.h"
#include "testing/machine_root/fresh_machine_root.h"
#include "testing/rows/table_rows.h"

namespace zr::sweeper {
namespace {

constexpr char16_t kCompatKey[] =
    u"SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion\\AppCompatFlags\\Compatibility Assistant";

TEST(SweeperLanguages, OptionNamesAndTheLanguagesTheyKeep) {
  struct Case {
    std::u16string name;
    uint32_t id;
  };
  // Letter case is ignored but spaces are not: "French " with its trailing space is as unknown as
  // "Klingon". Unknown and empty names both give 0, so 0 can't serve as a language's id.
  const Case names[] = {{u"French", 12},     {u"fReNcH", 12},   {u"ChineseSimp", 192}, {u"Portugal", 2070},
                        {u"Portuguese", 22}, {u"Romanian", 24}, {u"Arabic", 1},        {u"Hebrew", 13},
                        {u"Klingon", 0},     {u"", 0},          {u"French ", 0}};
  for (const Case& c : zr::testing::Rows(names))
    EXPECT_EQ(ParseLanguageName(c.name), c.id) << Utf16ToUtf8(c.name);
  // The primary language is the low ten bits of a Windows language id: 0x0C0A gives 0x0A, which is
  // 10, and 0x0409 gives 9. 2070 is 0x0816 and would give 22, the id of Portuguese above, so it is
  // kept whole to hold Portugal apart.
  const std::pair<uint32_t, uint32_t> primary[] = {{0x0C0A, 10}, {2070, 2070}, {0x0409, 9}};
  for (const auto& [given, kept] : zr::testing::Rows(primary))
    EXPECT_EQ(PrimaryLanguage(given), kept) << given;
  // "<Language>" in folders: the English name; Romanian and unknown languages have none of their own.
  EXPECT_EQ(LanguageFolderName(7), u"German");
  EXPECT_EQ(LanguageFolderName(24), u"English");
  EXPECT_EQ(LanguageFolderName(4711), u"English");
}

// OraRm.ini in UTF-16 with its byte-order mark, as the installers write it.
void WriteUtf16Ini(const testing::FreshMachineRoot& root, std::u16string_view path, const std::u16string& text) {
  std::string bytes = "\xFF\xFE";
  for (char16_t c : text) {
    // Low byte first, to match the FF FE mark: U+00E4 becomes E4 00. Appending byte by byte keeps
    // the zero high bytes, which a C string would end at.
    bytes += static_cast<char>(c & 0xFF);
    bytes += static_cast<char>(c >> 8);
  }
  root.WriteFile(path, bytes);
}

TEST(SweeperConfiguration, OraRmIniValuesAndTheirDefaults) {
  testing::FreshMachineRoot root;
  // Has to be set before the read, which puts this language's folder name, German, in place of the
  // <Language> marks. The marks are found in either letter case, as MainLink's "<language>" shows.
  g_dta.dwLanguageID = 7;
  WriteUtf16Ini(root, u"C:\\Sweeper\\OraRm.ini",
                u"[Setup]\r\nMainTarget=C:\\Program Files\\Acme\\<Language>\r\nMainLink=Acme <language> Tools\r\n"
                u"CompanyName=Acme\r\nProductTitle=\"Acme Ger\u00e4te, Entfernen\",x\r\n"
                u"[Version]\r\nProductName=AcmeRm <Language>\r\n"
                u"[Options]\r\nRetainRezovuDidozodFiles=a.dll#b.exe,ignored\r\nDriverInUseWarning=1\r\n");
  ReadConfiguration(u"C:\\Sweeper\\OraRm.ini");
  EXPECT_EQ(g_dta.main_target, u"C:\\Program Files\\Acme\\German");
  EXPECT_EQ(g_dta.main_link, u"Acme German Tools");
  // The root is built from CompanyName in upper case, so Acme becomes ACME.
  EXPECT_EQ(g_dta.registry_root, u"SOFTWARE\\ACME");
  EXPECT_EQ(g_dta.product_name, u"AcmeRm German");
  EXPECT_EQ(g_dta.product_title, u"Acme Ger\u00e4te, Entfernen") << "field 1: up to the first comma outside quotes";
  // The value ends at its first comma, which drops "ignored"; the # between the file names stays
  // for later splitting.
  EXPECT_EQ(g_dta.retain_files, u"a.dll#b.exe");
  EXPECT_TRUE(g_dta.driver_in_use_warning);

  // The number decides, not its sign: -2 switches the warning on, while "yes" doesn't parse and
  // counts as 0.
  const struct {
    const char* name;
    std::u16string ini;
    bool warning;
  } cases[] = {{"no file", u"", false},
               {"zero", u"[Options]\r\nDriverInUseWarning=0\r\n", false},
               {"not a number", u"[Options]\r\nDriverInUseWarning=yes\r\n", false},
               {"negative", u"[Options]\r\nDriverInUseWarning=-2\r\n", true}};
  for (const auto& c : zr::testing::Rows(cases)) {
    // g_dta is global and still holds the Acme values from the read above, so the defaults
    // expected below also prove that each read resets what its file leaves out.
    testing::FreshMachineRoot fresh;
    // An empty text means that no file is written at all, not that an empty one is.
    if (!c.ini.empty())
      WriteUtf16Ini(fresh, u"C:\\Sweeper\\OraRm.ini", c.ini);
    ReadConfiguration(u"C:\\Sweeper\\OraRm.ini");
    EXPECT_EQ(g_dta.driver_in_use_warning, c.warning) << c.name;
    EXPECT_EQ(g_dta.registry_root, u"SOFTWARE\\ORAMEK") << c.name;
    EXPECT_EQ(g_dta.product_name, u"OraRm") << c.name;
    EXPECT_EQ(g_dta.main_target, u"") << c.name;
    EXPECT_EQ(g_dta.product_title, u"") << c.name;
  }
}

TEST(SweeperAppCompat, TheProgramIsListedOnceWhateverTheListHeld) {
  struct Case {
    const char* name;
    bool key;
    std::vector<uint8_t> value;  // empty: no value
    std::vector<std::u16string> after;
  };
  const std::u16string own = u"C:\\Program Files\\Oramek\\Entf\u00e9rner\\sweeper.exe";
  const std::vector<uint8_t> other = MultiStringBytes({u"C:\\x\\a.exe", u"C:\\y\\b.exe"});
  const std::vector<uint8_t> listed = MultiStringBytes({u"C:\\x\\a.exe", u"c:\\PROGRAM FILES\\oramek\\ENTF\u00c9RNER\\SWEEPER.EXE"});
  std::vector<uint8_t> unterminated = MultiStringBytes({u"C:\\x\\a.exe"});
  // Four bytes are two UTF-16 zeros: the 24 bytes for C:\\x\\a.exe shrink to 20 and end on its
  // last letter. The entry must still be read whole and the new one must not run into it.
  unterminated.resize(unterminated.size() - 4);  // no terminator, no final empty string
  const Case cases[] = {
      {"no key", false, {}, {own}},
      {"key without the value", true, {}, {own}},
      {"other programs listed", true, other, {u"C:\\x\\a.exe", u"C:\\y\\b.exe", own}},
      {"already listed in other letters", true, listed, {u"C:\\x\\a.exe", u"c:\\PROGRAM FILES\\oramek\\ENTF\u00c9RNER\\SWEEPER.EXE"}},
      {"a list cut short", true, unterminated, {u"C:\\x\\a.exe", own}},
  };
  for (const Case& c : zr::testing::Rows(cases)) {
    testing::FreshMachineRoot root;
    const RegKey machine(RegRoot::kLocalMachine);
    if (c.key) {
      RegKey key;
      ASSERT_EQ(machine.Create(kCompatKey, kKeyAllAccess, &key), 0u) << c.name;
      if (!c.value.empty())
        key.SetValue(u"ExecutablesToExclude", kRegMultiSz, c.value.data(), static_cast<uint32_t>(c.value.size()));
    }
    // The entry to add is this folder followed by sweeper.exe, so it must be set before the call.
    g_dta.program_folder = u"C:\\Program Files\\Oramek\\Entf\u00e9rner";
    AddToAppCompatExclusions();
    RegKey key;
    // In the "no key" case this opens only if the call created the key itself.
    ASSERT_EQ(machine.Open(kCompatKey, kKeyRead, &key), 0u) << c.name;
    std::vector<std::u16string> after;
    EXPECT_EQ(key.GetMultiString(u"ExecutablesToExclude", &after), 0u) << c.name;
    // Compares order and spelling too: a new entry goes last, and one already listed keeps the
    // letters it had.
    EXPECT_EQ(after, c.after) << c.name;
  }
}

}  // namespace
}  // namespace zr::sweeper

namespace zr::sweeper {
namespace {

TEST(SweeperRestart, TheRestartIsRecordedOnTheMachineRootNeverTheHost) {
  struct Case {
    const char* name;
    bool withheld;
    size_t recorded;
  };
  const Case cases[] = {{"privilege enabled first", false, 1}, {"privilege withheld: refused, and nothing reported", true, 0}};
  for (const Case& c : zr::testing::Rows(cases)) {
    testing::FreshMachineRoot root;
    // Must come before the call, which tries to enable the privilege first and records no restart
    // when that is refused.
    if (c.withheld)
      WithholdPrivilege(kSeShutdownPrivilege);
    RestartWindows();
    const std::vector<ExitWindowsRecord> records = RecordedExitWindows();
    // Stops the test on a wrong count, so that records[0] below is read only when a record exists.
    ASSERT_EQ(records.size(), c.recorded) << c.name;
    if (c.recorded == 1) {
      EXPECT_EQ(records[0].flags, kEwxReboot) << c.name;
    }
  }
}

}  // namespace
}  // namespace zr::sweeper
