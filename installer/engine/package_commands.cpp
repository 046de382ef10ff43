// The package commands: INSTALL, UPGRADE, REMOVE, VERIFY, VERIFY2, PREREQUISITE and CHECK run the
// package script through one PkgInst each.
#include <string>

#include "installer/common/debug_log.h"
#include "installer/engine/commands.h"
#include "installer/engine/pkg_main.h"
#include "installer/engine/script/pkg_inst.h"
#include "platform/file/guarded_folder.h"

namespace zr::installer::engine {
namespace {

// Selects which optional job fields MakeJob fills and, in RunChange, which PkgInst method runs.
// kPrerequisite and kCheck use the common fields alone.
enum class Package { kInstall, kUpgrade, kRemove, kVerify, kVerify2, kPrerequisite, kCheck };

// The job record of a package request: every command fills the common fields, a few only some.
PKGJOB MakeJob(const RequestOptions& o, Package kind) {
  // Fields that the kind does not fill keep the defaults of PKGJOB, so an option given with a
  // command that does not use it is dropped here without a message.
  PKGJOB job;
  job.dwLanguageID = o.language;
  job.dwUiLanguageID = o.ui_language;
  job.wszPnfPath = o.inf;
  job.wszSourcePath = o.source;
  job.wszTargetPath = o.target;
  job.wszModelKey = o.model_key;
  job.wszDriverName = o.driver;
  job.bSimulation = o.simulation ? 1 : 0;
  if (kind == Package::kInstall) {
    job.wszIpAddress = o.ip;
    job.wszVariantKey = o.variant;
  }
  if (kind == Package::kInstall || kind == Package::kUpgrade || kind == Package::kRemove) {
    job.wszPrinterName = o.printer;
  }
  // Both verify kinds take the additional flag, but the update-only flag below goes to VERIFY2
  // alone.
  if (kind == Package::kVerify || kind == Package::kVerify2) job.bAdditional = o.additional ? 1 : 0;
  if (kind == Package::kVerify2) job.bUpdOnly = o.update_only ? 1 : 0;
  return job;
}

// The package record: the script copied into the target folder, whatever the run's outcome.
void CopyPackageRecord(const QVAPI& api, const RequestOptions& o) {
  if (o.target.empty()) {
    // "\<name>" would land in the root of the current drive.
    DebugLogW(u"No target folder, package record not copied\n");
    return;
  }
  // Only the file name of the script is needed: a script C:\src\a.pnf with target D:\app is
  // recorded as D:\app\a.pnf.
  std::u16string folder, name;
  QVAPI::SplitPath(o.inf, &folder, &name);
  // Made only where the copy may place the record: no folder of ours in another user's folder.
  GuardedFolder::Open(o.target, GuardedFolder::kCreate | GuardedFolder::kJudged);
  const std::u16string record = o.target + u"\\" + name;
  // A failed copy is only logged; the reply set by RunChange before this call stays as it is.
  if (api.CopyFile(o.inf, record, false, false) == 0) {
    DebugLogW(u"Package record not copied - [%s]\n", record.c_str());
  }
}

// Shared by INSTALL, UPGRADE and REMOVE, the only kinds passed in, so the default branch of the
// switch stands for REMOVE. A new kind routed through here needs its own case, or it would remove
// the package.
int RunChange(PKGMAIN& main, const RequestOptions& o, Package kind) {
  PkgInst inst(main.m_pApi.get(), o.target.c_str(), o.main_link.c_str(), nullptr, o.db.c_str(),
               o.volume_label.c_str());
  PKGJOB job = MakeJob(o, kind);
  int result = 0;
  switch (kind) {
    case Package::kInstall: result = inst.InstallPackage(main.m_hCallerWnd, &job); break;
    case Package::kUpgrade: result = inst.InstallPackageUpgrade(main.m_hCallerWnd, &job); break;
    default: result = inst.InstallPackageRemove(main.m_hCallerWnd, &job); break;
  }
  // A simulated run ends here: it returns the simulation result, leaves the reply as HandleRequest
  // cleared it and copies no package record.
  if (o.simulation) return inst.m_nSimResult;
  // m_nReturn is 1 for success, while the error field wants 0 for it, hence the subtraction: 1
  // becomes 0 and 0 becomes 1.
  main.SetReply(inst.m_nHandled, 1 - inst.m_nReturn, inst.m_wszResult);
  // The record is copied after a failed run too, as the result is not tested. REMOVE is left out,
  // since it would put the script back into the folder it has just worked on.
  if (kind != Package::kRemove) CopyPackageRecord(*main.m_pApi, o);
  return result;
}

// Copies the list out of the PkgInst, cutting each row to kListRowChars, so the count in the reply
// and the rows sent over the pipe come from the same vector.
std::vector<std::u16string> Rows(const PkgInst& inst) {
  std::vector<std::u16string> rows;
  for (int i = 0; i < inst.m_saList.count; ++i) {
    std::u16string row = inst.ListRow(i).substr(0, kListRowChars);
    DebugLogW(u"saList[%d] [%s]\n", i, row.c_str());
    rows.push_back(std::move(row));
  }
  return rows;
}

}  // namespace

int CmdInstall(PKGMAIN& main, const std::vector<std::u16string>&, const RequestOptions& o) {
  return RunChange(main, o, Package::kInstall);
}
int CmdUpgrade(PKGMAIN& main, const std::vector<std::u16string>&, const RequestOptions& o) {
  return RunChange(main, o, Package::kUpgrade);
}
int CmdRemove(PKGMAIN& main, const std::vector<std::u16string>&, const RequestOptions& o) {
  return RunChange(main, o, Package::kRemove);
}

// The handled field is the verify result itself, not m_nHandled as in RunChange, and any list rows
// are not sent; CmdVerify2 does that.
int CmdVerify(PKGMAIN& main, const std::vector<std::u16string>&, const RequestOptions& o) {
  PkgInst inst(main.m_pApi.get(), o.target.c_str(), o.main_link.c_str(), nullptr, o.db.c_str(),
               o.volume_label.c_str());
  PKGJOB job = MakeJob(o, Package::kVerify);
  const int result = inst.VerifyPackage(main.m_hCallerWnd, &job);
  main.SetReply(result, 1 - inst.m_nReturn, inst.m_wszResult);
  return result;
}

int CmdVerify2(PKGMAIN& main, const std::vector<std::u16string>&, const RequestOptions& o) {
  PkgInst inst(main.m_pApi.get(), o.target.c_str(), o.main_link.c_str(), nullptr, o.db.c_str(),
               o.volume_label.c_str());
  PKGJOB job = MakeJob(o, Package::kVerify2);
  const int result = inst.VerifyPackage(main.m_hCallerWnd, &job);
  const std::vector<std::u16string> rows = Rows(inst);
  const std::string text = std::to_string(result);
  // Copying char by char into UTF-16 is enough, because the text holds only ASCII digits and
  // perhaps a minus sign.
  main.SetReply(1, static_cast<int>(rows.size()), std::u16string(text.begin(), text.end()));
  DebugLogW(u"wszReturn [%s]\n", ReplyLine(main.m_nHandled, main.m_nInstallResult, main.m_wszResult).c_str());
  // Must follow SetReply, because the status line is built from the reply fields in main. Without
  // a pipe it returns at once and the row count in the reply is all that the caller gets.
  WriteMultiLineAnswer(main, rows);
  return result;
}

// Answers in rows like CmdVerify2, but the text is fixed: the check's own result is passed on only
// as the return value, and the error field again counts the rows.
int CmdPrerequisite(PKGMAIN& main, const std::vector<std::u16string>&, const RequestOptions& o) {
  PkgInst inst(main.m_pApi.get(), o.target.c_str(), o.main_link.c_str(), nullptr, o.db.c_str(),
               o.volume_label.c_str());
  PKGJOB job = MakeJob(o, Package::kPrerequisite);
  const int result = inst.CheckPrerequisites(main.m_hCallerWnd, &job);
  const std::vector<std::u16string> rows = Rows(inst);
  main.SetReply(1, static_cast<int>(rows.size()), u"PREREQUISITE successful");
  WriteMultiLineAnswer(main, rows);
  return result;
}

// Uses the reply form of RunChange, with m_nHandled and the inverted m_nReturn, but has no
// simulation branch and copies no record, so the reply is set under -sim too.
int CmdCheck(PKGMAIN& main, const std::vector<std::u16string>&, const RequestOptions& o) {
  PkgInst inst(main.m_pApi.get(), o.target.c_str(), o.main_link.c_str(), nullptr, o.db.c_str(),
               o.volume_label.c_str());
  PKGJOB job = MakeJob(o, Package::kCheck);
  const int result = inst.SelectActionSection(main.m_hCallerWnd, &job);
  main.SetReply(inst.m_nHandled, 1 - inst.m_nReturn, inst.m_wszResult);
  return result;
}

}  // namespace zr::installer::engine
