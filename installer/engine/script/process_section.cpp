// The section dispatcher: chooses the action section of a package script and runs its verb lines
// through the verb table.
#include <unistd.h>

#include <array>
#include <cerrno>

#include "installer/common/debug_log.h"
#include "installer/engine/script/pkg_inst.h"
#include "installer/engine/script/verb_table.h"
#include "platform/file/regular_file.h"
#include "platform/machine/windows_path.h"
#include "platform/text/text.h"

namespace zr::installer::engine {
namespace {

// Runs a package script: it picks one section for the requested action and hands the arguments of
// each line to the handler of the line's first word. Handlers are entered by RegisterVerbHandler
// into an array that runs parallel to VerbTable(), so one index from VerbIndex serves both.
// ProcessSection needs m_pJob to be set, completes the job's paths from the script, then chooses
// the section and walks its lines. m_pIni is open only during that walk, so handlers can read the
// script only while they are called from it.
std::array<VerbHandler, kVerbCount>& Handlers() {
  // A function-local static is built on first use, so registrations from other files' initializers
  // work in whatever order they run. The empty braces make each slot null, which means no handler
  // yet.
  static std::array<VerbHandler, kVerbCount> handlers{};
  return handlers;
}

int VerbIndex(std::u16string_view verb) {
  const auto& table = VerbTable();
  for (size_t i = 0; i < table.size(); ++i) {
    if (zr::EqualsNoCase(table[i].word, verb)) return static_cast<int>(i);
  }
  return -1;
}

// A file that is there but cannot be opened (as opposed to a missing one, which reads as empty).
bool ExistsButUnreadable(const std::u16string& script) {
  // Opened as the script itself is read: a link leading out of the machine root, a pipe, a device
  // or a folder at the name is a script that cannot be read, and nothing waits on a pipe.
  const std::filesystem::path host = MapWindowsPath(script);
  if (host.empty()) return false;
  const int fd = OpenRegularFileForReading(host);
  // errno has to be read right after the failed open, before another call can change it.
  if (fd < 0) return !IsMissingFileError(errno);
  close(fd);
  return false;
}

bool IsConditionScript(std::u16string_view argument) {
  // The length test keeps the two markers from being the whole text: "<%%>" has 4 characters and
  // is not a condition.
  return argument.size() > 4 && argument.substr(0, 2) == u"<%" && argument.substr(argument.size() - 2) == u"%>";
}

}  // namespace

bool RegisterVerbHandler(std::u16string_view verb, VerbHandler handler) {
  const int index = VerbIndex(verb);
  if (index < 0) return false;
  // A second registration of the same verb replaces the first.
  Handlers()[static_cast<size_t>(index)] = handler;
  return true;
}

// Null stands both for a word outside the table and for a verb without a handler.
VerbHandler FindVerbHandler(std::u16string_view verb) {
  const int index = VerbIndex(verb);
  return index < 0 ? nullptr : Handlers()[static_cast<size_t>(index)];
}

int PkgInst::ProcessSection(const std::u16string& script, std::u16string_view action) {
  if (m_pJob == nullptr) return 0;
  if (ExistsButUnreadable(script)) {
    // Success would claim a package that never ran.
    DebugLogW(u"PNF file cannot be read - [%s]\n", script.c_str());
    m_nReturn = 0;
    return 0;
  }
  m_pIni = std::make_unique<INIFILE>(script, m_pJob->dwLanguageID, m_pJob->dwUiLanguageID);

  std::u16string value;
  if (m_pIni->GetValue(u"Information", u"SourcePath", &value) && !value.empty()) {
    // The path is extended in the job itself: "D:\pkg" with SourcePath "drv" becomes "D:\pkg\drv".
    // A second run with the same record would extend it again, so each run needs a fresh one.
    m_pJob->wszSourcePath += u"\\" + value;
  }
  value.clear();
  if (m_pIni->GetValue(u"Information", u"TargetPath", &value) && !value.empty()) {
    m_pJob->wszTargetPath = value;
  } else {
    m_pJob->wszTargetPath = u"<ProgramFiles>";
  }

  std::u16string section(action);
  std::u16string line;
  // With action Install, model M1 and variant V2, "Install.M1" is tried first and then
  // "Install.M1.V2", or "Install.V2" if the model has no section. A qualified section is taken
  // only if it has a first line.
  if (!m_pJob->wszModelKey.empty()) {
    const std::u16string qualified = section + u"." + m_pJob->wszModelKey;
    if (m_pIni->GetLine(qualified, 0, &line)) section = qualified;
  }
  if (!m_pJob->wszVariantKey.empty()) {
    const std::u16string qualified = section + u"." + m_pJob->wszVariantKey;
    if (m_pIni->GetLine(qualified, 0, &line)) section = qualified;
  }
  DebugLogW(u"PNF SECTION - [%s]\n", section.c_str());

  int run_value = 0;
  for (int32_t n = 0; m_pIni->GetLine(section, n, &line); ++n) {
    DebugLogW(u"INSTALL SECTION [%s] %d, [%s]\n", section.c_str(), n, line.c_str());
    ARGLIST args;
    args.Split(line.c_str(), u"=,");
    DebugLogW(u"Arguments - %d\n", args.count);
    for (int i = 0; i < args.count; ++i) DebugLogW(u"  [%d, %s]\n", i, args.GetArgStringW(i));
    if (args.count == 0) continue;
    const int index = VerbIndex(args.GetArgStringW(0));
    if (index < 0) {
      DebugLogW(u"Unknown verb [%s]\n", args.GetArgStringW(0));
      continue;
    }
    const VerbRow& row = VerbTable()[static_cast<size_t>(index)];
    if (row.kind == VerbKind::kAccepted) continue;
    if (row.kind == VerbKind::kReturn) {
      for (int i = 1; i < args.count; ++i) {
        const int r = EvaluateReturn(args.GetArgStringW(i));
        DebugLogW(u"Return Return [%d]\n", r);
        // -1 leaves m_nReturn as it is, so the last argument that applied decides.
        if (r != -1) m_nReturn = r;
      }
      continue;
    }
    const VerbHandler handler = Handlers()[static_cast<size_t>(index)];
    if (handler == nullptr) {
      DebugLogW(u"Verb not handled [%s]\n", std::u16string(row.word).c_str());
      continue;
    }
    if (row.kind == VerbKind::kExecFiles && args.count == 1) run_value = 1;
    // ExecFiles starts at 1, and a single 0 among its arguments fails the line; the verify verbs
    // start at 0 and are raised by their handlers.
    int combined = row.kind == VerbKind::kExecFiles ? 1 : 0;
    for (int i = 1; i < args.count; ++i) {
      const std::u16string argument = args.GetArgStringW(i);
      int v = 0;
      if (row.kind == VerbKind::kSectionsOrCondition) {
        if (argument.size() > kPathChars) {
          DebugLogW(u"Argument too long, skipped - [%s]\n", argument.substr(0, kPathChars).c_str());
          continue;
        }
        if (IsConditionScript(argument)) {
          // The condition runs its own target, and its result does not enter `combined`.
          ProcessCondition(argument, row.word);
          continue;
        }
        DebugLogW(u"No Script\n");
      }
      v = handler(*this, argument);
      switch (row.kind) {
        case VerbKind::kExecFiles:
          if (v == 0) combined = 0;
          break;
        case VerbKind::kVerifyApps:
          // A 0 wipes what came before, and a 2 holds against later 1s and 3s: results 1, 2, 1
          // give 2, but 2, 0, 1 give 1.
          if (v == 0) combined = 0;
          else if (v == 1 && combined != 2) combined = 1;
          else if (v == 2) combined = 2;
          else if (v == 3 && combined != 2) combined = 3;
          break;
        case VerbKind::kVerifyDriver:
          if (v == 0) combined = 0;
          else if (v == 1 && combined != 2) combined = 1;
          else if (v == 2) combined = 2;
          break;
        default:
          break;
      }
    }
    if (args.count > 1 && (row.kind == VerbKind::kExecFiles || row.kind == VerbKind::kVerifyApps ||
                           row.kind == VerbKind::kVerifyDriver)) {
      // Overwrites the value of earlier lines, so the last line of these verbs decides what the
      // run returns.
      run_value = combined;
    } else if (row.kind == VerbKind::kVerifyApps || row.kind == VerbKind::kVerifyDriver) {
      run_value = 0;
    }
  }
  m_pIni.reset();
  return run_value;
}

}  // namespace zr::installer::engine
