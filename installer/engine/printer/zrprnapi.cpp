/*
 * Prepares the printer installer object for one target computer and gives its other operations a
 * common result text and a way to report to the caller window. The constructor settles the server
 * name, the helper object and the target's system version, in that order, because the folder
 * lookup that follows reads all three. That lookup reads the registry of this computer or of the
 * remote one and leaves its findings in members. The append and report methods depend on none of
 * those folders.
 */
#include "installer/engine/printer/zrprnapi.h"
#include "installer/engine/printer/call_text.h"

#include "installer/engine/include/caller_report.h"

#include <vector>

#include "installer/common/debug_log.h"
#include "installer/common/registry_utils.h"
#include "installer/engine/include/caller_messages.h"
#include "platform/registry/registry.h"
#include "platform/setupapi/printer_driver_directory.h"
#include "platform/window/window_constants.h"
#include "platform/window/window_manager.h"

namespace zr::installer::engine {
namespace {

constexpr size_t kResultChars = 1023;
constexpr char16_t kSetupKey[] = u"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Setup";

}  // namespace

ZRPRNAPI::ZRPRNAPI(WindowHandle caller, const char16_t* server, UNINSTINFO* uninst, bool simulation)
    : m_hWnd(caller), m_pUninst(uninst), m_bSimulation(simulation) {
  DebugLogW(simulation ? u"m_bSimulation = true" : u"m_bSimulation = false");
  m_wszServer = UncName(server);
  m_pApi = std::make_unique<QVAPI>();
  m_wszOwnDir = QVAPI::GetModuleDir();
  m_nTargetOS = static_cast<uint32_t>(m_pApi->GetOSVersion(m_wszServer));
  // Only the low byte is compared, so flags in the higher bits, such as the 64-bit one tested in
  // GetDriverCachePath, cannot affect the answer.
  m_bVistaOrLater = (m_nTargetOS & 0xFF) > 3;
  GetDriverCachePath(m_wszServer.c_str(), nullptr);
  // Whatever the preparation above left here is cleared, so a request starts from 0.
  m_nErrorCode = 0;
}

ZRPRNAPI::~ZRPRNAPI() = default;

int ZRPRNAPI::GetDriverCachePath(const char16_t* server, const char16_t* environment) {
  if (server && *server)
    m_wszServer = UncName(server);
  // The bare name is what the registry and directory calls take: "\\pc1" becomes "pc1", and an
  // empty server stays empty, meaning this computer.
  std::u16string bare = m_wszServer.size() > 2 ? m_wszServer.substr(2) : u"";
  if (!m_wszServer.empty()) {
    if (!m_bVistaOrLater) {
      m_wszDriverCacheDir.clear();
      // A computer whose remote registry service is stopped gets it started and is asked again.
      const RegKey machine = ConnectRegistry(bare.c_str(), RegRoot::kLocalMachine);
      // If the connection fails, the cache folder stays empty as cleared above, and the driver
      // directory is still worked out below.
      if (machine.valid()) {
        std::u16string value;
        RegKey setup;
        if (machine.Open(kSetupKey, kKeyRead, &setup) == 0 &&
            setup.GetString(u"DriverCachePath", &value) == 0 && !value.empty()) {
          value.resize(std::min<size_t>(value.size(), 260));
          // The remote Windows folder is reached through its admin share: "%SystemRoot%\Driver
          // Cache" on "\\pc1" becomes "\\pc1\admin$\Driver Cache".
          QVAPI::ReplaceAll(value, u"%SystemRoot%", m_wszServer + u"\\admin$");
          m_wszDriverCacheDir = value;
        } else {
          m_wszDriverCacheDir = m_wszServer + u"\\admin$\\Driver Cache";
        }
        DebugLogW(u"DRIVER CACHE = [%s]\n", m_wszDriverCacheDir.c_str());
      }
    }
  } else {
    std::u16string value;
    RegKey setup;
    if (RegKey(RegRoot::kLocalMachine).Open(kSetupKey, kKeyRead, &setup) == 0 &&
        setup.GetString(u"DriverCachePath", &value) == 0 && !value.empty()) {
      value.resize(std::min<size_t>(value.size(), 260));
    } else {
      value = m_pApi->windows_folder + u"\\Driver Cache";
    }
    QVAPI::ReplaceAll(value, u"%SystemRoot%", m_pApi->windows_folder);
    m_wszDriverCacheDir = value;
    DebugLogW(u"DRIVER CACHE = [%s]\n", m_wszDriverCacheDir.c_str());
  }
  std::u16string env = environment ? environment : u"";
  if (env.empty())
    env = (m_nTargetOS & QVAPI::kOs64Bit) ? u"Windows x64" : u"Windows NT x86";
  m_wszPrinterDriverDir = PrinterDriverDirectory(bare, env);
  return 0;
}

int ZRPRNAPI::AppendResult(const char16_t* word) {
  std::u16string text = word ? word : u"";
  size_t extra = text.size() + (m_tszResult.empty() ? 0 : 1);
  // A word that does not fit is dropped whole, never cut. With 1020 characters held, a two-letter
  // word and its comma make 1023 and fit; a three-letter word would make 1024 and is left out.
  if (m_tszResult.size() + extra > kResultChars)
    return 0;
  if (!m_tszResult.empty())
    m_tszResult += u",";
  m_tszResult += text;
  return 0;
}

int64_t ZRPRNAPI::ReportText(uint16_t kind, uint16_t status, std::u16string_view text) {
  // The full qualification is needed because the member of the same name hides the namespace's
  // function.
  return zr::installer::engine::ReportText(m_hWnd, kind, status, text, kDriverStatusBytes);
}

int64_t ZRPRNAPI::ReportProgress(uint16_t step, uint16_t result) {
  return ReportMessage(m_hWnd, WM_PKG_PROGRESS, step, result, 0);
}

int64_t ZRPRNAPI::ReportSimulatedStep() {
  return zr::installer::engine::ReportSimulatedStep(m_hWnd);
}

}  // namespace zr::installer::engine
