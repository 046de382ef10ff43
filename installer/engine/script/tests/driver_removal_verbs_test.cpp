/*
 * Runs script verbs that remove printer and image drivers, or look for them, against a fake
 * machine and checks the results the script engine keeps. Each test plants INFs in the INF folder
 * and driver names in the registry, then runs a small [Install] script whose Return decides the 1
 * or 0 that Install gives back. The checks then look at the device tree, the pnputil log, the INF
 * folder and the engine's section-result table. Registry values and files carry over from one
 * Install to the next within a test, so the order of the runs matters.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "installer/engine/script/tests/verb_fixture.h"
#include "platform/base/win_error.h"
#include "platform/devices/device_tree.h"
#include "platform/registry/registry.h"
#include "testing/machine_root/remote_machine.h"
#include "testing/pnp_devices/pnp_fixtures.h"

namespace zr::installer::engine::testing {
namespace {

namespace fs = std::filesystem;

constexpr char16_t kWiaScanner[] = u"ROOT\\IMAGE\\0000";
// The device's DeviceDesc, and the text the recorded driver names and INF model lines must match.
// The umlaut is deliberate: INFs hold it as the single byte E4, so a match also needs the code
// page conversion.
constexpr char16_t kWiaModel[] = u"Zr Scänner WIA Driver";

// An INF (ANSI, code page 1252) of one class whose first manufacturer lists the models; a second manufacturer
// lists more.
std::string OemInf(const std::string& inf_class, const std::string& first_models,
                   const std::string& more_models = "") {
  // The [Manufacturer] section lists Oramek first; Other and its [Second] section appear only when
  // more_models is not empty, so a one-manufacturer INF has no dangling reference.
  std::string inf = "[Version]\r\nSignature=\"$Windows NT$\"\r\nClass=" + inf_class +
                    "\r\nProvider=Oramek\r\nDriverVer=01/02/2024,1.0\r\n[Manufacturer]\r\nOramek=First\r\n";
  if (!more_models.empty())
    inf += "Other=Second\r\n";
  inf += "[First]\r\n" + first_models;
  if (!more_models.empty())
    inf += "[Second]\r\n" + more_models;
  return inf;
}

class DriverVerbs : public VerbTest {
 protected:
  void SetUp() override {
    VerbTest::SetUp();
    zr::testing::InstallProgram(root.path(), u"C:\\Windows\\System32\\pnputil.exe", ZR_PNPUTIL);
    // The one scanner present on the machine; a name recorded or listed for anything else has no
    // device behind it.
    zr::testing::AddNode({kWiaScanner, {u"ZR\\WIA_SCANNER"}, u"", {{u"DeviceDesc", kWiaModel}}});
  }
  // The drivers a product recorded: value names under HKLM\<key>\Drivers.
  void Record(std::u16string_view key, std::initializer_list<std::u16string_view> drivers) {
    RegKey record;
    ASSERT_EQ(
        RegKey(RegRoot::kLocalMachine).Create(std::u16string(key) + u"\\Drivers", kKeyAllAccess, &record),
        0u);
    // The driver is named by the value's name; every value gets the same data.
    for (std::u16string_view driver : drivers)
      record.SetString(driver, u"9");
  }
  std::string PnputilRuns() const {
    // A log that was never written reads as an empty string, which is how a test sees that pnputil
    // did not run.
    std::ifstream in(root.Map(u"C:\\Recorder\\pnputil.txt"), std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  }
  // The result of the last entry of the section-result table with this name.
  int Entry(std::u16string_view name) const {
    const int index = inst->FindSectionResult(name);
    // -2 marks a name with no entry, so a missing section cannot pass for a result of 0 or 1.
    return index < 0 ? -2 : inst->m_sectionResults[static_cast<size_t>(index)].result;
  }
};

// P1 names the present scanner and P2 a driver without devices, so #1 follows the removal while #2
// is 1 either way. The first run gives 0 & 1 = 0, the second 1 & 1 = 1.
TEST_F(DriverVerbs, RemoveDriverRemovesTheRecordedDevicesAndReturnsByKeyLine) {
  Record(u"SOFTWARE\\Oramek\\P1", {kWiaModel});
  Record(u"SOFTWARE\\Oramek\\P2", {u"Zr Ghost"});
  const std::string script =
      "[Install]\nRemoveDriver = Rm, NoReturn\nReturn = Rm\n"
      "[Rm]\nDriverName = REG_DB, SOFTWARE\\Oramek\\P1\nDriverName = REG_DB, SOFTWARE\\Oramek\\P2\n"
      "Return = #1 & #2\n"
      "[NoReturn]\nDriverName = REG_DB, SOFTWARE\\Oramek\\P2\n";
  RegKey armed;
  ASSERT_EQ(
      RegKey(RegRoot::kLocalMachine).Create(u"SOFTWARE\\ZrPlatform\\Armed\\setupapi", kKeyAllAccess, &armed),
      0u);
  // Makes the device removal fail with access denied until the value is deleted, so the same
  // script can be run once failing and once succeeding.
  armed.SetDword(u"DIF_REMOVE", ERROR_ACCESS_DENIED);
  EXPECT_EQ(Install(script), 0) << "the first key's removal failed";
  EXPECT_TRUE(IsDevicePresent(kWiaScanner));
  armed.DeleteValue(u"DIF_REMOVE");
  EXPECT_EQ(Install(script), 1) << "removed, and a driver without devices counts as done";
  EXPECT_FALSE(IsDevicePresent(kWiaScanner));
  EXPECT_EQ(Entry(u"Rm"), 1);
  EXPECT_EQ(Entry(u"NoReturn"), 0) << "a section without Return yields 0";
  // Two section entries, Rm and NoReturn, leave the index of the last one at 1.
  EXPECT_EQ(inst->m_nCurSct, 1) << "key entries are popped, section entries stay";
}

TEST_F(DriverVerbs, RemoveDriverPackageRunsPnputilForTheInfOfItsFirstManufacturer) {
  // The literal is split after \xFC because the c that follows is a hex digit and would be read as
  // part of the escape.
  root.WriteFile(u"C:\\Windows\\inf\\oem0.inf", OemInf("Printer",
                                                       "\"ZR Dr\xFC"
                                                       "cker A\"=A.Install,ZR_A\r\n"));
  root.WriteFile(u"C:\\Windows\\inf\\oem1.inf", OemInf("Printer", "\"ZR Other\"=O.Install,ZR_O\r\n",
                                                       "\"ZR Dr\xFC"
                                                       "cker B\"=B.Install,ZR_B\r\n"));
  // Lists the same model as oem0.inf but under class Image, so only the class keeps it from being
  // removed.
  root.WriteFile(u"C:\\Windows\\inf\\oem2.inf", OemInf("Image",
                                                       "\"ZR Dr\xFC"
                                                       "cker A\"=A.Install,ZR_A\r\n"));
  Record(u"SOFTWARE\\Oramek\\P1", {u"ZR Drücker A"});
  Record(u"SOFTWARE\\Oramek\\P2", {u"ZR Drücker B"});
  const std::string script =
      "[Install]\nRemoveDriverPackage = PkgB, PkgA, <% IF PkgA THEN PkgB %>\nReturn = PkgB\n"
      "[PkgA]\nPackage = REG_DB, Printer, SOFTWARE\\Oramek\\P1\nReturn = #1\n"
      "[PkgB]\nPackage = REG_DB, Printer, SOFTWARE\\Oramek\\P2\nReturn = #1\n";

  // The simulated run comes first, while oem0.inf is still there to be found; the real run below
  // deletes it.
  PKGJOB simulated;
  simulated.bSimulation = 1;
  EXPECT_EQ(Install(script, simulated), 1);
  EXPECT_EQ(PnputilRuns(), "") << "simulation runs no pnputil";
  EXPECT_EQ(simsteps, 1);
  EXPECT_TRUE(Exists(u"C:\\Windows\\inf\\oem0.inf"));

  EXPECT_EQ(Install(script), 1) << "B is only under the second manufacturer: nothing to remove counts as 1";
  // The log holds one line per run with tabs between the arguments, so an exact match also rules
  // out a call for oem1.inf or oem2.inf.
  EXPECT_EQ(PnputilRuns(), "-f\t-d\toem0.inf\n")
      << "only the printer-class INF whose first manufacturer lists A";
  EXPECT_FALSE(Exists(u"C:\\Windows\\inf\\oem0.inf"));
  EXPECT_TRUE(Exists(u"C:\\Windows\\inf\\oem2.inf"));
  EXPECT_EQ(Entry(u"PkgA"), 1);
  EXPECT_EQ(inst->m_nCurSct, 2) << "PkgB twice (the second from the condition) and PkgA";
}

TEST_F(DriverVerbs, RemoveDriverPackageFailsWhenPnputilCannotStart) {
  root.WriteFile(u"C:\\Windows\\inf\\oem0.inf", OemInf("Printer", "\"ZR A\"=A.Install,ZR_A\r\n"));
  Record(u"SOFTWARE\\Oramek\\P1", {u"ZR A"});
  // SetUp installed the program, so it has to be taken away again here. A matching INF that cannot
  // be removed gives 0, unlike a name that matches no INF, which gives 1.
  fs::remove(root.Map(u"C:\\Windows\\System32\\pnputil.exe"));
  EXPECT_EQ(Install("[Install]\nRemoveDriverPackage = PkgA\nReturn = PkgA\n"
                    "[PkgA]\nPackage = REG_DB, Printer, SOFTWARE\\Oramek\\P1\nReturn = #1\n"),
            0);
  EXPECT_TRUE(Exists(u"C:\\Windows\\inf\\oem0.inf"));
}

TEST_F(DriverVerbs, IsAnyDriverExistLooksForPresentWiaModelsOfImageInfs) {
  root.WriteFile(u"C:\\Windows\\inf\\oem0.inf",
                 OemInf("Image",
                        "\"Zr Sc\xE4"
                        "nner WIA Driver\"=S.Install,ZR_S\r\n\"Zr Absent WIA\"=X.Install,ZR_X\r\n"));
  // Stays in place for the second run, where an Image INF is still found but its model has no
  // present device.
  root.WriteFile(u"C:\\Windows\\inf\\oem1.inf", OemInf("Image", "\"Zr Absent WIA 2\"=Y.Install,ZR_Y\r\n"));
  EXPECT_EQ(Install("[Install]\nIsAnyDriverExist = Image, Printer, Both\nReturn = Image\n"
                    "[Image]\nDriverClass = Image\nReturn = #1\n"
                    "[Printer]\nDriverClass = Printer\nReturn = #1\n"
                    "[Both]\nDriverClass = Image\nDriverClass = Printer\nReturn = #1 & #2\n"),
            1);
  EXPECT_EQ(Entry(u"Printer"), 0) << "only the Image class is searched";
  // Both lines must hold: Image gives 1, Printer 0, and 1 & 0 = 0.
  EXPECT_EQ(Entry(u"Both"), 0);

  // Without oem0.inf no INF lists the scanner's model, so the answer turns to 0 although the
  // device itself is still present.
  fs::remove(root.Map(u"C:\\Windows\\inf\\oem0.inf"));
  EXPECT_EQ(
      Install(
          "[Install]\nIsAnyDriverExist = Image\nReturn = Image\n[Image]\nDriverClass = Image\nReturn = #1\n"),
      0);
}

}  // namespace
}  // namespace zr::installer::engine::testing
