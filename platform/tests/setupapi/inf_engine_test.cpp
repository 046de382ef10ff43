/*
 * Exercises INF opening, lookup, appending and reading against corpus files and against files
 * built inside the tests. The fixture copies the corpus into a machine root of its own, so a test
 * can add files without changing the corpus. Control runs from an open call to a handle, from the
 * handle and a section name to a line context, and from the context to a field's text or number. A
 * failed call shows as null, false or -1, and the reason is read from GetLastError before further
 * engine calls. Memory use is measured in a forked child, apart from what the test process already
 * holds.
 */
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

#include "platform/base/win_error.h"
#include "platform/machine/windows_path.h"
#include "platform/setupapi/setupapi.h"
#include "platform/sysinfo/sysinfo.h"
#include "platform/text/text.h"
#include "testing/machine_root/fresh_machine_root.h"
#include "testing/rows/table_rows.h"

namespace fs = std::filesystem;

namespace zr {
namespace {

class InfEngineTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The test framework builds a new fixture for each test, so this copy is made afresh and files
    // written to C:\Data by one test are not there for the next. The mapped path is a host path,
    // which is why std::filesystem can write to it.
    fs::copy(ZR_INF_CORPUS, root_.Map(u"C:\\Data"), fs::copy_options::recursive);
  }

  // Opens C:\Data\<name>; null on failure.
  HINF Open(const char* name, uint32_t* error_line = nullptr) {
    // Uses the Windows 95 and later INF style; tests that need another style or a bare name call
    // SetupOpenInfFile themselves. The caller owns the returned handle and closes it with
    // SetupCloseInfFile.
    return SetupOpenInfFile(u"C:\\Data\\" + U16(name), u"", INF_STYLE_WIN4, error_line);
  }

  testing::FreshMachineRoot root_;
};

// One expected field. The line is an index from 0 within the section, not a line number of the
// file, and field 0 is the key while values count from 1.
struct FieldCase {
  const char* file;
  const char16_t* section;
  uint32_t line;
  uint32_t field;
  const char16_t* text;  // null: the field does not exist
};

TEST_F(InfEngineTest, ReadsFieldsByTheSyntaxRules) {
  // The table keeps a bare pointer into this string, so the string has to outlive the loop and
  // stay unmodified.
  const std::u16string windows = KnownFolderPath(KnownFolder::kWindows);
  const FieldCase cases[] = {
      {"keys_and_fields.inf", u"Keys", 0, 0, u"alpha"},
      {"keys_and_fields.inf", u"keys", 0, 2, u"two"},
      {"keys_and_fields.inf", u"KEYS", 0, 3, u"three"},
      {"keys_and_fields.inf", u"Keys", 0, 4, nullptr},
      {"keys_and_fields.inf", u"Keys", 1, 0, u"Beta"},
      {"keys_and_fields.inf", u"Keys", 1, 1, u"spaced value"},
      {"keys_and_fields.inf", u"Keys", 2, 0, u""},
      {"keys_and_fields.inf", u"Keys", 2, 1, u"nokeyfield"},
      {"keys_and_fields.inf", u"Keys", 2, 2, u"second"},
      {"keys_and_fields.inf", u"Keys", 3, 2, u""},
      {"keys_and_fields.inf", u"Keys", 3, 3, u"c"},
      {"keys_and_fields.inf", u"Keys", 3, 4, u""},
      {"keys_and_fields.inf", u"Keys", 4, 1, nullptr},
      {"quotes_and_comments.inf", u"Quotes", 0, 1, u"a, b; c"},
      {"quotes_and_comments.inf", u"Quotes", 1, 1, u"say \"hi\""},
      {"quotes_and_comments.inf", u"Quotes", 2, 1, u"ends with \\"},
      {"quotes_and_comments.inf", u"Quotes", 3, 1, u"x  y  z"},
      {"quotes_and_comments.inf", u"Quotes", 4, 1, u"  "},
      {"quotes_and_comments.inf", u"Quotes", 5, 0, u"q6"},
      {"quotes_and_comments.inf", u"Quotes", 5, 1, u"value"},
      {"quotes_and_comments.inf", u"Quotes", 6, 1, u"semi;colon"},
      {"continuation.inf", u"Continue", 0, 2, u"second"},
      {"continuation.inf", u"Continue", 0, 3, u"third"},
      {"continuation.inf", u"Continue", 1, 1, u"not \\"},
      {"continuation.inf", u"Continue", 1, 2, u"next"},
      {"continuation.inf", u"Continue", 2, 0, u"after"},
      {"merged_sections.inf", u"files", 0, 0, u"a"},
      {"merged_sections.inf", u"files", 1, 0, u"b"},
      {"merged_sections.inf", u"files", 2, 0, u"c"},
      {"strings.inf", u"Names", 0, 1, u"Oramek"},
      {"strings.inf", u"Names", 1, 1, u"plain"},
      {"strings.inf", u"Names", 2, 1, u"%NoSuchName%"},
      {"strings.inf", u"Names", 3, 1, u"100%"},
      {"strings.inf", u"Names", 4, 1, windows.c_str()},
      {"strings.inf", u"Names", 10, 0, u"Oramek"},
      {"utf16.inf", u"Wide", 0, 1, u"Gr\u00fc\u00dfe \u65e5\u672c"},
      {"utf16.inf", u"Wide", 1, 0, u"\u00e4key"},
      {"utf16.inf", u"Wide", 1, 1, u"\u00f6value"},
      {"ansi_1252.inf", u"Ansi", 0, 1, u"Gr\u00fc\u00dfe"},
  };
  for (const FieldCase& c : zr::testing::Rows(cases)) {
    // The same assertions run for the whole table, so the trace names the file, section, line and
    // field of the row that failed.
    SCOPED_TRACE(std::string(c.file) + " [" + U8(c.section) + "] line " + std::to_string(c.line) + " field " +
                 std::to_string(c.field));
    HINF inf = Open(c.file);
    ASSERT_NE(inf, nullptr) << std::hex << GetLastError();
    INFCONTEXT context;
    ASSERT_TRUE(SetupGetLineByIndex(inf, c.section, c.line, &context));
    // Receives the length the field needs, counted in UTF-16 units with the terminator: "alpha"
    // gives 6.
    uint32_t required = 0;
    char16_t buffer[8192];
    bool ok = SetupGetStringField(&context, c.field, buffer, 8192, &required);
    // For a field that does not exist the call itself has to fail; returning an empty string would
    // hide the difference from an empty field.
    if (c.text == nullptr) {
      EXPECT_FALSE(ok);
    } else {
      ASSERT_TRUE(ok);
      EXPECT_EQ(std::u16string(buffer), c.text);
      EXPECT_EQ(required, std::u16string_view(c.text).size() + 1);
    }
    SetupCloseInfFile(inf);
  }
}

TEST_F(InfEngineTest, DirectoryIdsAndLanguageStringsFollowTheMachine) {
  SystemInfo japan = SystemInfo::Windows10x64();
  japan.InJapan();
  // The machine's settings are written before the INF is opened and before the expected folders
  // are looked up, so both sides of the comparison see the same Japanese system.
  ASSERT_EQ(WriteSystemInfo(japan), ERROR_SUCCESS);
  HINF inf = Open("strings.inf");
  ASSERT_NE(inf, nullptr);
  INFCONTEXT context;
  std::u16string text;
  // Keys of [Names] whose values depend on the machine: one is a string chosen by language, the
  // rest are directory ids compared with the folders the platform itself reports.
  const struct {
    const char16_t* key;
    std::u16string expected;
  } cases[] = {
      {u"local", u"primary language"},  // [Strings.0011] before [Strings] for language 0x0411
      {u"system", KnownFolderPath(KnownFolder::kSystem)},
      {u"drivers", KnownFolderPath(KnownFolder::kSystem) + u"\\drivers"},
      {u"inf", KnownFolderPath(KnownFolder::kWindows) + u"\\inf"},
      {u"fonts", KnownFolderPath(KnownFolder::kFonts)},
      {u"progs", KnownFolderPath(KnownFolder::kProgramFiles)},
  };
  for (const auto& c : zr::testing::Rows(cases)) {
    ASSERT_TRUE(SetupFindFirstLine(inf, u"Names", c.key, &context)) << U8(c.key);
    ASSERT_TRUE(InfField(&context, 1, &text));
    EXPECT_EQ(text, c.expected) << U8(c.key);
  }
  SetupCloseInfFile(inf);
}

TEST_F(InfEngineTest, RefusesFilesWithTheirErrorAndLine) {
  const struct {
    const char* file;
    uint32_t error;
    uint32_t line;
  } cases[] = {
      {"bad_section_line.inf", ERROR_BAD_SECTION_NAME_LINE, 4},
      {"line_before_section.inf", ERROR_EXPECTED_SECTION_NAME, 1},
      {"long_section_name.inf", ERROR_SECTION_NAME_TOO_LONG, 3},
      {"long_field.inf", ERROR_GENERAL_SYNTAX, 4},
      {"wrong_style.inf", ERROR_WRONG_INF_STYLE, 0},
      {"no_version.inf", ERROR_WRONG_INF_STYLE, 0},
      {"missing.inf", ERROR_FILE_NOT_FOUND, 0},
  };
  for (const auto& c : zr::testing::Rows(cases)) {
    // Starts at a value no row expects, so a row expecting 0 passes only if the open call really
    // wrote 0.
    uint32_t line = 99;
    EXPECT_EQ(Open(c.file, &line), nullptr) << c.file;
    EXPECT_EQ(GetLastError(), c.error) << c.file;
    EXPECT_EQ(line, c.line) << c.file;
  }
  // The same file opens in the Windows 95 style elsewhere in these tests, so the refusal here
  // comes from the requested style. The null pointer shows that a caller may decline the error
  // line.
  EXPECT_EQ(SetupOpenInfFile(u"C:\\Data\\numbers.inf", u"", INF_STYLE_OLDNT, nullptr), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_WRONG_INF_STYLE);
}

// Section headers are looked up by name, not compared with every section before: 100,000
// sections (a repeated header joining its first section) open in moments. A file of nothing but
// commas is refused before its empty fields cost gigabytes.
TEST_F(InfEngineTest, ManySectionsOpenQuicklyAndEndlessFieldsAreRefused) {
  std::string many = "[Version]\r\nSignature=\"$Windows NT$\"\r\n";
  for (int i = 0; i < 100000; ++i) many += "[Section" + std::to_string(i) + "]\r\nkey=value," + std::to_string(i) + "\r\n";
  // These headers repeat two earlier sections in a different letter case, the first one near the
  // start and the last one, so joining has to work across the whole table of names.
  many += "[section7]\r\nmore=1\r\n[SECTION99999]\r\nmore=2\r\n";
  root_.WriteFile(u"C:\\Data\\many.inf", many);
  // The clock covers the open call alone; building and writing the large file would otherwise
  // count against the parser.
  const auto start = std::chrono::steady_clock::now();
  HINF inf = Open("many.inf");
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  ASSERT_NE(inf, nullptr);
  EXPECT_LT(seconds, 60.0) << "a quadratic parse takes many minutes here";
  // One line from the loop and one from the repeated header make 2. Section500 has no second
  // header and stays at 1.
  EXPECT_EQ(SetupGetLineCount(inf, u"Section7"), 2);
  EXPECT_EQ(SetupGetLineCount(inf, u"section99999"), 2);
  EXPECT_EQ(SetupGetLineCount(inf, u"Section500"), 1);
  SetupCloseInfFile(inf);

  // N commas part a line into N + 1 values, so this one line holds more fields than the limit for
  // a file. It is the fourth line, after two lines of [Version] and the [Empty] header, and that
  // is the line reported.
  const std::string commas = "[Version]\r\nSignature=\"$Windows NT$\"\r\n[Empty]\r\nkey=" +
                             std::string(kInfMaxFields + 1, ',') + "\r\n";
  root_.WriteFile(u"C:\\Data\\commas.inf", commas);
  uint32_t line = 0;
  EXPECT_EQ(Open("commas.inf", &line), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_GENERAL_SYNTAX);
  EXPECT_EQ(line, 4u);
}

// Strings substituted into a field never make it longer than a field may be, and a file cannot
// name a long string so often that its fields together grow far past the file: such files are
// refused as a field too long in the file's text is, at the line where the limit is passed.
TEST_F(InfEngineTest, SubstitutedStringsStayWithinTheFieldLimitAndTheFilesGrowth) {
  const std::string head = "[Version]\r\nSignature=\"$Windows NT$\"\r\n";
  // Two halves give exactly the limit only while kInfMaxField is even. With an odd limit the
  // division rounds down, and the case meant to be one past the limit would land on it and open.
  const std::string half = std::string(kInfMaxField / 2, 'h');
  // This section is appended after the body under test, so names are used before they are defined
  // and the line numbers expected below do not depend on it.
  const std::string strings = "[Strings]\r\nhalf=\"" + half + "\"\r\nlong=\"" + std::string(4000, 'l') + "\"\r\n";
  // 100 lines of 100 fields, each field a 4,000-character string, would expand to 40,000,000
  // characters from about 70 KB of text. No single field is too long here, so the refusal has to
  // come from the total.
  std::string many = "[Many]\r\n";
  for (int line = 0; line < 100; ++line) {
    many += "k=%long%";
    for (int i = 0; i < 99; ++i) many += ",%long%";
    many += "\r\n";
  }
  const struct {
    const char* what;
    std::string body;
    uint32_t error;  // 0: opens
    uint32_t line;
  } cases[] = {
      {"a field of exactly the limit", "[A]\r\nk=%half%%half%\r\n", 0, 0},
      {"a field one past the limit", "[A]\r\nk=x\r\nk=%half%%half%x\r\n", ERROR_GENERAL_SYNTAX, 5},
      {"a key past the limit", "[A]\r\n%long%%long%=v\r\n", ERROR_GENERAL_SYNTAX, 4},
      {"fields within the limit growing the file a thousandfold", many, ERROR_GENERAL_SYNTAX, 0},
  };
  for (const auto& c : zr::testing::Rows(cases)) {
    root_.WriteFile(u"C:\\Data\\grow.inf", head + c.body + strings);
    uint32_t line = 99;
    HINF inf = Open("grow.inf", &line);
    if (c.error == 0) {
      ASSERT_NE(inf, nullptr) << c.what << ": " << GetLastError();
      INFCONTEXT context;
      std::u16string text;
      ASSERT_TRUE(SetupFindFirstLine(inf, u"A", u"k", &context)) << c.what;
      ASSERT_TRUE(InfField(&context, 1, &text)) << c.what;
      // The field comes back whole at the limit, neither cut short nor refused.
      EXPECT_EQ(text, U16(half + half)) << c.what;
      SetupCloseInfFile(inf);
      continue;
    }
    EXPECT_EQ(inf, nullptr) << c.what;
    if (inf != nullptr) SetupCloseInfFile(inf);
    EXPECT_EQ(GetLastError(), c.error) << c.what;
    if (c.line != 0) {
      EXPECT_EQ(line, c.line) << c.what;
    }
  }
}

// The peak memory, in bytes, that `work` adds to a forked copy of this process: the high-water
// mark of its resident set, reset just before the work.
size_t PeakMemoryOf(const std::function<void()>& work) {
  // The child sends its measurement back through this pipe, because after the fork its variables
  // are no longer shared with the parent.
  int results[2];
  // SIZE_MAX stands for a failed measurement. It exceeds any bound a caller compares with, so a
  // failure cannot pass for low memory use.
  if (pipe(results) != 0) return SIZE_MAX;
  const pid_t child = fork();
  if (child == 0) {
    // Finds a line of the process status by its prefix and turns its kB figure into bytes. stoull
    // skips the blanks after the name and stops at the unit, so "VmHWM:  2048 kB" gives 2,097,152.
    // A field that is not found gives 0.
    auto resident = [](const char* field) {
      std::ifstream status("/proc/self/status");
      for (std::string line; std::getline(status, line);) {
        if (line.rfind(field, 0) == 0) return std::stoull(line.substr(std::strlen(field))) * 1024;
      }
      return 0ull;
    };
    // Writing 5 makes Linux reset the peak resident size to the current size. The temporary stream
    // is closed at the end of this statement, so the reset has happened before the next line reads
    // the peak.
    std::ofstream("/proc/self/clear_refs") << "5";
    const unsigned long long before = resident("VmHWM:");
    work();
    const unsigned long long grown = resident("VmHWM:") - before;
    const ssize_t written = write(results[1], &grown, sizeof grown);
    // _exit skips destructors and exit handlers. A normal return would run the rest of the test in
    // the child too and tear down the machine root the parent is still using.
    _exit(written == sizeof grown ? 0 : 1);
  }
  // The parent has to drop its own write end. Otherwise a child that dies before writing would
  // leave the read below waiting for an end of file that cannot come.
  close(results[1]);
  unsigned long long grown = SIZE_MAX;
  // A short read means the child ended without a result, for instance by leaving from inside the
  // work, and counts as a failed measurement.
  if (read(results[0], &grown, sizeof grown) != sizeof grown) grown = SIZE_MAX;
  close(results[0]);
  int status = 0;
  waitpid(child, &status, 0);
  return static_cast<size_t>(grown);
}

// Opening a file costs a small multiple of its size however many empty and comment lines it holds:
// they are not kept line by line. A section costs memory whether it holds lines or not, so new
// section headers spend the file's budget of fields too.
TEST_F(InfEngineTest, MemoryStaysASmallMultipleOfTheFile) {
  const std::string head = "[Version]\r\nSignature=\"$Windows NT$\"\r\n";
  const struct {
    const char* what;
    std::string text;
  } cases[] = {
      {"empty lines", head + "[Files]\r\nk=v\r\n" + std::string(4 << 20, '\n')},
      {"blank and comment lines", head + [] {
         // Each round adds nine bytes holding one comment line, indented by blanks and a tab, and
         // one empty line, until the text reaches 4 MiB.
         std::string lines;
         while (lines.size() < (4 << 20)) lines += " \t ;c\r\n\r\n";
         return lines;
       }()},
  };
  for (const auto& c : zr::testing::Rows(cases)) {
    root_.WriteFile(u"C:\\Data\\big.inf", c.text);
    const size_t peak = PeakMemoryOf([] {
      HINF inf = SetupOpenInfFile(u"C:\\Data\\big.inf", u"", INF_STYLE_WIN4, nullptr);
      // Leaves the child before it reports, so a file that fails to open makes the peak SIZE_MAX
      // and the bound below fails.
      if (inf == nullptr) _exit(3);
      SetupCloseInfFile(inf);
    });
    // For the 4 MiB files the bound is about 32 MiB. In the first case a line is a single byte, so
    // even a small record kept per empty line would go over it.
    EXPECT_LE(peak, 8 * c.text.size()) << c.what << ": " << peak / 1024 << " KiB for a file of "
                                       << c.text.size() / 1024 << " KiB";
  }

  // The budget less [Version] and its one field holds 262,142 more sections.
  const size_t fit = (kInfMaxFields - kInfSectionCost - 1) / kInfSectionCost;
  std::string sections = head;
  // The loop runs to fit inclusive and so writes one header more than the budget holds. Counting
  // from 1,000,000 makes the names distinct; a repeated name would join its earlier section
  // instead of adding one.
  for (size_t i = 0; i <= fit; ++i) sections += "[s" + std::to_string(1000000 + i) + "]\r\n";
  root_.WriteFile(u"C:\\Data\\sections.inf", sections);
  uint32_t line = 0;
  EXPECT_EQ(Open("sections.inf", &line), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_GENERAL_SYNTAX);
  EXPECT_EQ(line, 2 + fit + 1);
}

TEST_F(InfEngineTest, FindsLinesCountsThemAndReadsNumbers) {
  HINF inf = Open("keys_and_fields.inf");
  ASSERT_NE(inf, nullptr);
  EXPECT_EQ(SetupGetLineCount(inf, u"keys"), 5);
  // A missing section gives -1, which a caller can tell from a section with no lines.
  EXPECT_EQ(SetupGetLineCount(inf, u"Missing"), -1);
  EXPECT_EQ(GetLastError(), ERROR_SECTION_NOT_FOUND);
  INFCONTEXT context, next;
  // Five lines have the indexes 0 to 4, so 5 is the first one past the end.
  EXPECT_FALSE(SetupGetLineByIndex(inf, u"Keys", 5, &context));
  EXPECT_EQ(GetLastError(), ERROR_LINE_NOT_FOUND);
  ASSERT_TRUE(SetupFindFirstLine(inf, u"Keys", u"BETA", &context));
  EXPECT_EQ(context.line, 1u);
  EXPECT_FALSE(SetupFindFirstLine(inf, u"Keys", u"nokeyfield", &context)) << "a line without key has no key";
  // A null key matches whatever line comes first.
  ASSERT_TRUE(SetupFindFirstLine(inf, u"Keys", nullptr, &context));
  EXPECT_EQ(context.line, 0u);
  ASSERT_TRUE(SetupFindNextLine(&context, &next));
  EXPECT_EQ(next.line, 1u);
  ASSERT_TRUE(SetupFindNextMatchLine(&context, u"empty", &next));
  EXPECT_EQ(next.line, 3u);
  // The count leaves out the key: this line has values 1 to 4, the empty ones among them.
  EXPECT_EQ(SetupGetFieldCount(&next), 4u);
  EXPECT_FALSE(SetupFindNextMatchLine(&next, u"alpha", &next));
  uint32_t required = 0;
  // A null buffer asks for the size alone and succeeds. The answer 4 is three characters and the
  // terminator, so the buffer of 3 below is one too small.
  EXPECT_TRUE(SetupGetStringField(&context, 1, nullptr, 0, &required));
  EXPECT_EQ(required, 4u);
  char16_t small[3];
  EXPECT_FALSE(SetupGetStringField(&context, 1, small, 3, &required));
  EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);
  SetupCloseInfFile(inf);

  inf = Open("numbers.inf");
  ASSERT_NE(inf, nullptr);
  const struct {
    const char16_t* key;
    bool ok;
    int32_t value;
  } numbers[] = {{u"dec", true, 42}, {u"hex", true, 31}, {u"neg", true, -7}, {u"bad", false, 0}, {u"empty", false, 0}};
  for (const auto& n : zr::testing::Rows(numbers)) {
    // The line is found even for "bad" and "empty", so their failure belongs to the conversion:
    // text that is no number, or no text, is an error and not 0.
    ASSERT_TRUE(SetupFindFirstLine(inf, u"Numbers", n.key, &context)) << U8(n.key);
    int32_t value = 0;
    EXPECT_EQ(SetupGetIntField(&context, 1, &value), n.ok) << U8(n.key);
    if (n.ok) {
      EXPECT_EQ(value, n.value) << U8(n.key);
    }
  }
  SetupCloseInfFile(inf);
}

TEST_F(InfEngineTest, AppendedFilesJoinSectionsAndKeepTheirOwnStrings) {
  HINF inf = Open("strings.inf");
  ASSERT_NE(inf, nullptr);
  uint32_t line = 0;
  ASSERT_TRUE(SetupOpenAppendInfFile(u"C:\\Data\\append_part.inf", inf, &line));
  // A refused append leaves the handle usable, with the lines of the earlier append still in it.
  EXPECT_FALSE(SetupOpenAppendInfFile(u"C:\\Data\\wrong_style.inf", inf, &line));
  EXPECT_EQ(GetLastError(), ERROR_WRONG_INF_STYLE);
  EXPECT_EQ(SetupGetLineCount(inf, u"Names"), 12);
  INFCONTEXT context;
  std::u16string text;
  ASSERT_TRUE(SetupFindFirstLine(inf, u"Names", u"appended", &context));
  ASSERT_TRUE(InfField(&context, 1, &text));
  // This line's string name is resolved from the appended file, while the "maker" line below keeps
  // the text from the first file's strings.
  EXPECT_EQ(text, u"Appended maker");
  ASSERT_TRUE(SetupFindFirstLine(inf, u"Names", u"maker", &context));
  ASSERT_TRUE(InfField(&context, 1, &text));
  EXPECT_EQ(text, u"Oramek");
  EXPECT_EQ(SetupGetLineCount(inf, u"Append"), 1);
  SetupCloseInfFile(inf);
}

TEST_F(InfEngineTest, BareNamesAreLookedForInTheWindowsInfFolder) {
  fs::create_directories(root_.Map(u"C:\\Windows\\inf"));
  // The folder was created as "inf" and is named "INF" here; mapping has to find the existing
  // folder despite the case, as host file names may be case-sensitive.
  fs::copy_file(root_.Map(u"C:\\Data\\numbers.inf"), root_.Map(u"C:\\Windows\\INF") / "oem7.inf");
  // The name has no folder, and the copy in C:\Data is called numbers.inf, so this can open only
  // through the search of the Windows INF folder.
  HINF inf = SetupOpenInfFile(u"oem7.inf", u"", INF_STYLE_WIN4, nullptr);
  ASSERT_NE(inf, nullptr);
  EXPECT_EQ(SetupGetLineCount(inf, u"Numbers"), 5);
  SetupCloseInfFile(inf);
}

}  // namespace
}  // namespace zr
