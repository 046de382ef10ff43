#include "installer/engine/script/folder_verbs.h"

#include <fcntl.h>
#include <stdio.h>

#include <cerrno>
#include <system_error>

#include "installer/common/debug_log.h"
#include "installer/engine/commands.h"
#include "installer/engine/deployer_settings.h"
#include "installer/engine/script/verb_lines.h"
#include "platform/base/win_error.h"
#include "platform/file/file_ops.h"
#include "platform/file/guarded_folder.h"
#include "platform/machine/windows_path.h"
#include "platform/text/text.h"

namespace zr::installer::engine {
namespace {

namespace fs = std::filesystem;

fs::path Canonical(std::u16string_view windows_path) {
  if (windows_path.empty()) return {};
  const fs::path host = MapWindowsPath(windows_path);
  if (host.empty()) return {};
  std::error_code ec;
  fs::path canonical = fs::weakly_canonical(host, ec);
  return ec ? fs::path() : canonical;
}

// True when `inner` lies below `outer` (or is it, with `or_equal`).
bool Below(const fs::path& outer, const fs::path& inner, bool or_equal) {
  if (outer.empty() || inner.empty()) return false;
  const fs::path rel = inner.lexically_relative(outer);
  if (rel.empty() || *rel.begin() == "..") return false;
  return or_equal || rel != ".";
}

// Listed through the folder held, reached without passing a link: a link left at the name (the tree
// removal never enters one) says nothing of where it leads.
bool FolderHasEntries(std::u16string_view windows_folder) {
  const GuardedFolder folder = GuardedFolder::Open(windows_folder);
  std::vector<GuardedFolder::Entry> entries;
  std::vector<std::string> skipped;
  return folder.ok() && folder.List(&entries, &skipped) == ERROR_SUCCESS && (!entries.empty() || !skipped.empty());
}

// A step the guard refused (another user's folder, or one they could change, or a link on the
// way): its status line says so and the run fails, as a refused copy does; nothing is put off.
// Only the guard's own refusal (GuardRefusals) counts so: an access-denied of the system's (an
// immutable folder, a read-only mount) is a failure as the step's other failures are.
void Refused(PkgInst& inst, uint16_t kind, const std::u16string& path) {
  DebugLogW(u"[%s] refused: another user could change it\n", path.c_str());
  inst.ReportText(kind, FailureStatus(ERROR_ACCESS_DENIED), path);
  inst.m_nReturn = 0;
}

void AddDirsLine(PkgInst& inst, const std::u16string& line) {
  if (inst.Simulating()) {
    inst.ReportSimulatedStep();
    return;
  }
  const std::u16string folder = TrimmedField(line);
  inst.ReportText(kKindFolderCreated, -1, folder);
  const std::u16string expanded = Expanded(inst, folder);
  // One level; the outcome is not looked at, but for a folder the guard refuses (made where the one
  // rule for making a folder does not allow it, one another user made there first, or a link on the
  // way): that fails the run as a refused copy does.
  const GuardRefusals refusals;
  GuardedFolder parent;
  GuardedFolder::Entry entry;
  if (GuardedFolder::OpenParent(expanded, &parent, &entry) == ERROR_SUCCESS &&
      (entry.missing() || entry.is_folder()))
    parent.Child(entry.name, GuardedFolder::kCreate | GuardedFolder::kJudged);
  if (refusals.any()) {
    Refused(inst, kKindFolderCreated, expanded);
    return;
  }
  inst.ReportText(kKindFolderCreated, 0, expanded);
}

void DelDirsLine(PkgInst& inst, const std::u16string& line) {
  if (inst.Simulating()) {
    inst.ReportSimulatedStep();
    return;
  }
  const std::vector<std::u16string> fields = SplitFields(line, u"=,");
  const std::u16string folder = TrimmedField(FieldAt(fields, 0));
  const std::u16string option = FieldAt(fields, 1);
  inst.ReportText(kKindFolderRemoved, -1, folder);
  const std::u16string expanded = Expanded(inst, folder);
  bool remove_all = EqualsNoCase(option, u"REMOVE_ALL");
  if (remove_all && !RemoveAllGranted(inst, expanded)) {
    DebugLogW(u"REMOVE_ALL refused for [%s]\n", expanded.c_str());
    remove_all = false;
  }
  const GuardRefusals refusals;
  if (remove_all) {
    if (inst.m_pApi->RemoveDirectoryAll(expanded) == 0 && refusals.any()) {
      Refused(inst, kKindFolderRemoved, expanded);
      return;
    }
    if (FolderHasEntries(expanded)) inst.ReportUninstInfo(kRestartNeeded);
  } else if (EqualsNoCase(option, u"REMOVE_AFTER_REBOOT")) {
    const uint32_t error = RemoveFolder(expanded);
    if (error != ERROR_SUCCESS && refusals.any()) {
      Refused(inst, kKindFolderRemoved, expanded);
      return;
    }
    if (error != ERROR_SUCCESS) {
      DebugLogW(u"RemoveDirectoryW - %d\n", static_cast<int>(error));
      if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND) {
        DebugLogW(u"QVAPI::RemoveDirectoryW - ERROR_FILE_NOT_FOUND\n");
      } else if (inst.m_pApi->DeleteFileAfterReboot(expanded) == 2) {
        DebugLogW(u"WINNT - directory [%s] is in use, set the flag to delete it when system reboot\n",
                  expanded.c_str());
        inst.ReportUninstInfo(kRestartNeeded);
      } else {
        // Not to be put off (a link at the name, say): not left for the restart to follow.
        inst.ReportText(kKindFolderRemoved, FailureStatus(error), expanded);
        return;
      }
    }
  } else if (RemoveFolder(expanded) != ERROR_SUCCESS && refusals.any()) {  // only an empty folder goes
    Refused(inst, kKindFolderRemoved, expanded);
    return;
  }
  inst.ReportText(kKindFolderRemoved, 0, expanded);
}

// MoveFileW: a file or a folder to a name that does not exist yet. Both names are reached through
// the guard and the move is one renameat between the held folders, so a folder on either way
// swapped for a link moves nothing into or out of the place the link leads to.
// The target's name is looked at first; whatever appears there after that look (while the source's
// folder is reached, say) is never replaced: the rename itself refuses an existing target.
// Both folders are judged as a copy's target is: nothing moves into or out of a folder another
// user could change (ERROR_ACCESS_DENIED).
uint32_t MoveFileOrFolder(const std::u16string& from, const std::u16string& to) {
  GuardedFolder source_folder, target_folder;
  GuardedFolder::Entry source, target;
  if (const uint32_t error = GuardedFolder::OpenParent(to, &target_folder, &target, GuardedFolder::kJudged))
    return error;
  if (!target.missing()) return ERROR_ALREADY_EXISTS;
  if (const uint32_t error = GuardedFolder::OpenParent(from, &source_folder, &source, GuardedFolder::kJudged))
    return error;
  if (source.missing()) return ERROR_FILE_NOT_FOUND;
  if (renameat2(source_folder.fd(), source.name.c_str(), target_folder.fd(), target.name.c_str(),
                RENAME_NOREPLACE) == 0)
    return ERROR_SUCCESS;
  if (errno == EEXIST) return ERROR_ALREADY_EXISTS;
  return errno == ENOENT ? ERROR_FILE_NOT_FOUND : WinErrorFromHost(std::error_code(errno, std::generic_category()));
}

void RenameLine(PkgInst& inst, const std::u16string& line) {
  const std::vector<std::u16string> fields = SplitFields(line, u"=");
  if (fields.size() < 2 || fields[0].empty() || fields[1].empty()) return;
  const std::u16string from = Expanded(inst, fields[0]), to = Expanded(inst, fields[1]);
  if (inst.Simulating()) {
    inst.ReportSimulatedStep();
    return;
  }
  const GuardRefusals refusals;
  const uint32_t error = MoveFileOrFolder(from, to);
  DebugLogW(u"RenameAnyFile Error      = [%ld]\n", static_cast<long>(error));
  DebugLogW(u"     Error code 2, 3 and 183 will be ignore\n");
  // Every other failure is ignored (an immutable folder, a read-only mount among them); the guard's
  // refusal is not: what the package meant to move stays where it was, and the caller learns it as
  // of a refused copy.
  if (error != ERROR_SUCCESS && refusals.any())
    Refused(inst, kKindFileCopied, to);
}

const bool kRegistered = RegisterVerbHandler(u"AddDirs", &ProcessSectionAddDirs) &&
                         RegisterVerbHandler(u"DelDirs", &ProcessSectionDelDirs) &&
                         RegisterVerbHandler(u"RenameAnyFolder", &ProcessSectionRenameAnyFolder);

}  // namespace

std::vector<std::u16string> ProductLineFolders() {
  std::vector<std::u16string> folders;
  for (const std::string& entry : DeployerSettingsEntries("[RemoveAll]")) {
    std::u16string folder = TrimmedField(Utf8ToUtf16(entry));
    if (!folder.empty()) folders.push_back(std::move(folder));
  }
  return folders;
}

bool RemoveAllGranted(const PkgInst& inst, const std::u16string& expanded_folder) {
  const fs::path folder = Canonical(expanded_folder);
  if (folder.empty() || CheckDeletableFolder(expanded_folder) != ERROR_SUCCESS) return false;
  for (const std::u16string& own : {inst.m_wszMainTarget, inst.m_wszMainLink}) {
    if (Below(Canonical(Expanded(inst, own)), folder, true)) return true;
  }
  for (const std::u16string& line_folder : ProductLineFolders()) {
    if (Below(Canonical(Expanded(inst, line_folder)), folder, false)) return true;
  }
  return false;
}

int ProcessSectionAddDirs(PkgInst& inst, const std::u16string& section) {
  for (const std::u16string& line : SectionLines(inst, section)) AddDirsLine(inst, line);
  return 0;
}

int ProcessSectionDelDirs(PkgInst& inst, const std::u16string& section) {
  for (const std::u16string& line : SectionLines(inst, section)) DelDirsLine(inst, line);
  return 0;
}

int ProcessSectionRenameAnyFolder(PkgInst& inst, const std::u16string& section) {
  for (const std::u16string& line : SectionLines(inst, section)) RenameLine(inst, line);
  return 0;
}

}  // namespace zr::installer::engine
