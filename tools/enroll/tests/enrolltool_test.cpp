// enrolltool run as a process: registrations, the USB defaults, the network profile and the
// failures, checked in the files it leaves and the raw record the profile tool received.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <sstream>

#include "platform/machine/windows_path.h"
#include "platform/profile/profile.h"
#include "platform/sysinfo/sysinfo.h"
#include "platform/text/text.h"
#include "testing/machine_root/fresh_machine_root.h"
#include "testing/rows/table_rows.h"
#include "testing/run_program/run_program.h"

namespace {

namespace fs = std::filesystem;
using zr::testing::RunProgram;

// Gives each test its own machine root with the tool and the store library side by side, because
// the tool looks for the library in the folder it runs from. The profile tool is left out, so a
// test that needs it has to install it.
class EnrollTool : public ::testing::Test {
 protected:
  EnrollTool() {
    folder_ = root_.Map(u"C:\\Windows\\TWAIN_32\\ZRTWAIN");
    fs::create_directories(folder_);
    fs::copy_file(ZR_ENROLLTOOL, folder_ / "enrolltool");
    fs::copy_file(ZR_PROFILESTORE_LIBRARY, folder_ / "libprofilestore.so");
  }

  // Call it once per test at most: copy_file throws when the target already exists.
  void InstallProfileTool() {
    fs::copy_file(ZR_ZRSCNTOOL_LIBRARY, folder_ / "libZRSCNTOOL.so");
    fs::copy_file(ZR_ZRSCNTOOL_SCHEMA, folder_ / "N_SCANCONFIG.xsd");
  }

  // The ASSERT returns only from this helper, so a failed write marks the test as failed but the
  // test body goes on.
  void SetMeasurement(uint32_t system) {
    zr::SystemInfo info = zr::SystemInfo::Windows10x64();
    info.measurement_system = system;
    ASSERT_EQ(zr::WriteSystemInfo(info), 0u);
  }

  zr::testing::ProgramRun Run(const std::vector<std::string>& args) {
    return RunProgram((folder_ / "enrolltool").string(), args);
  }

  std::u16string Source(const std::u16string& name) const {
    return zr::KnownFolderPath(zr::KnownFolder::kAppData) + u"\\PELLORY\\ZR_TWAIN\\" + name;
  }
  std::u16string List() const { return Source(u"RegList.ini"); }
  // The marker default tells a missing key from one that is present but empty.
  std::u16string Read(const std::u16string& file, const char16_t* section, const char16_t* key) const {
    return zr::ReadProfileString(file, section, key, u"<absent>");
  }

  zr::testing::FreshMachineRoot root_;
  fs::path folder_;
};

// A process exit status keeps only the low eight bits, so -1 arrives as 255.
constexpr int kFailed = 255;  // exit code -1

TEST_F(EnrollTool, WithoutAModelItPrintsTheUsage) {
  zr::testing::ProgramRun run = Run({});
  EXPECT_EQ(run.exit_code, kFailed);
  EXPECT_EQ(run.output,
            "Invalid number of arguments.\n"
            "Sample network device:\tenrolltool.exe \"Varnel X4410dn\" 192.0.2.10\n"
            "Sample usb device:\tenrolltool.exe \"Varnel X4410dn\"\n");
}

// With the library removed the tool stops before any registration, and the message is its whole
// output.
TEST_F(EnrollTool, WithoutTheStoreLibraryItFails) {
  fs::remove(folder_ / "libprofilestore.so");
  zr::testing::ProgramRun run = Run({"Varnel X4410dn"});
  EXPECT_EQ(run.exit_code, kFailed);
  EXPECT_EQ(run.output, "ERROR: Failed to load library.\n");
}

// Three runs of the same model share one root, so the second and third find the name taken and
// move on to "(1)" and "(2)".
TEST_F(EnrollTool, UsbRegistrationsTakeNumberedNamesAndTheDefaults) {
  SetMeasurement(0);
  for (int i = 0; i < 3; ++i) {
    zr::testing::ProgramRun run = Run({"Varnel C2210(J)"});
    ASSERT_EQ(run.exit_code, 0) << run.output;
    // Each registration becomes the new default source, so the number reads 1, 2, 3. The tool
    // relies on this to find the settings file it has to fill.
    EXPECT_EQ(Read(List(), u"Setting", u"DefaultUse"), zr::Utf8ToUtf16(std::to_string(i + 1)));
  }
  EXPECT_EQ(Read(List(), u"Scanner1", u"Name"), u"Varnel C2210 (USB)");
  EXPECT_EQ(Read(List(), u"Scanner2", u"Name"), u"Varnel C2210 (USB) (1)");
  EXPECT_EQ(Read(List(), u"Scanner3", u"Name"), u"Varnel C2210 (USB) (2)");
  // Only Name gets the number; Model keeps the registered base name, because Register sets it once
  // before its retry loop.
  EXPECT_EQ(Read(List(), u"Scanner3", u"Model"), u"Varnel C2210 (USB)");
  EXPECT_EQ(Read(List(), u"Setting", u"Type"), u"8");
  // Compares order as well as values. The first four lines are there before the tool writes its
  // defaults: it never writes Unit or ScannerAddress, and the two compression keys stand ahead of
  // ImgSize although the tool writes them later. The remaining keys follow in the tool's own
  // order.
  std::vector<std::u16string> contents = zr::ReadProfileSection(Source(u"ZR_TWAIN3.ini"), u"Contents");
  std::vector<std::u16string> expected = {
      u"Unit=0",   u"Compression=3", u"CompressionGray=3", u"ScannerAddress=", u"ImgSize=4", u"TxtOrient=1",
      u"ImgPos=1", u"ScanMode=1",    u"ResizeImg=0",       u"ImgType=3",       u"ClrMode=3", u"Rez=200",
      u"Bright=0", u"AutoBright=1",  u"Contrast=0",        u"Invert=0"};
  EXPECT_EQ(contents, expected);
}

TEST_F(EnrollTool, UsInchesGiveLetterSize) {
  // System 1 is registered as Unit 1, which is not metric, so the tool picks ImgSize 1 instead of
  // 4.
  SetMeasurement(1);
  ASSERT_EQ(Run({"Varnel X4410dn"}).exit_code, 0);
  EXPECT_EQ(Read(Source(u"ZR_TWAIN1.ini"), u"Contents", u"Unit"), u"1");
  EXPECT_EQ(Read(Source(u"ZR_TWAIN1.ini"), u"Contents", u"ImgSize"), u"1");
}

// The raw record the profile tool received, at the offsets of the 32-bit layout.
int32_t At(const std::string& record, size_t offset) {
  int32_t value = 0;
  // Copied with memcpy because the string's bytes need not be aligned for an int32_t. The caller
  // must make sure that offset + 4 lies within the record.
  std::memcpy(&value, record.data() + offset, 4);
  return value;
}

TEST_F(EnrollTool, ANetworkRegistrationAddsOneProfile) {
  // The rows cover both sides of each choice: measurement 0 gives original size 3 and 1 gives 10;
  // a listed model gives its code and an unknown one gives 0.
  struct Case {
    uint32_t measurement;
    const char* model;
    int32_t original_size, model_code;
  } cases[] = {{0, "Varnel P6700", 3, 11}, {1, "Unknown Model 9", 10, 0}};
  int n = 0;
  InstallProfileTool();
  for (const Case& c : zr::testing::Rows(cases)) {
    // Both rows run in the same root, so the second registration gets number 2 and a list file of
    // its own. That is why each records file holds a single record.
    ++n;
    SetMeasurement(c.measurement);
    zr::testing::ProgramRun run = Run({c.model, "192.0.2.10"});
    ASSERT_EQ(run.exit_code, 0) << run.output;
    std::u16string number = zr::Utf8ToUtf16(std::to_string(n));
    EXPECT_EQ(Read(List(), (u"Scanner" + number).c_str(), u"Name"), zr::Utf8ToUtf16(c.model));
    EXPECT_EQ(Read(List(), u"Setting", u"Type"), u"7");
    fs::path list = zr::MapWindowsPath(Source(u"ZRSCNTOOL\\N_LSTSCN" + number + u".xml"));
    std::ifstream raw_file(list.string() + ".records", std::ios::binary);
    std::stringstream raw;
    raw << raw_file.rdbuf();
    std::string record = raw.str();
    // An ASSERT, because the reads below go up to offset 292 and would pass the end of a shorter
    // record. The exact size also shows that XMLSCN_Add ran once.
    ASSERT_EQ(record.size(), 368u) << "one record of the 32-bit layout";
    // The offsets follow the 32-bit layout: eight integers from 0 to 28, the texts from 32, then
    // integers again from 240. The zero at 252 is a member the tool leaves unset.
    const std::pair<size_t, int32_t> fields[] = {{0, c.original_size},
                                                 {4, 2},
                                                 {8, 6},
                                                 {12, 16},
                                                 {16, 1},
                                                 {20, 2},
                                                 {24, 1},
                                                 {28, 1},
                                                 {240, 2},
                                                 {244, 4},
                                                 {248, 1},
                                                 {252, 0},
                                                 {288, 1},
                                                 {292, c.model_code}};
    for (const auto& [offset, value] : zr::testing::Rows(fields))
      EXPECT_EQ(At(record, offset), value) << "offset " << offset;
    EXPECT_EQ(record[32], 0) << "empty name";
    std::ifstream xml(list);
    std::stringstream text;
    text << xml.rdbuf();
    // Shows that the profile reached the saved list and not only the raw record.
    EXPECT_NE(text.str().find("<param"), std::string::npos) << text.str();
  }
}

// The network path makes its folder before it looks at the profile tool, so the folder appears
// while the list does not.
TEST_F(EnrollTool, WithoutTheProfileToolTheFolderIsStillMade) {
  ASSERT_EQ(Run({"Varnel X4410dn", "192.0.2.10"}).exit_code, 0);
  EXPECT_TRUE(fs::is_directory(zr::MapWindowsPath(Source(u"ZRSCNTOOL"))));
  EXPECT_FALSE(fs::exists(zr::MapWindowsPath(Source(u"ZRSCNTOOL\\N_LSTSCN1.xml"))));
}

TEST_F(EnrollTool, AFailedRegistrationLeavesTheDefaultSourceAlone) {
  ASSERT_EQ(Run({"Varnel X4410dn"}).exit_code, 0);
  std::u16string before = Read(Source(u"ZR_TWAIN1.ini"), u"Contents", u"Rez");
  // Sets a value that differs from the default of 200, so that a second write of the defaults
  // would show.
  zr::WriteProfileString(Source(u"ZR_TWAIN1.ini"), u"Contents", u"Rez", u"600");
  // The machine's code page cannot carry this name, so the store refuses it.
  zr::testing::ProgramRun run = Run({"Fax \xF0\x9F\x93\xA0"});
  // A refused registration is not an error for the exit code; only the message tells of it.
  EXPECT_EQ(run.exit_code, 0);
  EXPECT_NE(run.output.find("No source was registered"), std::string::npos) << run.output;
  EXPECT_EQ(Read(Source(u"ZR_TWAIN1.ini"), u"Contents", u"Rez"), u"600");
  EXPECT_EQ(Read(List(), u"Scanner2", u"Name"), u"<absent>");
  // Proves that the first run did write the defaults; without that, the surviving 600 would say
  // little.
  EXPECT_EQ(before, u"200");
}

}  // namespace
