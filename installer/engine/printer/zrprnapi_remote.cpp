// Remote installation: the temporary service "ZaZarEdu" is staged in the remote computer's printer
// driver share, installed and started through its service control manager, handed one request line
// through its registry and a private control code, and removed again.
#include <cstdlib>
#include <string>
#include <vector>

#include "installer/common/arglist.h"
#include "installer/common/debug_log.h"
#include "installer/common/qvsvc.h"
#include "installer/common/registry_utils.h"
#include "installer/engine/include/caller_messages.h"
#include "installer/engine/printer/call_text.h"
#include "installer/engine/printer/zrprnapi.h"
#include "platform/base/win_error.h"
#include "platform/clock/clock.h"
#include "platform/file/file_attributes.h"
#include "platform/loader/module_loader.h"
#include "platform/spooler/spooler.h"
#include "platform/text/text.h"

namespace zr::installer::engine {
namespace {

// Runs one request on a remote computer through a service that exists only for the length of the
// run. RunTemporaryService copies the needed files to the staging folder, installs and starts the
// service, opens the request key in the remote registry and passes it to a callback. The callbacks
// in RunSetPrnRequest and _InstallDriverViaSvc write the request line, delete the old answer, send
// a control code and read the new answer from the same key. The service is uninstalled before
// RunTemporaryService returns, so its program file is deleted only after that.
constexpr char16_t kRequestKey[] = u"SOFTWARE\\Oramek Sulve\\ZaZarEdu";
constexpr char16_t kServiceName[] = u"ZaZarEdu";
constexpr char16_t kServiceDisplayName[] = u"Oramek Sulve Remote Installer Temporary Service";
constexpr char16_t kServiceProgram[] = u"ZaZarEdu.exe";
constexpr char16_t kEngineValue[] = u"deployer32";
constexpr char16_t kSetPrnValue[] = u"SetPrn";
constexpr char16_t kAnswerValue[] = u"SetErr";
constexpr uint32_t kControlSetPrn = 128;
constexpr uint32_t kControlEngine = 129;

// The file a staged name stands for on this system: modules in their host library form
// ("RuDiroVozu.dll" is "libRuDiroVozu.so"), programs as named.
std::u16string StagedFileName(std::u16string_view name) {
  // The length test keeps the substr start from wrapping below zero and leaves a bare ".dll" as it
  // is. For "RuDiroVozu.dll" (14 characters) the four from index 10 are compared, in either case.
  if (name.size() > 4 && EqualsNoCase(name.substr(name.size() - 4), u".dll"))
    return Utf8ToUtf16(HostLibraryName(name));
  return std::u16string(name);
}

// A "SetPrn" answer means success when the decimal number from its fourth character on is 1.
bool SetPrnSucceeded(std::u16string_view answer) {
  // With three characters or fewer there is nothing at index 3 to read, so the answer counts as a
  // failure.
  if (answer.size() <= 3) return false;
  size_t i = 3;
  while (i < answer.size() && (answer[i] == u' ' || answer[i] == u'\t')) ++i;
  bool negative = false;
  // A sign is consumed before the digits: "+1" still succeeds, "-1" does not.
  if (i < answer.size() && (answer[i] == u'+' || answer[i] == u'-')) negative = answer[i++] == u'-';
  uint64_t number = 0;
  bool digits = false;
  // Reading stops once the number reaches 10, so a long run of digits cannot overflow: "1234" ends
  // at 12 and fails. Leading zeros are harmless ("001" gives 1), and text after the digits is
  // ignored.
  for (; i < answer.size() && answer[i] >= u'0' && answer[i] <= u'9' && number < 10; ++i, digits = true)
    number = number * 10 + (answer[i] - u'0');
  return digits && !negative && number == 1;
}

// A value inside a quoted word of the remote engine's request: a double quote travels as
// "&#034;", which the engine turns back after splitting the line.
std::u16string EngineWord(std::u16string_view text) {
  // Only the double quote is rewritten, so a driver named 3" Label becomes 3&#034; Label and
  // cannot close the quoted word early.
  std::u16string out;
  for (char16_t c : text) {
    if (c == u'"') out += u"&#034;";
    else out += c;
  }
  return out;
}

// Line breaks and NULs would end the request line early or split it in two.
bool FitsOnOneLine(std::u16string_view text) {
  // The explicit length 3 is needed because a view built from the literal alone would end at the
  // NUL and leave it out of the search.
  return text.find_first_of(std::u16string_view(u"\r\n\0", 3)) == std::u16string_view::npos;
}

// A missing word (null) and a word without leading digits both read as 0; "12abc" reads as 12.
int64_t NumberOf(const char16_t* text) {
  if (!text) return 0;
  return std::strtoll(Utf16ToUtf8(text).c_str(), nullptr, 10);
}

// Removes the temporary service when the run ends, whichever way it ends.
class ServiceRemover {
 public:
  ServiceRemover(QVSVC& svc, const std::u16string& server) : svc_(svc), server_(server) {}
  // Runs even if the service was never installed in this run. A destructor has no result to
  // return, so a failure is only logged.
  ~ServiceRemover() {
    if (!svc_.UninstallService(server_.c_str(), kServiceName))
      DebugLogW(u"UninstallService failed - %ld\n", static_cast<long>(GetLastError()));
  }
  // A copy would uninstall the service a second time, possibly while the first owner still needs
  // it.
  ServiceRemover(const ServiceRemover&) = delete;
  ServiceRemover& operator=(const ServiceRemover&) = delete;

 private:
  // Both members are references, so the service object and the server name must outlive the
  // remover; RunTemporaryService ensures this by creating them before it.
  QVSVC& svc_;
  const std::u16string& server_;
};

}  // namespace

// An empty folder makes RunTemporaryService give up before the callback, so the callbacks can
// build paths from it without a check of their own.
std::u16string ZRPRNAPI::StagingFolder() const { return m_wszPrinterDriverDir; }

// Returns whether the request key was opened and the callback ran, not whether the request
// succeeded; callers learn that through variables their callback captures. The key is valid only
// during the callback, while the service is still installed.
bool ZRPRNAPI::RunTemporaryService(const std::u16string& server, const std::vector<std::u16string>& files,
                                   const std::function<void(const RegKey& request_key)>& request) {
  if (server.empty()) return false;
  QVSVC svc;
  const std::u16string staging = StagingFolder();
  bool staged = !staging.empty();
  for (const std::u16string& name : files) {
    const std::u16string source = m_wszOwnDir + u"\\" + StagedFileName(name);
    const std::u16string target = staging + u"\\" + StagedFileName(name);
    const bool copied = m_pApi->CopyFile(source, target, false, false) != 0;
    DebugLogW(u"CopyFile - %ld\n", static_cast<long>(copied ? 0 : GetLastError()));
    if (copied) SetFileAttributesAt(target, FILE_ATTRIBUTE_NORMAL);
    // What the service runs there must be what this program brought: a copy that did not take
    // (the share refused it, something else holds the name) keeps the service from starting.
    if (m_pApi->FileExists(source, false) && !QVAPI::CompareFiles(source, target)) {
      DebugLogW(u"Staged file differs from its source - [%s]\n", target.c_str());
      // The loop goes on, so the log shows the copy result of the remaining files too; nothing
      // sets the flag back to true.
      staged = false;
    }
  }
  bool open = false;
  {
    // Created before the staging check, so the early return below also uninstalls the service. The
    // registry keys are declared later and therefore destroyed first, and the end of this block
    // removes the service before the function returns.
    ServiceRemover remover(svc, server);
    if (!staged) {
      m_nErrorCode = ERROR_INVALID_DATA;
      return false;
    }
    const std::u16string program = staging + u"\\" + kServiceProgram;
    // Failing to install or start does not end the run. The callbacks delete the old answer first,
    // so a service that is not running shows up as a missing answer.
    if (!svc.InstallService(server.c_str(), kServiceName, kServiceDisplayName, program.c_str()))
      DebugLogW(u"InstallService failed - %ld\n", static_cast<long>(GetLastError()));
    if (!svc.StartService(server.c_str(), kServiceName))
      DebugLogW(u"StartService failed - %ld\n", static_cast<long>(GetLastError()));
    const RegKey machine = ConnectRegistry(server.c_str(), RegRoot::kLocalMachine);
    if (machine.valid()) {
      // The service reads its request from the 64-bit view of a 64-bit computer.
      uint32_t access = ApplyViewRule(kKeyRead | kKeyWrite);
      // The remote computer's version is asked for, since it may differ in bitness from this one.
      if (m_pApi->GetOSVersion(server) & QVAPI::kOs64Bit) access |= kKeyWow64_64Key;
      RegKey key;
      const uint32_t error = machine.Create(kRequestKey, access, &key);
      if (error == 0) {
        open = true;
        request(key);
      } else {
        DebugLogW(u"RegCreateKeyEx failed - %ld\n", static_cast<long>(error));
      }
    }
  }
  return open;
}

bool ZRPRNAPI::RunSetPrnRequest(const std::u16string& server, const std::vector<std::u16string>& files,
                                const std::u16string& line, const std::u16string& extra_file) {
  bool done = false;
  // A separate object will do, because the service is addressed by server and name.
  QVSVC svc;
  // The return value can be dropped: if the callback does not run, the result stays false.
  RunTemporaryService(server, files, [&](const RegKey& key) {
    if (!extra_file.empty()) {
      // The file is copied under its bare name, before the control code is sent, so that it is in
      // place when the service acts.
      std::u16string name = extra_file;
      QVAPI::SplitPath(extra_file, nullptr, &name);
      const std::u16string target = StagingFolder() + u"\\" + name;
      DebugLogW(u"CopyFile - [%s], [%s]\n", extra_file.c_str(), target.c_str());
      m_pApi->CopyFile(extra_file, target, false, false);
    }
    key.SetString(kSetPrnValue, line);
    // Without this, an answer left by an earlier run could be taken for the answer to this one.
    key.DeleteValue(kAnswerValue);
    if (!svc.ControlService(server.c_str(), kServiceName, kControlSetPrn))
      DebugLogW(u"ControlService failed - %ld\n", static_cast<long>(GetLastError()));
    std::u16string answer;
    // There is no further wait here: the answer counts only if it was written by the time
    // ControlService returned.
    if (key.GetString(kAnswerValue, &answer) == 0) {
      DebugLogW(u"ERROR = %s\n", answer.c_str());
      done = SetPrnSucceeded(answer);
    }
  });
  return done;
}

int ZRPRNAPI::InstallPrinterDriverViaSvc(const char16_t* server, const char16_t* inf, const char16_t* model,
                                         int version_kind, const char16_t* environment, uint32_t flags) {
  if (!m_bSimulation) ReportProgress(kProgressStart, 0);
  DRIVERINFO info;
  CopyToField(Text(model), info.model_name, kDriverText);
  // A caller that passes -1 leaves the kind open and gets 3.
  info.version_kind = version_kind == -1 ? 3 : version_kind;
  CopyToField(Text(inf), info.inf_path, kDriverText);
  std::u16string env = Text(environment);
  // The default follows the target system, not the one this program runs on.
  if (env.empty()) env = (m_nTargetOS & QVAPI::kOs64Bit) ? kEnvironmentX64 : kEnvironmentX86;
  CopyToField(env, info.environment, kDriverText);
  const int result = _InstallDriverViaSvc(server, &info, flags);
  if (!m_bSimulation) ReportProgress(kProgressEnd, static_cast<uint16_t>(result));
  return result;
}

int ZRPRNAPI::_InstallDriverViaSvc(const char16_t* server_arg, DRIVERINFO* info, uint32_t flags) {
  DebugLogW(u"ZRPRNAPI::_InstallDriverViaSvc\n");
  const std::u16string server = UncName(server_arg);
  if (server.empty() || !info) return 0;
  const std::u16string driver = info->model_name, inf = info->inf_path, env = info->environment;
  // Checked before anything is copied or installed, so a refused value leaves the remote computer
  // untouched.
  if (!FitsOnOneLine(driver) || !FitsOnOneLine(inf) || !FitsOnOneLine(env)) {
    DebugLogW(u"   Install Driver - refused a value that does not fit on one request line\n");
    m_nErrorCode = ERROR_INVALID_PARAMETER;
    return 0;
  }
  int result = 0;
  QVSVC svc;
  const std::u16string staging = StagingFolder();
  const bool open = RunTemporaryService(
      server, {kServiceProgram, u"deployer32.exe", u"deployer64.exe"}, [&](const RegKey& key) {
        DebugLogW(u"Set Install Driver\n");
        std::u16string inf_folder, inf_name = inf;
        QVAPI::SplitPath(inf, &inf_folder, &inf_name);
        // The tick count keeps the folders of separate runs apart; a count of 5000 gives
        // "QVTMP5000".
        const std::u16string sub = u"QVTMP" + Utf8ToUtf16(std::to_string(TickCount()));
        DebugLogW(u"tszTmpFolder [%s]\n", sub.c_str());
        const std::u16string copy = staging + u"\\" + sub;
        m_pApi->CreateDirectory(copy);
        DebugLogW(u"Copy from \n\t[%s] \n\t[%s]\n", inf_folder.c_str(), copy.c_str());
        // The INF's whole folder is copied, because an INF refers to driver files that lie beside
        // it.
        m_pApi->CopyDirectory(inf_folder, copy, false, true, u"*.*");

        std::u16string line = u"ADDDRV -d \"" + EngineWord(driver) + u"\" -i \"" + EngineWord(copy + u"\\" + inf_name) +
                              u"\" -env \"" + EngineWord(env) + u"\" -opt " + Utf8ToUtf16(std::to_string(flags));
        // Other kinds send no -v option at all; kind 3 ends the line with " -v3".
        if (info->version_kind == 0 || info->version_kind == 2 || info->version_kind == 3)
          line += u" -v" + Utf8ToUtf16(std::to_string(info->version_kind));
        if (key.SetString(kEngineValue, line) != 0)
          DebugLogW(u"   Install Driver - Failed. Failed to set Registry command\n");
        key.DeleteValue(kAnswerValue);
        if (!svc.ControlService(server.c_str(), kServiceName, kControlEngine))
          DebugLogW(u"ControlService failed - %ld\n", static_cast<long>(GetLastError()));
        std::u16string answer;
        if (key.GetString(kAnswerValue, &answer) != 0) {
          DebugLogW(u"   Install Driver - Failed to get result\n");
        } else {
          DebugLogW(u"RESULT = [%s]\n", answer.c_str());
          ARGLIST items;
          // The first word says whether the rest counts. "1 0 abc" stores error 0 and text "abc"
          // and returns 1; "1 5 abc" stores error 5 and returns 0; a first word of 0 leaves both
          // fields alone.
          if (items.Split(answer.c_str(), u" ") >= 1 && NumberOf(items.GetArgStringW(0)) != 0) {
            m_nErrorCode = static_cast<int32_t>(NumberOf(items.GetArgStringW(1)));
            m_tszResult = Text(items.GetArgStringW(2)).substr(0, 1023);
            DebugLogW(u"ADDDRV m_nErrorCode returns [%d]\n", m_nErrorCode);
            DebugLogW(u"ADDDRV m_tszResult returns [%s]\n", m_tszResult.c_str());
            result = m_nErrorCode == 0 ? 1 : 0;
          }
        }
        m_pApi->RemoveDirectoryAll(copy);
        // The engine programs go now, but the service program has to wait until the service is
        // uninstalled.
        m_pApi->DeleteFile(staging + u"\\deployer32.exe");
        m_pApi->DeleteFile(staging + u"\\deployer64.exe");
      });
  if (!open) DebugLogW(u"   Install Driver - Failed. The remote registry is not reachable\n");
  // The service is gone by now; its program goes after it.
  if (!staging.empty()) m_pApi->DeleteFile(staging + u"\\" + kServiceProgram);
  return result;
}

int ZRPRNAPI::SetDefaultPrinterInRemote(const char16_t* server_arg, const char16_t* printer_arg) {
  DebugLogW(u"ZRPRNAPI::SetDefaultPrinterInRemote\n");
  const std::u16string server = UncName(server_arg), printer = Text(printer_arg);
  if (server.empty()) return 0;
  // The name goes between plain quotes without the encoding EngineWord does, so one that cannot be
  // quoted is refused.
  if (!SafeArgument(printer)) {
    DebugLogW(u"SetDefaultPrinterInRemote - refused a printer name that cannot be quoted\n");
    m_nErrorCode = ERROR_INVALID_PARAMETER;
    return 0;
  }
  DebugLogW(u"Set default printer on a remote computer\n");
  const bool done = RunSetPrnRequest(server, {kServiceProgram, u"Quillap.exe"}, u"SETDEF \"" + printer + u"\" ", u"");
  DebugLogW(done ? u"   Applying default printer on a remote computer - Success.\n"
                 : u"   Applying default printer on a remote computer - Failed.\n");
  const std::u16string staging = StagingFolder();
  // With an empty folder the paths below would point at the root of the current drive.
  if (!staging.empty()) {
    m_pApi->DeleteFile(staging + u"\\" + kServiceProgram);
    m_pApi->DeleteFile(staging + u"\\Quillap.exe");
  }
  return 0;
}

}  // namespace zr::installer::engine
