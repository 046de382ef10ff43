// A computer for the uninstaller's end-to-end runs: a fresh machine root with the system programs,
// other makers' things that must outlive every removal, a snapshot of that state, and then our
// product put on by the real engine as separate deployer32 processes, the way the setup does it.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "testing/machine_root/fresh_machine_root.h"
#include "testing/machine_root/machine_snapshot.h"

namespace zr::sweeper::e2e {

// Where the setup puts the uninstaller with its engine and configuration.
inline constexpr char16_t kSweeperFolder[] = u"C:\\Program Files\\Oramek\\Sweeper";
inline constexpr char16_t kConfigPath[] = u"C:\\Program Files\\Oramek\\Sweeper\\OraRm.ini";
// The product's install folder (MainTarget) and its package record.
inline constexpr char16_t kSuiteFolder[] = u"C:\\Program Files\\Oramek\\Suite";
inline constexpr char16_t kPackageRecord[] = u"C:\\Program Files\\Oramek\\Suite\\ZRPrint.pnf";

// Our printer model and the two printers made with it; our scanner model.
inline constexpr char16_t kOurModel[] = u"Oramek Laser 100";
inline constexpr char16_t kOurPrinter[] = u"Oramek Laser 100";
inline constexpr char16_t kOurSecondPrinter[] = u"Oramek B\u00fcro \u00c4";
inline constexpr char16_t kOurScannerModel[] = u"ZR Scanner 100";

// The printers' network ports, there before any setup runs.
inline constexpr char16_t kOurPort[] = u"IP_10.1.1.1";
inline constexpr char16_t kOurSecondPort[] = u"IP_10.1.1.2";
inline constexpr char16_t kOtherPort[] = u"IP_10.0.0.5";

// The other maker's printer, driver, scanner and uninstall entry.
inline constexpr char16_t kOtherModel[] = u"Acme Jet 5";
inline constexpr char16_t kOtherPrinter[] = u"Acme Jet";
inline constexpr char16_t kOtherScannerId[] = u"USB\\VID_0ACE&PID_0005\\ACME0001";
inline constexpr char16_t kOtherArpName[] = u"Acme Scan Tools";
// A folder of the company's Program Files folder that is a link to someone else's folder holding
// a sweeper.exe.
inline constexpr char16_t kLinkedFolder[] = u"C:\\Program Files\\Oramek\\Verkn\u00fcpft";
inline constexpr char16_t kLinkTarget[] = u"C:\\Tools\\Fremd";
// A file in the printer-driver folder that both makers' drivers list.
inline constexpr char16_t kSharedFileName[] = u"zrshared.dll";

class SweeperMachine : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // The other makers' things and the system programs, then the snapshot `fresh_`.
  void PrepareBystanders();
  // Our product, each step a deployer32 process of the uninstaller's folder; fonts only when the
  // test font can be made (`fonts_installed_`).
  void InstallProduct();

  // Runs the engine copy of the uninstaller's folder with these words; its exit code.
  uint32_t RunEngine(const std::vector<std::u16string>& words) const;
  // Runs the engine of the build (the other maker's installer uses an engine of its own).
  uint32_t RunBuiltEngine(const std::vector<std::u16string>& words) const;

  // What a snapshot compares: the system, without the stand-ins' bookkeeping, the per-user
  // temporary state and the packages' source folders.
  zr::testing::MachineSnapshot Snapshot() const;

  bool PrinterExists(std::u16string_view name) const;
  bool DriverExists(std::u16string_view name) const;

  zr::testing::FreshMachineRoot root_;
  zr::testing::MachineSnapshot fresh_;
  bool fonts_installed_ = false;
};

}  // namespace zr::sweeper::e2e
