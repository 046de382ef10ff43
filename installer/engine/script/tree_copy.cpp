#include "installer/engine/script/tree_copy.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <system_error>

#include "installer/common/staged_file_writer.h"
#include "platform/base/win_error.h"
#include "platform/file/file_ops.h"
#include "platform/file/guarded_folder.h"
#include "platform/machine/windows_path.h"

namespace zr::installer::engine {
namespace {

namespace fs = std::filesystem;

uint32_t FromErrno(int error) {
  return WinErrorFromHost(std::error_code(error, std::generic_category()));
}

}  // namespace

uint32_t CopyFileStaged(StagedFileWriter& writer, const fs::path& source_folder,
                        const GuardedFolder& target_folder, const fs::path& name, bool fail_if_exists) {
  if (source_folder.empty() || !target_folder.ok())
    return ERROR_PATH_NOT_FOUND;
  GuardedFolder::Entry existing;
  if (const uint32_t error = target_folder.Find(name.string(), &existing, &writer.listings());
      error != ERROR_SUCCESS) {
    return error;
  }
  if (!existing.missing()) {
    if (fail_if_exists)
      return ERROR_FILE_EXISTS;
    if (existing.is_folder())
      return ERROR_ACCESS_DENIED;
    if (target_folder.InUse(existing.name))
      return ERROR_SHARING_VIOLATION;
  }
  // Not followed: a link put at the source's name meanwhile is no file of the tree.
  const int in = open((source_folder / name).c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (in < 0)
    return errno == ENOENT ? ERROR_FILE_NOT_FOUND : FromErrno(errno);
  struct stat info {};
  if (fstat(in, &info) != 0 || !S_ISREG(info.st_mode)) {
    close(in);
    return ERROR_ACCESS_DENIED;
  }
  StagedFileWriter::File file = writer.Open(target_folder, existing.name, info.st_mode & 0777);
  file.CopyFrom(in);
  close(in);
  const int error = file.Commit();
  return error == 0 ? ERROR_SUCCESS : FromErrno(error);
}

}  // namespace zr::installer::engine
