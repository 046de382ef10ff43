#include "installer/engine/commands.h"

#include <cstdlib>

#include "installer/common/debug_log.h"
#include "installer/common/qvapi.h"
#include "installer/engine/pkg_main.h"
#include "platform/base/win_error.h"
#include "platform/window/window_manager.h"

namespace zr::installer::engine {

int CmdDeleteFile(PKGMAIN& main, const std::vector<std::u16string>&, const RequestOptions& o) {
  if (o.simulation) return 1;
  if (!main.m_pApi->FileExists(o.inf, false)) {
    main.SetReply(1, 0, u"");
    return 0;
  }
  // A file in another user's folder is theirs to keep, whoever names it. Judged once, in the folder
  // it goes from: a judgement of its own by the path could find another folder there than the
  // deletion's walk does.
  const QVAPI::HeldForRemoval held = QVAPI::HoldForRemoval(o.inf);
  // What the deletion's own walk finds missing is a missing file, whatever the look above saw (its
  // folder moved aside since): nothing is deleted, and the answer must not say otherwise.
  if (held.opened == ERROR_PATH_NOT_FOUND || (held.opened == ERROR_SUCCESS && held.entry.missing())) {
    main.SetReply(1, 0, u"");
    return 0;
  }
  SetLastError(ERROR_SUCCESS);
  if (main.m_pApi->DeleteJudgedFile(o.inf, held) == 0) {
    // Not deleted and not set for deletion at restart: say so rather than claim it went.
    const uint32_t error = GetLastError();
    main.SetReply(1, static_cast<int>(error == ERROR_SUCCESS ? ERROR_ACCESS_DENIED : error), u"");
    return 0;
  }
  main.SetReply(1, 0, u"File deleted");
  return 0;
}

int CmdGetOsVersion(PKGMAIN& main, const std::vector<std::u16string>&, const RequestOptions& o) {
  const int code = main.m_pApi->GetOSVersion(o.remote);
  if (code == 0) {
    main.SetReply(1, 0, u"GETOSVERSION failed");
  } else {
    main.SetReply(1, code, u"GETOSVERSION successful");
  }
  return 0;
}

int CmdQuit(PKGMAIN& main, const std::vector<std::u16string>&, const RequestOptions&) {
  // No reply: the pipe server stops, and its thread's end closes the window.
  main.m_bQuit = true;
  main.EndThread();
  return 0;
}

int CmdSetHwnd(PKGMAIN& main, const std::vector<std::u16string>& words, const RequestOptions&) {
  const std::u16string value = words.size() > 1 ? words[1] : u"";
  char* end = nullptr;
  const std::string digits(value.begin(), value.end());
  const unsigned long long handle = std::strtoull(digits.c_str(), &end, 10);
  // A number that names no window clears the caller window.
  main.m_hCallerWnd = handle != 0 && IsWindow(static_cast<WindowHandle>(handle)) ? static_cast<WindowHandle>(handle) : 0;
  DebugLogW(u"SETHWND [%s]\n", value.c_str());
  return 0;
}

}  // namespace zr::installer::engine
