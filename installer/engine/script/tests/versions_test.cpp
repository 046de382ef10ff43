// Version and date readers, the dotted comparison and the .NET checks, on files and keys written
// as installers and drivers write them.
#include "installer/engine/script/versions.h"

#include <gtest/gtest.h>

#include "platform/registry/registry.h"
#include "platform/text/text.h"
#include "testing/machine_root/fresh_machine_root.h"
#include "testing/rows/table_rows.h"

namespace zr::installer::engine {
namespace {

// Fixture for the readers that take a path: each test gets its own machine root to write driver
// files into, and one API object to read them with.
class VersionReaders : public ::testing::Test {
 protected:
  // INI files as Windows tools write them: CR LF line ends.
  void WriteIni(std::u16string_view path, const std::string& text) {
    // A comment line goes ahead of the text, so the readers have to get past it to the first
    // section.
    std::string crlf;
    // The text must come with bare line feeds, as a CR LF already in it would turn into CR CR LF.
    for (char c : "; package information\n" + text) crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
    root.WriteFile(path, crlf);
  }

  zr::testing::FreshMachineRoot root;
  QVAPI api;
};

TEST_F(VersionReaders, VhVersionDateInBothForms) {
  const struct {
    const char* text;
    uint32_t expected;
  } cases[] = {
      {"*VHVersion: \"1.0\" [03-15-2012]\n", PackDate(2012, 3, 15)},
      {"*VHVersion: \"1.0\" [2012-03-15]\n", PackDate(2012, 3, 15)},
      {"*vhversion: [2011-01-02]\n*VHVersion: [12-31-2013]\n", PackDate(2013, 12, 31)},  // last line wins
      {"*Other: [2012-03-15]\n", 0},
  };
  for (const auto& c : zr::testing::Rows(cases)) {
    root.WriteFile(u"C:\\Drv\\a.ppd", c.text);
    EXPECT_EQ(GetVhVersionDate(api, u"C:\\Drv\\a.ppd"), c.expected) << c.text;
  }
  // A missing file reads as 0, the same value as a file without a date.
  EXPECT_EQ(GetVhVersionDate(api, u"C:\\Drv\\missing.ppd"), 0u);
}

TEST_F(VersionReaders, GpdFileVersionTakesTheLastLine) {
  root.WriteFile(u"C:\\Drv\\a.gpd", "*GPDFileVersion: \"1.2.3.4\"\r\n*GPDFileVersion: \"2.5.1.7\"\r\n");
  EXPECT_EQ(GetGpdFileVersion(api, u"C:\\Drv\\a.gpd"), (2u << 24) | (5u << 16) | ((1u << 8) + 7u));
  root.WriteFile(u"C:\\Drv\\b.gpd", "*GPDFileVersion: \"3.1\"\r\n");
  // Missing parts count as zero, so 3.1 becomes 0x03010000.
  EXPECT_EQ(GetGpdFileVersion(api, u"C:\\Drv\\b.gpd"), (3u << 24) | (1u << 16));
}

uint64_t Four(uint64_t a, uint64_t b, uint64_t c, uint64_t d) { return a << 48 | b << 32 | c << 16 | d; }

TEST_F(VersionReaders, IniVersionComparesEveryPart) {
  const struct {
    const char* text;
    const char16_t* section;
    uint64_t expected;
  } cases[] = {
      {"[Version]\nversion=1.2.3.4\n", u"", Four(1, 2, 3, 4)},
      {"[Version]\nversion=1.5.3.4\n", u"", Four(1, 5, 3, 4)},  // not equal to 1.2.3.4
      {"[Version]\nversion=1.2.3\n", u"", Four(1, 2, 3, 0)},
      {"[Version]\nVersion=07/01/2015,2.0.1.9\n", u"", Four(2, 0, 1, 9)},  // a date first: the second field
      {"[Version]\n3.4.5.6\n", u"", Four(3, 4, 5, 6)},                     // no value: the first line
      {"[system]\nversion=9.8.7.6\n[Version]\nversion=1.0\n", u"system", Four(9, 8, 7, 6)},
      {"[Other]\nversion=1.0\n", u"", 0},
  };
  for (const auto& c : zr::testing::Rows(cases)) {
    WriteIni(u"C:\\Drv\\a.ini", c.text);
    EXPECT_EQ(GetIniVersion(u"C:\\Drv\\a.ini", c.section), c.expected) << c.text;
  }
  // These two differ in the second part alone, so the order holds only if that part is kept in the
  // packed number.
  WriteIni(u"C:\\Drv\\old.inf", "[Version]\nversion=1.2.3.4\n");
  WriteIni(u"C:\\Drv\\new.inf", "[Version]\nversion=1.5.3.4\n");
  EXPECT_LT(GetIniVersion(u"C:\\Drv\\old.inf", u""), GetIniVersion(u"C:\\Drv\\new.inf", u""));
}

// Slashes mean month, day, year and dashes mean year, month, day; one-digit months and days are
// accepted, and a version behind a comma is left out of the date.
TEST_F(VersionReaders, IniDatesReadByTheirSeparators) {
  const struct {
    const char* value;
    uint32_t expected;
  } cases[] = {
      {"07/01/2015,1.0.0.1", PackDate(2015, 7, 1)},
      {"2015-07-01", PackDate(2015, 7, 1)},  // a two-digit month
      {"2015-10-21,3.0", PackDate(2015, 10, 21)},
      {"2012-3-5", PackDate(2012, 3, 5)},
      {"12/31/1999", PackDate(1999, 12, 31)},
      {"1.0.0.1", 0},  // no date
      {"", 0},
  };
  for (const auto& c : zr::testing::Rows(cases)) {
    WriteIni(u"C:\\Drv\\a.ini", std::string("[Version]\nVersion=") + c.value + "\n");
    EXPECT_EQ(GetIniDate(u"C:\\Drv\\a.ini"), c.expected) << c.value;
  }
  // In an INF the date stands in DriverVer, ahead of the driver's version, and has its own reader.
  WriteIni(u"C:\\Drv\\a.inf", "[Version]\nSignature=\"$Windows NT$\"\nClass=Printer\nDriverVer=10/21/2015,6.1.0.2\n");
  EXPECT_EQ(GetInfDriverDate(u"C:\\Drv\\a.inf"), PackDate(2015, 10, 21));
}

// The result is a code, not a sign: 0 when the first is newer, 1 when they are equal, 2 when the
// second is newer. Parts compare as numbers, so 1.10 beats 1.9. An empty part is skipped, which
// makes 1..2 equal to 1.2, and a fifth part is ignored.
TEST(CompareVersion, PartByPartWithMissingPartsZero) {
  const struct {
    const char16_t *first, *second;
    int expected;
  } cases[] = {
      {u"1.2.0.0", u"1.2", 1}, {u"1.10", u"1.9", 0},  {u"1.9", u"1.10", 2},
      {u"1..2", u"1.2", 1},    {u"2.0.0.1", u"2", 0}, {u"1.2.3.4.9", u"1.2.3.4.1", 1},
      {u"", u"0.0", 1},
  };
  for (const auto& c : zr::testing::Rows(cases)) {
    EXPECT_EQ(CompareVersion(c.first, c.second), c.expected)
        << Utf16ToUtf8(c.first) << " vs " << Utf16ToUtf8(c.second);
  }
}

TEST(DotNetChecks, ReadTheSetupKeysOfEachRelease) {
  zr::testing::FreshMachineRoot root;
  const RegKey hklm(RegRoot::kLocalMachine);
  // The assertion leaves only this lambda, not the test, so a key that could not be created shows
  // up again in the checks that follow.
  auto set = [&](const char16_t* key, const char16_t* name, uint32_t value) {
    RegKey k;
    ASSERT_EQ(hklm.Create(key, kKeyAllAccess, &k), 0u);
    k.SetDword(name, value);
  };
  EXPECT_FALSE(IsDotNet20Installed());
  set(u"Software\\Microsoft\\NET Framework Setup\\NDP\\v2.0.50727", u"Install", 1);
  set(u"Software\\Microsoft\\NET Framework Setup\\NDP\\v3.0\\Setup", u"InstallSuccess", 2);  // not 1
  set(u"Software\\Microsoft\\NET Framework Setup\\NDP\\v3.5", u"Install", 1);
  set(u"Software\\Microsoft\\NET Framework Setup\\NDP\\v4\\Client", u"Install", 1);
  set(u"Software\\Microsoft\\NET Framework Setup\\NDP\\v4\\Full", u"Install", 1);
  EXPECT_TRUE(IsDotNet20Installed());
  // Its InstallSuccess value is there but holds 2; only 1 counts as installed.
  EXPECT_FALSE(IsDotNet30Installed());
  EXPECT_TRUE(IsDotNet35Installed());
  EXPECT_TRUE(IsDotNet40ClientInstalled());
  EXPECT_TRUE(IsDotNet40FullInstalled());
  EXPECT_FALSE(IsDotNet45Installed());  // 4.0 only: no Release
  set(u"Software\\Microsoft\\NET Framework Setup\\NDP\\v4\\Full", u"Release", 378388);
  // One below the lowest Release that counts as 4.5, which pins the limit at exactly 378389.
  EXPECT_FALSE(IsDotNet45Installed());
  set(u"Software\\Microsoft\\NET Framework Setup\\NDP\\v4\\Full", u"Release", 378389);
  EXPECT_TRUE(IsDotNet45Installed());
  set(u"Software\\Microsoft\\NET Framework Setup\\NDP\\v4\\Full", u"Release", 0x80000000u);  // unsigned
  // Read as a signed number this value would be negative and fall below the limit.
  EXPECT_TRUE(IsDotNet45Installed());
}

}  // namespace
}  // namespace zr::installer::engine
