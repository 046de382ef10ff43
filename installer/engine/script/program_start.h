// Starting the programs a package script names, and waiting for them on the platform clock.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/process/process.h"

namespace zr::installer::engine {

// The program of a command line: the quoted first word, else the longest blank-separated prefix
// that names an existing program ("C:\Program Files\A\setup.exe /q" is never "C:\Program"). A bare
// name is looked for in the system and Windows folders only, never in the current folder.
// Returns the program's host path (empty when none exists) and its Windows name and the
// arguments that follow it.
std::filesystem::path ResolveProgram(std::u16string_view command_line, std::u16string* program,
                                     std::u16string* arguments);

// Starts a command line as CreateProcess would (no shell); 0 or the Windows error of the start.
uint32_t StartProgram(std::u16string_view command_line, Process* process);

// Polls the exit code every 500 ms until the process has ended; its exit code.
uint32_t WaitProgram(const Process& process);

}  // namespace zr::installer::engine
