/*
 * Checks how VerifyPackage compares a setup package with what is installed: printer drivers,
 * driver store copies, OEM INFs, image devices and plain files. The fixture writes a package at
 * version 2.5, a test installs older or equal counterparts, and Verify() runs CompareVersion lines
 * against them. The expected result is 2 when the package is newer in some comparison, 1 when a
 * counterpart was found but none is older, and 0 when there was nothing to compare. Each run gets
 * a new PkgInst, whose result text and list rows the test reads before the next run replaces it.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "installer/engine/device/drvapi.h"
#include "installer/engine/script/driver_dependents.h"
#include "installer/engine/script/tests/verb_fixture.h"
#include "installer/engine/script/tests/versioned_program.h"
#include "installer/engine/script/verify_driver.h"
#include "platform/spooler/spooler.h"
#include "testing/pnp_devices/pnp_fixtures.h"

namespace zr::installer::engine::testing {
namespace {

namespace fs = std::filesystem;
using Rows = std::vector<std::u16string>;

constexpr char16_t kStore[] = u"C:\\Windows\\System32\\DriverStore\\FileRepository\\zr.inf_amd64_1\\";
constexpr char16_t kDrivers[] = u"C:\\Windows\\System32\\spool\\drivers\\x64\\3\\";

// The package's printer INF: two models, A with a PPD, B with another data file; the
// configuration file is copied from a source of another name.
std::string PrinterInf(const std::string& driver_ver) {
  // The same two models go into the amd64 and the x86 section, so one INF serves drivers of both
  // environments.
  std::string models =
      "\"ZR Laser A\" = LASER_A, USBPRINT\\ZRA\r\n\"ZR Laser B\" = LASER_B, USBPRINT\\ZRB\r\n";
  return "[Version]\r\nSignature=\"$Windows NT$\"\r\nClass=Printer\r\nDriverVer=" + driver_ver +
         "\r\n[Manufacturer]\r\n\"ZR Maker\"=Models,NTamd64,NTx86\r\n[Models.NTamd64]\r\n" + models +
         "[Models.NTx86]\r\n" + models +
         "[LASER_A]\r\nCopyFiles=FILES_A\r\nDriverFile=zrdrv.dll\r\nDataFile=zra.ppd\r\nConfigFile=zrui."
         "dll\r\n"
         "[LASER_B]\r\nCopyFiles=FILES_B\r\nDriverFile=zrdrv.dll\r\nDataFile=zrb.dat\r\nConfigFile=zrui."
         "dll\r\n"
         "[FILES_A]\r\nzrdrv.dll\r\nzra.ppd\r\nzrui.dll,zrui_src.dll\r\n"
         "[FILES_B]\r\nzrdrv.dll\r\nzrb.dat\r\nzrui.dll,zrui_src.dll\r\n"
         "[DestinationDirs]\r\nDefaultDestDir = 66000\r\n";
}

std::string Ppd(const char* version, const char* date) {
  return std::string("*PPD-Adobe: \"4.3\"\r\n*VHVersion: Zr/") + version + " [" + date + "]\r\n";
}

class VerifyDriver : public VerbTest {
 protected:
  void SetUp() override {
    // The base class creates the caller window that VerifyPackage is given, so it has to run
    // first.
    VerbTest::SetUp();
    root.WriteFile(u"C:\\Pkg\\prn\\zr.inf", PrinterInf("01/02/2024,2.5.0.0"));
    root.WriteFile(u"C:\\Pkg\\prn\\zrdrv.dll", VersionedProgram(2, 5));
    // The INF copies zrui.dll from zrui_src.dll, so the package holds the file under its source
    // name only. A check that looked for zrui.dll in the package would not find it.
    root.WriteFile(u"C:\\Pkg\\prn\\zrui_src.dll", VersionedProgram(2, 5));
    root.WriteFile(u"C:\\Pkg\\prn\\zra.ppd", Ppd("2.5.0.0", "03-15-2024"));
    root.WriteFile(u"C:\\Pkg\\prn\\zrb.dat", VersionedProgram(2, 5));
    root.WriteFile(u"C:\\Pkg\\prn\\zrtool.exe", VersionedProgram(2, 5));
  }
  // An installed driver of the model whose configuration file, data file and store copy have
  // the given versions.
  void InstallDriver(const std::u16string& model, const std::u16string& tag, uint16_t minor,
                     const std::u16string& environment = NativePrinterEnvironment()) {
    const std::u16string folder = kDrivers + tag + u"\\";
    PrinterDriver driver;
    driver.name = model;
    driver.environment = environment;
    driver.driver_path = folder + u"zrdrv.dll";
    driver.config_file = folder + u"zrui.dll";
    const bool ppd = tag == u"a";
    driver.data_file = folder + (ppd ? u"zra.ppd" : u"zrb.dat");
    driver.inf_path = std::u16string(kStore) + tag + u"\\zr.inf";
    root.WriteFile(driver.config_file, VersionedProgram(2, minor));
    root.WriteFile(driver.data_file, ppd ? Ppd("2.0.0.0", "01-10-2023") : VersionedProgram(2, minor));
    root.WriteFile(driver.inf_path, PrinterInf("01/02/2023,2." + std::to_string(minor) + ".0.0"));
    root.WriteFile(std::u16string(kStore) + tag + u"\\zrtool.exe", VersionedProgram(2, minor));
    ASSERT_EQ(AddPrinterDriverRecord(u"", driver), 0u);
  }
  // Puts the lines in a section that [Verify] refers to and runs it with C:\Pkg as the source,
  // which is why the scripts can write prn\zr.inf. A source path set in the job is overwritten;
  // its other fields are kept.
  int Verify(const std::string& lines, PKGJOB job = {}) {
    root.WriteFile(u"C:\\Pkg\\setup.pnf", ScriptText("[Verify]\nVerifyDriver = Drv\n[Drv]\n" + lines));
    job_ = job;
    job_.wszPnfPath = u"C:\\Pkg\\setup.pnf";
    job_.wszSourcePath = u"C:\\Pkg";
    inst = std::make_unique<PkgInst>(&api, main_target.c_str(), nullptr, nullptr, nullptr, nullptr);
    statuses.clear();
    return inst->VerifyPackage(window, &job_);
  }
  // Reads the rows of the latest run, so Verify() has to come first.
  Rows ListRows() const {
    Rows rows;
    for (int i = 0; i < inst->m_saList.count; ++i)
      rows.push_back(inst->ListRow(i));
    return rows;
  }
};

TEST_F(VerifyDriver, PrinterFilesOfInstalledModelsAgainstThePackage) {
  InstallDriver(u"ZR Laser A", u"a", 0);
  InstallDriver(u"ZR Laser B", u"b", 5);
  // Model A has a 2.0 configuration file against 2.5 in the package and gets a row; model B is at
  // 2.5 already and gets none.
  EXPECT_EQ(Verify("CompareVersion = VERIFY_PRN_CONFIG, prn\\zr.inf\n"), 2);
  EXPECT_EQ(inst->m_wszResult, u"VERIFY_PRN_CONFIG,ZR Laser A");
  EXPECT_EQ(ListRows(), (Rows{u"{\"DriverName\": \"ZR Laser A\",\"DisplayVersion\": \"2.0 (zr)\","
                              u"\"SourceDisplayVersion\": \"2.5 (zr)\"}"}));
  EXPECT_EQ(statuses, (std::vector<Status>{{10, 0xFFFF, u"VERIFY_PRN_CONFIG"}}));

  // A PPD's version is the four-part text from the file, while a program's row shows a version
  // string such as "2.0 (zr)".
  EXPECT_EQ(Verify("CompareVersion = VERIFY_PRN_DATA, prn\\zr.inf\n"), 2);
  EXPECT_EQ(ListRows(), (Rows{u"{\"DriverName\": \"ZR Laser A\",\"DisplayVersion\": \"2.0.0.0\","
                              u"\"SourceDisplayVersion\": \"2.5.0.0\" }"}))
      << "the PPD row has a blank before its brace";

  EXPECT_EQ(Verify("CompareVersion = VERIFY_PRN_CONFIG, prn\\none.inf\n"), 0) << "no INF: nothing found";
  // The check is named in the result even though it found nothing, so a result text that is not
  // empty does not mean an update is due.
  EXPECT_EQ(inst->m_wszResult, u"VERIFY_PRN_CONFIG");
}

TEST_F(VerifyDriver, UpdateOnlyAndAdditionalEnvironment) {
  InstallDriver(u"ZR Laser A", u"a", 0);
  InstallDriver(u"ZR Laser B", u"b", 0);
  PKGJOB upd;
  upd.bUpdOnly = 1;
  // Both models are out of date, so only the name can keep A out of the result. Its capitals show
  // that driver names are compared without regard to case.
  upd.wszDriverName = u"ZR LASER B";
  EXPECT_EQ(Verify("CompareVersion = VERIFY_PRN_CONFIG, prn\\zr.inf\n", upd), 2);
  EXPECT_EQ(inst->m_wszResult, u"VERIFY_PRN_CONFIG,ZR Laser B") << "only the driver -d names";

  // With the native records gone and A registered for x86 alone, the plain run has nothing to
  // compare and returns 0.
  DeletePrinterDriverRecord(u"", NativePrinterEnvironment(), u"ZR Laser A");
  DeletePrinterDriverRecord(u"", NativePrinterEnvironment(), u"ZR Laser B");
  InstallDriver(u"ZR Laser A", u"a", 0, u"Windows NT x86");
  // The rest of the test treats x86 as the additional environment, which holds only where x64 is
  // the native one.
  ASSERT_EQ(NativePrinterEnvironment(), u"Windows x64");
  EXPECT_EQ(Verify("CompareVersion = VERIFY_PRN_CONFIG, prn\\zr.inf\n"), 0);
  PKGJOB addi;
  addi.bAdditional = 1;
  // Verify() writes a [Verify] section, but an additional run reads [Verify.addi], so the script
  // and the job are set up by hand here.
  root.WriteFile(u"C:\\Pkg\\setup.pnf", ScriptText("[Verify.addi]\nVerifyDriver = Drv\n[Drv]\n"
                                                   "CompareVersion = VERIFY_PRN_CONFIG, prn\\zr.inf\n"));
  job_ = addi;
  job_.wszPnfPath = u"C:\\Pkg\\setup.pnf";
  job_.wszSourcePath = u"C:\\Pkg";
  inst = std::make_unique<PkgInst>(&api, main_target.c_str(), nullptr, nullptr, nullptr, nullptr);
  EXPECT_EQ(inst->VerifyPackage(window, &job_), 2) << "-addi looks at the x86 drivers on x64";
}

TEST_F(VerifyDriver, DriverStoreCopiesAgainstThePackage) {
  InstallDriver(u"ZR Laser A", u"a", 1);
  InstallDriver(u"ZR Laser B", u"b", 5);
  // The package's zrtool.exe is compared with the copy beside each driver's store INF: 2.1 for A,
  // which is listed, and 2.5 for B, which is not.
  EXPECT_EQ(Verify("CompareVersion = VERIFY_EXE_DRIVER_STORE, prn\\zr.inf, prn\\zrtool.exe\n"), 2);
  EXPECT_EQ(ListRows(), (Rows{u"{\"DriverName\": \"ZR Laser A\",\"DisplayVersion\": \"2.1 (zr)\","
                              u"\"SourceDisplayVersion\": \"2.5 (zr)\"}"}));
  EXPECT_EQ(Verify("CompareVersion = VERIFY_INF_DRIVER_STORE, prn\\zr.inf\n"), 2);
  EXPECT_EQ(ListRows(), (Rows{u"{\"DriverName\": \"ZR Laser A\",\"DisplayVersion\": \"2.1.0.0\","
                              u"\"SourceDisplayVersion\": \"2.5.0.0\"}"}));
  EXPECT_EQ(inst->m_wszResult, u"VERIFY_INF_DRIVER_STORE,ZR Laser A");
}

TEST_F(VerifyDriver, InfDatesAndVersionsOfOemInfs) {
  InstallDriver(u"ZR Laser A", u"a", 0);
  root.WriteFile(u"C:\\Windows\\inf\\oem0.inf", PrinterInf("01/02/2023,1.5.3.4"));
  root.WriteFile(u"C:\\Pkg\\prn\\zr.inf", PrinterInf("01/02/2024,1.2.3.4"));
  EXPECT_EQ(Verify("CompareVersion = VERIFY_INF_DATE, prn\\zr.inf\n"), 2);
  EXPECT_EQ(ListRows(), (Rows{u"{\"DriverName\": \"ZR Laser A\"}"}));
  EXPECT_EQ(Verify("CompareVersion = VERIFY_INF_DRIVERVER, prn\\zr.inf\n"), 1)
      << "1.5.3.4 installed is newer";
  // Now the date is the older one and the version the higher, the reverse of the first half. The
  // version check alone has to bring the result to 2.
  root.WriteFile(u"C:\\Pkg\\prn\\zr.inf", PrinterInf("01/02/2022,1.6.3.4"));
  EXPECT_EQ(Verify("CompareVersion = VERIFY_INF_DATE, prn\\zr.inf\n"
                   "CompareVersion = VERIFY_INF_DRIVERVER, prn\\zr.inf\n"),
            2)
      << "every part counts: 1.6.3.4 is above 1.5.3.4";
  // VERIFY_INF_DATE is listed although the package's date is older: the result names the checks
  // that ran, then the driver.
  EXPECT_EQ(inst->m_wszResult, u"VERIFY_INF_DATE,VERIFY_INF_DRIVERVER,ZR Laser A");

  std::u16string text;
  EXPECT_EQ(GetInfDriverVersion(u"C:\\Pkg\\prn\\zr.inf", &text), 0x0001000600030004u);
  EXPECT_EQ(text, u"1.6.3.4");
  EXPECT_EQ(GetInfDriverVersion(u"C:\\Pkg\\prn\\none.inf", &text), 0u);
}

TEST_F(VerifyDriver, ImageDevicesByTheirInf) {
  // Only the version varies; the date stays 01/02/2024 in both INFs, which the date check at the
  // end relies on.
  const auto image_inf = [](const std::string& version) {
    return "[Version]\r\nSignature=\"$Windows NT$\"\r\nClass=Image\r\n"
           "ClassGUID={6BDD1FC6-810F-11D0-BEC7-08002BE2092F}\r\nProvider=Oramek\r\nDriverVer=01/02/2024," +
           version +
           "\r\n[Manufacturer]\r\nOramek=Models,NTamd64,NTx86\r\n"
           "[Models.NTamd64]\r\n\"ZR Scänner A\"=A.Install,USB\\VID_F5A1&PID_0123&MI_01\r\n"
           "[Models.NTx86]\r\n\"ZR Scänner A\"=A.Install,USB\\VID_F5A1&PID_0123&MI_01\r\n"
           "[A.Install]\r\nCopyFiles=A.Files\r\n[A.Files]\r\nzrA.dll\r\n[DestinationDirs]\r\nA.Files=11\r\n";
  };
  zr::testing::AddScannerMachine();
  // The INF is stored as UTF-16 because the model name contains an umlaut, which has to come back
  // intact in the result.
  root.WriteFile(u"C:\\Drivers\\A\\a.inf", zr::testing::Utf16LeFile(Utf8ToUtf16(image_inf("1.0.0.0"))));
  root.WriteFile(u"C:\\Drivers\\A\\zrA.dll", "A");
  DRVAPI devices(0, 0, false);
  ASSERT_EQ(devices.UpdatePnpDriver(zr::testing::kScannerHardwareId, u"C:\\Drivers\\A\\a.inf"), 1);
  root.WriteFile(u"C:\\Pkg\\img\\zrscan.inf", zr::testing::Utf16LeFile(Utf8ToUtf16(image_inf("2.0.0.0"))));
  EXPECT_EQ(Verify("CompareVersion = VERIFY_INF_DRIVERVER, img\\zrscan.inf\n"), 2);
  // An image device is reported in the result text as name#installed version and adds no row to
  // the list.
  EXPECT_EQ(inst->m_wszResult, u"VERIFY_INF_DRIVERVER,ZR Scänner A#1.0.0.0");
  EXPECT_TRUE(ListRows().empty());
  EXPECT_EQ(Verify("CompareVersion = VERIFY_INF_DATE, img\\zrscan.inf\n"), 1) << "same date";
}

TEST_F(VerifyDriver, FilesAndCabinetEntriesKeepAnEarlierUpdate) {
  InstallDriver(u"ZR Laser A", u"a", 0);
  root.WriteFile(u"C:\\Build\\zrtool.exe", VersionedProgram(2, 5));
  const fs::path build = root.Map(u"C:\\Build");
  // Changing into the folder first and passing -n stores the entry as plain zrtool.exe, the name
  // the script uses after the bar. The command fails if gcab is not installed, and the test stops
  // here.
  ASSERT_EQ(
      std::system(("cd '" + build.string() + "' && gcab -c -n tools.cab zrtool.exe >/dev/null 2>&1").c_str()),
      0);
  fs::rename(build / "tools.cab", root.Map(u"C:\\Pkg\\tools.cab"));
  root.WriteFile(u"C:\\Apps\\zrtool.exe", VersionedProgram(2, 5));
  const std::string same =
      "CompareVersion = VERIFY_FILE, <MainSource>\\tools.cab|zrtool.exe, C:\\Apps\\zrtool.exe\n";
  EXPECT_EQ(Verify(same), 1);
  // The printer check gives 2 and the file check after it, with equal versions, would give 1
  // alone. The higher result has to survive, or the update would be lost.
  EXPECT_EQ(Verify("CompareVersion = VERIFY_PRN_CONFIG, prn\\zr.inf\n" + same), 2);
  root.WriteFile(u"C:\\Apps\\zrtool.exe", VersionedProgram(2, 0));
  EXPECT_EQ(Verify(same), 2);
  EXPECT_EQ(Verify("CompareVersion = VERIFY_FILE, C:\\Pkg\\prn\\zrtool.exe, C:\\Apps\\none.exe\n"), 0);
  EXPECT_TRUE(inst->m_wszResult.empty());
  std::error_code ec;
  int scratch = 0;
  // With the error code passed in, a temporary folder that does not exist yields no entries
  // instead of throwing, and the count stays 0.
  for (const auto& entry : fs::directory_iterator(root.Map(inst->m_wszTempDir), ec)) {
    if (entry.path().filename().string().rfind("Tmp", 0) == 0)
      ++scratch;
  }
  EXPECT_EQ(scratch, 0) << "cabinet copies go after use";
}

}  // namespace
}  // namespace zr::installer::engine::testing
