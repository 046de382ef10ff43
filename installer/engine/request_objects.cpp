/*
 * Builds the short-lived objects one request works with, each choosing from the request's options
 * what its constructor receives, and writes the answer of a listing for which no such object could
 * be made.
 */
#include "installer/engine/request_objects.h"

#include <new>

#include "platform/clock/clock.h"

namespace zr::installer::engine {

// Null has two causes here, a rule that asks for no records and a failed allocation, and the
// caller cannot tell them apart.
std::unique_ptr<UNINSTINFO> MakeUninstallKeeper(const RequestOptions& o, KeeperRule rule) {
  const bool wanted = rule == KeeperRule::kAlways || (rule == KeeperRule::kProductKey && !o.pk.empty()) ||
                      (rule == KeeperRule::kBothKeys && !o.pk.empty() && !o.ck.empty());
  if (!wanted) return nullptr;
  return std::unique_ptr<UNINSTINFO>(new (std::nothrow) UNINSTINFO(nullptr, o.pk.c_str(), o.ck.c_str()));
}

std::unique_ptr<ZRPRNAPI> MakePrinterApi(const PKGMAIN& main, const RequestOptions& o, UNINSTINFO* keeper,
                                         bool with_caller, bool with_simulation) {
  // The keeper goes in as a plain pointer and stays the caller's, so it must be declared before
  // the printer object to be destroyed after it.
  return std::unique_ptr<ZRPRNAPI>(new (std::nothrow) ZRPRNAPI(with_caller ? main.m_hCallerWnd : 0, o.remote.c_str(),
                                                               keeper, with_simulation && o.simulation));
}

std::unique_ptr<DRVAPI> MakeDeviceApi(const PKGMAIN& main, const RequestOptions& o, bool with_caller,
                                      bool with_simulation) {
  return std::unique_ptr<DRVAPI>(
      new (std::nothrow) DRVAPI(with_caller ? main.m_hCallerWnd : 0, 0, with_simulation && o.simulation));
}

void WriteFailedListAnswer(PKGMAIN& main, std::u16string_view text) {
  main.SetReply(1, 0, text);
  // Without a pipe the reply stays in `main` and is not marked as sent.
  if (main.m_pPipe == nullptr) return;
  main.m_bReplySent = true;
  if (!WritePipeText(*main.m_pPipe, ReplyLine(main.m_nHandled, main.m_nInstallResult, main.m_wszResult))) return;
  zr::Sleep(100);
  WritePipeText(*main.m_pPipe, u"EOF");
  zr::Sleep(100);
}

}  // namespace zr::installer::engine
