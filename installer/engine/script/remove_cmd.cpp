// Running the uninstall command a product registered among the Add/Remove Programs entries.
#include "installer/common/debug_log.h"
#include "installer/engine/include/caller_messages.h"
#include "installer/engine/script/pkg_inst.h"
#include "installer/engine/script/program_start.h"
#include "platform/text/text.h"

namespace zr::installer::engine {
namespace {

constexpr uint32_t kExitStillListed = 0x11010111;  // the uninstaller says the product stays
constexpr uint32_t kExitRemoved = 0x11010011;      // the uninstaller says the product is gone

}  // namespace

// Takes "UNINST_STRING_ARP,<product>[,<option to add>[,<text to remove>]]", runs the product's
// uninstall command and waits for its end. The return value is 1 on every path, and m_nHandled is
// set to 1 even for a refused line, so neither tells success. m_nReturn does, and it is set here
// only after the program has run.
int PkgInst::RemoveCmd(std::u16string_view line, bool dont_run) {
  const std::u16string text(line);
  ARGLIST args;
  args.Split(text.c_str(), u"=,");
  if (args.count < 1 || !zr::EqualsNoCase(args.GetArgStringW(0), u"UNINST_STRING_ARP")) {
    m_nHandled = 1;
    return 1;
  }
  const std::u16string product = args.count > 1 ? args.GetArgStringW(1) : u"";
  INSTINFO info;
  // Only the machine's entries are run: any user may write an entry under HKEY_CURRENT_USER.
  if (!FindMachineArpProduct(product, &info)) {
    INSTINFO user;
    if (FindArpProduct(product, &user) == 1 && user.bInstalled) {
      DebugLogW(u"RemoveCmd - [%s] is listed for the user only, not run\n", product.c_str());
    }
    ReportText(kKindCommand, 1, product);
    m_nHandled = 1;
    return 1;
  }
  std::u16string command = info.wszUninstallString;
  if (args.count > 2) command += u" " + std::u16string(args.GetArgStringW(2));
  // Removal comes after the addition, so it also reaches into the added option. "unins.exe /ask"
  // with "/q" added and "/ask" removed becomes "unins.exe  /q", with both blanks kept.
  if (args.count > 3) QVAPI::ReplaceAll(command, args.GetArgStringW(3), u"");
  DebugLogW(u"wszFullCommand = [%s]\n", command.c_str());
  // A dry run ends here, with the command built and logged but neither reported nor started.
  if (dont_run) {
    m_nHandled = 1;
    return 1;
  }
  ReportText(kKindCommand, -1, command);
  Process process;
  const uint32_t error = StartProgram(command, &process);
  if (error != 0) {
    DebugLogW(u"CreateProcess failure - %ld\n", static_cast<long>(error));
    ReportText(kKindCommand, error, command);
    m_nHandled = 1;
    return 1;
  }
  const uint32_t exit_code = WaitProgram(process);
  INSTINFO after;
  // The entry is looked up again once the program has ended: its absence counts as the removal,
  // unless one of the two exit codes below says otherwise.
  const bool still_listed = FindMachineArpProduct(product, &after);
  // A command that names either deployer asks for a restart whatever its exit code.
  if (exit_code == kExitRestartNeeded || QVAPI::FindNoCase(command, u"deployer32.exe") != std::u16string::npos ||
      QVAPI::FindNoCase(command, u"deployer64.exe") != std::u16string::npos) {
    ReportUninstInfo(kRestartNeeded);
  }
  m_nReturn = still_listed ? 1 : 0;
  ReportText(kKindCommand, still_listed ? 1 : 0, command);
  // These two codes overrule the listing. With kExitRemoved and the entry still listed, m_nReturn
  // goes from 1 to 0, and a report of 0 follows the report of 1.
  if (exit_code == kExitStillListed) {
    m_nReturn = 1;
    ReportText(kKindCommand, 1, command);
  } else if (exit_code == kExitRemoved) {
    m_nReturn = 0;
    ReportText(kKindCommand, 0, command);
  }
  m_nHandled = 1;
  return 1;
}

}  // namespace zr::installer::engine
