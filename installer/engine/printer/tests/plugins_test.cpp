#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "installer/engine/printer/tests/addon_fixture.h"
#include "installer/engine/printer/tests/printer_fixture.h"
#include "platform/spooler/printers.h"
#include "platform/sysinfo/sysinfo.h"
#include "platform/text/text.h"
#include "testing/rows/table_rows.h"

namespace zr::installer::engine {
namespace {

using Calls = std::vector<std::vector<std::string>>;

constexpr char16_t kPrinter[] = u"Büro Drucker";
constexpr char kPrinterAnsi[] = "B\xFCro Drucker";  // code page 1252, as the profile module gets it
constexpr char16_t kDataKey[] =
    u"SYSTEM\\CurrentControlSet\\Control\\Print\\Printers\\Büro Drucker\\PrinterDriverData";

// Sets up a printer whose driver data lies under kDataKey, and gives the tests helpers to write
// plug-in records and profile packages. SetUp needs the driver before the printer, because
// InstallPrinter refers to it by name.
class PlugInsAndProfiles : public PrinterFixture {
 protected:
  void SetUp() override {
    PrinterFixture::SetUp();
    InstallDriver();
    ZRPRNAPI installer(0, nullptr, nullptr, false);
    ASSERT_EQ(installer.InstallPrinter(nullptr, kPrinter, u"ZR Laser 100", u"", u"LPT1:", false, u"", false, u"", 0), 1);
    for (const char* module :
         zr::testing::Steps({"RuDiroVozu", "RuDiroVozu64", "VuRedeDere", "VuRedeDere64"}))
      PlaceModule(root_, module, module);
  }

  std::unique_ptr<ZRPRNAPI> Api() {
    auto api = std::make_unique<ZRPRNAPI>(0, nullptr, nullptr, false);
    // Modules and bare package names are looked up in this folder. Tests point it to a folder that
    // does not exist to act out a missing module.
    api->m_wszOwnDir = kEngineFolder;
    return api;
  }

  // A plug-in record as the driver writes it.
  static std::vector<uint8_t> Record(const std::string& file, const std::string& plug_class) {
    // 36 is the 4-byte header plus the 32-byte file field, and the extra byte is the NUL after the
    // class. The zero fill also ends the file name, so a file name must stay under 32 characters
    // to keep its NUL and not reach the class.
    std::vector<uint8_t> bytes(36 + plug_class.size() + 1, 0);
    std::copy(file.begin(), file.end(), bytes.begin() + 4);
    std::copy(plug_class.begin(), plug_class.end(), bytes.begin() + 36);
    return bytes;
  }

  void SetRecords(const std::vector<std::pair<std::u16string, std::string>>& records) {
    RegKey data;
    // Creates the key again when a row has deleted it. In a helper, ASSERT leaves only the helper,
    // so the calling test goes on and fails at its own checks.
    ASSERT_EQ(RegKey(RegRoot::kLocalMachine).Create(kDataKey, kKeyAllAccess, &data), 0u);
    for (const auto& [name, plug_class] : records) {
      const std::vector<uint8_t> bytes = Record("ZRCORE.DLL", plug_class);
      data.SetValue(name, kRegBinary, bytes.data(), static_cast<uint32_t>(bytes.size()));
    }
  }

  void WriteProfile(std::u16string_view path, const std::string& text) { root_.WriteFile(path, text); }
};

TEST_F(PlugInsAndProfiles, PlugInCommandsReachTheModuleAsBuilt) {
  auto api = Api();
  // 4097 is the answer when the module carried the command out. An empty DLL name leaves the -dll
  // part off the command.
  EXPECT_EQ(api->EnablePlugin(nullptr, kPrinter, u""), 4097);
  EXPECT_EQ(api->EnablePlugin(nullptr, kPrinter, u"ZR Plug ü.dll"), 4097);
  EXPECT_EQ(api->DisablePlugin(u"", kPrinter, u"ZrFinisher"), 0);
  // From here on the module answers 0. EnablePlugin passes that on as its failure, while
  // DisablePlugin returns 0 with either answer.
  root_.WriteFile(u"C:\\PrinterModules\\answer.txt", "0");
  // A null DLL name builds the same command as an empty one, as the fourth expected row shows.
  EXPECT_EQ(api->EnablePlugin(nullptr, kPrinter, nullptr), 0) << "the module did not carry it out";
  EXPECT_EQ(api->DisablePlugin(nullptr, kPrinter, u"ZrFinisher"), 0) << "its answer is only logged";

  const Calls expected{
      {"RuDiroVozu64", "RuDiroVozuW", "0", "instance", "ENABLE -p \"Büro Drucker\" -ncpy -matchver", "0"},
      {"RuDiroVozu64", "RuDiroVozuW", "0", "instance",
       "ENABLE -p \"Büro Drucker\" -ncpy -matchver -dll \"ZR Plug ü.dll\"", "0"},
      {"RuDiroVozu64", "RuDiroVozuW", "0", "instance", "DISABLE -p \"Büro Drucker\" -class \"ZrFinisher\"", "0"},
      {"RuDiroVozu64", "RuDiroVozuW", "0", "instance", "ENABLE -p \"Büro Drucker\" -ncpy -matchver", "0"},
      {"RuDiroVozu64", "RuDiroVozuW", "0", "instance", "DISABLE -p \"Büro Drucker\" -class \"ZrFinisher\"", "0"},
  };
  EXPECT_EQ(ModuleCalls(root_), expected);
}

TEST_F(PlugInsAndProfiles, AThirtyTwoBitProcessorTakesTheThirtyTwoBitModules) {
  SystemInfo info = ReadSystemInfo();
  // Only the architecture changes; the rest of the system info stays as it was, so nothing else
  // can explain the other module names.
  info.architecture = Architecture::kX86;
  ASSERT_EQ(WriteSystemInfo(info), 0u);
  auto api = Api();
  EXPECT_EQ(api->EnablePlugin(nullptr, kPrinter, u""), 4097);
  // The package holds its model line and no profile at all, which still counts as success.
  WriteProfile(u"C:\\Engine\\p.qvp", "ZR Laser 100\n");
  EXPECT_EQ(api->AddProfiles(nullptr, kPrinter, u"p.qvp"), 0);
  const Calls calls = ModuleCalls(root_);
  // Guards the indexing below. EnablePlugin makes one call, so the second recorded call is the
  // first one of AddProfiles.
  ASSERT_GE(calls.size(), 2u);
  EXPECT_EQ(calls[0][0], "RuDiroVozu");
  EXPECT_EQ(calls[1][0], "VuRedeDere");
}

TEST_F(PlugInsAndProfiles, MissingModulesAndEntriesAreFoundBeforeAnyCall) {
  {
    auto api = Api();
    api->m_wszOwnDir = u"C:\\Nowhere";
    // Plug-in operations hand back the system's code: 126 for a module not found, 127 further down
    // for an entry not found. Profile operations answer -1 for both.
    EXPECT_EQ(api->EnablePlugin(nullptr, kPrinter, u""), 126);
    EXPECT_EQ(api->DisablePlugin(nullptr, kPrinter, u"C"), 126);
    EXPECT_EQ(api->ImportProfiles(kPrinter, u"C:\\Engine\\p.qvp"), -1);
  }
  // Puts a module that lacks an entry in place of the good 64-bit one, under the same name.
  PlaceModule(root_, "RuDiroVozuLacking", "RuDiroVozu64");
  PlaceModule(root_, "VuRedeDereLacking", "VuRedeDere64");
  WriteProfile(u"C:\\Engine\\p.qvp", "ZR Laser 100\nOffice\n");
  auto api = Api();
  EXPECT_EQ(api->EnablePlugin(nullptr, kPrinter, u""), 127);
  EXPECT_EQ(api->DisablePlugin(nullptr, kPrinter, u"C"), 127);
  EXPECT_EQ(api->ImportProfiles(kPrinter, u"C:\\Engine\\p.qvp"), -1);
  EXPECT_EQ(api->ApplyProfile(kPrinter, u"C:\\Engine\\p.qvp", u"All"), -1);
  EXPECT_EQ(ModuleCalls(root_), Calls{}) << "a module without all its entries is not called at all";
}

TEST_F(PlugInsAndProfiles, NamesThatWouldBreakTheCommandAreRefused) {
  auto api = Api();
  // A NUL cannot reach these operations: it ends their texts.
  const std::u16string refused[] = {u"Bad\"Name", u"Line\rBreak", u"Line\nBreak"};
  for (const std::u16string& text : zr::testing::Rows(refused)) {
    // Cleared for each row, so the check after the call cannot pass on the 87 left by the row
    // before.
    api->m_nErrorCode = 0;
    EXPECT_EQ(api->EnablePlugin(nullptr, text.c_str(), u""), 87) << Utf16ToUtf8(text);
    EXPECT_EQ(api->m_nErrorCode, 87);
    // The same texts are refused in each place that goes between quotes in the command: printer,
    // DLL and class.
    EXPECT_EQ(api->EnablePlugin(nullptr, kPrinter, text.c_str()), 87);
    EXPECT_EQ(api->DisablePlugin(nullptr, kPrinter, text.c_str()), 87);
  }
  EXPECT_EQ(ModuleCalls(root_), Calls{});
}

TEST_F(PlugInsAndProfiles, IsPlugOnReadsTheDriversRecordsInOrder) {
  // The class is compared without regard to case and as a whole. Numbered records are read from 1
  // upward and a missing number ends the series: with FeatureSet2 absent, FeatureSet3 is not
  // reached. Records store the class in code page 1252, where the byte C4 is the Ä of the wide
  // name.
  struct Case {
    const char* what;
    std::vector<std::pair<std::u16string, std::string>> records;
    const char16_t* plug_class;
    int expected;
  } cases[] = {
      {"feature set", {{u"FeatureSet1", "ZrStapler"}}, u"zrstapler", 1},
      {"no records", {}, u"ZrStapler", 0},
      {"in PDL2 after another feature set",
       {{u"FeatureSet1", "ZrPunch"}, {u"PDL1", "ZrPcl"}, {u"PDL2", "ZrStapler"}},
       u"ZrStapler",
       1},
      {"after a gap", {{u"FeatureSet1", "ZrPunch"}, {u"FeatureSet3", "ZrStapler"}}, u"ZrStapler", 0},
      {"ANSI class name", {{u"FeatureSet1", "Zr\xC4sthetik"}}, u"ZrÄsthetik", 1},
      {"a prefix is no match", {{u"FeatureSet1", "ZrStaplerPro"}}, u"ZrStapler", 0},
  };
  for (const Case& c : zr::testing::Rows(cases)) {
    // Removes the records of the row before, which would otherwise still match.
    RegKey(RegRoot::kLocalMachine).DeleteTree(kDataKey);
    SetRecords(c.records);
    auto api = Api();
    EXPECT_EQ(api->IsPlugOn(nullptr, kPrinter, c.plug_class), c.expected) << c.what;
  }
  auto api = Api();
  EXPECT_EQ(api->IsPlugOn(nullptr, u"No Such Printer", u"ZrStapler"), 0);
  EXPECT_EQ(api->IsPlugOn(nullptr, u"..\\Büro Drucker", u"ZrStapler"), 0) << "one key below the printers only";
}

TEST_F(PlugInsAndProfiles, ImportProfilesHandsEveryProfileOfThePackageToTheModule) {
  // The last name is longer than a slot holds and comes back cut.
  WriteProfile(u"C:\\Engine\\Büro.qvp", "ZR Laser 100\nEntwurf \xC3\xA4\n\nFoto\nA very long profile name\n");
  auto api = Api();
  EXPECT_EQ(api->AddProfiles(nullptr, kPrinter, u"Büro.qvp"), 0) << "a bare name is taken from the engine's folder";
  const std::string package = "C:\\Engine\\B\xFC" "ro.qvp";
  // The list is fetched in two steps: a call without a list learns the count, then a call with
  // room for 3 fills it. The blank line in the package is no profile. The last name is cut to 15
  // characters, "A very long pro", and is imported under that cut name.
  const Calls expected{
      {"VuRedeDere64", "InitQvpApi", kPrinterAnsi},
      {"VuRedeDere64", "GetQvpFileDeviceModel", package},
      {"VuRedeDere64", "GetProfileListFromQvp", package, "no list", "0"},
      {"VuRedeDere64", "GetProfileListFromQvp", package, "list", "3"},
      {"VuRedeDere64", "ImportProfileFromQvp", package, "Entwurf ä", "1", "1"},
      {"VuRedeDere64", "ImportProfileFromQvp", package, "Foto", "1", "1"},
      {"VuRedeDere64", "ImportProfileFromQvp", package, "A very long pro", "1", "1"},
      {"VuRedeDere64", "CloseQvpApi", kPrinterAnsi},
  };
  EXPECT_EQ(ModuleCalls(root_), expected);

  EXPECT_EQ(api->ImportProfiles(u"No Such Printer", u"C:\\Engine\\Büro.qvp"), -1);
  // The count is unchanged, so not even the session was opened for the unknown printer.
  EXPECT_EQ(ModuleCalls(root_).size(), expected.size()) << "nothing is imported for a printer that does not open";
}

TEST_F(PlugInsAndProfiles, ApplyProfileImportsTheDefaultsAndDropsPerUserCopies) {
  RegKey users(RegRoot::kUsers), per_user;
  const std::u16string hive = u"S-1-5-21-1111111111-2222222222-3333333333-1001";
  ASSERT_EQ(users.Create(hive + u"\\Printers\\DevModePerUser", kKeyAllAccess, &per_user), 0u);
  const uint8_t bytes[4] = {1, 2, 3, 4};
  // Per-user settings are kept as a value named after the printer. Its bytes do not matter here,
  // only whether the value is still there.
  auto keep_user_copy = [&] { per_user.SetValue(kPrinter, kRegBinary, bytes, 4); };
  auto user_copy_gone = [&] {
    RegValue value;
    return per_user.QueryValue(kPrinter, &value) != 0;
  };
  WriteProfile(u"C:\\Engine\\office.qvp", "ZR Laser 100\nOffice\n");

  keep_user_copy();
  auto api = Api();
  EXPECT_EQ(api->SetDefaultProfile(nullptr, kPrinter, u"office.qvp", u"Duplex;Staple"), 0);
  // The feature list goes to the module whole, semicolon included, in a single call. Unlike an
  // import, no profile list is asked for.
  const Calls expected{
      {"VuRedeDere64", "InitQvpApi", kPrinterAnsi},
      {"VuRedeDere64", "GetQvpFileDeviceModel", "C:\\Engine\\office.qvp"},
      {"VuRedeDere64", "ImportProfileAsDefault", "C:\\Engine\\office.qvp", "Duplex;Staple", "7"},
      {"VuRedeDere64", "CloseQvpApi", kPrinterAnsi},
  };
  EXPECT_EQ(ModuleCalls(root_), expected);
  EXPECT_TRUE(user_copy_gone());

  // The first call has deleted the copy, so it is put back; without this the last check would pass
  // by itself.
  keep_user_copy();
  api->m_wszOwnDir = u"C:\\Nowhere";
  EXPECT_EQ(api->ApplyProfile(kPrinter, u"C:\\Engine\\office.qvp", u""), -1);
  EXPECT_TRUE(user_copy_gone()) << "the per-user copies go even without the module";
}

}  // namespace
}  // namespace zr::installer::engine
