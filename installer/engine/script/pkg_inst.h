// PkgInst: the package-script engine. One object runs one package request: it opens the script,
// applies its "Information" section, chooses the action section and runs its verb lines. Each verb
// has a handler that reads further sections of the same script; the handlers of a verb family live
// in their own file and join the dispatcher through RegisterVerbHandler (see below).
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "installer/common/arglist.h"
#include "installer/common/ini_file.h"
#include "installer/common/qvapi.h"
#include "installer/common/uninstinfo.h"
#include "installer/engine/script/pkg_job.h"
#include "platform/window/window_types.h"

namespace zr::installer::engine {

// Length of the engine's text slots (259 characters and the terminator on Windows).
inline constexpr size_t kPathChars = 259;
// Characters the section-result names keep.
inline constexpr size_t kSectionNameChars = 63;
inline constexpr int kSectionResults = 128;
// Restart asked by a started program.
inline constexpr uint32_t kExitRestartNeeded = 0x11010001;

struct SECTIONRESULT {
  std::u16string name;  // at most kSectionNameChars characters
  int32_t result = -1;  // -1: no result
};

// What the two Uninstall-entry lookups learn about a product.
struct INSTINFO {
  bool bInstalled = false;
  std::u16string wszUninstallString;  // up to 779 characters
  std::u16string wszInstallLocation;  // up to 779 characters
  std::u16string wszDisplayVersion;   // up to 259 characters
  uint32_t dwVersion = 0;
  uint32_t dwMajor = 0, dwMinor = 0, dwBuild = 0, dwRevision = 0;
};

class PkgInst;

// A verb handler: runs one argument of a verb line (in most cases the name of a section of the
// script) and returns its value. Handlers never throw; a bad line of their section is skipped.
using VerbHandler = int (*)(PkgInst& inst, const std::u16string& argument);

// Makes `handler` the handler of a verb of the dispatcher's table (word compared without regard to
// case). A verb family registers its handlers from its own file with a namespace-scope
//   const bool kRegistered = RegisterVerbHandler(u"CopyFiles", &ProcessSectionCopyFiles);
// Returns false for a word that is not in the table. Until a verb has a handler, its lines are
// logged and skipped like an unknown verb's.
bool RegisterVerbHandler(std::u16string_view verb, VerbHandler handler);
// The registered handler of a verb, or null.
VerbHandler FindVerbHandler(std::u16string_view verb);

class PkgInst {
 public:
  // `api` is borrowed; `uninst` may be null (the request handler passes null). The texts may be
  // null and are cut to their slots.
  PkgInst(QVAPI* api, const char16_t* main_target, const char16_t* main_link, UNINSTINFO* uninst,
          const char16_t* product_reg_key, const char16_t* volume_label);
  ~PkgInst();
  PkgInst(const PkgInst&) = delete;
  PkgInst& operator=(const PkgInst&) = delete;

  // --- the seven entries of the package requests ---
  // Install, Upgrade, Remove: 1 success, 0 failure, or what a Return line set.
  int InstallPackage(WindowHandle caller, PKGJOB* job);
  int InstallPackageUpgrade(WindowHandle caller, PKGJOB* job);
  int InstallPackageRemove(WindowHandle caller, PKGJOB* job);
  // Verify (or Verify.addi with bAdditional): the value of the run.
  int VerifyPackage(WindowHandle caller, PKGJOB* job);
  // Prerequisite: the value of the run.
  int CheckPrerequisites(WindowHandle caller, PKGJOB* job);
  // CHECK: always 0; the findings ("COMMON,INSTALL,...") are left in m_wszResult.
  int SelectActionSection(WindowHandle caller, PKGJOB* job);

  // The dispatcher: runs the action section of the script; returns the value of the run
  // (that of its last ExecFiles, VerifyApps or VerifyDriver line, else 0).
  int ProcessSection(const std::u16string& script, std::u16string_view action);

  // --- shared services of the verb handlers ---
  // Fills the folder table; empties the section-result table, the result and the report rows.
  void InitFolders();
  // Replaces the placeholders of `text` in one pass (text a token brought in is not looked at
  // again). The result is cut to `capacity` characters. Always 0.
  int ExpandPlaceholders(std::u16string& text, size_t capacity = 1023) const;
  // Status line (kind, status, text) to the caller window: -1 sends "starting" (0xFFFF).
  void ReportText(uint16_t kind, int64_t status, std::u16string_view text) const;
  // WM_PKG_SIMSTEP to the caller window.
  void ReportSimulatedStep() const;
  // WM_UNINST_INFO (0, lparam) to the caller window.
  void ReportUninstInfo(intptr_t lparam) const;
  // Appends a comma-separated text to m_wszResult (dropped whole when the total would reach 4095).
  int AppendResult(std::u16string_view text);
  bool Simulating() const { return m_pJob != nullptr && m_pJob->bSimulation != 0; }

  // --- section-result table (driver verbs, conditions, Return) ---
  // Pushes an entry with the name and result -1; false (logged, table unchanged) when all 128 are in use.
  bool PushSectionResult(std::u16string_view name);
  // Pops the top entry (its name cleared; its result set to -1 when `reset_result`).
  void PopSectionResult(bool reset_result);
  // Index of the last entry named `name` (case ignored), or -1.
  int FindSectionResult(std::u16string_view name, bool log = false) const;
  // Runs a condition script "<% IF ... THEN target %>" for DelDirs, RemoveDriverPackage or
  // IsAnyDriverExist; always 0.
  int ProcessCondition(std::u16string_view script, std::u16string_view verb);
  // Value of a Return argument of an action section; -1 when nothing applied.
  int EvaluateReturn(std::u16string_view expression) const;
  // Value of a Return key inside a driver-verb section that has pushed `keys` key entries so far.
  int szReturnSec(std::u16string_view expression, int keys) const;

  // --- Add/Remove Programs lookups and uninstall commands ---
  // 0 when the product or the record is missing, else 1 (record's bInstalled tells the outcome).
  int FindArpProduct(std::u16string_view product, INSTINFO* info) const;
  int FindArpProductByKey(std::u16string_view key, std::u16string_view display_name, INSTINFO* info) const;
  // FindArpProduct over the machine's entries only (both views): those whose commands may be run.
  bool FindMachineArpProduct(std::u16string_view product, INSTINFO* info) const;
  // "UNINST_STRING_ARP = product, arguments, text to remove": runs the product's uninstall
  // command (not under `dont_run`). Always 1.
  int RemoveCmd(std::u16string_view line, bool dont_run);

  // --- members ---
  WindowHandle m_hWnd = 0;
  std::unique_ptr<INIFILE> m_pIni;
  PKGJOB* m_pJob = nullptr;
  QVAPI* m_pApi = nullptr;
  UNINSTINFO* m_pUninst = nullptr;
  std::u16string m_wszProgramFiles, m_wszProgramFilesX86, m_wszWindowsDir, m_wszSystemDir, m_wszSysWow64Dir,
      m_wszColorDir, m_wszPublicDocuments, m_wszTempDir, m_wszCurrentDir, m_wszStartMenu, m_wszUserStartMenu,
      m_wszUserAppData, m_wszAppData, m_wszDesktop, m_wszStartUp;
  std::u16string m_wszMainTarget;
  std::u16string m_wszMainLink;
  std::u16string m_wszVolumeLabel;
  std::u16string m_wszWinSetupPath, m_wszBootDisk;
  std::u16string m_wszProductRegKey;
  int32_t m_nSimResult = 0;
  int32_t m_nReturn = 1;
  int32_t m_nHandled = 0;
  std::u16string m_wszResult;
  PTRARRAY m_saList;  // owned rows: each a new[]-made, NUL-terminated char16_t text
  std::array<SECTIONRESULT, kSectionResults> m_sectionResults;
  int32_t m_nCurSct = -1;

  // Appends one report row to m_saList.
  void AddListRow(std::u16string_view row);
  // Row i of m_saList, or empty.
  std::u16string ListRow(int i) const;

 private:
  int RunPackage(WindowHandle caller, PKGJOB* job, std::u16string_view action, bool progress);
  void TakeSourceFolder();
};

// A decimal number as _wtoi reads it: blanks, a sign, then digits up to the first other
// character; 0 without digits; clamped to the 32-bit range.
int32_t ReadDecimal(std::u16string_view text);

// The ExecFiles handler (starting, stopping and verifying programs); returns 0 or 1.
int ProcessSectionExecFile(PkgInst& inst, const std::u16string& section);

}  // namespace zr::installer::engine
