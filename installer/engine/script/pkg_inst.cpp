// PkgInst's construction, its entry operations and the services the verb handlers share.
#include "installer/engine/script/pkg_inst.h"

#include <algorithm>

#include "installer/common/debug_log.h"
#include "installer/engine/include/caller_messages.h"
#include "installer/engine/include/caller_report.h"
#include "platform/text/text.h"

namespace zr::installer::engine {
namespace {

// Null becomes an empty string, and longer text is cut to kPathChars units without notice.
std::u16string Slot(const char16_t* text) {
  if (text == nullptr) return {};
  return std::u16string(text).substr(0, kPathChars);
}

}  // namespace

// Skips blanks and tabs, takes one optional sign and reads digits up to the first other character:
// " -12x" gives -12, and text without leading digits gives 0.
int32_t ReadDecimal(std::u16string_view text) {
  size_t i = 0;
  while (i < text.size() && (text[i] == u' ' || text[i] == u'\t')) ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == u'+' || text[i] == u'-')) negative = text[i++] == u'-';
  int64_t value = 0;
  for (; i < text.size() && text[i] >= u'0' && text[i] <= u'9'; ++i) {
    // Capping at 2^32 on each round keeps the 64-bit value from overflowing however many digits
    // follow. The cap lies outside the int32 range, so the clamp below still saturates:
    // "99999999999" gives 2147483647.
    value = std::min<int64_t>(value * 10 + (text[i] - u'0'), int64_t{1} << 32);
  }
  if (negative) value = -value;
  return static_cast<int32_t>(std::clamp<int64_t>(value, INT32_MIN, INT32_MAX));
}

PkgInst::PkgInst(QVAPI* api, const char16_t* main_target, const char16_t* main_link, UNINSTINFO* uninst,
                 const char16_t* product_reg_key, const char16_t* volume_label)
    : m_pApi(api),
      m_pUninst(uninst),
      m_wszMainTarget(Slot(main_target)),
      m_wszMainLink(Slot(main_link)),
      m_wszVolumeLabel(Slot(volume_label)),
      m_wszProductRegKey(Slot(product_reg_key)) {
  DebugLogW(u"m_wszMainTarget = [%s]\n", m_wszMainTarget.c_str());
  DebugLogW(u"m_wszMainLink = [%s]\n", m_wszMainLink.c_str());
  DebugLogW(u"m_wszVolumeLabel = [%s]\n", m_wszVolumeLabel.c_str());
  DebugLogW(u"m_wszProductRegKey = [%s]\n", m_wszProductRegKey.c_str());
  InitFolders();
}

PkgInst::~PkgInst() { m_saList.RemoveAll(); }

// Picks the first that is not empty: the job's own source path, the PNF file's folder, the current
// folder. The choice is written into the caller's job, so a later run with that job keeps it.
// m_pJob must be set before the call.
void PkgInst::TakeSourceFolder() {
  if (!m_pJob->wszSourcePath.empty()) return;
  if (!m_pJob->wszPnfPath.empty()) {
    std::u16string folder, name;
    if (QVAPI::SplitPath(m_pJob->wszPnfPath, &folder, &name) != 0) m_pJob->wszSourcePath = folder;
  }
  if (m_pJob->wszSourcePath.empty()) m_pJob->wszSourcePath = m_wszCurrentDir;
}

int PkgInst::RunPackage(WindowHandle caller, PKGJOB* job, std::u16string_view action, bool progress) {
  if (job == nullptr) return 0;
  m_hWnd = caller;
  m_pJob = job;
  // Starts as 1 and is what the caller gets back unless it is changed during the run; the return
  // value of ProcessSection is not used here, unlike in VerifyPackage.
  m_nReturn = 1;
  if (progress) ReportMessage(m_hWnd, WM_PKG_PROGRESS, kProgressStart, 0, 0);
  TakeSourceFolder();
  DebugLogW(u"PkgInst::InstallPackage - dta->wszSourcePath = [%s]\n", job->wszSourcePath.c_str());
  DebugLogW(u"PkgInst::InstallPackage - dta->wszTargetPath = [%s]\n", job->wszTargetPath.c_str());
  ProcessSection(job->wszPnfPath, action);
  const int result = m_nReturn;
  m_nHandled = 1;
  // The message carries just the low 16 bits, so a result of -1 arrives as 65535, while the return
  // value stays whole.
  if (progress) ReportMessage(m_hWnd, WM_PKG_PROGRESS, kProgressEnd, static_cast<uint16_t>(result), 0);
  return result;
}

int PkgInst::InstallPackage(WindowHandle caller, PKGJOB* job) { return RunPackage(caller, job, u"Install", true); }
int PkgInst::InstallPackageUpgrade(WindowHandle caller, PKGJOB* job) {
  return RunPackage(caller, job, u"Upgrade", true);
}
int PkgInst::InstallPackageRemove(WindowHandle caller, PKGJOB* job) {
  return RunPackage(caller, job, u"Remove", true);
}

int PkgInst::VerifyPackage(WindowHandle caller, PKGJOB* job) {
  if (job == nullptr) return 0;
  m_hWnd = caller;
  m_pJob = job;
  m_nReturn = 1;
  TakeSourceFolder();
  // Emptied so that rows of an earlier check do not mix with those of this one.
  m_saList.RemoveAll();
  return ProcessSection(job->wszPnfPath, job->bAdditional != 0 ? u"Verify.addi" : u"Verify");
}

int PkgInst::CheckPrerequisites(WindowHandle caller, PKGJOB* job) {
  if (job == nullptr) return 0;
  m_hWnd = caller;
  m_pJob = job;
  m_nReturn = 1;
  TakeSourceFolder();
  m_saList.RemoveAll();
  return ProcessSection(job->wszPnfPath, u"Prerequisite");
}

// Runs no action; it only finds out which ones the package offers and appends a word for each to
// m_wszResult. The return value is 0 even without a match, so the answer is in that string, which
// is not cleared here.
int PkgInst::SelectActionSection(WindowHandle caller, PKGJOB* job) {
  if (job == nullptr) return 0;
  m_hWnd = caller;
  m_pJob = job;
  m_nReturn = 1;
  TakeSourceFolder();
  INIFILE ini(job->wszPnfPath, job->dwLanguageID, 0);
  std::u16string common;
  if (ini.GetValue(u"Information", u"CommonPackage", &common) && zr::EqualsNoCase(common, u"yes")) {
    AppendResult(u"COMMON");
  }
  if (!job->wszModelKey.empty()) {
    static constexpr std::pair<std::u16string_view, std::u16string_view> kActions[] = {
        {u"Install", u"INSTALL"}, {u"Upgrade", u"UPGRADE"}, {u"Remove", u"REMOVE"}, {u"Verify", u"VERIFY"}};
    for (const auto& [action, word] : kActions) {
      std::u16string line;
      const std::u16string name = std::u16string(action) + u"." + job->wszModelKey;
      if (ini.GetLine(name, 0, &line)) AppendResult(word);
    }
  }
  return 0;
}

void PkgInst::ReportText(uint16_t kind, int64_t status, std::u16string_view text) const {
  // The qualifier is needed: inside the class the plain name would find the member itself. Masking
  // turns the -1 that handlers pass before a step into 0xFFFF.
  engine::ReportText(m_hWnd, kind, static_cast<uint16_t>(status & 0xFFFF), text, kPackageStatusBytes);
}

void PkgInst::ReportSimulatedStep() const { engine::ReportSimulatedStep(m_hWnd); }

void PkgInst::ReportUninstInfo(intptr_t lparam) const { ReportMessage(m_hWnd, WM_UNINST_INFO, 0, 0, lparam); }

int PkgInst::AppendResult(std::u16string_view text) { return engine::AppendResult(m_wszResult, text); }

void PkgInst::AddListRow(std::u16string_view row) {
  // At least two units, so the array always counts as one made with new[].
  const size_t units = std::max<size_t>(row.size() + 1, 2);
  // The block is one unit longer than the text for the terminator: "ab" takes 3 units, and an
  // empty row takes 2.
  auto* copy = new char16_t[units]();
  std::copy(row.begin(), row.end(), copy);
  copy[row.size()] = u'\0';
  // A result of 0 means the list did not take the block, so it is freed here; otherwise it belongs
  // to the list and must not be deleted.
  if (m_saList.InsertAt(copy, static_cast<int32_t>(units), -1) == 0) delete[] copy;
}

// Returns a copy, which stays valid after the list is emptied. An index out of range gives the
// same empty string as an empty row.
std::u16string PkgInst::ListRow(int i) const {
  if (i < 0 || i >= m_saList.count) return {};
  return std::u16string(static_cast<const char16_t*>(m_saList.items[i].pointer));
}

}  // namespace zr::installer::engine
