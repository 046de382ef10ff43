#include "installer/engine/script/file_verbs.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <set>
#include <system_error>

#include "installer/common/debug_log.h"
#include "installer/common/folder_walk.h"
#include "installer/common/staged_file_writer.h"
#include "installer/common/zip_names.h"
#include "installer/common/zip_reader.h"
#include "installer/engine/script/dead_temporaries.h"
#include "installer/engine/script/driver_dependents.h"
#include "installer/engine/script/scratch_folder.h"
#include "installer/engine/script/tree_copy.h"
#include "installer/engine/script/verb_lines.h"
#include "installer/engine/script/versions.h"
#include "platform/base/win_error.h"
#include "platform/clock/clock.h"
#include "platform/file/file_ops.h"
#include "platform/file/guarded_folder.h"
#include "platform/machine/windows_path.h"
#include "platform/text/text.h"

namespace zr::installer::engine {
namespace {

namespace fs = std::filesystem;

std::u16string Join(std::u16string_view folder, std::u16string_view name) {
  std::u16string path(folder);
  if (!path.empty() && path.back() != u'\\') path += u'\\';
  return path + std::u16string(name);
}

bool EndsWithNoCase(std::u16string_view text, std::u16string_view tail) {
  return text.size() >= tail.size() && EqualsNoCase(text.substr(text.size() - tail.size()), tail);
}

bool IsAbsoluteWindowsPath(std::u16string_view path) {
  return (path.size() >= 2 && path[1] == u':') || (path.size() >= 2 && path[0] == u'\\' && path[1] == u'\\');
}

// The script's choice of a folder for the section: its own key, else "Default".
bool FolderKey(PkgInst& inst, const char16_t* list, const std::u16string& section, std::u16string* value,
               bool* is_default) {
  *is_default = false;
  if (inst.m_pIni->GetValue(list, section, value) && !value->empty()) return true;
  *is_default = true;
  return inst.m_pIni->GetValue(list, u"Default", value) && !value->empty();
}

// -1, 0 or 1 as the source is older, as old or newer than the target. A source placed in a scratch
// folder is read through `placed` only.
int CompareSourceToTarget(PkgInst& inst, const std::u16string& source, const PlacedFile* placed,
                          const std::u16string& target, bool system_section) {
  const bool ini_kind = QVAPI::FindNoCase(source, u".inf") != std::u16string::npos ||
                        QVAPI::FindNoCase(source, u".pnf") != std::u16string::npos ||
                        QVAPI::FindNoCase(source, u".ini") != std::u16string::npos;
  if (!ini_kind)
    return placed != nullptr ? inst.m_pApi->CompareFileVersion(*placed, target)
                             : inst.m_pApi->CompareFileVersion(source, target);
  std::unique_ptr<INIFILE> placed_ini;
  if (std::string bytes; placed != nullptr && ReadPlacedFile(*placed, &bytes))
    placed_ini = INIFILE::FromMemory(bytes, 0);
  const bool target_there = inst.m_pApi->FileExists(target, false);
  uint64_t a = 0, b = 0;
  if (system_section) {
    a = placed == nullptr ? GetIniVersion(source, u"system")
        : placed_ini      ? GetIniVersion(*placed_ini, u"system")
                          : 0;
    b = target_there ? GetIniVersion(target, u"system") : 0;
  } else {
    a = placed == nullptr ? GetIniDate(source) : placed_ini ? GetIniDate(*placed_ini) : 0;
    b = target_there ? GetIniDate(target) : 0;
  }
  return a > b ? 1 : a == b ? 0 : -1;
}

// Copies one file as the file verbs do: a plain copy, else a replacement at the next restart.
// 0 when done; else the error of the failed copy.
uint32_t CopyOrStage(PkgInst& inst, const std::u16string& source, const PlacedFile* placed,
                     const std::u16string& target) {
  SetLastError(ERROR_SUCCESS);
  if (placed != nullptr ? inst.m_pApi->CopyFile(*placed, target, false)
                        : inst.m_pApi->CopyFile(source, target, false, false))
    return ERROR_SUCCESS;
  const uint32_t error = GetLastError();
  if (placed != nullptr ? inst.m_pApi->CopyFileWithErrorHandle(*placed, target, false)
                        : inst.m_pApi->CopyFileWithErrorHandle(source, target, false, false)) {
    inst.ReportUninstInfo(kRestartNeeded);
    return ERROR_SUCCESS;
  }
  return error == ERROR_SUCCESS ? GetLastError() : error;
}

struct CopyLine {
  std::u16string source, target, option;
  const PlacedFile* placed = nullptr;  // a source placed in a scratch folder: read through this only
};

void CopyFilesLine(PkgInst& inst, const CopyLine& line) {
  if (inst.Simulating()) {
    inst.ReportSimulatedStep();
    return;
  }
  inst.ReportText(kKindFileCopied, -1, line.target);
  const bool only_newer = EqualsNoCase(line.option, u"COPY_NEW_FILE") ||
                          EqualsNoCase(line.option, u"COPY_NEW_FILE_CHECK_USING_SYSTEM_SECTION");
  const int compared =
      CompareSourceToTarget(inst, line.source, line.placed, line.target,
                            EqualsNoCase(line.option, u"COPY_NEW_FILE_CHECK_USING_SYSTEM_SECTION"));
  if (only_newer ? compared != 1 : compared == -1) {
    DebugLogW(u" SRC: Old or the same don't copy\n");
    inst.ReportText(kKindFileCopied, 0, line.target);
    return;
  }
  const uint32_t error = CopyOrStage(inst, line.source, line.placed, line.target);
  if (error == ERROR_SUCCESS) {
    inst.ReportText(kKindFileCopied, 0, line.target);
  } else if (EqualsNoCase(line.option, u"IGNORE_FAILED")) {
    if (inst.m_pApi->FileExists(line.target, false) && QVAPI::GetFileSize(line.target) == 0) {
      inst.m_pApi->DeleteFile(line.target);
    }
    inst.ReportText(kKindFileCopied, 0, line.target);
  } else {
    inst.ReportText(kKindFileCopied, FailureStatus(error), line.target);
    inst.m_nReturn = 0;
  }
}

// The folders of one level of a tree copy: the source held (read through links inside the root at
// the top, never through one below it), the target reached without passing a link (not opened
// while simulating), and both as the Windows texts that the steps report.
struct TreeLevel {
  const GuardedFolder* source_folder;
  std::u16string source;
  const GuardedFolder* target_folder;
  std::u16string target;
};

// Whether the Windows text `path`, as the roads by path read it (for writing: no link on the way;
// for reading: as every road reads a source), leads to the entry `name` of the held `folder`. A
// tree's text is made of host names, which the roads by path read differently ("%TEMP%" expands);
// such a text is handed to them only while it still names the entry the walk holds. The last part
// is looked up as the folder looks names up, without regard to case: a target spelt otherwise than
// its source ("BUSY.DLL" for "busy.dll") is the very file the copy met.
bool LeadsTo(const std::u16string& path, const GuardedFolder& folder, const std::string& name, bool reading) {
  std::u16string parent, last;
  if (!SplitWindowsName(path, &parent, &last) || Utf16ToUtf8(last) != name)
    return false;
  const GuardedFolder reached = reading ? GuardedFolder::OpenToRead(parent) : GuardedFolder::Open(parent);
  GuardedFolder::Entry entry;
  return reached.SameFolder(folder) && reached.Find(name, &entry) == ERROR_SUCCESS;
}

// Copies one level of the tree and, when asked, the levels below it, going down by the names the
// one walk listing gives (single Windows names only): a name is never turned back into a path,
// which could lead elsewhere. A file or folder not placed fails the run.
void CopyTreeFolder(PkgInst& inst, StagedFileWriter& writer, const TreeLevel& level, bool fail_if_exists,
                    bool subfolders, const std::u16string& pattern, size_t depth) {
  if (!level.source_folder->ok() || depth > kMaxWalkDepth)
    return;
  if (!inst.Simulating())
    RemoveDeadTemporaries(level.target);
  struct Entry {
    std::u16string name;
    std::string host_name;  // as the listing gave it
  };
  std::vector<Entry> files, folders;
  size_t skipped = 0;
  const std::vector<GuardedFolder::Entry> listed = WalkEntries(*level.source_folder, level.source, &skipped);
  if (skipped > 0 && !inst.Simulating()) {
    // A source name that is no single Windows name is not copied, and the copy says so.
    inst.ReportText(kKindFileCopied, FailureStatus(ERROR_INVALID_NAME), level.target);
    inst.m_nReturn = 0;
  }
  for (const GuardedFolder::Entry& entry : listed) {
    std::u16string name = Utf8ToUtf16(entry.name);
    if (!MatchesPattern(name, pattern) || entry.is_link()) continue;  // links are not followed
    (entry.is_folder() ? folders : files).push_back({std::move(name), entry.name});
  }
  for (const Entry& entry : files) {
    const std::u16string from = Join(level.source, entry.name), to = Join(level.target, entry.name);
    if (inst.Simulating()) {
      inst.ReportSimulatedStep();
      continue;
    }
    DebugLogW(u"Copy file [%s] [%s]\n", from.c_str(), to.c_str());
    inst.ReportText(kKindFileCopied, -1, to);
    uint32_t error =
        CopyFileStaged(writer, *level.source_folder, *level.target_folder, entry.host_name, fail_if_exists);
    if (error == ERROR_SUCCESS) {
      if (inst.m_pUninst != nullptr) inst.m_pUninst->AddUninstInfo(UNINSTINFO::kFile, to.c_str(), 0, nullptr);
    } else if (error == ERROR_SHARING_VIOLATION && LeadsTo(to, *level.target_folder, entry.host_name, false) &&
               LeadsTo(from, *level.source_folder, entry.host_name, true) &&
               inst.m_pApi->CopyFileWithErrorHandle(from, to, fail_if_exists, false)) {
      // Only a file in use waits for the restart; anything else refused stays refused.
      inst.ReportUninstInfo(kRestartNeeded);
      error = ERROR_SUCCESS;
    }
    inst.ReportText(kKindFileCopied, error == ERROR_SUCCESS ? 0 : FailureStatus(error), to);
    if (error != ERROR_SUCCESS)
      inst.m_nReturn = 0;
  }
  if (!subfolders) return;
  for (const Entry& entry : folders) {
    if (depth >= kMaxWalkDepth) {
      // Deeper than the walk goes: neither entered nor made, and the copy says it is not whole.
      if (!inst.Simulating()) {
        inst.ReportText(kKindFileCopied, FailureStatus(ERROR_FILENAME_EXCED_RANGE), Join(level.target, entry.name));
        inst.m_nReturn = 0;
      }
      continue;
    }
    DebugLogW(u"... get into sub-dir \"%s\"\n", entry.name.c_str());
    const GuardedFolder source_folder = level.source_folder->Child(entry.host_name);
    TreeLevel below{&source_folder, Join(level.source, entry.name), nullptr, Join(level.target, entry.name)};
    GuardedFolder target_folder;
    if (!inst.Simulating()) {
      target_folder =
          level.target_folder->Child(entry.host_name, GuardedFolder::kCreate, &writer.listings());
      if (!target_folder.ok()) {
        DebugLogW(u"... sub-dir [%s] refused (%d)\n", below.target.c_str(),
                  static_cast<int>(target_folder.error()));
        inst.ReportText(kKindFileCopied, FailureStatus(target_folder.error()), below.target);
        inst.m_nReturn = 0;
        continue;
      }
      below.target_folder = &target_folder;
    }
    CopyTreeFolder(inst, writer, below, fail_if_exists, subfolders, pattern, depth + 1);
  }
}

// A section's target with every folder missing on its way, none made in a folder another user could
// change: the copies into it then fail as refused.
void MakeTarget(const std::u16string& target) {
  GuardedFolder::Open(target, GuardedFolder::kCreate | GuardedFolder::kJudged);
}

// The Windows error of a zip reader's failure, for the step's report.
uint32_t ZipFailureError(int32_t result) {
  switch (result) {
    case kZipUnsafeName:
    case kZipUnsafePath:
    case kZipFolderInTheWay:
      return ERROR_ACCESS_DENIED;
    case kZipCreateFolder:
      return ERROR_PATH_NOT_FOUND;
    default:
      return ERROR_INVALID_DATA;
  }
}

// The folders an unpacked entry goes into are made or entered as the target was: judged, so
// nothing lands in, or is made in, a folder another user made first below the target.
constexpr unsigned kEntryFolderFlags = GuardedFolder::kCreate | GuardedFolder::kLiteral | GuardedFolder::kJudged;

uint32_t UnzipOne(PkgInst& inst, ZIPHANDLE zip, int32_t index, const std::u16string& place,
                  const std::u16string& entry_name, bool is_folder, ScratchFolder* scratch) {
  std::u16string folder_path = place, file_name;
  while (folder_path.size() > 3 && (folder_path.back() == u'\\' || folder_path.back() == u'/')) folder_path.pop_back();
  if (!is_folder && !SplitWindowsName(place, &folder_path, &file_name)) return ERROR_ACCESS_DENIED;
  const GuardedFolder folder = GuardedFolder::Open(folder_path, kEntryFolderFlags);
  if (!folder.ok()) {
    DebugLogW(u"-- [%s] not unzipped: its folder refused (%d)\n", entry_name.c_str(), static_cast<int>(folder.error()));
    const uint32_t error = folder.error();
    return error == ERROR_ACCESS_DENIED || error == ERROR_CANT_RESOLVE_FILENAME || error == ERROR_INVALID_NAME
               ? ERROR_ACCESS_DENIED
               : ERROR_PATH_NOT_FOUND;
  }
  if (is_folder) return ERROR_SUCCESS;
  const int32_t result = ZipUnzipEntryInto(zip, index, folder, Utf16ToUtf8(file_name));
  if (result == kZipOk) return ERROR_SUCCESS;
  if (!ZipMayRetryByCopy(result, place)) {
    DebugLogW(u"-- [%s] not unzipped (%S)\n", entry_name.c_str(), ZipResultText(result));
    return ZipFailureError(result);
  }
  DebugLogW(u"-- Somehow cannot unzip, try copying\n");
  // Taken out into the scratch folder and read back through it, never by its path.
  std::u16string placed_name;
  PlacedFileHold staged;
  if (scratch == nullptr || scratch->TakeEntry(zip, index, entry_name, &placed_name) != kZipOk ||
      scratch->Open(placed_name, staged.get()) != ERROR_SUCCESS)
    return ERROR_INVALID_DATA;
  if (inst.m_pApi->CopyFile(staged.file(), place, false))
    return ERROR_SUCCESS;
  const uint32_t error = GetLastError();
  if (inst.m_pApi->CopyFileWithErrorHandle(staged.file(), place, false)) {
    inst.ReportUninstInfo(kRestartNeeded);
    return ERROR_SUCCESS;
  }
  return static_cast<uint32_t>(FailureStatus(error));
}

const bool kRegistered = RegisterVerbHandler(u"CopyFiles", &ProcessSectionCopyFiles) &&
                         RegisterVerbHandler(u"DelFiles", &ProcessSectionDelFiles) &&
                         RegisterVerbHandler(u"CopyDirs", &ProcessSectionCopyDirs);

}  // namespace

std::u16string SectionTargetFolder(PkgInst& inst, const std::u16string& section) {
  std::u16string value;
  bool is_default = false;
  if (!FolderKey(inst, u"TargetPath", section, &value, &is_default)) value = inst.m_pJob->wszTargetPath;
  return Expanded(inst, value);
}

std::u16string SectionSourceFolder(PkgInst& inst, const std::u16string& section) {
  std::u16string value;
  bool is_default = false;
  if (!FolderKey(inst, u"SourcePath", section, &value, &is_default)) return Expanded(inst, inst.m_pJob->wszSourcePath);
  if (is_default) return Expanded(inst, Join(inst.m_pJob->wszSourcePath, value));
  value = Expanded(inst, value);
  // GetFullPathNameW: a relative folder is taken from the current folder.
  return IsAbsoluteWindowsPath(value) ? value : Join(inst.m_wszCurrentDir, value);
}

int ProcessSectionCopyFiles(PkgInst& inst, const std::u16string& section) {
  if (!inst.m_pIni || inst.m_pJob == nullptr) return 0;
  const std::u16string target = SectionTargetFolder(inst, section);
  const std::u16string source = SectionSourceFolder(inst, section);
  if (!inst.Simulating()) {
    MakeTarget(target);
    RemoveDeadTemporaries(target);
  }
  // A cabinet source: each named file is taken out to a scratch folder first and then copied as
  // any other file.
  const bool cabinet = EndsWithNoCase(source, u".cab");
  std::unique_ptr<ScratchFolder> scratch;
  if (cabinet && !inst.Simulating()) scratch = std::make_unique<ScratchFolder>(inst.m_wszTempDir);
  for (const std::u16string& text : SectionLines(inst, section)) {
    const std::vector<std::u16string> f = SplitFields(text, u"=,");
    if (FieldAt(f, 0).empty()) continue;
    const std::u16string source_name = FieldAt(f, 2).empty() ? f[0] : f[2];
    CopyLine line{Join(source, source_name), Join(target, f[0]), FieldAt(f, 3)};
    if (!JoinUnderFolder(target, f[0], &line.target)) {
      // A name that climbs out of the section's folder is no file of it.
      DebugLogW(u"CopyFiles - [%s] leaves the target folder\n", f[0].c_str());
      if (!inst.Simulating()) {
        inst.ReportText(kKindFileCopied, FailureStatus(ERROR_ACCESS_DENIED), line.target);
        inst.m_nReturn = 0;
      }
      continue;
    }
    // What the cabinet gave is read back through the scratch folder held, never by its path: a file
    // that is not there (not extracted, or the folder moved aside meanwhile) is a source missing.
    PlacedFileHold placed;
    if (cabinet && scratch) {
      std::u16string placed_name;
      if (scratch->TakeCabinetEntry(source, source_name, &placed_name))
        scratch->Open(placed_name, placed.get());
      const std::u16string staged = scratch->PlaceOf(placed_name.empty() ? source_name : placed_name);
      line.source = placed.file().shown.empty() ? staged : placed.file().shown;
      line.placed = &placed.file();
    }
    CopyFilesLine(inst, line);
    if (EqualsNoCase(line.option, u"ADD_TO_DRIVER_DEP_LIST") && !inst.Simulating() &&
        inst.m_pApi->FileExists(line.target, false)) {
      AddToPrinterDriverDependentFiles(Expanded(inst, FieldAt(f, 4)), line.target);
    }
  }
  return 0;
}

int ProcessSectionDelFiles(PkgInst& inst, const std::u16string& section) {
  if (!inst.m_pIni || inst.m_pJob == nullptr) return 0;
  const std::u16string target = SectionTargetFolder(inst, section);
  for (const std::u16string& text : SectionLines(inst, section)) {
    const std::vector<std::u16string> f = SplitFields(text, u"=,");
    if (FieldAt(f, 0).empty()) continue;
    const std::u16string path = Join(target, f[0]);
    // A file an installed printer driver still lists stays; its line counts as done.
    const bool kept = EqualsNoCase(FieldAt(f, 3), u"CHECK_DEPENDENT_LIST") && IsPrinterDriverDependentFile(path);
    if (kept) DebugLogW(u"XXX don't delete this file [%s]\n", path.c_str());
    if (inst.Simulating()) {
      inst.ReportSimulatedStep();
      continue;
    }
    inst.ReportText(kKindFileDeleted, -1, path);
    // In another user's folder nothing is deleted, and no file of theirs chooses which of the
    // system's copies of a driver file go. The folder is walked to once: the INF read and the file
    // deleted are the ones in the folder judged, whatever lies at the path by then.
    const bool inf = path.find(u".inf") != std::u16string::npos;
    const QVAPI::HeldForRemoval held = kept && !inf ? QVAPI::HeldForRemoval{} : QVAPI::HoldForRemoval(path);
    const uint32_t refused = kept ? ERROR_SUCCESS : held.refused;
    if (inf && (held.judged() || held.opened == ERROR_PATH_NOT_FOUND))
      RemoveSameInfFileFromSystem(inst, path, held);
    SetLastError(ERROR_SUCCESS);
    const int deleted = kept                       ? 1
                        : refused != ERROR_SUCCESS ? 0
                        : EqualsNoCase(FieldAt(f, 2), u"DEL_REBOOT")
                            ? inst.m_pApi->DeleteFileAfterReboot(path)
                            : inst.m_pApi->DeleteJudgedFile(path, held);
    const uint32_t error = refused != ERROR_SUCCESS ? refused : GetLastError();
    Sleep(100);
    // A deletion the guard refused (a link on the way, another user's folder) is neither done nor put
    // off: the line failed.
    if (deleted == 0) {
      DebugLogW(u"-- [%s] not deleted (%ld)\n", path.c_str(), static_cast<long>(error));
      inst.ReportText(kKindFileDeleted, FailureStatus(error != ERROR_SUCCESS ? error : ERROR_ACCESS_DENIED), path);
      inst.m_nReturn = 0;
      continue;
    }
    inst.ReportText(kKindFileDeleted, 0, path);
    if (deleted == 2) inst.ReportUninstInfo(kRestartNeeded);
  }
  if (!inst.Simulating()) RemoveFolder(target);  // only when it was left empty
  return 0;
}

int ProcessSectionCopyDirs(PkgInst& inst, const std::u16string& section) {
  if (!inst.m_pIni || inst.m_pJob == nullptr) return 0;
  const std::u16string target = SectionTargetFolder(inst, section);
  const std::u16string source = SectionSourceFolder(inst, section);
  if (!inst.Simulating()) MakeTarget(target);
  const bool archive = EndsWithNoCase(source, u".zip");
  for (const std::u16string& text : SectionLines(inst, section)) {
    const std::vector<std::u16string> f = SplitFields(text, u"=,");
    const std::u16string pattern = FieldAt(f, 0);
    if (archive) {
      UnzipToFolder(inst, source, target, pattern);
    } else {
      CopyTree(inst, source, target, false, EqualsNoCase(FieldAt(f, 1), u"true"), pattern);
    }
  }
  return 0;
}

int CopyTree(PkgInst& inst, const std::u16string& source, const std::u16string& target, bool fail_if_exists,
             bool subfolders, std::u16string_view pattern) {
  StagedFileWriter writer(true);  // synced behind the copy, of its own files only
  // The source is read where the script names it; the target is reached without passing a link.
  const GuardedFolder source_folder = GuardedFolder::OpenToRead(source);
  TreeLevel top{&source_folder, source, nullptr, target};
  GuardedFolder target_folder;
  if (!source_folder.ok() && source_folder.error() != ERROR_PATH_NOT_FOUND &&
      source_folder.error() != ERROR_FILE_NOT_FOUND && !inst.Simulating()) {
    // A missing source lists nothing, as a listing finds nothing there; one refused (a link out of
    // the machine) is a tree not copied, and the copy says so.
    DebugLogW(u"CopyTree - source [%s] refused (%d)\n", source.c_str(),
              static_cast<int>(source_folder.error()));
    inst.ReportText(kKindFileCopied, FailureStatus(source_folder.error()), target);
    inst.m_nReturn = 0;
    return 0;
  }
  if (!inst.Simulating()) {
    // What the tree installs a trusted run may start later: never into a folder another user could
    // change, nor on a way they could, nor into one they made first below it. The folders below are
    // made or entered from this one, each judged as it is.
    target_folder =
        GuardedFolder::Open(target, GuardedFolder::kCreate | GuardedFolder::kJudged, &writer.listings());
    const uint32_t refused = target_folder.error();
    if (refused != ERROR_SUCCESS) {
      DebugLogW(u"CopyTree - target [%s] refused (%d)\n", target.c_str(), static_cast<int>(refused));
      inst.ReportText(kKindFileCopied, FailureStatus(refused), target);
      inst.m_nReturn = 0;
      return 0;
    }
    top.target_folder = &target_folder;
  }
  CopyTreeFolder(inst, writer, top, fail_if_exists, subfolders,
                 pattern.empty() ? std::u16string(u"*.*") : std::u16string(pattern), 0);
  if (const int error = writer.Sync(); error != 0) {
    // A file whose data or folder did not reach the disk is no file placed.
    DebugLogW(u"CopyTree - sync failed (%d)\n", error);
    if (!inst.Simulating())
      inst.m_nReturn = 0;
  }
  return 0;
}

int UnzipToFolder(PkgInst& inst, const std::u16string& archive, const std::u16string& target, std::u16string_view name) {
  int32_t opened = kZipOk;
  ZIPHANDLE zip = ZipOpen(archive, nullptr, &opened);
  if (zip == nullptr) {
    DebugLogW(u"UnzipToFolder - cannot open [%s] (%S)\n", archive.c_str(), ZipResultText(opened));
    if (!inst.Simulating()) {
      const uint32_t error = opened == kZipCannotOpen ? ERROR_FILE_NOT_FOUND : ERROR_INVALID_DATA;
      inst.ReportText(kKindFileCopied, FailureStatus(error), archive);
      inst.m_nReturn = 0;
    }
    return -1;
  }
  ZIPENTRY entry{};
  ZipGetEntry(zip, -1, &entry);
  const int32_t count = entry.index;
  const bool all = name.empty() || name == u"*.*";
  if (!inst.Simulating()) {
    // As a copied file, an unpacked one goes only into a folder nobody but the users the run trusts
    // could change, nor the way to it; the entries' own folders are made below this one.
    const uint32_t refused = GuardedFolder::Open(target, kEntryFolderFlags).error();
    if (refused != ERROR_SUCCESS) {
      DebugLogW(u"UnzipToFolder - target [%s] refused (%d)\n", target.c_str(), static_cast<int>(refused));
      inst.ReportText(kKindFileCopied, FailureStatus(refused), target);
      inst.m_nReturn = 0;
      ZipClose(zip);
      return -1;
    }
  }
  std::unique_ptr<ScratchFolder> scratch;
  if (!inst.Simulating()) scratch = std::make_unique<ScratchFolder>(inst.m_wszTempDir);
  TemporarySweeper sweeper;  // folders cleared of an interrupted run's temporaries
  ZipNameSet names;
  for (int32_t index = 0; index < count; ++index) {
    if (ZipGetEntry(zip, index, &entry) != 0) {
      // A refused name fails the section as a failed copy does; a named entry is found by name.
      if (all && !inst.Simulating()) inst.m_nReturn = 0;
      continue;
    }
    const std::u16string entry_name(entry.name);
    if (!all && !EqualsNoCase(entry_name, name)) continue;
    if (!names.IsFirst(entry_name)) {
      DebugLogW(u"UnzipToFolder - a later [%s] is skipped: the first of a name counts\n", entry_name.c_str());
      continue;
    }
    std::u16string place;
    if (!JoinUnderFolder(target, entry_name, &place)) {
      DebugLogW(u"UnzipToFolder - [%s] leaves the target folder\n", entry_name.c_str());
      if (!inst.Simulating()) inst.m_nReturn = 0;
      continue;
    }
    if (inst.Simulating()) {
      inst.ReportSimulatedStep();
      continue;
    }
    inst.ReportText(kKindFileCopied, -1, entry_name);
    sweeper.SweepFolderOf(place);
    const bool is_folder = entry_name.back() == u'\\';  // the reader ends a folder's name so
    const uint32_t error = UnzipOne(inst, zip, index, place, entry_name, is_folder, scratch.get());
    inst.ReportText(kKindFileCopied, error == ERROR_SUCCESS ? 0 : FailureStatus(error), entry_name);
    if (error != ERROR_SUCCESS) inst.m_nReturn = 0;
  }
  ZipClose(zip);
  return 0;
}

int RemoveSameInfFileFromSystem(PkgInst& inst, const std::u16string& inf_path,
                                const QVAPI::HeldForRemoval& held) {
  DebugLogW(u"RemoveSameInfFileFromSystem - [%s]\n", inf_path.c_str());
  // Read through the folder judged, never through a link or from anything but a plain file. An INF
  // that is not there (nor its folder) equals none of the system's copies.
  const bool missing =
      held.opened == ERROR_PATH_NOT_FOUND || (held.opened == ERROR_SUCCESS && held.entry.missing());
  int inf = -1;
  if (!missing &&
      (!held.judged() || held.folder.OpenFile(held.entry.name, O_RDONLY, &inf) != ERROR_SUCCESS)) {
    DebugLogW(u"      [%s] is not read\n", inf_path.c_str());
    return 0;
  }
  const std::u16string inf_folder = Join(inst.m_wszWindowsDir, u"inf");
  std::vector<std::u16string> twins;
  for (const std::u16string& name : FileNamesIn(inf_folder)) {
    if (!MatchesPattern(name, u"oem*.inf")) continue;
    if (inf >= 0 && QVAPI::CompareFiles(Join(inf_folder, name), inf)) {
      DebugLogW(u"      same file exist. remove it\n");
      twins.push_back(Join(inf_folder, name));
    } else {
      DebugLogW(u"      this is not same.\n");
    }
  }
  if (inf >= 0)
    close(inf);
  for (const std::u16string& twin : twins) inst.m_pApi->DeleteFile(twin);
  return static_cast<int>(twins.size());
}

}  // namespace zr::installer::engine
