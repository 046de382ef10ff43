/*
 * Runs small package scripts against a test machine of registry entries, services, ini files and
 * versioned programs, and checks the values, texts, rows and reports that come out. The cases go
 * through Run, which writes the script and starts a new engine on it; the tests then read the
 * outcome from inst and statuses. What a test puts on the machine stays for all its runs, while
 * engine and reports are renewed by each. In file comparisons 0 means not installed, 1 the same
 * version, 2 an older one installed and 3 a newer one.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "installer/engine/script/tests/verb_fixture.h"
#include "installer/engine/script/tests/versioned_program.h"
#include "platform/registry/registry.h"
#include "platform/service/service.h"
#include "testing/rows/table_rows.h"

namespace zr::installer::engine::testing {
namespace {

namespace fs = std::filesystem;
using Statuses = std::vector<Status>;
// The status -1 of a step's start, as it looks in 16 unsigned bits.
constexpr uint16_t kStart = 0xFFFF;
constexpr char16_t kSql[] = u"SOFTWARE\\Microsoft\\Microsoft SQL Server";

class AppChecks : public VerbTest {
 protected:
  // Runs an entry of a fresh engine on `script`; its result.
  int Run(const std::string& script, int (PkgInst::*entry)(WindowHandle, PKGJOB*), PKGJOB job = {}) {
    root.WriteFile(u"C:\\Pkg\\setup.pnf", ScriptText(script));
    // Copied into the fixture, so the job the engine was given still exists after Run returns,
    // when the tests go on to read inst.
    job_ = job;
    job_.wszPnfPath = u"C:\\Pkg\\setup.pnf";
    job_.wszSourcePath = u"C:\\Pkg";
    inst = std::make_unique<PkgInst>(&api, main_target.c_str(), nullptr, nullptr, nullptr, nullptr);
    // Cleared just before the entry is called, so the statuses are those of this run alone.
    statuses.clear();
    // The entry is a pointer to a member function, which lets one helper serve both
    // CheckPrerequisites and VerifyPackage.
    return ((*inst).*entry)(window, &job_);
  }
  // VerifyApps names the section Apps, so the given lines become the body of that section.
  int Verify(const std::string& lines) {
    return Run("[Verify]\nVerifyApps = Apps\n[Apps]\n" + lines, &PkgInst::VerifyPackage);
  }
  // A view of 0 adds no view flag to the access; the SQL Server test passes one to choose the
  // 64-bit or 32-bit side. ASSERT_EQ needs a function returning void, and on failure it leaves
  // only this helper, not the test that called it.
  static void SetDword(std::u16string_view path, std::u16string_view name, uint32_t value,
                       uint32_t view = 0) {
    RegKey key;
    ASSERT_EQ(RegKey(RegRoot::kLocalMachine).Create(path, kKeyAllAccess | view, &key), 0u);
    key.SetDword(name, value);
  }
  static void SetText(std::u16string_view path, std::u16string_view name, std::u16string_view value,
                      uint32_t view = 0) {
    RegKey key;
    ASSERT_EQ(RegKey(RegRoot::kLocalMachine).Create(path, kKeyAllAccess | view, &key), 0u);
    key.SetString(name, value);
  }
  // An Add/Remove Programs entry with its version and install location.
  static void AddProduct(std::u16string_view name, uint32_t major, uint32_t minor,
                         std::u16string_view location) {
    const std::u16string key =
        u"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\" + std::u16string(name);
    SetText(key, u"DisplayName", name);
    SetText(key, u"UninstallString", u"C:\\Windows\\unins.exe");
    SetText(key, u"DisplayVersion", u"v" + Utf8ToUtf16(std::to_string(major) + "." + std::to_string(minor)));
    SetText(key, u"InstallLocation", location);
    SetDword(key, u"VersionMajor", major);
    SetDword(key, u"VersionMinor", minor);
  }
  std::vector<std::u16string> Rows() const {
    std::vector<std::u16string> rows;
    for (int i = 0; i < inst->m_saList.count; ++i)
      rows.push_back(inst->ListRow(i));
    return rows;
  }
  // Scratch folders left in the engine's temporary folder.
  int ScratchLeft() const {
    int left = 0;
    // With the error code a missing folder does not throw: the iterator is then at its end and the
    // count stays 0.
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(root.Map(inst->m_wszTempDir), ec)) {
      // Must match kPrefix in scratch_folder.cpp; if that changed alone, this would count 0
      // whatever was left behind.
      if (entry.path().filename().string().rfind("Tmp", 0) == 0)
        ++left;
    }
    return left;
  }
};

TEST_F(AppChecks, DotNetPrerequisiteGivesTheVersionAndItsRow) {
  const std::u16string ndp = u"Software\\Microsoft\\NET Framework Setup\\NDP\\";
  // The full profile gets a release number but no Install value, and the client profile the
  // reverse. This is why 4.5 is met below while plain 4.0 is not.
  SetDword(ndp + u"v4\\Full", u"Release", 378389);
  SetDword(ndp + u"v4\\Client", u"Install", 1);
  // Ends in an open "Command = " that each case completes with its own check.
  const std::string preqs =
      "[Prerequisite]\nVerifyPreqs = Net\n[Net]\nLink = <SystemDir>\\netfx.exe\n"
      "LinkName = Läd .NET\nAllowToInstall = yes\nCommand = ";
  EXPECT_EQ(Run(preqs + "CHECK_DOTNET, N45, 4.5\n", &PkgInst::CheckPrerequisites), 0);
  // The major version sits above the low 16 bits: 4 << 16 | 5 is 262149, for 4.5.
  EXPECT_EQ(inst->m_nReturn, 4 << 16 | 5);
  EXPECT_EQ(inst->m_nHandled, 1);
  EXPECT_EQ(inst->m_wszResult, u"N45");
  EXPECT_EQ(Rows(), std::vector<std::u16string>{
                        u"{\"Result\": \"1\",\"Name\": \"N45\",\"Link\": \"" + inst->m_wszSystemDir +
                        u"\\netfx.exe\", \"LinkName\": \"Läd .NET\", \"AllowToInstall\": \"yes\"}"});
  EXPECT_EQ(statuses, (Statuses{{10, kStart, u"CHECK_DOTNET"}, {10, 0, u"CHECK_DOTNET"}}));

  struct Case {
    const char* command;
    int32_t value;
    int32_t handled;
    const char16_t* result;
  } cases[] = {
      {"CHECK_DOTNET, X, 4.0, client", 4 << 16, 1, u"X"},
      {"CHECK_DOTNET, X, 4.0", 0, 0, u"CHECK_DOTNET"},  // only the client profile is there
      {"CHECK_DOTNET, X, 3.5", 0, 0, u"CHECK_DOTNET"},
      {"CHECK_DOTNET, X, 4.7", 0, 0, u"CHECK_DOTNET"},
  };
  for (const Case& c : zr::testing::Rows(cases)) {
    Run(preqs + c.command + "\n", &PkgInst::CheckPrerequisites);
    EXPECT_EQ(inst->m_nReturn, c.value) << c.command;
    EXPECT_EQ(inst->m_nHandled, c.handled) << c.command;
    // A check that is met leaves the name given in its second field; one that is not leaves the
    // name of the command itself.
    EXPECT_EQ(inst->m_wszResult, c.result) << c.command;
    // The last report closes the step: 0 when the prerequisite is met, 2 when it is not.
    EXPECT_EQ(statuses.back().status, c.handled ? 0 : 2) << c.command;
  }
}

TEST_F(AppChecks, SqlServerKeepsTheHighestInstanceOfBothViews) {
  const std::u16string names = std::u16string(kSql) + u"\\Instance Names\\SQL";
  // This instance keeps its version under its plain name and its edition under the identifier
  // listed here, so finding both takes both ways of naming it.
  SetText(names, u"MSSQLSERVER", u"MSSQL10_50.MSSQLSERVER", kKeyWow64_64Key);
  SetText(std::u16string(kSql) + u"\\MSSQLSERVER\\MSSQLServer\\CurrentVersion", u"CurrentVersion",
          u"10.50.1600.1", kKeyWow64_64Key);
  SetText(std::u16string(kSql) + u"\\MSSQL10_50.MSSQLSERVER\\Setup", u"Edition", u"Standard Edition",
          kKeyWow64_64Key);
  // The second instance in the 32-bit view, its version only under its identifier.
  SetText(names, u"ZRINST", u"MSSQL11.ZRINST", kKeyWow64_32Key);
  SetText(std::u16string(kSql) + u"\\MSSQL11.ZRINST\\MSSQLServer\\CurrentVersion", u"CurrentVersion",
          u"11.0.2100.60", kKeyWow64_32Key);
  SetText(std::u16string(kSql) + u"\\MSSQL11.ZRINST\\Setup", u"Edition", u"Express Edition", kKeyWow64_32Key);

  // 0xB0000 is 11 << 16, version 11.0 from the 32-bit view, which outranks 10.50. A minimum of
  // 12.0 keeps that value but clears the handled flag. Asking for the instance "mssqlserver" or
  // the edition "standard edition", both in other case than stored, leaves only 10 << 16 | 50.
  struct Case {
    const char* command;
    int32_t value;
    int32_t handled;
  } cases[] = {
      {"CHECK_SQLSERVER, SQL, Sql", 0xB0000, 1},
      {"CHECK_SQLSERVER, SQL, Sql, 12.0", 0xB0000, 0},
      {"CHECK_SQLSERVER, SQL, Sql, 10.50, mssqlserver", 10 << 16 | 50, 1},
      {"CHECK_SQLSERVER, SQL, Sql,,,standard edition", 10 << 16 | 50, 1},
      {"CHECK_SQLSERVER, SQL, Sql,,NOSUCH", 0, 0},
  };
  for (const Case& c : zr::testing::Rows(cases)) {
    Run(std::string("[Prerequisite]\nVerifyPreqs = S\n[S]\nCommand = ") + c.command + "\n",
        &PkgInst::CheckPrerequisites);
    EXPECT_EQ(inst->m_nReturn, c.value) << c.command;
    EXPECT_EQ(inst->m_nHandled, c.handled) << c.command;
    // Unlike CHECK_DOTNET, this check leaves its given name in the result even when it is not met.
    EXPECT_EQ(inst->m_wszResult, u"Sql") << c.command;
    // A row reads handled flag, value, quoted name; the first case gives 1 720896 "Sql".
    EXPECT_EQ(Rows(), std::vector<std::u16string>{Utf8ToUtf16(std::to_string(c.handled) + " " +
                                                              std::to_string(c.value) + " \"Sql\"")})
        << c.command;
  }
  // In a verification the line has one name field fewer, so the minimum version is the third field
  // here and the fourth in the cases above.
  EXPECT_EQ(Verify("CompareVersion = CHECK_SQLSERVER, Sql, 12.0\n"), 1) << "found, though below the minimum";
  EXPECT_EQ(Verify("CompareVersion = CHECK_SQLSERVER, Sql,,NOSUCH\n"), 0);
}

TEST_F(AppChecks, LineStatesCombineIntoTheSectionValue) {
  root.WriteFile(u"C:\\Pkg\\v2.dll", VersionedProgram(2, 0));
  root.WriteFile(u"C:\\Apps\\v1.dll", VersionedProgram(1, 0));
  root.WriteFile(u"C:\\Apps\\v2.dll", VersionedProgram(2, 0));
  root.WriteFile(u"C:\\Apps\\v3.dll", VersionedProgram(3, 0));
  // The package's file comes first and the installed one second; the variable names say how the
  // installed one compares.
  const std::string older = "CompareVersion = VERIFY_FILE, C:\\Pkg\\v2.dll, C:\\Apps\\v1.dll\n";
  const std::string same = "CompareVersion = VERIFY_FILE, C:\\Pkg\\v2.dll, C:\\Apps\\v2.dll\n";
  const std::string newer = "CompareVersion = VERIFY_FILE, C:\\Pkg\\v2.dll, C:\\Apps\\v3.dll\n";
  const std::string missing = "CompareVersion = VERIFY_FILE, C:\\Pkg\\v2.dll, C:\\Apps\\none.dll\n";
  // The section value is not a plain maximum. Older with same gives 1 and not 2, while newer wins
  // over both and a missing file changes nothing: from strongest to weakest the cases fit 3, 1, 2,
  // 0.
  struct Case {
    std::string lines;
    int value;
  } cases[] = {
      {older + same, 1}, {same + newer, 3},    {older, 2},
      {missing, 0},      {older + missing, 2}, {newer + older, 3},
  };
  for (const Case& c : zr::testing::Rows(cases))
    EXPECT_EQ(Verify(c.lines), c.value) << c.lines;
}

TEST_F(AppChecks, ResultTextKeepsTheRowOfTheHighestInstalledVersion) {
  root.WriteFile(u"C:\\Pkg\\v2.dll", VersionedProgram(2, 0));
  root.WriteFile(u"C:\\Apps\\v1.dll", VersionedProgram(1, 0));
  root.WriteFile(u"C:\\Apps\\v3.dll", VersionedProgram(3, 0));
  EXPECT_EQ(Verify("CompareVersion = VERIFY_FILE, C:\\Pkg\\v2.dll, C:\\Apps\\v1.dll\n"), 2);
  // The text holds the command, the package's version, the installed version and, after an empty
  // field, the installed file's own version text.
  EXPECT_EQ(inst->m_wszResult, u"VERIFY_FILE#2.0.0.0#1.0.0.0##1.0 (zr)");
  // The higher version comes first here and last in the next run, so neither the first nor the
  // last line can win by its place alone.
  Verify(
      "CompareVersion = VERIFY_FILE, C:\\Pkg\\v2.dll, C:\\Apps\\v3.dll\n"
      "CompareVersion = VERIFY_FILE, C:\\Pkg\\v2.dll, C:\\Apps\\v1.dll\n");
  EXPECT_EQ(inst->m_wszResult, u"VERIFY_FILE#2.0.0.0#3.0.0.0##3.0 (zr)")
      << "a lower installed version keeps it";
  Verify(
      "CompareVersion = VERIFY_FILE, C:\\Pkg\\v2.dll, C:\\Apps\\v1.dll\n"
      "CompareVersion = VERIFY_FILE, C:\\Pkg\\v2.dll, C:\\Apps\\v3.dll, PRODUCTVERSION\n");
  EXPECT_EQ(inst->m_wszResult, u"VERIFY_FILE#2.0.0.0#3.0.0.0##3.0 (zr)") << "a higher one replaces it";
}

TEST_F(AppChecks, ProductsServicesAndIniFilesAgainstThePackage) {
  root.WriteFile(u"C:\\Pkg\\zrapp.dll", VersionedProgram(2, 5));
  root.WriteFile(u"C:\\Pkg\\zrapp.ini", "[Version]\r\nVersion=01/02/2024,2.5.0.0\r\n");
  root.WriteFile(u"C:\\Program Files\\Zr Äpp\\bin\\zrapp.dll", VersionedProgram(2, 5));
  // The dates are chosen so that comparing them as text would fail: "12/31/2023" sorts after
  // "01/02/2024" but is the earlier day, so the installed file must count as older.
  root.WriteFile(u"C:\\Apps\\old.ini", "[Version]\r\nVersion=12/31/2023,1.0.0.0\r\n");
  root.WriteFile(u"C:\\Apps\\svc.exe", VersionedProgram(3, 0));
  // Registered as 2.1 although the file in its folder is 2.5. The cases can thus tell which was
  // read: VERIFY_FILE_ARP compares with the entry and gives 2, VERIFY_FILE_ARP_LOC compares with
  // the file and gives 1.
  AddProduct(u"Zr Äpp", 2, 1, u"C:\\Program Files\\Zr Äpp");
  ServiceManager manager;
  ASSERT_EQ(ServiceManager::Open(u"", kScManagerAllAccess, &manager), 0u);
  ServiceConfig config;
  // The path is in quotes, as service paths may be; they have to come off before the file's
  // version 3.0 can be read.
  config.binary_path = u"\"C:\\Apps\\svc.exe\"";
  Service service;
  ASSERT_EQ(manager.CreateService(u"ZrSvc", config, kServiceAllAccess, &service), 0u);

  struct Case {
    std::string line;
    int value;
    std::u16string result;
  } cases[] = {
      {"VERIFY_FILE_ARP, C:\\Pkg\\zrapp.dll, Zr Äpp", 2, u"VERIFY_FILE_ARP#2.5.0.0#2.1.0.0#2.5 (zr)#v2.1"},
      {"VERIFY_INI_ARP, C:\\Pkg\\zrapp.ini, Zr Äpp", 2, u"VERIFY_INI_ARP#2.5.0.0#2.1.0.0##v2.1"},
      {"VERIFY_FILE_ARP, C:\\Pkg\\zrapp.dll, Nobody", 0, u"VERIFY_FILE_ARP#0.0.0.0#0.0.0.0##"},
      {"VERIFY_FILE_ARP_LOC, C:\\Pkg\\zrapp.dll, Zr Äpp|bin\\zrapp.dll", 1,
       u"VERIFY_FILE_ARP_LOC#2.5.0.0#2.5.0.0##2.5 (zr)"},
      {"VERIFY_FILE_SERVICE, C:\\Pkg\\zrapp.dll, ZrSvc", 3, u"VERIFY_FILE_SERVICE"},
      {"VERIFY_INI_DATE, C:\\Pkg\\zrapp.ini, C:\\Apps\\old.ini", 2, u"VERIFY_INI_DATE"},
      {"VERIFY_INI_DATE, C:\\Pkg\\zrapp.ini, C:\\Apps\\none.ini", 0, u"VERIFY_INI_DATE"},
      {"CHECK_PRODUCT_ARP, Zr Äpp", 1, u"CHECK_PRODUCT_ARP"},
  };
  for (const Case& c : zr::testing::Rows(cases)) {
    EXPECT_EQ(Verify("CompareVersion = " + c.line + "\n"), c.value) << c.line;
    EXPECT_EQ(inst->m_wszResult, c.result) << c.line;
  }
  // Run apart from the table to see the reports as well: a product that is not found ends its step
  // with 2.
  Verify("CompareVersion = CHECK_PRODUCT_ARP, Nobody\n");
  EXPECT_EQ(inst->m_nReturn, 0);
  EXPECT_EQ(statuses, (Statuses{{10, kStart, u"CHECK_PRODUCT_ARP"}, {10, 2, u"CHECK_PRODUCT_ARP"}}));
}

TEST_F(AppChecks, ArchiveEntriesAreComparedAndTheirCopiesGo) {
  root.WriteFile(u"C:\\Build\\zrapp.dll", VersionedProgram(2, 0));
  root.WriteFile(u"C:\\Apps\\zrapp.dll", VersionedProgram(1, 0));
  const fs::path build = root.Map(u"C:\\Build");
  // Needs the gcab command, and zip below. Changing into the folder first lets both archives be
  // given the bare file name.
  ASSERT_EQ(
      std::system(("cd '" + build.string() + "' && gcab -c -n files.cab zrapp.dll >/dev/null 2>&1").c_str()),
      0);
  ASSERT_EQ(std::system(("cd '" + build.string() + "' && zip -q files.zip zrapp.dll").c_str()), 0);
  fs::create_directories(root.Map(u"C:\\Pkg"));
  fs::rename(build / "files.cab", root.Map(u"C:\\Pkg") / "files.cab");
  fs::rename(build / "files.zip", root.Map(u"C:\\Pkg") / "files.zip");
  // The bar parts the archive from the entry in it. The cabinet's entry is asked for in capitals
  // though stored in small letters, so the lookup must ignore case.
  for (const char* archive :
       zr::testing::Rows({"C:\\Pkg\\files.cab|ZRAPP.DLL", "C:\\Pkg\\files.zip|zrapp.dll"})) {
    EXPECT_EQ(Verify(std::string("CompareVersion = VERIFY_FILE, ") + archive + ", C:\\Apps\\zrapp.dll\n"), 2)
        << archive;
    EXPECT_EQ(inst->m_wszResult, u"VERIFY_FILE#2.0.0.0#1.0.0.0##1.0 (zr)") << archive;
    // Counted while the engine still exists, so the copies have to go when the check ends and not
    // only with the engine.
    EXPECT_EQ(ScratchLeft(), 0) << archive;
  }
  // Without a package version the installed 1.0 counts as newer, hence 3; a missing installed file
  // gives 0 instead.
  EXPECT_EQ(Verify("CompareVersion = VERIFY_FILE, C:\\Pkg\\files.cab|none.dll, C:\\Apps\\zrapp.dll\n"), 3)
      << "a missing entry has no version";
}

}  // namespace
}  // namespace zr::installer::engine::testing
