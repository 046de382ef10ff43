// The umask of every process of the suite: whatever a run was started with, what it makes never
// gives group or other write.
//
// Most files and folders take their bits from the one new-file function, which takes both writes
// off. Some folders are made by a library without asking it (std::filesystem::create_directories
// for the registry's and the services' folders, for instance): those take the umask as it is, and
// an elevated run started under umask 0 would give every user the folders the registry and the
// programs live in. The platform library therefore adds 022 to the umask as it is loaded, before
// any code of the program runs; a umask that takes off more (077) is kept as it is.
#pragma once

#include "platform/base/export.h"

namespace zr {

// Adds group and other write to the process's umask. Called once as the platform library loads.
ZR_VISIBLE void KeepOthersFromWriting();

}  // namespace zr
