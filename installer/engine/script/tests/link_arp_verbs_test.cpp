// AddLinks, DelLinks, AddItemARP, AddItemExtraARP and DelItemARP on a fresh machine.
#include <fstream>

#include "installer/common/tests/pe_builder.h"
#include "installer/engine/script/tests/verb_fixture.h"
#include "platform/clock/clock.h"
#include "platform/registry/registry.h"
#include "platform/shell/shell_link.h"
#include "platform/sysinfo/sysinfo.h"
#include "platform/tests/zip/archive_fixtures.h"
#include "testing/rows/table_rows.h"

namespace zr::installer::engine::testing {
namespace {

using LinkVerbs = VerbTest;

TEST_F(LinkVerbs, AddLinksWritesTargetArgumentsIconAndDefaultFolder) {
  Install(
      "[Install]\nAddLinks = L\n[L]\n"
      "Büro Werkzeug = <MainTarget>\\tool.exe[/s /q], C:\\Links, <MainTarget>\\tool.ico, Das Werkzeug\n"
      "Plain = <MainTarget>\\plain.exe\n"
      "NoTarget = , C:\\Links\n");
  ShellLink link;
  ASSERT_EQ(LoadShellLink(u"C:\\Links\\Büro Werkzeug.lnk", &link), 0u);
  EXPECT_EQ(link.target, u"C:\\Target\\tool.exe");
  EXPECT_EQ(link.arguments, u"/s /q");
  EXPECT_EQ(link.icon_location, u"C:\\Target\\tool.ico");
  EXPECT_EQ(link.description, u"Das Werkzeug");
  ASSERT_FALSE(inst->m_wszStartMenu.empty());
  ASSERT_EQ(LoadShellLink(inst->m_wszStartMenu + u"\\Plain.lnk", &link), 0u);  // no folder: the Programs menu
  EXPECT_EQ(link.icon_location, u"C:\\Target\\plain.exe");                     // no icon: the program's own
  const std::vector<Status> expected = {{kKindShortcutCreated, kStatusStarting, u"Büro Werkzeug"},
                                        {kKindShortcutCreated, 0, u"Büro Werkzeug"},
                                        {kKindShortcutCreated, kStatusStarting, u"Plain"},
                                        {kKindShortcutCreated, 0, u"Plain"}};
  EXPECT_EQ(statuses, expected);
}

// A run killed between writing a shortcut beside its name and renaming it over the name left that
// temporary in the shortcut folder; the next run's AddLinks removes it there, unless a living
// process still has it open (a run that writes there now), and leaves other dot files alone.
TEST_F(LinkVerbs, AddLinksRemovesTheTemporaryAKilledRunLeftInItsFolder) {
  root.WriteFile(u"C:\\Links\\Sub\\.zr-0123456789abcdef", "ZRLINK 1\r\nTarget=C:\\Tar");
  root.WriteFile(u"C:\\Links\\Sub\\.zr-fedcba9876543210", "being written");
  root.WriteFile(u"C:\\Links\\Sub\\.zr-notatemporary", "kept");
  root.WriteFile(u"C:\\Links\\.zr-00000000000000aa", "another folder");
  std::ifstream held(root.Map(u"C:\\Links\\Sub\\.zr-fedcba9876543210"));
  ASSERT_TRUE(held.is_open());
  Install("[Install]\nAddLinks = L\n[L]\nTool = <MainTarget>\\tool.exe, C:\\Links\\Sub\n");
  ShellLink link;
  ASSERT_EQ(LoadShellLink(u"C:\\Links\\Sub\\Tool.lnk", &link), 0u);
  EXPECT_FALSE(Exists(u"C:\\Links\\Sub\\.zr-0123456789abcdef")) << "left by the killed run";
  EXPECT_TRUE(Exists(u"C:\\Links\\Sub\\.zr-fedcba9876543210")) << "held by a living process";
  EXPECT_TRUE(Exists(u"C:\\Links\\Sub\\.zr-notatemporary"));
  EXPECT_TRUE(Exists(u"C:\\Links\\.zr-00000000000000aa")) << "no shortcut was written there";
}

TEST_F(LinkVerbs, DelLinksByNameByProgramAndAMissingOne) {
  root.WriteFile(u"C:\\Target\\tool.exe", "x");
  Install(
      "[Install]\nAddLinks = L\n[L]\n"
      "Tool = <MainTarget>\\tool.exe[/s], C:\\Links\n"
      "Other = C:\\Else\\other.exe, C:\\Links\n"
      "Again = <MainTarget>\\tool.exe, C:\\Links\\Sub\n");
  ASSERT_TRUE(Exists(u"C:\\Links\\Sub\\Again.lnk"));
  Install(
      "[Install]\nDelLinks = L\n[L]\n"
      "Tool = <MainTarget>\\tool.exe[/s], C:\\Links\n"  // found by its name only
      "Missing = <MainTarget>\\tool.exe, C:\\Links\n");
  EXPECT_FALSE(Exists(u"C:\\Links\\Tool.lnk"));
  EXPECT_TRUE(Exists(u"C:\\Links\\Other.lnk"));
  EXPECT_TRUE(Exists(u"C:\\Links\\Sub\\Again.lnk"));  // its program is still there: no orphan
  ASSERT_EQ(statuses.size(), 4u);
  EXPECT_EQ(statuses[1], (Status{kKindShortcutRemoved, 0, u"Tool"}));
  EXPECT_EQ(statuses[3].kind, kKindShortcutRemoved);
  EXPECT_NE(statuses[3].status, 0u);  // the failed deletion's error
  Install("[Install]\nDelLinks = L\n[L]\nREMOVE_BY_EXECUTABLE = tool.exe, C:\\Links\nREMOVE_BY_EXECUTABLE = , C:\\Links\n");
  EXPECT_FALSE(Exists(u"C:\\Links\\Sub\\Again.lnk"));  // removed although the program exists
  EXPECT_TRUE(Exists(u"C:\\Links\\Other.lnk"));        // an empty program name matches nothing
  EXPECT_TRUE(statuses.empty());
}

using ArpVerbs = VerbTest;

constexpr char16_t kUninstall[] = u"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall";

RegKey Entry(const std::u16string& name) {
  RegKey key;
  RegKey(RegRoot::kLocalMachine).Open(std::u16string(kUninstall) + u"\\" + name, kKeyRead | kKeyWow64_64Key, &key);
  return key;
}

std::u16string Text(const RegKey& key, const char16_t* name) {
  std::u16string out = u"<missing>";
  key.GetString(name, &out);
  return out;
}

uint32_t Number(const RegKey& key, const char16_t* name) {
  uint32_t out = 0xFFFFFFFF;
  key.GetDword(name, &out);
  return out;
}

TEST_F(ArpVerbs, AddItemArpWritesTheEntryAndTheScriptVersion) {
  Install(
      "[Version]\nVersion = 07/01/2015, 2.1\n[Install]\nAddItemARP = A\n[A]\n"
      "ProdKey = Produkt Ä, &#034;<MainTarget>\\uninst.exe&#034; /x, Oramek Sulve, <MainTarget>\n");
  const RegKey key = Entry(u"ProdKey");
  ASSERT_TRUE(key.valid());
  EXPECT_EQ(Text(key, u"DisplayName"), u"Produkt Ä");
  EXPECT_EQ(Text(key, u"UninstallString"), u"\"C:\\Target\\uninst.exe\" /x");
  EXPECT_EQ(Text(key, u"DisplayIcon"), u"\"C:\\Target\\uninst.exe\" /x");  // none given: the command
  EXPECT_EQ(Text(key, u"Publisher"), u"Oramek Sulve");
  EXPECT_EQ(Text(key, u"InstallLocation"), u"C:\\Target");
  EXPECT_EQ(Text(key, u"DisplayVersion"), u"2.1");
  EXPECT_EQ(Number(key, u"Version"), (2u << 24) | (1u << 16));
  EXPECT_EQ(Number(key, u"VersionBuild"), 0u);
  EXPECT_EQ(Number(key, u"VersionRevision"), 0u);
  EXPECT_EQ(statuses, (std::vector<Status>{{kKindArpWritten, kStatusStarting, u"Produkt Ä"},
                                           {kKindArpWritten, 0, u"Produkt Ä"}}));
  // Without a [Version] version no version values are written.
  Install("[Install]\nAddItemARP = A\n[A]\nNoVersion = Name, cmd.exe\n");
  EXPECT_EQ(Text(Entry(u"NoVersion"), u"DisplayVersion"), u"<missing>");
}

TEST_F(ArpVerbs, ExtraValuesAndTheVersionOfAPackagedFile) {
  installer::testing::VersionFields fields;
  fields.file_version = {3, 4, 5, 6};
  fields.product_version = {7, 8, 9, 10};
  fields.strings[u"ProductVersion"] = u"7, 8, 9, 10";
  const std::vector<uint8_t> pe = installer::testing::BuildVersionPe(fields);
  const std::string bytes(pe.begin(), pe.end());
  root.WriteFile(u"C:\\Pkg\\app.exe", bytes);  // also makes the folder the zip goes to
  ASSERT_TRUE(zr::testing::WriteZip(root.Map(u"C:\\Pkg\\bin.zip"), {{"bin/App.exe", bytes}}));
  Install(
      "[Install]\nAddItemExtraARP = X\n[X]\n"
      "Prod = Comments, REG_SZ, &#034;quoted&#034; <MainTarget>\n"
      "Prod = NoModify, REG_DWORD, 1\n"
      "Prod = Odd, REG_BINARY, 00\n"
      "Prod = OVERRIDE:DisplayVersion, FILEVERSION, C:\\Pkg\\app.exe\n");
  RegKey key = Entry(u"Prod");
  EXPECT_EQ(Text(key, u"Comments"), u"\"quoted\" C:\\Target");
  EXPECT_EQ(Number(key, u"NoModify"), 1u);
  EXPECT_EQ(Text(key, u"DisplayVersion"), u"3.4.5.6");
  EXPECT_EQ(Number(key, u"Version"), (3u << 24) | (4u << 16) | 5u);
  EXPECT_EQ(Number(key, u"VersionRevision"), 6u);
  const std::vector<Status> expected = {
      {kKindArpWritten, kStatusStarting, u"Comments"}, {kKindArpWritten, 0, u"Comments"},
      {kKindArpWritten, kStatusStarting, u"NoModify"}, {kKindArpWritten, 0, u"NoModify"},
      {kKindArpWritten, kStatusStarting, u"Odd"},  // another type: no outcome
      {kKindArpWritten, kStatusStarting, u"DisplayVersion"}, {kKindArpWritten, 0, u"DisplayVersion"}};
  EXPECT_EQ(statuses, expected);

  // From an entry of a zip archive, found without regard to case; the unpacked copy goes again.
  Install("[Install]\nAddItemExtraARP = X\n[X]\nProd = OVERRIDE:DisplayVersion, PRODUCTVERSION, C:\\Pkg\\bin.zip|BIN\\app.exe\n");
  key = Entry(u"Prod");
  EXPECT_EQ(Text(key, u"DisplayVersion"), u"7.8.9.10");
  EXPECT_EQ(Number(key, u"VersionMajor"), 7u);
  std::error_code ec;
  for (const auto& left : std::filesystem::directory_iterator(root.Map(inst->m_wszTempDir), ec)) {
    ADD_FAILURE() << "left in the temporary folder: " << left.path();
  }
}

TEST_F(ArpVerbs, DelItemArpByKeyNameAndGuid) {
  auto entry = [](const char16_t* name, const char16_t* display, const char16_t* publisher, const char16_t* command) {
    RegKey key;
    RegKey(RegRoot::kLocalMachine).Create(std::u16string(kUninstall) + u"\\" + name, kKeyAllAccess, &key);
    if (display) key.SetString(u"DisplayName", display);
    if (publisher) key.SetString(u"Publisher", publisher);
    if (command) key.SetString(u"UninstallString", command);
  };
  entry(u"Same", u"Produkt", nullptr, nullptr);
  entry(u"Other", u"Someone Else", nullptr, nullptr);
  entry(u"Nameless", nullptr, nullptr, nullptr);
  entry(u"{0A1B2C3D-4E5F-6071-8293-A4B5C6D7E8F9}", u"Whatever", nullptr, nullptr);
  entry(u"ByTool", u"T", u"Oramek Sulve Inc.", u"C:\\Target\\TOOL.exe /u");
  entry(u"ByToolElse", u"T", u"Another Maker", u"C:\\Target\\tool.exe /u");
  Install(
      "[Install]\nDelItemARP = D\n[D]\n"
      "Same = PRODUKT\n"       // the display name without regard to case: removed
      "Other = Produkt\n"      // another product's entry: left, reported with 1168
      "Nameless = Produkt\n"   // no display name: removed
      "{0A1B2C3D-4E5F-6071-8293-A4B5C6D7E8F9} = Produkt\n"
      "REMOVE_BY_EXECUTABLE = tool.exe, oramek sulve\n");
  EXPECT_FALSE(Entry(u"Same").valid());
  EXPECT_TRUE(Entry(u"Other").valid());
  EXPECT_FALSE(Entry(u"Nameless").valid());
  EXPECT_FALSE(Entry(u"{0A1B2C3D-4E5F-6071-8293-A4B5C6D7E8F9}").valid());
  EXPECT_FALSE(Entry(u"ByTool").valid());
  EXPECT_TRUE(Entry(u"ByToolElse").valid());
  const std::vector<Status> expected = {
      {kKindArpRemoved, kStatusStarting, u"PRODUKT"}, {kKindArpRemoved, 0, u"PRODUKT"},
      {kKindArpRemoved, kStatusStarting, u"Produkt"}, {kKindArpRemoved, 1168, u"Produkt"},
      {kKindArpRemoved, kStatusStarting, u"Produkt"}, {kKindArpRemoved, 0, u"Produkt"},
      {kKindArpRemoved, kStatusStarting, u"Produkt"}, {kKindArpRemoved, 0, u"Produkt"}};
  EXPECT_EQ(statuses, expected);
}

// The engine is a 32-bit program: on 64-bit Windows its own view of the machine's keys is the
// 32-bit one, while AddItemARP writes the entry into the 64-bit view. The lookups and removals must
// meet the entry there, on 64-bit and on 32-bit Windows alike.
TEST_F(ArpVerbs, AThirtyTwoBitEngineFindsAndRemovesTheEntriesItWrote) {
  struct ThirtyTwoBitProcess {
    ThirtyTwoBitProcess() { SetProcessIs32Bit(true); }
    ~ThirtyTwoBitProcess() { SetProcessIs32Bit(false); }
  } engine;
  FakeClock clock;  // a product not found is looked for thirty times
  const struct {
    const char* name;
    SystemInfo machine;
  } machines[] = {{"64-bit Windows 10", SystemInfo::Windows10x64()}, {"32-bit Windows 7", SystemInfo::Windows7x86()}};
  for (const auto& m : zr::testing::Rows(machines)) {
    ASSERT_EQ(WriteSystemInfo(m.machine), 0u) << m.name;
    Install("[Install]\nAddItemARP = A\n[A]\nProdKey = Produkt Z, C:\\Gone\\uninst.exe /x, Oramek Sulve\n");
    ASSERT_TRUE(Entry(u"ProdKey").valid()) << m.name;

    EXPECT_EQ(Install("[Install]\nExecFiles = Check\n[Check]\nVerify = CHECK_PRODUCT_ARP, Produkt Z\n"
                      "RemoveCmd = UNINST_STRING_ARP, Produkt Z\n"),
              1)
        << m.name;
    INSTINFO by_key;
    EXPECT_EQ(inst->FindArpProductByKey(u"ProdKey", u"Produkt Z", &by_key), 1);
    EXPECT_TRUE(by_key.bInstalled) << m.name;
    const std::vector<Status> expected = {
        {kKindVerify, kStatusStarting, u"Produkt Z"}, {kKindVerify, 0, u"Produkt Z"},
        // Found: its command is started, and the program is not there.
        {kKindCommand, kStatusStarting, u"C:\\Gone\\uninst.exe /x"}, {kKindCommand, 2, u"C:\\Gone\\uninst.exe /x"}};
    EXPECT_EQ(statuses, expected) << m.name;

    Install("[Install]\nDelItemARP = D\n[D]\nREMOVE_BY_EXECUTABLE = uninst.exe, oramek\n");
    EXPECT_FALSE(Entry(u"ProdKey").valid()) << m.name;
  }
}

}  // namespace
}  // namespace zr::installer::engine::testing
