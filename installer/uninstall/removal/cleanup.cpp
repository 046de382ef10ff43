#include "installer/uninstall/removal/cleanup.h"

#include <filesystem>

#include "installer/common/debug_log.h"
#include "installer/common/qvapi.h"
#include "platform/file/file_ops.h"
#include "platform/machine/windows_path.h"
#include "platform/registry/registry.h"
#include "platform/text/text.h"

namespace zr::sweeper {

using installer::DebugLogW;

namespace {

std::filesystem::file_status StatusOf(const std::u16string& windows_path) {
  const std::filesystem::path host = MapWindowsPath(windows_path);
  std::error_code error;
  return host.empty() ? std::filesystem::file_status() : std::filesystem::symlink_status(host, error);
}

bool Present(const std::u16string& windows_path) { return std::filesystem::exists(StatusOf(windows_path)); }

bool IsPendingAtRestart(const std::u16string& windows_path) {
  for (const auto& [from, to] : PendingRestartOperations())
    if (to.empty() && EqualsNoCase(from, windows_path)) return true;
  return false;
}

std::u16string Expanded(const std::u16string& path, bool expand, int language, const PlaceholderValues& values) {
  std::u16string text = path;
  if (expand) ExpandUninstallPlaceholders(&text, language, values);
  return text;
}

std::vector<std::u16string> LeftoverValueNames() {
  std::vector<std::u16string> names;
  RegKey key;
  if (RegKey(RegRoot::kLocalMachine).Open(kLeftoverFilesKey, kKeyRead, &key) != 0) return names;
  std::u16string name;
  for (uint32_t i = 0; key.EnumValue(i, &name) == 0; ++i) names.push_back(name);
  return names;
}

// Notes a path the clean-up meant to remove and that is still there.
void Check(const std::u16string& path, CleanUpOutcome* outcome) {
  if (!Present(path)) return;
  if (IsPendingAtRestart(path))
    outcome->pending_restart.push_back(path);
  else
    outcome->failed.push_back(path);
}

// Files go only from where they were recorded: an absolute path.
void DeleteLeftoverFile(PKGAPI& engine, const std::u16string& path, CleanUpOutcome* outcome) {
  if (!IsAbsoluteWindowsPath(path)) {
    DebugLogW(u"No Dir, don't delete [%s]\n", path.c_str());
    return;
  }
  DebugLogW(u"    Dir exist in file name, delete [%s]\n", path.c_str());
  engine.DeleteFile(path);
  Check(path, outcome);
}

// While REMOVE runs, the path of the record's copy in the main target (which the client deletes
// right after REMOVE) waits among the paths left for the uninstaller. REMOVE takes the package INI
// that names the record, so a run stopped in between would leave the copy where no later
// inventory finds it; noted here, the next run's clean-up deletes it. Keys made for the note go
// with it.
class RecordCopyNote {
 public:
  explicit RecordCopyNote(const RemovalRequest& request) {
    std::u16string name;
    installer::QVAPI::SplitPath(request.package_record, nullptr, &name);
    if (request.main_target.empty() || name.empty()) return;
    const std::u16string path = request.main_target + u"\\" + name;
    const RegKey machine(RegRoot::kLocalMachine);
    const std::u16string_view key_path(kLeftoverFilesKey);
    // The keys on the way that are missing, down to the key itself ("SOFTWARE" is always there).
    for (size_t end = key_path.find(u'\\', key_path.find(u'\\') + 1);; end = key_path.find(u'\\', end + 1)) {
      const std::u16string_view level = key_path.substr(0, end);
      RegKey existing;
      if (machine.Open(level, kKeyRead, &existing) != 0) made_.emplace_back(level);
      if (end == std::u16string_view::npos) break;
    }
    RegKey key;
    RegValue value;
    if (machine.Create(key_path, kKeyAllAccess, &key) != 0) {
      made_.clear();
      return;
    }
    if (key.QueryValue(path, &value) == 0) {
      made_.clear();  // already left for the uninstaller by someone else: it stays
      return;
    }
    if (key.SetString(path, u"") == 0) path_ = path;
  }
  ~RecordCopyNote() {
    const RegKey machine(RegRoot::kLocalMachine);
    RegKey key;
    if (!path_.empty() && machine.Open(kLeftoverFilesKey, kKeyAllAccess, &key) == 0) key.DeleteValue(path_);
    for (auto made = made_.rbegin(); made != made_.rend(); ++made) {
      RegKey made_key;
      RegKeyInfo info;
      if (machine.Open(*made, kKeyRead, &made_key) != 0 || made_key.QueryInfo(&info) != 0 || info.value_count != 0 ||
          info.subkey_count != 0)
        break;
      made_key = RegKey();
      machine.DeleteKey(*made);
    }
  }
  RecordCopyNote(const RecordCopyNote&) = delete;
  RecordCopyNote& operator=(const RecordCopyNote&) = delete;

 private:
  std::u16string path_;
  std::vector<std::u16string> made_;  // outermost first
};

}  // namespace

int RemovePackage(PKGAPI& engine, WindowHandle page, const PackageRecord& record, int language,
                  const PlaceholderValues& values) {
  RemovalRequest request;
  request.package_record = Expanded(record.pnf_file, true, language, values);
  request.main_target = Expanded(record.main_target, true, language, values);
  request.main_link = Expanded(record.main_link, true, language, values);
  request.language = 0;
  request.ui_language = language;
  if (!IsAbsoluteWindowsPath(request.package_record) || !Present(request.package_record)) return 0;
  const RecordCopyNote note(request);
  return engine.Remove(page, request);
}

CleanUpOutcome CleanUpAfterCompleteRemoval(PKGAPI& engine, WindowHandle page, const CleanUpLists& lists, int language,
                                           const PlaceholderValues& values, bool expand_paths) {
  CleanUpOutcome outcome;
  DebugLogW(u"ALL REMOVE\n");
  for (const PackageRecord& record : lists.package_records) {
    DebugLogW(u"pnf->wszPnfFile [%s]\n", record.pnf_file.c_str());
    RemovePackage(engine, page, record, language, values);
  }
  for (const std::u16string& file : lists.other_files) {
    DebugLogW(u"other  [%s]\n", file.c_str());
    DeleteLeftoverFile(engine, Expanded(file, expand_paths, language, values), &outcome);
  }
  for (const std::u16string& file : lists.core_files)
    DeleteLeftoverFile(engine, Expanded(file, expand_paths, language, values), &outcome);
  for (const std::u16string& listed : lists.previous_folders) {
    const std::u16string folder = Expanded(listed, expand_paths, language, values);
    if (!IsAbsoluteWindowsPath(folder)) continue;
    if (std::filesystem::is_symlink(StatusOf(folder))) {
      DebugLogW(u"Previous folder is a link, left alone [%s]\n", folder.c_str());
      continue;
    }
    engine.DeleteDir(folder);
    Check(folder, &outcome);
  }
  // A value goes with its file; one whose file could not go stays for the next run.
  RegKey leftovers;
  if (RegKey(RegRoot::kLocalMachine).Open(kLeftoverFilesKey, kKeyAllAccess, &leftovers) == 0) {
    for (const std::u16string& path : LeftoverValueNames()) {
      const size_t failed_before = outcome.failed.size();
      DeleteLeftoverFile(engine, path, &outcome);
      if (outcome.failed.size() == failed_before) leftovers.DeleteValue(path);
    }
    RegKeyInfo info;
    if (leftovers.QueryInfo(&info) == 0 && info.value_count == 0)
      RegKey(RegRoot::kLocalMachine).DeleteTree(kLeftoverFilesKey);
  }
  return outcome;
}

bool AnyCleanUpLeft(const CleanUpLists& lists, int language, const PlaceholderValues& values) {
  for (const PackageRecord& record : lists.package_records)
    if (Present(Expanded(record.pnf_file, true, language, values))) return true;
  for (const auto* list : {&lists.other_files, &lists.core_files, &lists.previous_folders})
    for (const std::u16string& path : *list) {
      const std::u16string expanded = Expanded(path, true, language, values);
      if (IsAbsoluteWindowsPath(expanded) && Present(expanded)) return true;
    }
  RegKey key;
  return RegKey(RegRoot::kLocalMachine).Open(kLeftoverFilesKey, kKeyRead, &key) == 0;
}

}  // namespace zr::sweeper
