/*
 * Checks how a request line turns into options and how the engine answers a request it cannot or
 * will not carry out. Most tests go through Parse, which splits a line into words and fills the
 * option slots from them, and then look at single slots or at the refused mark. The rest give
 * whole lines to an engine object and read the three reply fields it leaves, or count the rows of
 * the command table. Tests that need the machine's folders or an engine object first set up a
 * fresh machine root, which must come before either is used.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "installer/common/qvapi.h"
#include "installer/engine/include/caller_messages.h"
#include "installer/engine/pkg_main.h"
#include "installer/engine/request_options.h"
#include "platform/text/text.h"
#include "testing/machine_root/fresh_machine_root.h"
#include "testing/rows/table_rows.h"

namespace zr::installer::engine {
namespace {

RequestOptions Parse(const char* line) { return ParseOptions(SplitRequest(U16(line))); }

TEST(RequestLine, OptionsFillTheirSlots) {
  testing::FreshMachineRoot root;
  std::u16string app_data;
  // Asked from the installer's own function, so the expected values follow the machine root of
  // this test and not a fixed path.
  QVAPI::GetCommonAppDataDir(&app_data);
  // Each row looks at one slot through a member pointer, so a line with two results stands twice.
  // In "-p -d model" the word -d is the printer's value and still works as an option, giving the
  // driver "model". With -s and -src, which share a slot, the last one wins.
  struct Case {
    const char* line;
    std::u16string RequestOptions::*slot;
    std::u16string expected;
  } cases[] = {
      {"install /I a.pnf", &RequestOptions::inf, u"a.pnf"},
      {"ADDPRN -p -d model -pt port", &RequestOptions::printer, u"-d"},
      {"ADDPRN -p -d model -pt port", &RequestOptions::driver, u"model"},
      {"X -s a -src b", &RequestOptions::source, u"b"},
      {"X -dst a -mt b", &RequestOptions::target, u"b"},
      {"X -i &#034;c:\\a b&#034;", &RequestOptions::inf, u"\"c:\\a"},  // replaced after the split
      {"X -i &#034;x&#034;", &RequestOptions::inf, u"\"x\""},
      {"X -i <appdata>\\Pkg\\s.pnf", &RequestOptions::inf, app_data + u"\\Pkg\\s.pnf"},
      {"X -i <AppData>&<APPDATA>", &RequestOptions::inf, app_data + u"&" + app_data},
      {"X -r pc1", &RequestOptions::remote, u"\\\\pc1"},
      {"X -r \\\\pc1", &RequestOptions::remote, u"\\\\pc1"},
      {"X -r a\\b", &RequestOptions::remote, u"a\\b"},
      {"X -p Office#\\Printer", &RequestOptions::printer, u"Office Printer"},
      {"X -p  -d m", &RequestOptions::printer, u""},  // two blanks: an empty word is the value
      {"X -d", &RequestOptions::driver, u""},         // a value option as the last word
      {"X -p \"Büro Drucker\"", &RequestOptions::printer, u"Büro Drucker"},
      {"X -snmpread", &RequestOptions::snmp_read, u"public"},
  };
  for (const Case& c : zr::testing::Rows(cases)) {
    EXPECT_EQ(U8(Parse(c.line).*(c.slot)), U8(c.expected)) << c.line;
  }
}

TEST(RequestLine, FlagsNumbersAndDriverFlagWord) {
  // Options are taken in either case and with "/" as well as "-". The four flag options together
  // must give every known driver flag.
  RequestOptions o = Parse("ADDDRV -d m -i x.inf /F -cpy -VERCHK -importselfsign -v2 -l 1041 -ul 9 -pi 515");
  EXPECT_EQ(o.DriverInstallFlags(), kDrvFlagsKnown);
  EXPECT_EQ(o.driver_version, 2);
  EXPECT_EQ(o.language, 1041u);
  EXPECT_EQ(o.ui_language, 9u);
  EXPECT_EQ(o.port_number, 515);
  // The number is read as decimal and combined with the flag: 10 from -opt and 1 from -f give 11.
  EXPECT_EQ(Parse("ADDDRV -opt 10 -f").DriverInstallFlags(), 11u) << "-opt joins the flag options";
  EXPECT_EQ(Parse("ADDDRV").DriverInstallFlags(), 0u);
  EXPECT_EQ(Parse("X -snmp 0").snmp, false);
  // -wait is no plain switch: 2 leaves it off and 1 turns it on.
  EXPECT_EQ(Parse("X -wait 2").wait, false);
  EXPECT_EQ(Parse("X -wait 1").wait, true);
  EXPECT_EQ(Parse("X -sh Share").shared, true);
  EXPECT_EQ(Parse("X").driver_version, 3);
}

TEST(RequestLine, WordsBeyondFiftyAreNotSeen) {
  std::string line = "X";
  // The command and 47 fillers make 48 words, so -d is the 49th and its value the 50th, the last
  // one seen. One more filler pushes the value to 51.
  for (int i = 0; i < 47; ++i) line += " w";
  EXPECT_EQ(Parse((line + " -d seen").c_str()).driver, u"seen");
  EXPECT_EQ(Parse((line + " w -d lost").c_str()).driver, u"") << "the value would be the 51st word";
}

TEST(RequestLine, OverlongValuesRefuseTheRequest) {
  // Both sides of the limit are tested: -mt takes 259 characters and refuses 260, -protocol takes
  // 99 and refuses 100.
  const std::string v259(259, 'a'), v260(260, 'a');
  EXPECT_FALSE(Parse(("X -mt " + v259).c_str()).refused);
  EXPECT_TRUE(Parse(("X -mt " + v260).c_str()).refused);
  EXPECT_FALSE(Parse(("X -protocol " + std::string(99, 'R')).c_str()).refused);
  EXPECT_TRUE(Parse(("X -protocol " + std::string(100, 'R')).c_str()).refused);
  EXPECT_TRUE(Parse(("X -n " + std::string(1100, 'z')).c_str()).refused) << "a word the splitter would cut";
  EXPECT_FALSE(Parse(("X -n " + std::string(300, 'z')).c_str()).refused) << "an ignored value may be long";
}

TEST(RequestLine, SecretsAreHiddenInTheLog) {
  const auto words = SplitRequest(u"ADDTCPPORT -pwd s3cret -UID me /dom corp -snmpread priv -p P");
  // Only the value after a secret option is replaced, by three stars whatever its length; the
  // option keeps its spelling and the printer name stays readable.
  EXPECT_EQ(U8(RedactedRequest(words)), "ADDTCPPORT -pwd *** -UID *** /dom *** -snmpread *** -p P");
}

TEST(RequestLine, UnknownAndRefusedRequestsLeaveTheReplyCleared) {
  testing::FreshMachineRoot root;
  PKGMAIN main;
  for (const char* line :
       zr::testing::Rows({"", "NOSUCH -i x", "CMDFILE -i", "GETOSVERSION -mt " /* + long below */})) {
    // A stale reply is planted before each request, so the zeros and the empty text below can only
    // come from the engine clearing it.
    main.SetReply(5, 5, u"old");
    std::u16string request = U16(line);
    // The row ends in "-mt " so that the 300 characters become its value, well over the 259
    // allowed; a known command is thus refused for its option.
    if (request.rfind(u"GETOSVERSION", 0) == 0) request += std::u16string(300, u'x');
    EXPECT_EQ(main.HandleRequest(request), 0) << line;
    EXPECT_EQ(main.m_nHandled, 0) << line;
    EXPECT_EQ(main.m_nInstallResult, 0) << line;
    EXPECT_EQ(main.m_wszResult, u"") << line;
  }
}

TEST(RequestLine, GetOsVersionAnswersTheCode) {
  testing::FreshMachineRoot root;
  PKGMAIN main;
  EXPECT_EQ(main.HandleRequest(u"getosversion"), 0);
  EXPECT_EQ(main.m_nHandled, 1);
  // For this command the number is the version code and not an error, so success is non-zero and
  // the failed request below leaves 0.
  EXPECT_NE(main.m_nInstallResult, 0);
  EXPECT_EQ(main.m_wszResult, u"GETOSVERSION successful");
  EXPECT_EQ(main.HandleRequest(u"GETOSVERSION -r nosuchpc"), 0);
  EXPECT_EQ(main.m_nInstallResult, 0);
  EXPECT_EQ(main.m_wszResult, u"GETOSVERSION failed");
}

TEST(CommandTable, HoldsEveryWordOnce) {
  const auto& table = CommandTable();
  // Adding or removing a command, or changing its package mark, means changing the counts in this
  // test as well.
  EXPECT_EQ(table.size(), 59u);
  for (size_t i = 0; i < table.size(); ++i) {
    // Starting at i + 1 compares each pair once and no row with itself.
    for (size_t j = i + 1; j < table.size(); ++j) EXPECT_NE(table[i].word, table[j].word);
  }
  int packages = 0;
  for (const auto& row : table) packages += row.package ? 1 : 0;
  EXPECT_EQ(packages, 7);
}

}  // namespace
}  // namespace zr::installer::engine
