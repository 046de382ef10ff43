#include "installer/common/ini_file.h"

#include <gtest/gtest.h>

#include <functional>

#include "installer/common/qvapi_setup.h"
#include "platform/base/win_error.h"
#include "platform/sysinfo/sysinfo.h"
#include "platform/text/text.h"
#include "testing/machine_root/fresh_machine_root.h"
#include "testing/rows/table_rows.h"

namespace zr::installer {
namespace {

// A package script in code page 1252 with the sections the lookup rules are about.
constexpr char kScript[] =
    "; a package script\r\n"
    "[Files]\r\na = plain a\r\nb = plain b\r\n"
    "[Files.nt6]\r\na = nt6 a\r\n"
    "[Files.9x]\r\na = 9x a\r\n"
    "[Copy.ntamd64]\r\nc0\r\nc1\r\n"
    "[Copy.x64]\r\nx0\r\nx1\r\nx2\r\nx3\r\nx4\r\n"
    "[Lines.eu]\r\neu line\r\n"
    "[Lines]\r\nplain line\r\n"
    "[Keys.eu]\r\nk = eu key\r\n"
    "[Keys]\r\nk = plain key\r\n"
    "[Msg.0411]\r\ntext = japanese full\r\n"
    "[Msg.0011]\r\ntext = japanese primary\r\nother = primary only\r\n"
    "[Msg]\r\ntext = plain\r\n"
    "[Region.japan]\r\nr = japan\r\n"
    "[Region]\r\nr = plain\r\n"
    "[Quoted]\r\nq = \"quoted value\"\r\ntwo = \"a, b\", \"c, d\"\r\ncomma, value\r\nboth, x = y\r\n"
    "place = %Name% and %Unknown%\r\n"
    "# hash comment\r\n// slash comment\r\n"
    "[Dup]\r\nd1 = one\r\n"
    "[Strings]\r\nName = First\r\nName = Second\r\n"
    "[dup]\r\nd2 = two\r\n"
    "[CP]\r\nk = \xc4\xe3\xba\xc3\r\n"
    "[Latin]\r\nk = Gr\xfc\xdf" "e\r\n"
    "[Plat.x86]\r\nx86 line, 1\r\n[Plat]\r\nplain line, 1\r\n"
    "[Shop.portugal]\r\nportugal line, 1\r\n[Shop.eu]\r\neu line, 1\r\n[Shop]\r\nplain shop, 1\r\n";

// The same words in code page 932 for a Japanese machine.
constexpr char kScript932[] = "[Shift]\r\nname = \x93\xfa\x96\x7b\r\n[Msg]\r\ntext = padding to be long enough\r\n";

enum class Machine { kWin10x64Japan, kWin7x86, kWin98, kWin10x64Netherlands, kWin10x64Portugal };

void Become(Machine machine) {
  SystemInfo info;
  switch (machine) {
    case Machine::kWin10x64Japan: info = SystemInfo::Windows10x64().InJapan(); break;
    case Machine::kWin7x86: info = SystemInfo::Windows7x86(); break;
    case Machine::kWin98: info = SystemInfo::Windows98(); break;
    case Machine::kWin10x64Netherlands:
      info = SystemInfo::Windows10x64();
      info.geo_id = 176;
      info.time_zone_bias = -60;
      break;
    case Machine::kWin10x64Portugal:
      info = SystemInfo::Windows10x64();
      info.geo_id = 193;
      info.time_zone_bias = 0;
      break;
  }
  ASSERT_EQ(WriteSystemInfo(info), ERROR_SUCCESS);
  SetAnsiCodePage(info.ansi_code_page);
}

class IniFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    root_.WriteFile(u"C:\\Pkg\\script.ini", kScript);
    root_.WriteFile(u"C:\\Pkg\\script932.ini", kScript932);
  }
  void TearDown() override { SetAnsiCodePage(1252); }

  zr::testing::FreshMachineRoot root_;
};

struct LookupCase {
  Machine machine;
  const char16_t* file;
  std::function<bool(INIFILE&, std::u16string*)> lookup;
  const char16_t* expected;  // null: not found
  const char* what;
};

TEST_F(IniFileTest, DecoratedLookupsOnEachMachine) {
  using M = Machine;
  auto value = [](const char16_t* s, const char16_t* k, uint32_t language = 0) {
    return [=](INIFILE& ini, std::u16string* out) { return ini.GetValue(s, k, out, language); };
  };
  auto line = [](const char16_t* s, int32_t i, uint32_t language = 0) {
    return [=](INIFILE& ini, std::u16string* out) { return ini.GetLine(s, i, out, language); };
  };
  auto value_field = [](const char16_t* s, const char16_t* k, int32_t f) {
    return [=](INIFILE& ini, std::u16string* out) { return ini.GetValueField(s, k, f, out); };
  };
  auto line_field = [](const char16_t* s, int32_t i, int32_t f) {
    return [=](INIFILE& ini, std::u16string* out) { return ini.GetLineField(s, i, f, out); };
  };
  // The narrow form finds its line with GetLineA's rules: no .portugal, and on the 9x family no
  // platform forms.
  auto line_field_a = [](const char16_t* s, int32_t i, int32_t f) {
    return [=](INIFILE& ini, std::u16string* out) {
      std::string narrow;
      bool found = ini.GetLineFieldA(s, i, f, &narrow);
      *out = INIFILE::WideFromNarrow(narrow, 0);
      return found;
    };
  };
  const char16_t* script = u"C:\\Pkg\\script.ini";
  const LookupCase cases[] = {
      {M::kWin7x86, script, value(u"Files", u"a"), u"nt6 a", "[Files.nt6] first"},
      {M::kWin7x86, script, value(u"Files", u"b"), u"plain b", "a key [Files.nt6] lacks falls back"},
      {M::kWin7x86, script, line(u"Files", 0), u"a = nt6 a", "lines of [Files.nt6]"},
      {M::kWin7x86, script, line(u"Files", 1), nullptr, "only the lines of [Files.nt6]"},
      {M::kWin98, script, value(u"files", u"A"), u"9x a", "the 9x form"},
      {M::kWin98, script, value(u"Files", u"b"), u"plain b", "9x falls back"},
      {M::kWin10x64Japan, script, line(u"Copy", 0), u"c0", "[Copy.ntamd64] line 0"},
      {M::kWin10x64Japan, script, line(u"Copy", 1), u"c1", "[Copy.ntamd64] line 1"},
      {M::kWin10x64Japan, script, line(u"Copy", 2), u"x2", "[Copy.x64] from line 2"},
      {M::kWin10x64Japan, script, line(u"Copy", 4), u"x4", "[Copy.x64] line 4"},
      {M::kWin10x64Japan, script, line(u"Copy", 5), nullptr, "past both"},
      {M::kWin7x86, script, line(u"Copy", 0), nullptr, "x86 sees no 64-bit forms"},
      {M::kWin10x64Netherlands, script, line(u"Lines", 0), u"eu line", ".netherlands goes to .eu for lines"},
      {M::kWin10x64Netherlands, script, value(u"Keys", u"k"), u"plain key", "but not for keys"},
      {M::kWin10x64Japan, script, value(u"Region", u"r"), u"japan", "the region form"},
      {M::kWin7x86, script, value(u"Region", u"r"), u"plain", "another region"},
      {M::kWin7x86, script, value(u"Msg", u"text", 0x0411), u"japanese full", ".0411"},
      {M::kWin7x86, script, value(u"Msg", u"other", 0x0411), u"primary only", ".0011 after .0411"},
      {M::kWin7x86, script, value(u"Msg", u"text", 0x0409), u"plain", "no English form"},
      {M::kWin7x86, script, value(u"Msg", u"text"), u"plain", "install language 0"},
      {M::kWin7x86, script, value(u"Quoted", u"q"), u"quoted value", "quotes go"},
      {M::kWin7x86, script, value_field(u"Quoted", u"two", 0), u"two", "field 0 is the key"},
      {M::kWin7x86, script, value_field(u"Quoted", u"two", 1), u"a, b", "quoted item 1"},
      {M::kWin7x86, script, value_field(u"Quoted", u"two", 2), u"c, d", "quoted item 2"},
      {M::kWin7x86, script, value_field(u"Quoted", u"two", 3), nullptr, "no item 3"},
      {M::kWin7x86, script, value(u"Quoted", u"comma"), u"value", "key, value"},
      {M::kWin7x86, script, value(u"Quoted", u"both, x"), u"y", "the equals sign wins"},
      {M::kWin7x86, script, value(u"Quoted", u"place"), u"First and %Unknown%", "first definition wins"},
      {M::kWin7x86, script, line_field(u"Quoted", 1, 0), u"two", "line key"},
      {M::kWin7x86, script, line_field(u"Quoted", 1, 2), u"c, d", "line item"},
      {M::kWin7x86, script, line_field(u"Quoted", 9, 0), nullptr, "no such line"},
      {M::kWin98, script, line_field(u"Plat", 0, 0), u"x86 line", "wide: the platform form on 9x"},
      {M::kWin98, script, line_field_a(u"Plat", 0, 0), u"plain line", "narrow: the plain name on 9x"},
      {M::kWin7x86, script, line_field_a(u"Plat", 0, 0), u"x86 line", "narrow: the platform form on NT"},
      {M::kWin10x64Portugal, script, line_field(u"Shop", 0, 0), u"portugal line", "wide: the .portugal form"},
      {M::kWin10x64Portugal, script, line_field_a(u"Shop", 0, 0), u"plain shop", "narrow: no .portugal"},
      {M::kWin10x64Portugal, script, line_field_a(u"Shop", 0, 1), u"1", "narrow: an item"},
      {M::kWin7x86, script, value(u"Dup", u"d2"), u"two", "a section written twice is one"},
      {M::kWin7x86, script, line(u"DUP", 1), u"d2 = two", "in file order"},
      {M::kWin7x86, script, value(u"CP", u"k", 0x00C0), u"\u4f60\u597d", "0xC0 reads code page 936"},
      {M::kWin7x86, script, value(u"CP", u"k", 0x0804), u"\u00c4\u00e3\u00ba\u00c3", "0x0804 reads 1252"},
      {M::kWin7x86, script, value(u"Latin", u"k"), u"Gr\u00fc\u00dfe", "1252 text"},
      {M::kWin10x64Japan, u"C:\\Pkg\\script932.ini", value(u"Shift", u"name", 0x0411), u"\u65e5\u672c",
       "932 text"},
  };
  for (const LookupCase& c : zr::testing::Rows(cases)) {
    SCOPED_TRACE(c.what);
    Become(c.machine);
    INIFILE ini(c.file, 0);
    std::u16string out = u"untouched";
    bool found = c.lookup(ini, &out);
    EXPECT_EQ(found, c.expected != nullptr);
    if (c.expected != nullptr) {
      EXPECT_EQ(out, c.expected);
    }
  }
}

TEST_F(IniFileTest, OutputIsEmptiedOnlyOnceACandidateSectionExists) {
  Become(Machine::kWin7x86);
  INIFILE ini(u"C:\\Pkg\\script.ini", 0);
  std::u16string out = u"untouched";
  EXPECT_FALSE(ini.GetValue(u"NoSuchSection", u"a", &out));
  EXPECT_EQ(out, u"untouched");
  EXPECT_FALSE(ini.GetValue(u"Files", u"nokey", &out));
  EXPECT_EQ(out, u"");
  out = u"untouched";
  EXPECT_FALSE(ini.GetValueField(u"Files", u"nokey", 1, &out));
  EXPECT_EQ(out, u"untouched");
  EXPECT_FALSE(ini.GetLineField(u"NoSuchSection", 0, 0, &out));
  EXPECT_EQ(out, u"");
}

TEST_F(IniFileTest, SetupsCopyHasNoRegionStepAndMovesOnAfterAnyFailure) {
  Become(Machine::kWin10x64Japan);
  INIFILE setup(u"C:\\Pkg\\script.ini", 0, 0, IniFlavor::kSetup);
  std::u16string out;
  EXPECT_TRUE(setup.GetValue(u"Region", u"r", &out));
  EXPECT_EQ(out, u"plain");
  EXPECT_TRUE(setup.GetValue(u"Files", u"a", &out));
  EXPECT_EQ(out, u"nt6 a");
  EXPECT_TRUE(setup.GetLine(u"Files", 1, &out)) << "a line past [Files.nt6] moves on to [Files]";
  EXPECT_EQ(out, u"b = plain b");
  INIFILE standard(u"C:\\Pkg\\script.ini", 0);
  EXPECT_FALSE(standard.GetLine(u"Files", 1, &out));

  const struct {
    SystemInfo info;
    bool server;
    int version;
  } versions[] = {
      {SystemInfo::Windows7x86(), true, 7},  {SystemInfo::Windows7x86(), false, 6},
      {SystemInfo::Windows10x64(), false, 0x108}, {SystemInfo::Windows7x64(), true, 0x107},
  };
  for (const auto& v : zr::testing::Rows(versions)) {
    SystemInfo info = v.info;
    info.server = v.server;
    ASSERT_EQ(WriteSystemInfo(info), ERROR_SUCCESS);
    EXPECT_EQ(SetupGetOSVersion(), v.version) << (&v - versions);
  }
  SystemInfo win8 = SystemInfo::Windows7x86();
  win8.minor = 2;
  ASSERT_EQ(WriteSystemInfo(win8), ERROR_SUCCESS);
  EXPECT_EQ(SetupGetOSVersion(), 8);
  win8.server = true;
  ASSERT_EQ(WriteSystemInfo(win8), ERROR_SUCCESS);
  EXPECT_EQ(SetupGetOSVersion(), 9);
  SystemInfo odd = SystemInfo::WindowsXpX86();
  odd.minor = 7;
  EXPECT_EQ(SetupOsCode(odd), 19) << "an unrecognised version";
}

TEST_F(IniFileTest, EncodingsLineEndsAndTheSizeFloor) {
  Become(Machine::kWin7x86);
  std::u16string wide = u"[W\u00e4]\r\nkey = \u65e5\u672c \u00fc\r\n[Second]\r\nx = y\r\n";
  std::string bytes = "\xff\xfe";
  for (char16_t c : wide) {
    bytes.push_back(static_cast<char>(c & 0xFF));
    bytes.push_back(static_cast<char>(c >> 8));
  }
  root_.WriteFile(u"C:\\Pkg\\wide.ini", bytes);
  INIFILE unicode(u"C:\\Pkg\\wide.ini", 0);
  EXPECT_TRUE(unicode.unicode());
  ASSERT_EQ(unicode.sections().size(), 2u) << "the mark is not part of the first line";
  std::u16string out;
  EXPECT_TRUE(unicode.GetValue(u"W\u00c4", u"KEY", &out));
  EXPECT_EQ(out, u"\u65e5\u672c \u00fc");
  EXPECT_TRUE(INIFILE::IsIniUnicodeA("C:\\Pkg\\wide.ini"));
  EXPECT_FALSE(INIFILE::IsIniUnicodeA("C:\\Pkg\\script.ini"));

  root_.WriteFile(u"C:\\Pkg\\lf.ini", "[Section]\nkey = value\nother = thing\n");
  INIFILE lf(u"C:\\Pkg\\lf.ini", 0);
  EXPECT_EQ(lf.sections().size(), 0u) << "LF-only: one line, a bracket line with '='";
  EXPECT_FALSE(lf.GetValue(u"Section", u"key", &out));

  const std::string body = "[S]\r\nk = v\r\n";
  root_.WriteFile(u"C:\\Pkg\\small.ini", body + std::string(29 - body.size(), ' '));
  INIFILE small(u"C:\\Pkg\\small.ini", 0);
  EXPECT_EQ(small.sections().size(), 0u) << "29 bytes are refused";
  root_.WriteFile(u"C:\\Pkg\\enough.ini", body + std::string(30 - body.size(), ' '));
  INIFILE enough(u"C:\\Pkg\\enough.ini", 0);
  EXPECT_TRUE(enough.GetValue(u"S", u"k", &out));
  INIFILE missing(u"C:\\Pkg\\missing.ini", 0);
  EXPECT_FALSE(missing.GetValue(u"S", u"k", &out));
  INIFILE narrow("C:\\Pkg\\script.ini", 0);
  EXPECT_TRUE(narrow.GetValue(u"Files", u"b", &out));
}

TEST_F(IniFileTest, StringFilesLoadOnceEvenWhenTheyNameThemselves) {
  Become(Machine::kWin7x86);
  root_.WriteFile(u"C:\\Pkg\\main.ini",
                  "[StringTable]\r\nLoadString, str1.ini\r\nLoadString, main.ini\r\nOther, x.ini\r\n"
                  "[Text]\r\na = %One% %Two% %Three% %Self%\r\n[Strings]\r\nThree = three\r\n");
  root_.WriteFile(u"C:\\Pkg\\str1.ini",
                  "[StringTable]\r\nLoadString, str2.ini\r\nLoadString, str1.ini\r\n[Strings]\r\nOne = \"one\"\r\n");
  root_.WriteFile(u"C:\\Pkg\\str2.ini",
                  "[StringTable]\r\nLoadString, str1.ini\r\nLoadString, main.ini\r\n[Strings]\r\nTwo = two\r\n"
                  "Self = \"%Two%\"\r\n");
  INIFILE main(u"C:\\Pkg\\main.ini", 0x0409, 0x0411);
  std::u16string out;
  EXPECT_TRUE(main.GetValue(u"Text", u"a", &out));
  EXPECT_EQ(out, u"one two three two") << "a string line's own placeholders come from the strings before it";
  EXPECT_EQ(main.string_count(), 4u);
  main.LoadStrings();
  EXPECT_EQ(main.string_count(), 4u) << "loading again reads each file once more, not twice";
  EXPECT_EQ(main.GetCodePage(0), 1252u);
  EXPECT_EQ(main.GetCodePage(0x0411), 932u);
  EXPECT_EQ(main.GetCodePage(0x00C1), 950u);
}

// A string table whose entries each name the next one many times: the expansion stops at the
// reader's line limit, whatever the depth, and the strings before the limit stay in their order.
TEST_F(IniFileTest, StringsNamingEachOtherStopAtTheLineLimit) {
  Become(Machine::kWin7x86);
  for (int depth : zr::testing::Rows({3, 6})) {
    std::string strings = "[Strings]\r\n";
    for (int i = 0; i < depth; ++i) {
      std::string value;
      for (int n = 0; n < 170; ++n) value += i + 1 < depth ? "%s" + std::to_string(i + 1) + "%" : "ab";
      strings += "s" + std::to_string(i) + " = " + value + "\r\n";
    }
    const std::string script = "[Text]\r\nline = <%s0%>\r\n" + strings;
    for (bool from_memory : zr::testing::Rows({false, true})) {
      const std::string what = "depth " + std::to_string(depth) + (from_memory ? " from memory" : " from a file");
      std::unique_ptr<INIFILE> ini;
      if (from_memory) {
        ini = INIFILE::FromMemory(script, 0x0409);
      } else {
        root_.WriteFile(u"C:\\Pkg\\chain.ini", script);
        ini = std::make_unique<INIFILE>(u"C:\\Pkg\\chain.ini", 0x0409);
      }
      std::u16string out;
      ASSERT_TRUE(ini->GetLine(u"Text", 0, &out)) << what;
      EXPECT_EQ(out.size(), INIFILE::kMaxLine) << what;
      EXPECT_EQ(out.substr(0, 10), u"line = <ab") << what;
      EXPECT_EQ(out.find(u'%'), std::u16string::npos) << what << ": every placeholder within the limit is replaced";
      ASSERT_TRUE(ini->GetValue(u"Text", u"line", &out)) << what;
      EXPECT_LE(out.size(), INIFILE::kMaxLine) << what;
      EXPECT_EQ(out.substr(0, 3), u"<ab") << what;
    }
  }
}

TEST_F(IniFileTest, UiStringsComeFromStringsU) {
  Become(Machine::kWin7x86);
  root_.WriteFile(u"C:\\Pkg\\ui.ini",
                  "[Text]\r\na = %Install% / %Ui%\r\n[Strings.0009]\r\nInstall = english\r\n"
                  "[Strings.u.0011]\r\nUi = japanese\r\n[Strings.u]\r\nUi = default ui\r\n");
  INIFILE ini(u"C:\\Pkg\\ui.ini", 0x0409, 0x0411);
  std::u16string out;
  EXPECT_TRUE(ini.GetValue(u"Text", u"a", &out));
  EXPECT_EQ(out, u"english / japanese");
}

}  // namespace
}  // namespace zr::installer

namespace zr::installer {
namespace {

TEST_F(IniFileTest, AnImageInMemoryReadsLikeItsFile) {
  Become(Machine::kWin7x86);
  auto ini = INIFILE::FromMemory(std::string_view(kScript, sizeof(kScript) - 1), 0);
  std::u16string out;
  EXPECT_TRUE(ini->GetValue(u"Files", u"a", &out));
  EXPECT_EQ(out, u"nt6 a");
  EXPECT_TRUE(ini->GetValue(u"Quoted", u"place", &out));
  EXPECT_EQ(out, u"First and %Unknown%");
  EXPECT_EQ(INIFILE::FromMemory("[S]\r\nk=v\r\n", 0)->sections().size(), 0u) << "the size floor holds";
}

}  // namespace
}  // namespace zr::installer
