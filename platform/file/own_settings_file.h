// Opening a settings file of the caller's own: one beside its own module, or one its own
// environment names (deployer32.ini, netacquire.ini, acqbridge.ini and the files their variables
// name). Every such file is opened here, so one rule says which of them a run believes.
#pragma once

#include <filesystem>
#include <string>

#include "platform/base/export.h"

namespace zr {

// A read-only descriptor (close-on-exec, blocking) of the settings file at `path`, or -1 with errno
// set. An installed layout may keep the file as a link: a link at the name, or on a hop from there,
// is followed only where it lies in a folder that nobody but the users the run trusts can change
// (OpenFolderNoOtherCanChange), so where it leads is theirs to choose. A run of root's believes a
// plain file only where nobody else can change its folder or the file itself: whoever could would
// choose what root removes, trusts or takes for a secret. Such a file, or a link that is not
// followed, is refused as missing (ENOENT), and *refusal says why: the caller logs it through its own
// log; without `refusal` a debugger line says it. A name nothing bears is missing with no reason.
// A FIFO, a device, a socket or a folder at the end is refused with EINVAL without being opened;
// ENOENT or ENOTDIR when nothing bears the name, ELOOP past 40 links.
ZR_VISIBLE int OpenOwnSettingsFile(const std::filesystem::path& path, std::string* refusal = nullptr);

}  // namespace zr
