// Handlers of the command rows this engine carries out itself.
#pragma once

#include <string>
#include <vector>

#include "installer/engine/request_options.h"
#include "platform/wmi/wmi.h"

namespace zr::installer::engine {

class PKGMAIN;

int CmdDeleteFile(PKGMAIN& main, const std::vector<std::u16string>& words, const RequestOptions& o);
int CmdDeleteDir(PKGMAIN& main, const std::vector<std::u16string>& words, const RequestOptions& o);
int CmdGetOsVersion(PKGMAIN& main, const std::vector<std::u16string>& words, const RequestOptions& o);
int CmdQuit(PKGMAIN& main, const std::vector<std::u16string>& words, const RequestOptions& o);
int CmdSetHwnd(PKGMAIN& main, const std::vector<std::u16string>& words, const RequestOptions& o);
int CmdApi(PKGMAIN& main, const std::vector<std::u16string>& words, const RequestOptions& o);

int CmdInstall(PKGMAIN& main, const std::vector<std::u16string>& words, const RequestOptions& o);
int CmdUpgrade(PKGMAIN& main, const std::vector<std::u16string>& words, const RequestOptions& o);
int CmdRemove(PKGMAIN& main, const std::vector<std::u16string>& words, const RequestOptions& o);
int CmdVerify(PKGMAIN& main, const std::vector<std::u16string>& words, const RequestOptions& o);
int CmdVerify2(PKGMAIN& main, const std::vector<std::u16string>& words, const RequestOptions& o);
int CmdPrerequisite(PKGMAIN& main, const std::vector<std::u16string>& words, const RequestOptions& o);
int CmdCheck(PKGMAIN& main, const std::vector<std::u16string>& words, const RequestOptions& o);

int CmdGetSysInfo(PKGMAIN& main, const std::vector<std::u16string>& words, const RequestOptions& o);

// One management-query connection for one GETSYSINFO request.
class WMIINFO {
 public:
  // `computer`: empty, or two backslashes and the name.
  explicit WMIINFO(const std::u16string& computer);
  int GetSystemType(std::u16string* out);
  void GetOSInfo(std::u16string* computer_name);
  bool connected() const { return connected_; }

 private:
  bool connected_ = false;
  WmiServices services_;
};

// DELETEDIR's folder check: 0 when `folder` may go, else the Windows error that refuses it
// (5 for a folder that is or holds a system folder, the drive root or a profile).
uint32_t CheckDeletableFolder(const std::u16string& folder);

}  // namespace zr::installer::engine
