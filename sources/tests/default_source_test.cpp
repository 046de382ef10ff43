// The maker's default data source, asked of a data source manager in the Windows folder.
#include "sources/tests/profilestore_fixture.h"
#include "testing/rows/table_rows.h"

namespace zr::sources::testing {
namespace {

class DefaultSource : public StoreTest {
 protected:
  // Call this once per test: copy_file without options throws when the library is already there.
  // Later scenarios replace just the text file.
  void InstallManager(const std::string& scenario) {
    std::filesystem::copy_file(ZR_TWAIN_DSM_LIBRARY, root_.Map(u"C:\\Windows") / "libTWAIN_32.so");
    root_.WriteFile(u"C:\\Windows\\twain_dsm.txt", scenario);
  }
};

TEST_F(DefaultSource, TheFirstSourceOfTheMakerWithTheRightVersionMatches) {
  // A source line holds maker, version and name, split by tabs. The maker must match in exact case
  // and the version as a whole, so "Version 2.0001" is refused. Byte 0xE9 has to come back as é,
  // and the 40-character name as its first 34 characters.
  struct Case {
    const char* scenario;
    int32_t result;
    std::u16string name;
  } cases[] = {
      {"", ZRVQ_E_NOSOURCE, u"untouched"},
      {"Other Maker\tVersion 2.000\tOther\n", ZRVQ_E_NOSOURCE, u"untouched"},
      {"ORAMEK CORPORATION\tVersion 2.0001\tWrong\n", ZRVQ_E_NOSOURCE, u"untouched"},
      {"oramek corporation\tVersion 2.000\tWrong case\n", ZRVQ_E_NOSOURCE, u"untouched"},
      {"Other\tx\ty\nORAMEK CORPORATION\tVersion 2.000\tScanner Caf\xE9\nORAMEK CORPORATION\tVersion "
       "2.000\tSecond\n",
       1, u"Scanner Café"},
      {"ORAMEK CORPORATION\tVersion 2.000\t0123456789012345678901234567890123456789\n", 1,
       u"0123456789012345678901234567890123"},
      {"open=fail\nORAMEK CORPORATION\tVersion 2.000\tX\n", ZRVQ_E_DSM, u"untouched"},
  };
  InstallManager("");
  for (const Case& c : zr::testing::Rows(cases)) {
    root_.WriteFile(u"C:\\Windows\\twain_dsm.txt", c.scenario);
    // Refilled for each row, so a failing row also proves that the buffer was not written.
    char16_t buffer[128] = u"untouched";
    EXPECT_EQ(Store().GetDefaultSourceName(buffer), c.result) << c.scenario;
    EXPECT_EQ(std::u16string(buffer), c.name) << c.scenario;
  }
  std::string log = ReadFile(root_.Map(u"C:\\Windows\\twain_dsm.log"));
  // In TWAIN, 769 and 770 (0x301 and 0x302) are the messages that open and close the manager.
  EXPECT_NE(log.find("call 1 4 769 VelloqSettings"), std::string::npos) << log;
  EXPECT_NE(log.find("call 1 4 770 VelloqSettings"), std::string::npos) << "the manager is closed again";
}

TEST_F(DefaultSource, WithoutAManagerNothingIsAnsweredAndTheCurrentFolderIsNeverSearched) {
  char16_t buffer[128] = u"untouched";
  std::filesystem::path cwd = std::filesystem::current_path();
  std::filesystem::copy_file(ZR_TWAIN_DSM_LIBRARY, root_.path() / "libTWAIN_32.so");
  // The working folder belongs to the whole process, so it is put back before the checks, and a
  // failed check cannot leave later tests in the wrong place.
  std::filesystem::current_path(root_.path());
  int32_t result = Store().GetDefaultSourceName(buffer);
  std::filesystem::current_path(cwd);
  EXPECT_EQ(result, 0);
  EXPECT_EQ(std::u16string(buffer), u"untouched");
  // No manager is installed here, yet the answer is not 0: the null buffer is reported ahead of
  // the missing manager.
  EXPECT_EQ(Store().GetDefaultSourceName(nullptr), ZRVQ_E_BADARG);
}

}  // namespace
}  // namespace zr::sources::testing
