// The maker's status-monitor programs hold driver files open; before a driver goes they are asked
// to close.
#pragma once

#include <cstdint>
#include <string_view>

namespace zr::sweeper {

// Whether a program file's name is one of the status monitors ("ZRSTMVM.EXE", "ZDQSTM.EXE", any
// case; the ".EXE" may be missing, as it is on a machine whose programs carry no extension).
bool IsRezovuDidozodProgram(std::u16string_view program_path);

// For every top-level window that is its own root owner and belongs to a status monitor: posts
// WM_CLOSE, waits up to 60 s of clock time for the process to end, then pauses 100 ms. Returns how
// many status monitors were asked.
int CloseRezovuDidozods();

}  // namespace zr::sweeper
