// Handlers of the command rows this engine carries out itself.
#pragma once

#include <string>
#include <vector>

#include "installer/engine/request_options.h"

namespace zr::installer::engine {

class PKGMAIN;

int CmdDeleteFile(PKGMAIN& main, const std::vector<std::u16string>& words, const RequestOptions& o);
int CmdDeleteDir(PKGMAIN& main, const std::vector<std::u16string>& words, const RequestOptions& o);
int CmdGetOsVersion(PKGMAIN& main, const std::vector<std::u16string>& words, const RequestOptions& o);
int CmdQuit(PKGMAIN& main, const std::vector<std::u16string>& words, const RequestOptions& o);
int CmdSetHwnd(PKGMAIN& main, const std::vector<std::u16string>& words, const RequestOptions& o);
int CmdApi(PKGMAIN& main, const std::vector<std::u16string>& words, const RequestOptions& o);

// DELETEDIR's folder check: 0 when `folder` may go, else the Windows error that refuses it
// (5 for a folder that is or holds a system folder, the drive root or a profile).
uint32_t CheckDeletableFolder(const std::u16string& folder);

}  // namespace zr::installer::engine
