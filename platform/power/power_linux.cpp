#include "platform/power/power.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <set>
#include <system_error>

#include "platform/base/win_error.h"
#include "platform/file/file_ops.h"
#include "platform/file/guarded_folder.h"
#include "platform/file/whole_file.h"
#include "platform/machine/machine_root.h"
#include "platform/machine/windows_path.h"
#include "platform/process/process.h"
#include "platform/registry/registry.h"
#include "platform/text/text.h"
#include "platform/trust/removal_judgement.h"

namespace zr {
namespace {

constexpr char16_t kSessionManager[] = u"SYSTEM\\CurrentControlSet\\Control\\Session Manager";
constexpr char16_t kPendingValue[] = u"PendingFileRenameOperations";

// The privileges a process of an administrator holds (disabled until enabled).
constexpr std::u16string_view kKnownPrivileges[] = {
    u"SeShutdownPrivilege",      u"SeRemoteShutdownPrivilege", u"SeDebugPrivilege",
    u"SeBackupPrivilege",        u"SeRestorePrivilege",        u"SeTakeOwnershipPrivilege",
    u"SeSecurityPrivilege",      u"SeLoadDriverPrivilege",     u"SeSystemtimePrivilege",
    u"SeChangeNotifyPrivilege",  u"SeIncreaseQuotaPrivilege",  u"SeUndockPrivilege",
};

struct ProcessState {
  std::mutex mutex;
  std::set<std::u16string> enabled;                 // upper-case names
  std::vector<ExitWindowsRecord> records_without_root;
};

ProcessState& state() {
  static ProcessState* instance = new ProcessState;  // outlives late callers at exit
  return *instance;
}

const std::u16string_view* FindPrivilege(std::u16string_view name) {
  for (const std::u16string_view& known : kKnownPrivileges)
    if (EqualsNoCase(known, name)) return &known;
  return nullptr;
}

std::filesystem::path PowerFolder() {
  const std::filesystem::path root = MachineRoot();
  if (root.empty()) return {};
  return root / "Windows" / "System32" / "config" / "zrpower";
}

std::filesystem::path WithheldFile() {
  const std::filesystem::path folder = PowerFolder();
  return folder.empty() ? folder : folder / "withheld.txt";
}

std::filesystem::path RecordFile() {
  const std::filesystem::path folder = PowerFolder();
  return folder.empty() ? folder : folder / "exitwindows.txt";
}

std::set<std::string> ReadLines(const std::filesystem::path& file) {
  std::set<std::string> lines;
  std::ifstream in(file);
  for (std::string line; std::getline(in, line);)
    if (!line.empty()) lines.insert(line);
  return lines;
}

bool IsWithheld(std::u16string_view privilege) {
  const std::filesystem::path file = WithheldFile();
  return !file.empty() && ReadLines(file).count(U8(ToUpper(privilege))) != 0;
}

std::u16string OwnProgram() {
  const std::filesystem::path image = ProcessImagePath(static_cast<uint32_t>(getpid()));
  return image.empty() ? std::u16string() : ToWindowsPath(image);
}

// A line is appended with one write, so requests of several processes never mix.
bool AppendRecord(const ExitWindowsRecord& record) {
  const std::filesystem::path file = RecordFile();
  MakeFolders(file.parent_path());
  const std::string line = std::to_string(record.flags) + "\t" + std::to_string(record.reason) + "\t" +
                           std::to_string(record.process_id) + "\t" + U8(record.program) + "\n";
  const int fd = open(file.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) return false;
  const bool written = write(fd, line.data(), line.size()) == static_cast<ssize_t>(line.size());
  close(fd);
  return written;
}

// Each operation is reached afresh through the guard, as at the moment it was put off: a path that
// now passes a link (a folder swapped for one after the operation was recorded) is skipped, so the
// restart never deletes or replaces what the link leads to. A link at the last part is acted on
// itself. The list holds paths, not files: in a folder another user owns or could change, whatever
// lies at a recorded name by now may be theirs (made there since, or never the run's), so such an
// operation is skipped too, as every removal road skips it.
bool CarryOut(const std::u16string& from, std::u16string to) {
  GuardedFolder source_folder;
  GuardedFolder::Entry source;
  if (GuardedFolder::OpenParent(from, &source_folder, &source) != ERROR_SUCCESS || source.missing())
    return false;
  // A folder goes only when it is empty, and only one nobody else could change, nor the way to it,
  // as a folder step judges it: the run's own folder in a trusted user's sticky folder (which others
  // may write, but where nobody else may move or remove what is not theirs) goes too.
  if (to.empty() && source.is_folder())
    return source_folder.Child(source.name).JudgedAsTrusted() == ERROR_SUCCESS &&
           source_folder.RemoveFolder(source.name) == ERROR_SUCCESS;
  if (FolderRefusedForRemoval(source_folder) != ERROR_SUCCESS)
    return false;
  if (to.empty())
    return unlinkat(source_folder.fd(), source.name.c_str(), 0) == 0;  // a link goes as a link
  if (to[0] == u'!') to.erase(0, 1);  // "replace an existing target"
  GuardedFolder target_folder;
  GuardedFolder::Entry target;
  if (GuardedFolder::OpenParent(to, &target_folder, &target) != ERROR_SUCCESS || target.is_folder() ||
      FolderRefusedForRemoval(target_folder) != ERROR_SUCCESS)
    return false;
  return source_folder.Rename(source.name, target_folder, target.name) == ERROR_SUCCESS;
}

}  // namespace

uint32_t EnablePrivilege(std::u16string_view privilege) {
  const std::u16string_view* known = FindPrivilege(privilege);
  if (known == nullptr) return kErrorNoSuchPrivilege;
  if (IsWithheld(*known)) return kErrorNotAllAssigned;
  std::lock_guard lock(state().mutex);
  state().enabled.insert(ToUpper(*known));
  return ERROR_SUCCESS;
}

bool IsPrivilegeEnabled(std::u16string_view privilege) {
  const std::u16string_view* known = FindPrivilege(privilege);
  if (known == nullptr || IsWithheld(*known)) return false;
  std::lock_guard lock(state().mutex);
  return state().enabled.count(ToUpper(*known)) != 0;
}

bool WithholdPrivilege(std::u16string_view privilege, bool withheld) {
  const std::filesystem::path file = WithheldFile();
  if (file.empty() || FindPrivilege(privilege) == nullptr) return false;
  std::set<std::string> lines = ReadLines(file);
  const std::string name = U8(ToUpper(privilege));
  if (withheld)
    lines.insert(name);
  else
    lines.erase(name);
  std::string text;
  for (const std::string& line : lines) text += line + "\n";
  MakeFolders(file.parent_path());
  return WriteWholeFile(file, text) == 0;
}

uint32_t ExitWindows(uint32_t flags, uint32_t reason) {
  const uint32_t action = flags & ~(kEwxForce | kEwxForceIfHung);
  if (action != kEwxLogoff && action != kEwxShutdown && action != kEwxReboot && action != kEwxPowerOff &&
      action != (kEwxShutdown | kEwxPowerOff))
    return ERROR_INVALID_FLAGS;
  if (action != kEwxLogoff && !IsPrivilegeEnabled(kSeShutdownPrivilege)) return ERROR_PRIVILEGE_NOT_HELD;
  ExitWindowsRecord record;
  record.flags = flags;
  record.reason = reason;
  record.process_id = static_cast<uint32_t>(getpid());
  record.program = OwnProgram();
  if (RecordFile().empty()) {
    std::lock_guard lock(state().mutex);
    state().records_without_root.push_back(record);
    return ERROR_SUCCESS;
  }
  return AppendRecord(record) ? ERROR_SUCCESS : ERROR_ACCESS_DENIED;
}

std::vector<ExitWindowsRecord> RecordedExitWindows() {
  const std::filesystem::path file = RecordFile();
  if (file.empty()) {
    std::lock_guard lock(state().mutex);
    return state().records_without_root;
  }
  std::vector<ExitWindowsRecord> records;
  std::ifstream in(file);
  for (std::string line; std::getline(in, line);) {
    ExitWindowsRecord record;
    size_t fields[3];
    size_t at = 0;
    bool whole = true;
    for (size_t& field : fields) {
      field = line.find('\t', at);
      if (field == std::string::npos) {
        whole = false;
        break;
      }
      at = field + 1;
    }
    if (!whole) continue;
    record.flags = static_cast<uint32_t>(std::strtoul(line.c_str(), nullptr, 10));
    record.reason = static_cast<uint32_t>(std::strtoul(line.c_str() + fields[0] + 1, nullptr, 10));
    record.process_id = static_cast<uint32_t>(std::strtoul(line.c_str() + fields[1] + 1, nullptr, 10));
    record.program = U16(line.substr(fields[2] + 1));
    records.push_back(record);
  }
  return records;
}

uint32_t PerformRestart(std::vector<std::u16string>* skipped) {
  for (const auto& [from, to] : PendingRestartOperations()) {
    if (!CarryOut(from, to) && skipped) skipped->push_back(from);
  }
  RegKey key;
  uint32_t error = RegKey(RegRoot::kLocalMachine).Open(kSessionManager, kKeyAllAccess, &key);
  if (error == ERROR_SUCCESS) {
    error = key.DeleteValue(kPendingValue);
    if (error == ERROR_FILE_NOT_FOUND) error = ERROR_SUCCESS;
  } else if (error == ERROR_FILE_NOT_FOUND) {
    error = ERROR_SUCCESS;
  }
  const std::filesystem::path file = RecordFile();
  if (file.empty()) {
    std::lock_guard lock(state().mutex);
    state().records_without_root.clear();
  } else {
    std::error_code ignored;
    std::filesystem::remove(file, ignored);
  }
  return error;
}

}  // namespace zr
