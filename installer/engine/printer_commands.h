// The printer rows of the command table and the device listings: each reads its options, makes
// the request's installer objects (request_objects.h), calls them and leaves the reply in PKGMAIN.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "installer/engine/request_options.h"
#include "platform/process/process.h"

namespace zr::installer::engine {

class PKGMAIN;
using Words = std::vector<std::u16string>;

int CmdCheckRpc(PKGMAIN& main, const Words& words, const RequestOptions& o);
int CmdIsDriverInstalled(PKGMAIN& main, const Words& words, const RequestOptions& o);
int CmdEnumDrivers(PKGMAIN& main, const Words& words, const RequestOptions& o);
int CmdEnumDevices(PKGMAIN& main, const Words& words, const RequestOptions& o);
int CmdAddDrv(PKGMAIN& main, const Words& words, const RequestOptions& o);
int CmdAddPrn(PKGMAIN& main, const Words& words, const RequestOptions& o);
int CmdPrintTestPage(PKGMAIN& main, const Words& words, const RequestOptions& o);
int CmdSetPrn(PKGMAIN& main, const Words& words, const RequestOptions& o);
int CmdSetPrnData(PKGMAIN& main, const Words& words, const RequestOptions& o);
int CmdRmvDrv(PKGMAIN& main, const Words& words, const RequestOptions& o);
int CmdRmvPrn(PKGMAIN& main, const Words& words, const RequestOptions& o);
int CmdSetDefProf(PKGMAIN& main, const Words& words, const RequestOptions& o);
int CmdAddProf(PKGMAIN& main, const Words& words, const RequestOptions& o);
int CmdEnablePlugin(PKGMAIN& main, const Words& words, const RequestOptions& o);
int CmdDisablePlugin(PKGMAIN& main, const Words& words, const RequestOptions& o);
int CmdIsPlugOn(PKGMAIN& main, const Words& words, const RequestOptions& o);
int CmdAddTcpPort(PKGMAIN& main, const Words& words, const RequestOptions& o);
int CmdUpdateTcpPort(PKGMAIN& main, const Words& words, const RequestOptions& o);
int CmdAddTcpLprPort(PKGMAIN& main, const Words& words, const RequestOptions& o);
int CmdAddConnection(PKGMAIN& main, const Words& words, const RequestOptions& o);
int CmdDelConnection(PKGMAIN& main, const Words& words, const RequestOptions& o);

// The request handler's own printer operations; each returns 0 and leaves the reply.
int CommandPrintTestPage(PKGMAIN& main, const std::u16string& computer, const std::u16string& printer, bool wait);
int CommandSetPrn(PKGMAIN& main, const RequestOptions& o);
int CommandSetPrnData(PKGMAIN& main, const RequestOptions& o);

// --- printui through rundll32 ---

// `value` as one word of a Windows command line, always in double quotes: backslashes before a
// quote (the closing one too) are doubled and an inner quote is escaped, so the program gets the
// value back whatever it holds.
std::u16string QuotedCommandValue(std::u16string_view value);
// printui's escapes in a printer name: a backslash before every '@' and every '"'.
std::u16string PrintUiEscapedName(std::u16string_view name);
// Whether a value may go into a printui line at all (no '"', CR, LF or NUL).
bool PrintUiValueAllowed(std::u16string_view value);
// "rundll32 printui.dll,PrintUIEntry /k /n <name>".
std::u16string TestPageCommandLine(std::u16string_view printer);
// "rundll32 printui.dll,PrintUIEntry /ia /K [/c\\<computer>] /m <model> /h <env> /v 3 /f <inf>".
std::u16string DriverInstallCommandLine(std::u16string_view computer, std::u16string_view model,
                                        std::u16string_view environment, std::u16string_view inf);
// Starts the command line with rundll32 of the system folder (never a program found elsewhere).
uint32_t StartRundll32(const std::u16string& system_folder, const std::u16string& command_line, Process* out);

}  // namespace zr::installer::engine
