// The shortcut verbs AddLinks ("name = target[args], folder, icon, description") and DelLinks (the
// same line, or "REMOVE_BY_EXECUTABLE = program, folder"), over the utility object's shortcut work.
#include "installer/common/debug_log.h"
#include "installer/engine/script/dead_temporaries.h"
#include "installer/engine/script/verb_lines.h"
#include "platform/base/win_error.h"
#include "platform/clock/clock.h"
#include "platform/text/text.h"

namespace zr::installer::engine {

int ProcessSectionAddLinks(PkgInst& inst, const std::u16string& section);
int ProcessSectionDelLinks(PkgInst& inst, const std::u16string& section);

namespace {

struct LinkLine {
  std::u16string name, target, folder, icon, description;
};

// Fields 0 to 4 of line n; false when the line does not exist.
bool ReadLinkLine(PkgInst& inst, const std::u16string& section, int32_t n, std::vector<std::u16string>* fields) {
  std::u16string line;
  if (!inst.m_pIni || !inst.m_pIni->GetLine(section, n, &line)) return false;
  fields->assign(5, u"");
  for (int32_t m = 0; m < 5; ++m) inst.m_pIni->GetLineField(section, n, m, &(*fields)[static_cast<size_t>(m)]);
  return true;
}

// Folder and icon defaults, then the placeholders; false when the line is to be skipped.
bool Complete(PkgInst& inst, const std::vector<std::u16string>& f, bool cut_target, LinkLine* out) {
  out->name = f[0];
  out->target = f[1];
  if (cut_target) out->target = out->target.substr(0, out->target.find(u'['));
  if (out->name.empty() || out->target.empty()) return false;
  out->folder = f[2].empty() ? inst.m_wszStartMenu : Expanded(inst, f[2]);
  out->icon = f[3].empty() ? out->target : f[3];
  out->description = f[4];
  out->name = Expanded(inst, out->name);
  out->target = Expanded(inst, out->target);
  out->icon = Expanded(inst, out->icon);
  return !out->folder.empty();
}

// `sweeper`: a shortcut is written whole beside its name and renamed over it; a run killed in
// between left that temporary in the folder, which the next run to write there removes.
void AddLink(PkgInst& inst, const LinkLine& link, TemporarySweeper& sweeper) {
  if (inst.Simulating()) {
    inst.ReportSimulatedStep();
    return;
  }
  inst.ReportText(kKindShortcutCreated, -1, link.name);
  sweeper.SweepFolderOf(link.folder + u"\\" + link.name + u".lnk");
  SetLastError(ERROR_SUCCESS);
  const int made = inst.m_pApi->CreateShortCut(link.folder, link.name, link.target, link.icon, link.description);
  inst.ReportText(kKindShortcutCreated, made ? 0 : FailureStatus(GetLastError()), link.name);
}

void DelLink(PkgInst& inst, const LinkLine& link) {
  if (inst.Simulating()) {
    inst.ReportSimulatedStep();
    return;
  }
  inst.ReportText(kKindShortcutRemoved, -1, link.name);
  SetLastError(ERROR_SUCCESS);
  int64_t status = 0;
  // A shortcut that is not there is a failed deletion (the utility object counts it as deleted).
  const bool present = inst.m_pApi->FileExists(link.folder + u"\\" + link.name + u".lnk", false);
  if (!present) SetLastError(ERROR_FILE_NOT_FOUND);
  if (present && inst.m_pApi->RemoveShortCut(link.folder, link.name)) {
    // Other shortcuts to the same program whose target is gone: by the program's file name, cut at
    // its last blank. An empty name would match every shortcut, so there is no search then.
    std::u16string program = link.target.substr(link.target.rfind(u'\\') + 1);
    const size_t blank = program.rfind(u' ');
    if (blank != std::u16string::npos) program.resize(blank);
    if (!program.empty() && inst.m_pApi->RemoveOrphanShortCut(link.folder, program, false) &&
        inst.m_pApi->os_code == QVAPI::kOsNt4) {
      inst.ReportUninstInfo(kRestartNeeded);
    }
    Sleep(100);
  } else {
    status = FailureStatus(GetLastError());
  }
  inst.ReportText(kKindShortcutRemoved, status, link.name);
}

// REMOVE_BY_EXECUTABLE: every shortcut to the program in the folder, whether or not the program is
// still there. Without a folder or a program there is nothing to search safely.
void DelLinksOfProgram(PkgInst& inst, const std::vector<std::u16string>& f) {
  if (inst.Simulating()) {
    inst.ReportSimulatedStep();
    return;
  }
  const std::u16string program = Expanded(inst, f[1]), folder = Expanded(inst, f[2]);
  if (program.empty() || folder.empty()) {
    DebugLogW(u"REMOVE_BY_EXECUTABLE needs a program and a folder [%s] [%s]\n", program.c_str(), folder.c_str());
    return;
  }
  inst.m_pApi->RemoveOrphanShortCut(folder, program, true);
}

const bool kRegistered = RegisterVerbHandler(u"AddLinks", &ProcessSectionAddLinks) &&
                         RegisterVerbHandler(u"DelLinks", &ProcessSectionDelLinks);

}  // namespace

int ProcessSectionAddLinks(PkgInst& inst, const std::u16string& section) {
  std::vector<std::u16string> fields;
  TemporarySweeper sweeper;
  for (int32_t n = 0; ReadLinkLine(inst, section, n, &fields); ++n) {
    LinkLine link;
    if (Complete(inst, fields, false, &link)) AddLink(inst, link, sweeper);
  }
  return 0;
}

int ProcessSectionDelLinks(PkgInst& inst, const std::u16string& section) {
  std::vector<std::u16string> fields;
  for (int32_t n = 0; ReadLinkLine(inst, section, n, &fields); ++n) {
    if (EqualsNoCase(fields[0], u"REMOVE_BY_EXECUTABLE")) {
      DelLinksOfProgram(inst, fields);
      continue;
    }
    LinkLine link;
    if (Complete(inst, fields, true, &link)) DelLink(inst, link);
  }
  return 0;
}

}  // namespace zr::installer::engine
