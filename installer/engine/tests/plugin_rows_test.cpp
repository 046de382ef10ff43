// The plug-in and profile rows through a deployer32 that runs from its folder on the machine
// root, beside the driver's plug-in and profile modules, which record what they are asked.
#include <filesystem>

#include "installer/engine/printer/tests/addon_fixture.h"
#include "installer/engine/tests/engine_session.h"
#include "installer/engine/tests/rows_fixture.h"
#include "platform/registry/registry.h"
#include "testing/rows/table_rows.h"

namespace zr::installer::engine {
namespace {

// The key contains the printer's name, so it has to match the name given to InstallPrinter in
// SetUp.
constexpr char16_t kDataKey[] =
    u"SYSTEM\\CurrentControlSet\\Control\\Print\\Printers\\Büro 1\\PrinterDriverData";

class PluginRows : public RowsFixture {
 protected:
  // Order matters: the driver comes before the printer that uses it, and the printer before the
  // plug-in record stored under its key.
  void SetUp() override {
    RowsFixture::SetUp();
    InstallDriver();
    ZRPRNAPI installer(0, nullptr, nullptr, false);
    ASSERT_EQ(installer.InstallPrinter(nullptr, u"Büro 1", u"ZR Laser 100", u"", u"LPT1:", false, u"", false, u"", 0), 1);
    for (const char* module : zr::testing::Steps({"RuDiroVozu", "VuRedeDere"})) {
      PlaceModule(root_, module, module);
      // The same module is placed under its plain name and with "64" added, so both names lead to
      // a module that records its calls.
      PlaceModule(root_, module, std::string(module) + "64");
    }
    PlaceInEngineFolder(root_, ZR_DEPLOYER32, "deployer32");
    // The driver's record of one plug-in: its core file at byte 4, its class from byte 36.
    std::vector<uint8_t> record(36 + 10, 0);
    // Of the 46 bytes, the file name fills 4 to 13 and the class 36 to 44. The rest stay zero, so
    // both texts end with a NUL; a longer class name needs a larger record.
    std::string file = "ZRCORE.DLL", plug_class = "ZrStapler";
    std::copy(file.begin(), file.end(), record.begin() + 4);
    std::copy(plug_class.begin(), plug_class.end(), record.begin() + 36);
    RegKey data;
    ASSERT_EQ(RegKey(RegRoot::kLocalMachine).Create(kDataKey, kKeyAllAccess, &data), 0u);
    data.SetValue(u"FeatureSet1", kRegBinary, record.data(), static_cast<uint32_t>(record.size()));
    root_.WriteFile(u"C:\\Engine\\Büro.qvp", "profile package");
  }
};

TEST_F(PluginRows, RowsAnswerByWhatTheModulesDid) {
  // The engine runs from the folder that holds the modules.
  EngineSession engine(u"Plugins", root_.Map(kEngineFolder) / "deployer32");
  // Two escapes occur in printer names: "#\" stands for a blank, so Büro#\1 is "Büro 1", and
  // "&#034;" for a double quote, which gives a printer that does not exist. An incomplete
  // SETDEFPROF is expected to answer with ADDPROF's text.
  const struct {
    std::u16string request;
    std::string reply;
  } cases[] = {
      {u"ENABLEPLUGIN", "0 0 \"ENABLEPLUGIN invalid data\""},
      {u"DISABLEPLUGIN -m ZrStapler", "0 0 \"DISABLEPLUGIN invalid data\""},
      {u"ISPLUGON -m ZrStapler", "0 0 \"ISPLUGON invalid data\""},
      {u"SETDEFPROF -p Büro#\\1", "0 0 \"ADDPROF invalid data\""},
      {u"ADDPROF -qvpfile Büro.qvp", "0 0 \"ADDPROF invalid data\""},
      {u"ENABLEPLUGIN -p Büro#\\1 -plugdll \"Zr Plug ü.dll\"", "1 0 \"ENABLEPLUGIN printer default applied.\""},
      {u"ENABLEPLUGIN -p Büro&#034;1", "1 87 \"ENABLEPLUGIN operation failed.\""},
      {u"DISABLEPLUGIN -p Büro#\\1 -m ZrStapler", "1 0 \"DISABLEPLUGIN printer default applied.\""},
      {u"ISPLUGON -p Büro#\\1 -m zrstapler", "1 1 \"\""},
      {u"ISPLUGON -p Büro#\\1 -m ZrPunch", "1 0 \"\""},
      {u"ADDPROF -p Büro#\\1 -qvpfile Büro.qvp", "1 0 \"ADDPROF printer default applied.\""},
      {u"ADDPROF -p Nobody -qvpfile Büro.qvp", "1 -1 \"ADDPROF operation failed.\""},
      {u"SETDEFPROF -p Büro#\\1 -qvpfile Büro.qvp -pd All", "1 0 \"SETDEFPROF printer default applied.\""},
  };
  for (const auto& c : zr::testing::Rows(cases))
    EXPECT_EQ(U8(engine.Reply(c.request)), c.reply) << U8(c.request);
  // The replies alone do not show what was passed on, so the modules' own records are read.
  const auto calls = ModuleCalls(root_);
  ASSERT_FALSE(calls.empty());
  bool enabled = false;
  for (const auto& call : calls) {
    // call[1] is the function and call[4] its command text, hence the size check first. If several
    // calls match, the last one decides.
    if (call.size() > 4 && call[1] == "RuDiroVozuW" && call[4].find("ENABLE -p \"Büro 1\"") == 0) {
      enabled = call[4].find("-dll \"Zr Plug ü.dll\"") != std::string::npos;
    }
  }
  EXPECT_TRUE(enabled) << "the module got the printer and the plug-in library by name";
}

}  // namespace
}  // namespace zr::installer::engine
