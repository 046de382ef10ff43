/*
 * Replaces, copies, opens and puts off deleting files by way of a GuardedFolder. Both copying
 * calls share CopyWithBits, which fills a ReplacementFile and commits it last, so an earlier
 * failure leaves the name as it was. The calls that take a Windows path first reach its folder
 * through the guard, then act on the last name in it.
 */
#include "platform/file/held_replacement.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <optional>
#include <system_error>

#include "platform/base/win_error.h"
#include "platform/file/file_ops.h"
#include "platform/file/whole_file.h"
#include "platform/machine/windows_path.h"
#include "platform/text/text.h"

namespace zr {

uint32_t WriteFileIn(const GuardedFolder& folder, std::string_view name, std::string_view bytes, mode_t new_mode) {
  ReplacementFile file(folder, name, new_mode);
  if (file.error() != ERROR_SUCCESS)
    return file.error();
  // A failed write skips Commit, and its error is read back from the same object.
  return file.Write(bytes.data(), bytes.size()) ? file.Commit() : file.error();
}

namespace {

// With `recorded` set the new file's bits come from it, otherwise from the source's own mode.
uint32_t CopyWithBits(int source_fd, const GuardedFolder& folder, std::string_view name, bool replace,
                      const std::optional<mode_t>& recorded, uint64_t limit = UINT64_MAX) {
  struct stat info {};
  if (fstat(source_fd, &info) != 0)
    return WinErrorFromErrno(errno);
  if (!S_ISREG(info.st_mode))
    return ERROR_ACCESS_DENIED;
  // With a limit of 10, a source of 10 bytes passes and one of 11 stops here, before a temporary
  // file is made. CopyAllTo gets the limit too, since the source can grow after fstat.
  if (static_cast<uint64_t>(info.st_size) > limit)
    return ERROR_FILE_TOO_LARGE;
  ReplacementFile file(folder, name,
                       recorded ? BitsFromSource(*recorded, true) : BitsFromSource(info.st_mode));
  if (file.error() != ERROR_SUCCESS)
    return file.error();
  // The caller may have read from the descriptor already. This moves the caller's own offset,
  // which is not put back.
  if (lseek(source_fd, 0, SEEK_SET) != 0)
    return WinErrorFromErrno(errno);
  if (const uint32_t error = CopyAllTo(source_fd, file.fd(), limit); error != ERROR_SUCCESS)
    return error;
  return replace ? file.Commit() : file.CommitNew();
}

}  // namespace

uint32_t CopyFileIn(int source_fd, const GuardedFolder& folder, std::string_view name, bool replace,
                    uint64_t limit) {
  return CopyWithBits(source_fd, folder, name, replace, std::nullopt, limit);
}

uint32_t RestoreFileIn(int source_fd, const GuardedFolder& folder, std::string_view name,
                       mode_t recorded_bits) {
  return CopyWithBits(source_fd, folder, name, true, recorded_bits);
}

uint32_t OpenSourceFile(std::u16string_view windows_path, int* fd, GuardedFolder* held) {
  *fd = -1;
  std::u16string folder_path, name;
  if (!SplitWindowsName(windows_path, &folder_path, &name))
    return ERROR_INVALID_NAME;
  GuardedFolder folder = GuardedFolder::OpenToRead(folder_path);
  if (!folder.ok())
    return folder.error();
  const uint32_t error = folder.OpenFile(Utf16ToUtf8(name), O_RDONLY, fd);
  // Handed over even when OpenFile failed, so a caller can hold a folder alongside an error; an
  // earlier return leaves *held untouched.
  if (held != nullptr)
    *held = std::move(folder);
  return error;
}

uint32_t OpenGuardedFileForReading(std::u16string_view windows_path, int* fd) {
  *fd = -1;
  GuardedFolder folder;
  GuardedFolder::Entry entry;
  if (const uint32_t error = GuardedFolder::OpenParent(windows_path, &folder, &entry); error != ERROR_SUCCESS)
    return error;
  return folder.OpenFile(entry.name, O_RDONLY, fd);
}

uint32_t DeleteAtRestart(std::u16string_view windows_path) {
  GuardedFolder folder;
  GuardedFolder::Entry entry;
  const uint32_t error = GuardedFolder::OpenParent(windows_path, &folder, &entry);
  // A folder of the path missing (or a file in its place) is no refusal either: the restart reaches
  // the path through the guard again, and finds nothing or what was made there since.
  if (error == ERROR_PATH_NOT_FOUND)
    return MoveFileAtRestart(windows_path, u"");
  if (error != ERROR_SUCCESS)
    return error;
  // Nothing there yet is no refusal: the restart looks again, through the guard.
  if (!entry.missing() && !entry.is_file() && !entry.is_folder())
    return ERROR_ACCESS_DENIED;
  // The empty second path asks for a deletion instead of a move.
  return MoveFileAtRestart(windows_path, u"");
}

}  // namespace zr
