// A computer with the maker's printer driver installed and two local ports, and a window that
// records what the printer installer tells its caller.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "installer/engine/include/caller_messages.h"
#include "installer/engine/printer/zrprnapi.h"
#include "platform/clock/clock.h"
#include "platform/registry/registry.h"
#include "platform/service/service.h"
#include "platform/spooler/spooler.h"
#include "testing/machine_root/fresh_machine_root.h"
#include "testing/machine_root/remote_machine.h"
#include "testing/rows/table_rows.h"
#include "testing/ui/message_recorder.h"

namespace zr::installer::engine {

// The first model's name begins the other two names as well, so a lookup that matched only a
// prefix would hit several models. The models share one install section, and the three files it
// copies are the ones SetUp writes beside the INF.
inline constexpr char kPrinterInf[] = R"([Version]
Signature="$Windows NT$"
Class=Printer
DriverVer=01/02/2020,3.0.5.7

[Manufacturer]
"ZR Maker"=Models,NTamd64,NTx86

[Models.NTamd64]
"ZR Laser 100" = LASER, USBPRINT\ZRLaser100, ZRLaser100
"ZR Laser 100 Pro" = LASER, USBPRINT\ZRLaser100P
"ZR Laser 1000" = LASER, USBPRINT\ZRLaser1000

[Models.NTx86]
"ZR Laser 100" = LASER, USBPRINT\ZRLaser100, ZRLaser100
"ZR Laser 100 Pro" = LASER, USBPRINT\ZRLaser100P
"ZR Laser 1000" = LASER, USBPRINT\ZRLaser1000

[LASER]
CopyFiles = FILES
DriverFile = zrdrv.dll
DataFile = zr.gpd
ConfigFile = zrui.dll

[FILES]
zrdrv.dll
zr.gpd
zrui.dll

[DestinationDirs]
DefaultDestDir = 66000
)";

// Registers the print spooler service of the current machine, stopped, starting with the computer.
inline void RegisterSpoolerService(Service* spooler) {
  // The ASSERTs leave only this function when they fail, so the caller carries on with an unopened
  // service.
  ServiceManager manager;
  ASSERT_EQ(ServiceManager::Open(u"", kScManagerAllAccess, &manager), 0u);
  ServiceConfig config;
  config.start_type = kServiceAutoStart;
  config.binary_path = u"C:\\Windows\\System32\\spoolsv.exe";
  ASSERT_EQ(manager.CreateService(u"spooler", config, kServiceAllAccess, spooler), 0u);
}

// One status line as the caller window received it.
struct StatusLine {
  uint16_t kind;
  uint16_t status;
  std::u16string text;
};

// Derived fixtures that override SetUp call this one first, because it writes the package that
// InstallDriver reads.
class PrinterFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    root_.WriteFile(u"C:\\Pkg\\zr.inf", kPrinterInf);
    // The two libraries hold plain text and thus no version resource; the data file below is the
    // one that states a version.
    for (const char16_t* f : zr::testing::Steps({u"C:\\Pkg\\zrdrv.dll", u"C:\\Pkg\\zrui.dll"}))
      root_.WriteFile(f, "binary");
    root_.WriteFile(u"C:\\Pkg\\zr.gpd", "*GPDFileVersion: \"3.0\"\r\n");
    RegKey ports;
    // Each value name under this key is a port name, with empty data. A port not entered here,
    // such as COM9:, is unknown to the spooler.
    RegKey(RegRoot::kLocalMachine).Create(u"SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion\\Ports", kKeyAllAccess, &ports);
    ports.SetString(u"LPT1:", u"");
    ports.SetString(u"USB001", u"");
  }

  // Window 0 keeps this setup step out of the recorder, so StatusLines() starts with the calls of
  // the test itself.
  void InstallDriver(const char16_t* model = u"ZR Laser 100") {
    ZRPRNAPI api(0, nullptr, nullptr, false);
    ASSERT_EQ(api.InstallPrinterDriver(nullptr, u"C:\\Pkg\\zr.inf", model, -1, u"", 0), 1);
  }

  // Registers this computer's "spooler" service without starting it: until `spooler` starts, the
  // spooler answers every call with 1722.
  static void RegisterStoppedSpooler(Service* spooler) { RegisterSpoolerService(spooler); }

  std::vector<StatusLine> StatusLines() {
    std::vector<StatusLine> lines;
    for (const auto& m : recorder_.Messages()) {
      if (m.message != 0x004A || m.copy_data != PKG_COPYDATA_STATUS) continue;
      // The low word of wParam is the kind and the high word the status: 0x00020001 gives kind 1
      // and status 2.
      StatusLine line{LowWord(static_cast<uint32_t>(m.wparam)), HighWord(static_cast<uint32_t>(m.wparam)), {}};
      // Steps through whole pairs only, so a trailing odd byte is dropped: 5 bytes give the units
      // at 0 and 2.
      for (size_t i = 0; i + 1 < m.bytes.size(); i += 2) {
        // The low byte comes first: 0xFC 0x00 becomes 0x00FC, the letter ü.
        const char16_t c = static_cast<char16_t>(m.bytes[i] | (m.bytes[i + 1] << 8));
        if (c == 0) break;
        line.text.push_back(c);
      }
      lines.push_back(line);
    }
    return lines;
  }

  // Members are built in this order and destroyed in reverse, so the recorder exists only while
  // the machine root does.
  testing::FreshMachineRoot root_;
  testing::ui::MessageRecorder recorder_{true};
};

// Lets EXPECT_EQ compare single lines and whole vectors of them.
inline bool operator==(const StatusLine& a, const StatusLine& b) {
  return a.kind == b.kind && a.status == b.status && a.text == b.text;
}

// GoogleTest finds this function by argument lookup and uses it to show a line when a comparison
// fails.
inline void PrintTo(const StatusLine& line, std::ostream* out) {
  *out << "{" << line.kind << ", " << line.status << ", " << std::string(line.text.begin(), line.text.end()) << "}";
}

}  // namespace zr::installer::engine
