/*
 * Installs a printer driver from a small INF package and reads the result back from the spooler's
 * driver records. Two roads are covered: the package road of Vista and later, which uploads the
 * INF to the driver store and then installs the model, and the older road that adds a driver
 * record directly. The system info in the machine root decides which road an API object takes, so
 * a test that wants the older one must write it before making the object. Failures are read from
 * m_nErrorCode after a return of 0.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <vector>

#include "installer/common/debug_log.h"
#include "installer/engine/include/caller_messages.h"

#include "installer/engine/printer/tests/printer_fixture.h"
#include "installer/engine/printer/zrprnapi.h"
#include "platform/clock/clock.h"
#include "platform/debug/debug_output.h"
#include "platform/service/service.h"
#include "platform/spooler/spooler.h"
#include "platform/sysinfo/sysinfo.h"
#include "platform/text/text.h"
#include "testing/machine_root/fresh_machine_root.h"
#include "testing/rows/table_rows.h"

namespace zr::installer::engine {
namespace {

// Both architectures lead to the same LASER section, so one package serves the x64 tests and the
// x86 one. FILES lists the language monitor's DLL beside the driver's own files, which lets the
// record test see that it is filtered out.
constexpr char kInf[] = R"([Version]
Signature="$Windows NT$"
Class=Printer
DriverVer=01/02/2020,3.0.5.7

[Manufacturer]
"ZR Maker"=Models,NTamd64,NTx86

[Models.NTamd64]
"ZR Laser 100" = LASER, USBPRINT\ZRLaser100

[Models.NTx86]
"ZR Laser 100" = LASER, USBPRINT\ZRLaser100

[LASER]
CopyFiles = FILES
DriverFile = zrdrv.dll
DataFile = zr.gpd
ConfigFile = zrui.dll
LanguageMonitor = "ZR Lang,zrlang.dll"

[FILES]
zrdrv.dll
zr.gpd
zrui.dll
zrlang.dll

[DestinationDirs]
DefaultDestDir = 66000
)";

// Reads the records of one environment only: a driver installed for x64 does not show up when x86
// is asked for.
std::vector<PrinterDriver> Drivers(std::u16string_view env) {
  std::vector<PrinterDriver> out;
  EnumPrinterDriverRecords(u"", env, &out);
  return out;
}

class InstallDriverTest : public ::testing::Test {
 protected:
  // The DLLs are plain text with the same content, "binary"; the force test relies on that word to
  // tell a package file from a changed one.
  void SetUp() override {
    root_.WriteFile(u"C:\\Pkg\\zr.inf", kInf);
    for (const char16_t* f :
         zr::testing::Steps({u"C:\\Pkg\\zrdrv.dll", u"C:\\Pkg\\zrui.dll", u"C:\\Pkg\\zrlang.dll"})) {
      root_.WriteFile(f, "binary");
    }
    root_.WriteFile(u"C:\\Pkg\\zr.gpd", "*GPDFileVersion: \"3.0\"\r\n");
  }
  testing::FreshMachineRoot root_;
};

TEST_F(InstallDriverTest, PackageRoadStagesTheInfAndInstallsTheModel) {
  ZRPRNAPI api(0, nullptr, nullptr, false);
  ASSERT_TRUE(api.m_bVistaOrLater);
  ASSERT_EQ(api.InstallPrinterDriver(nullptr, u"C:\\Pkg\\zr.inf", u"ZR Laser 100", -1, u"", 0), 1);
  auto drivers = Drivers(kEnvironmentX64);
  ASSERT_EQ(drivers.size(), 1u);
  EXPECT_EQ(drivers[0].name, u"ZR Laser 100");
  // The recorded path must lie in the driver store and not in C:\Pkg. Only the start of the folder
  // name is compared, as more text follows the underscore.
  EXPECT_NE(drivers[0].inf_path.find(u"\\DriverStore\\FileRepository\\zr.inf_"), std::u16string::npos)
      << std::string(drivers[0].inf_path.begin(), drivers[0].inf_path.end());
  EXPECT_EQ(drivers[0].config_file.substr(drivers[0].config_file.rfind(u'\\') + 1), u"zrui.dll");
  EXPECT_TRUE(std::filesystem::exists(root_.Map(drivers[0].inf_path)));

  // The INF is fine but has no such model, so the failure comes from the model lookup and carries
  // the spooler's own code for it.
  EXPECT_EQ(api.InstallPrinterDriver(nullptr, u"C:\\Pkg\\zr.inf", u"ZR Laser 999", -1, u"", 0), 0);
  EXPECT_EQ(api.m_nErrorCode, static_cast<int32_t>(kUnknownPrinterDriver));
}

// Without the force flag a driver file that is as new as the package's stays; with it every file
// of the package is copied.
TEST_F(InstallDriverTest, TheForceFlagCopiesEveryFileOfThePackage) {
  ZRPRNAPI api(0, nullptr, nullptr, false);
  ASSERT_EQ(api.InstallPrinterDriver(nullptr, u"C:\\Pkg\\zr.inf", u"ZR Laser 100", -1, u"", 0), 1);
  const auto drivers = Drivers(kEnvironmentX64);
  ASSERT_EQ(drivers.size(), 1u);
  const std::filesystem::path installed = root_.Map(drivers[0].config_file);
  // Opens the file anew on each call, so every check sees what the last install left on disk.
  auto read = [&] {
    std::ifstream in(installed, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  };
  ASSERT_EQ(read(), "binary");
  std::ofstream(installed, std::ios::binary | std::ios::trunc) << "newer";
  // An hour ahead puts the installed file clearly past the package's copy, whatever the resolution
  // of file times.
  std::filesystem::last_write_time(installed, std::filesystem::file_time_type::clock::now() + std::chrono::hours(1));
  ASSERT_EQ(api.InstallPrinterDriver(nullptr, u"C:\\Pkg\\zr.inf", u"ZR Laser 100", -1, u"", 0), 1);
  EXPECT_EQ(read(), "newer") << "a newer file stays";
  ASSERT_EQ(api.InstallPrinterDriver(nullptr, u"C:\\Pkg\\zr.inf", u"ZR Laser 100", -1, u"", kDrvFlagForce), 1);
  EXPECT_EQ(read(), "binary") << "copy all files";
}

// A spooler that stops between the package's upload and its install (1722) is started again and
// the install tried once more.
TEST_F(InstallDriverTest, APackageInstallStartsAStoppedSpoolerAndTriesAgain) {
  Service spooler;
  RegisterSpoolerService(&spooler);
  ASSERT_EQ(spooler.Start(), 0u);
  InitDebugLog(u"deployer", 1);
  int stops = 0;
  std::vector<std::string> lines;
  // The sink doubles as the trigger: the log line about the upload marks the moment between upload
  // and install, and the first one stops the spooler there.
  DebugSink previous = SetDebugSink([&](std::string_view line) {
    lines.emplace_back(line);
    if (line.find("Upload status") != std::string_view::npos && stops++ == 0) spooler.Control(kServiceControlStop);
  });
  FakeClock clock;  // the wait for the started spooler
  ZRPRNAPI api(0, nullptr, nullptr, false);
  EXPECT_EQ(api.InstallPrinterDriver(nullptr, u"C:\\Pkg\\zr.inf", u"ZR Laser 100", -1, u"", 0), 1);
  // The sink refers to local variables of this test, so it has to be taken out before they go.
  SetDebugSink(previous);
  ResetDebugLog();
  // The counter grows with every upload line, not only with the stop. A value of 1 therefore also
  // shows that the second try repeats the install without a new upload.
  EXPECT_EQ(stops, 1);
  ServiceStatus status;
  ASSERT_EQ(spooler.QueryStatus(&status), 0u);
  EXPECT_EQ(status.current_state, kServiceRunning);
  // 1722 is the code for an RPC server that is unavailable. Exactly one such line means the first
  // try failed and the second did not.
  const auto failed = std::count_if(lines.begin(), lines.end(), [](const std::string& line) {
    return line.find("Vista Install API Fail to install printer driver. - 1722") != std::string::npos;
  });
  EXPECT_EQ(failed, 1) << "the first try met the stopped spooler";
  EXPECT_EQ(Drivers(kEnvironmentX64).size(), 1u);
}

TEST_F(InstallDriverTest, AFailedPackageInstallOverTheSameVersionCountsAsDone) {
  ZRPRNAPI api(0, nullptr, nullptr, false);
  ASSERT_EQ(api.InstallPrinterDriver(nullptr, u"C:\\Pkg\\zr.inf", u"ZR Laser 100", -1, u"", 0), 1);
  // The INF is gone: the upload fails, but the driver is there.
  std::filesystem::remove(root_.Map(u"C:\\Pkg\\zr.inf"));
  EXPECT_EQ(api.InstallPrinterDriver(nullptr, u"C:\\Pkg\\zr.inf", u"ZR Laser 100", -1, u"", 0), 1);
  EXPECT_EQ(api.m_nErrorCode, 0);
  // Same missing INF, but no driver of this name is installed, so nothing excuses the failure and
  // its code 2, file not found, stays.
  EXPECT_EQ(api.InstallPrinterDriver(nullptr, u"C:\\Pkg\\zr.inf", u"ZR Other", -1, u"", 0), 0);
  EXPECT_EQ(api.m_nErrorCode, 2);
}

TEST_F(InstallDriverTest, RecordRoadBeforeVistaAddsTheMonitorOnceAndListsDependentFiles) {
  // Has to come before the API object, whose m_bVistaOrLater is already settled when the
  // constructor returns.
  ASSERT_EQ(WriteSystemInfo(SystemInfo::WindowsXpX86()), 0u);
  ZRPRNAPI api(0, nullptr, nullptr, false);
  ASSERT_FALSE(api.m_bVistaOrLater);
  ASSERT_EQ(api.InstallPrinterDriver(nullptr, u"C:\\Pkg\\zr.inf", u"ZR Laser 100", 3, u"", 0), 1);
  auto drivers = Drivers(kEnvironmentX86);
  ASSERT_EQ(drivers.size(), 1u);
  EXPECT_EQ(drivers[0].monitor_name, u"ZR Lang");
  EXPECT_EQ(drivers[0].default_data_type, u"RAW");
  // FILES names four files; three remain, in the order of that section.
  std::vector<std::u16string> expected{u"zrdrv.dll", u"zr.gpd", u"zrui.dll"};
  EXPECT_EQ(drivers[0].dependent_files, expected) << "the language monitor's file is left out";

  DRIVERINFO info;
  // The install above has already added this monitor, so the direct call meets an existing one and
  // must still answer 1.
  CopyToField(std::u16string_view(u"ZR Lang"), info.language_monitor, kDriverText);
  CopyToField(std::u16string_view(u"zrlang.dll"), info.language_monitor_file, kDriverText);
  info.version_kind = 3;
  EXPECT_EQ(api._AddLanguageMonitor(nullptr, &info), 1) << "already installed counts as added";
  // With no monitor named in the record there is nothing to add, and the answer is 0.
  DRIVERINFO none;
  EXPECT_EQ(api._AddLanguageMonitor(nullptr, &none), 0);
}

}  // namespace
}  // namespace zr::installer::engine
