#include "platform/file/file_ops.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include "platform/base/win_error.h"
#include "platform/file/guarded_folder.h"
#include "platform/file/held_replacement.h"
#include "platform/file/regular_file.h"
#include "platform/file/whole_file.h"
#include "platform/machine/windows_path.h"
#include "platform/registry/registry.h"
#include "platform/text/text.h"

namespace zr {
namespace {

constexpr char16_t kSessionManager[] = u"SYSTEM\\CurrentControlSet\\Control\\Session Manager";
constexpr char16_t kPendingValue[] = u"PendingFileRenameOperations";
constexpr char16_t kNtPrefix[] = u"\\??\\";

// The folder of a copy's target and the target's entry there: the folder is reached without passing
// a link, and a link at the target's own name is replaced, never written through. An entry in the
// way is ERROR_FILE_EXISTS (with `fail_if_exists`), ERROR_ACCESS_DENIED (a folder, or a folder another
// user could change) or ERROR_SHARING_VIOLATION (in use).
uint32_t OpenCopyTarget(std::u16string_view target, bool fail_if_exists, GuardedFolder* folder,
                        GuardedFolder::Entry* entry) {
  if (const uint32_t error = GuardedFolder::OpenParent(target, folder, entry); error != ERROR_SUCCESS)
    return error;
  // A program or library installed where another user could change it, or the way to it, is
  // theirs to swap before a trusted run starts it.
  if (const uint32_t error = folder->JudgedAsTrusted(); error != ERROR_SUCCESS)
    return error;
  if (entry->missing())
    return ERROR_SUCCESS;
  if (fail_if_exists)
    return ERROR_FILE_EXISTS;
  if (entry->is_folder())
    return ERROR_ACCESS_DENIED;
  return folder->InUse(entry->name) ? ERROR_SHARING_VIOLATION : ERROR_SUCCESS;
}

}  // namespace

FileInUse::FileInUse(std::u16string_view windows_path) {
  const std::filesystem::path path = MapWindowsPath(windows_path);
  if (path.empty())
    return;
  // Only a plain file is held: a pipe at the name is never waited on.
  fd_ = OpenRegularFileForReading(path);
  if (fd_ >= 0 && flock(fd_, LOCK_EX) != 0) {
    close(fd_);
    fd_ = -1;
  }
}

FileInUse::~FileInUse() {
  if (fd_ >= 0)
    close(fd_);
}

bool IsFileInUse(const std::filesystem::path& host_path) {
  // Only a plain file can be in use as a file: a link there is not followed, and a pipe or a device
  // is not opened at all.
  const int fd = OpenPlainFile(AT_FDCWD, host_path.c_str(), O_RDONLY);
  if (fd < 0)
    return false;
  const bool busy = flock(fd, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK;
  close(fd);  // closing drops the probe's own lock
  return busy;
}

uint32_t DeleteFileAt(std::u16string_view path) {
  GuardedFolder folder;
  GuardedFolder::Entry entry;
  const uint32_t error = GuardedFolder::OpenParent(path, &folder, &entry);
  if (error == ERROR_INVALID_NAME && !folder.ok() && IsVolumeRoot(path))
    return ERROR_ACCESS_DENIED;  // a drive is no file
  return error != ERROR_SUCCESS ? error : folder.DeleteFile(entry.name);
}

uint32_t CopyFileTo(std::u16string_view source, std::u16string_view target, bool fail_if_exists) {
  // The source is read as every road reads a file named from outside: no link, pipe or device at
  // its name, and its bits travel only as BitsFromSource lets them.
  int from = -1;
  if (const uint32_t error = OpenSourceFile(source, &from); error != ERROR_SUCCESS)
    return error;
  const uint32_t error = CopyOpenFileTo(from, target, fail_if_exists);
  close(from);
  return error;
}

uint32_t CopyOpenFileTo(int source_fd, std::u16string_view target, bool fail_if_exists) {
  if (source_fd < 0)
    return ERROR_FILE_NOT_FOUND;
  GuardedFolder folder;
  GuardedFolder::Entry entry;
  if (const uint32_t error = OpenCopyTarget(target, fail_if_exists, &folder, &entry); error != ERROR_SUCCESS)
    return error;
  // Copy beside the target, then rename over it, both in the folder held since its check: the
  // target is never half written, and a folder swapped for a link meanwhile is not followed.
  // With fail_if_exists the copy takes the name only where nothing was made since the look above.
  return CopyFileIn(source_fd, folder, entry.name, !fail_if_exists);
}

uint32_t CreateFolder(std::u16string_view path) {
  GuardedFolder folder;
  GuardedFolder::Entry entry;
  if (const uint32_t error = GuardedFolder::OpenParent(path, &folder, &entry); error != ERROR_SUCCESS)
    return error == ERROR_INVALID_NAME && !folder.ok() && IsVolumeRoot(path) ? ERROR_ALREADY_EXISTS : error;
  if (!entry.missing())
    return ERROR_ALREADY_EXISTS;
  if (const uint32_t refused = folder.MayAdd(); refused != ERROR_SUCCESS)
    return refused;
  return mkdirat(folder.fd(), entry.name.c_str(), BitsFromSource(0777).bits) == 0 ? ERROR_SUCCESS
                                                                                  : WinErrorFromErrno(errno);
}

uint32_t RemoveFolder(std::u16string_view path) {
  GuardedFolder folder;
  GuardedFolder::Entry entry;
  if (const uint32_t error = GuardedFolder::OpenParent(path, &folder, &entry); error != ERROR_SUCCESS) {
    if (error == ERROR_INVALID_NAME && !folder.ok())
      return IsVolumeRoot(path) ? ERROR_ACCESS_DENIED : error;
    return error == ERROR_PATH_NOT_FOUND ? ERROR_FILE_NOT_FOUND : error;
  }
  if (entry.missing())
    return ERROR_FILE_NOT_FOUND;
  if (!entry.is_folder())
    return ERROR_DIRECTORY;
  // Another user's folder, or one on their way, is theirs to keep, even empty.
  if (const uint32_t refused = folder.Child(entry.name).JudgedAsTrusted(); refused != ERROR_SUCCESS)
    return refused;
  return unlinkat(folder.fd(), entry.name.c_str(), AT_REMOVEDIR) == 0 ? ERROR_SUCCESS
                                                                      : WinErrorFromErrno(errno);
}

namespace {

using PendingPairs = std::vector<std::pair<std::u16string, std::u16string>>;

// The pairs the pending value holds. Pairs may hold empty texts (deletions), so the list is split
// by hand rather than as a plain multi-string, which would stop at the first of them.
PendingPairs ParsePending(const RegValue& value) {
  PendingPairs pairs;
  std::vector<std::u16string> texts(1);
  for (size_t i = 0; i + 1 < value.data.size(); i += 2) {
    const char16_t c = static_cast<char16_t>(value.data[i] | (value.data[i + 1] << 8));
    if (c != 0) {
      texts.back().push_back(c);
    } else {
      texts.emplace_back();
    }
  }
  auto strip = [](const std::u16string& text) {
    return text.rfind(kNtPrefix, 0) == 0 ? text.substr(4) : text;
  };
  for (size_t i = 0; i + 1 < texts.size(); i += 2) {
    if (texts[i].empty())
      break;
    pairs.emplace_back(strip(texts[i]), strip(texts[i + 1]));
  }
  return pairs;
}

}  // namespace

uint32_t MoveFileAtRestart(std::u16string_view from, std::u16string_view to) {
  // Each text of the list ends at a NUL: one inside a path would read back as two texts and pair
  // every later operation wrongly, a deletion turned into a rename to a place nobody named.
  if (from.empty() || from.find(u'\0') != std::u16string_view::npos ||
      to.find(u'\0') != std::u16string_view::npos)
    return ERROR_INVALID_PARAMETER;
  RegKey key;
  if (uint32_t error = RegKey(RegRoot::kLocalMachine).Create(kSessionManager, kKeyAllAccess, &key))
    return error;
  // Read and written back as one step: two programs recording at the same moment each keep their
  // own operation and the other's.
  return key.ChangeValue(kPendingValue, [&](RegValue* value) {
    std::vector<std::u16string> texts;
    for (const auto& [old_from, old_to] : ParsePending(*value)) {
      texts.push_back(kNtPrefix + old_from);
      texts.push_back(old_to.empty() ? std::u16string() : kNtPrefix + old_to);
    }
    texts.push_back(kNtPrefix + std::u16string(from));
    texts.push_back(to.empty() ? std::u16string(u"") : kNtPrefix + std::u16string(to));
    // Written as any multi-string is; only reading it back needs the hand split above.
    value->type = kRegMultiSz;
    value->data = MultiStringBytes(texts);
    return static_cast<uint32_t>(ERROR_SUCCESS);
  });
}

std::vector<std::pair<std::u16string, std::u16string>> PendingRestartOperations() {
  RegKey key;
  if (RegKey(RegRoot::kLocalMachine).Open(kSessionManager, kKeyRead, &key))
    return {};
  RegValue value;
  if (key.QueryValue(kPendingValue, &value))
    return {};
  return ParsePending(value);
}

}  // namespace zr
