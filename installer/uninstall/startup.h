// The uninstaller's start-up (wWinMain and the steps it runs before and after the wizard).
#pragma once

#include <cstdint>
#include <string>

namespace zr::sweeper {

// Runs the uninstaller: one copy at a time, languages from the command line, string tables,
// OraRm.ini, skin, engine client and inventory thread, the wizard, clean-up, and a restart when the
// user asked for one. Returns 0 in every case.
int wWinMain(uint64_t instance, uint64_t previous, const char16_t* command_line, int show);

// 1 when another process runs the same program file (its window is brought to the front).
int CheckSingleInstance();
// Puts "<program folder>\sweeper.exe" on the compatibility assistant's list of programs it leaves
// alone, unless it is there already.
void AddToAppCompatExclusions();
// The logo, the six button pieces and the frame's brush into g_dta.
void GetBitmapResource();
// OraRm.ini's start-up values into g_dta.
void ReadConfiguration(const std::u16string& ini_path);
// The inventory thread's routine.
void PackageScanThread();
// Enables the shutdown privilege and asks Windows to restart; failures are not reported.
void RestartWindows();

}  // namespace zr::sweeper
