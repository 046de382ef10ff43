// GETSYSINFO: the system type and the computer name, through a management query connection.
#include "installer/common/debug_log.h"
#include "installer/engine/commands.h"
#include "installer/engine/pkg_main.h"
#include "platform/wmi/wmi.h"

namespace zr::installer::engine {

// Connect answers 0 on success. A failed connection is kept as connected_ = false, not reported,
// and both getters then leave their text empty.
WMIINFO::WMIINFO(const std::u16string& computer) {
  connected_ = services_.Connect(computer + u"\\root\\cimv2") == 0;
}

// Returns 1 when the connection and the query both succeed, otherwise 0.
int WMIINFO::GetSystemType(std::u16string* out) {
  out->clear();
  return connected_ && services_.QueryFirst(u"Win32_ComputerSystem", u"SystemType", out) ? 1 : 0;
}

void WMIINFO::GetOSInfo(std::u16string* computer_name) {
  computer_name->clear();
  if (connected_) services_.QueryFirst(u"Win32_OperatingSystem", u"CSName", computer_name);
}

int CmdGetSysInfo(PKGMAIN& main, const std::vector<std::u16string>&, const RequestOptions& o) {
  DebugLogW(u"CommandGetSysInfo()\n");
  WMIINFO wmi(o.remote);
  std::u16string type, name;
  wmi.GetSystemType(&type);
  wmi.GetOSInfo(&name);
  // Each half is cut to 259 units, so the text has at most 259 + 1 + 259 = 519. A value that could
  // not be read leaves its side of the comma empty, and the reply still says 1 0.
  const std::u16string text = type.substr(0, 259) + u"," + name.substr(0, 259);
  DebugLogW(u"Result [%s]\n", text.c_str());
  main.SetReply(1, 0, text);
  return 0;
}

}  // namespace zr::installer::engine
