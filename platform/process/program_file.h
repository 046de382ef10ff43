// Opening a program to start it.
//
// What starts is what was judged: the program is opened once, by the one opener of plain files
// (no link at the name, no pipe or device, never waited on), its folder and the path to it judged
// by the trust rule, the open file itself too, and it is started from that descriptor. A program
// named by a link starts only when the link lies where no other user can change it (an installed
// program kept as a link to its build or its package) and where it leads passes the same rule. A
// script's interpreter, named by an absolute path on its "#!" line, must pass the same rule too.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

#include "platform/base/export.h"

namespace zr {

// The descriptor (read-only, close-on-exec) of the program at the absolute host path `path`, ready
// to start, or -1 with a Windows error in *error: ERROR_FILE_NOT_FOUND when nothing bears the name
// (nor, for a link, its target), ERROR_ACCESS_DENIED when it may not be read or is refused. A
// refusal (another user may change the folder, the path to it, the file, or a link at the name;
// a pipe, device, socket or folder at the name; a script whose interpreter is refused, is named by
// a relative path, or is looked up through env) is named in *refusal and in a debugger line;
// *refusal is empty for every other outcome.
ZR_VISIBLE int OpenProgramToRun(const std::filesystem::path& path, uint32_t* error, std::string* refusal);

// Whether the program open as `fd` is a script ("#!" first), which its interpreter reads again
// through the descriptor's name: the descriptor must then stay open across the start.
bool IsScriptProgram(int fd);

}  // namespace zr
