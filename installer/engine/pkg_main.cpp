/*
 * Turns command lines into requests and runs each through the handler that the command table names
 * for its first word. RequestFromCommandLine drops the program name, SplitRequest cuts the rest
 * into words, and HandleRequest parses the options and calls the handler. The handler's return
 * value goes back to the caller, while the reply stays in the PKGMAIN fields until the next
 * request clears it. A CMDFILE request is recognised by IsCmdInFile, and RunCmdFile then sends its
 * lines one by one through the same PKGMAIN. Two Windows version checks stand beside this path.
 */
#include "installer/engine/pkg_main.h"

#include <memory>

#include "installer/common/arglist.h"
#include "installer/common/debug_log.h"
#include "installer/common/ini_file.h"
#include "platform/process/command_line.h"
#include "platform/process/process.h"
#include "platform/sysinfo/sysinfo.h"
#include "platform/text/text.h"
#include "platform/trust/trust_rule.h"

namespace zr::installer::engine {
namespace {

// Lets an option be written with a slash: "/i" becomes "-i". Only the first character changes, so
// slashes inside a path stay.
std::u16string Normalised(const std::u16string& word) {
  std::u16string w = word;
  if (!w.empty() && w[0] == u'/') w[0] = u'-';
  return w;
}

// The package script of the seven package-script commands: as given, else the same file name in
// the program's own folder; empty when neither exists. Only those commands take the stand-in: every
// other command keeps -i as written, so that a missing file never turns into a same-named one
// beside the engine.
std::u16string FindPackageScript(const QVAPI& api, const std::u16string& inf) {
  if (inf.empty() || api.FileExists(inf, false)) return inf;
  std::u16string name;
  QVAPI::SplitPath(inf, nullptr, &name);
  const std::u16string fallback = QVAPI::GetModuleDir() + u"\\" + name;
  return api.FileExists(fallback, false) ? fallback : std::u16string();
}

}  // namespace

std::vector<std::u16string> SplitRequest(const std::u16string& request) {
  ARGLIST list;
  list.Split(request.c_str(), u" ,\t");
  std::vector<std::u16string> words;
  for (int i = 0; i < list.count; ++i) {
    std::u16string word = list.GetArgStringW(i);
    // Done after the split, so a quote written as this entity cannot affect where words end;
    // a&#034;b stays one word and becomes a"b.
    ReplaceAllNoCase(word, u"&#034;", u"\"");
    words.push_back(std::move(word));
  }
  return words;
}

// m_pApi is created in the initialiser list because the body copies the system facts from it.
PKGMAIN::PKGMAIN() : m_pApi(std::make_unique<QVAPI>()) {
  DebugLogW(u"PKGMAIN::PKGMAIN\n");
  m_nOsCode = m_pApi->os_code;
  m_bNoNamedPipes = m_pApi->win9x;
  m_nLanguage = m_pApi->language;
}

PKGMAIN::~PKGMAIN() {
  DebugLogW(u"PKGMAIN::~PKGMAIN\n");
  m_hCallerWnd = 0;
}

void PKGMAIN::SetReply(int handled, int error, std::u16string_view text) {
  m_nHandled = handled;
  m_nInstallResult = error;
  // Longer texts are cut to kResultChars without notice.
  m_wszResult = std::u16string(text.substr(0, kResultChars));
}

// Returns the handler's result, or 0 when no handler ran: empty request, refused options, unknown
// word, row without a handler or package script not found. In those cases the reply also stays
// cleared.
int PKGMAIN::HandleRequest(const std::u16string& request) {
  const std::vector<std::u16string> words = SplitRequest(request);
  DebugLogW(u"PKGMAIN HandleRequest - [%s]\n", RedactedRequest(words).c_str());
  // A request is one pass of the trust rule's judgements: the groups running processes hold are
  // read once for all the folders it judges, not again for each.
  const JudgementPass pass;
  // RunCmdFile reuses one PKGMAIN for all its lines, so without this a line that runs no handler
  // would show the reply of the line before it.
  SetReply(0, 0, u"");
  int result = 0;
  DebugLogW(u"Arguments - %d\n", static_cast<int>(words.size()));
  // The log gets the redacted words; the handlers below get the real ones.
  const std::vector<std::u16string> shown = RedactedWords(words);
  for (size_t i = 0; i < shown.size(); ++i) DebugLogW(u"  %d, [%s]\n", static_cast<int>(i), shown[i].c_str());
  if (!words.empty()) {
    RequestOptions o = ParseOptions(words);
    if (o.refused) {
      DebugLogW(u"Request refused: value of %s too long\n", o.refused_word.c_str());
    } else {
      for (const CommandRow& row : CommandTable()) {
        // Words compare without regard to case, and the first matching row ends the search whether
        // or not its handler runs.
        if (!zr::EqualsNoCase(row.word, words[0])) continue;
        if (row.handler == nullptr) {
          DebugLogW(u"%s not built\n", std::u16string(row.word).c_str());
          break;
        }
        if (row.package) {
          // Works on a copy so that only the script path differs from the options as parsed.
          RequestOptions package = o;
          package.inf = FindPackageScript(*m_pApi, o.inf);
          // Stops only when a script was named and not found; a request without -i still reaches
          // its handler, with an empty path.
          if (!o.inf.empty() && package.inf.empty()) break;
          result = row.handler(*this, words, package);
        } else {
          result = row.handler(*this, words, o);
        }
        break;
      }
    }
  }
  DebugLogW(u"PKGMAIN::HandleRequest end.\n");
  return result;
}

int IsCmdInFile(const std::u16string& command_line, std::u16string* path) {
  DebugLogW(u"IsCmdInFile\n");
  const std::vector<std::u16string> words = SplitRequest(command_line);
  DebugLogW(u"Arguments - %d\n", static_cast<int>(words.size()));
  std::u16string file;
  bool found = false;
  // Starts at 1 because word 0 is the command. If -i is repeated the last one wins, and an -i with
  // no word after it does not count: "CMDFILE /i a.ini" gives 1 and a.ini, "CMDFILE -i" gives 0.
  for (size_t i = 1; i < words.size(); ++i) {
    if (zr::EqualsNoCase(Normalised(words[i]), u"-i") && i + 1 < words.size()) {
      file = words[i + 1];
      found = true;
    }
  }
  const int ret = (!words.empty() && zr::EqualsNoCase(words[0], u"CMDFILE") && found) ? 1 : 0;
  // The path is written only on a match; otherwise the caller's string is left untouched.
  if (ret == 1 && path != nullptr) *path = file.substr(0, kSlotChars);
  DebugLogW(u"bRet - [%d]\n", ret);
  return ret;
}

// Runs the entries of CmdLines from index 0 until GetLine finds no more. The return value is that
// of the last line alone, or 0 if there was none.
int RunCmdFile(PKGMAIN* main, const std::u16string* path) {
  DebugLogW(u"RunCmdFile\n");
  if (main == nullptr || path == nullptr) return 0;
  DebugLogW(u"wszCmdFile - [%s]\n", path->c_str());
  INIFILE file(*path, 0, 0);
  int result = 0;
  std::u16string line;
  for (int32_t n = 0; file.GetLine(u"CmdLines", n, &line); ++n) {
    DebugLogW(u"COMMAND -------------------\n");
    DebugLogW(u"[%d] wszCmd, [%s]\n", n, RedactedRequest(SplitRequest(line)).c_str());
    result = main->HandleRequest(line);
    // A failed line is logged and the loop goes on, so later lines must not rely on earlier ones
    // having worked.
    if (RequestFailed(*main, SplitRequest(line), result)) {
      DebugLogW(u"Command file line %d failed (%d, %d, %d)\n", n, result, main->m_nHandled, main->m_nInstallResult);
    }
  }
  return result;
}

bool IsWindows2000() {
  const SystemInfo info = ReadSystemInfo();
  // Windows 2000 reports itself as NT version 5.0.
  return info.platform_id == kPlatformNt && info.major == 5 && info.minor == 0;
}

bool IsWin2003OrLower() {
  const SystemInfo info = ReadSystemInfo();
  // Server 2003 is version 5.2, so 5.1 passes and 6.0 does not. The platform is not tested, so
  // Windows 9x with major version 4 passes as well.
  return info.major < 5 || (info.major == 5 && info.minor <= 2);
}

std::u16string RequestFromCommandLine(const std::u16string& command_line) {
  // The program name ends at the first blank outside quotes; the rest is the request as written.
  size_t i = 0;
  // Blanks inside quotes belong to the program path: "C:\a b\d.exe" INSTALL -i x yields INSTALL -i
  // x.
  bool quoted = false;
  for (; i < command_line.size(); ++i) {
    const char16_t c = command_line[i];
    if (c == u'"') quoted = !quoted;
    if (!quoted && (c == u' ' || c == u'\t')) break;
  }
  while (i < command_line.size() && (command_line[i] == u' ' || command_line[i] == u'\t')) ++i;
  // With no arguments i equals the size, for which substr returns an empty string and does not
  // throw.
  return command_line.substr(i);
}

}  // namespace zr::installer::engine
