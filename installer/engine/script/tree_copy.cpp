#include "installer/engine/script/tree_copy.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <string>
#include <system_error>

#include "installer/common/staged_file_writer.h"
#include "platform/base/win_error.h"
#include "platform/file/file_ops.h"
#include "platform/machine/windows_path.h"

namespace zr::installer::engine {
namespace {

namespace fs = std::filesystem;

uint32_t FromErrno(int error) { return WinErrorFromHost(std::error_code(error, std::generic_category())); }

}  // namespace

uint32_t CopyFileStaged(StagedFileWriter& writer, std::u16string_view source, std::u16string_view target,
                        bool fail_if_exists) {
  const fs::path from = MapWindowsPathToOpen(source);
  const fs::path to = MapWindowsPath(target);
  if (from.empty() || to.empty()) return ERROR_PATH_NOT_FOUND;
  std::error_code ec;
  if (!fs::is_directory(to.parent_path(), ec)) return ERROR_PATH_NOT_FOUND;
  const fs::file_status existing = fs::symlink_status(to, ec);
  if (fs::exists(existing)) {
    if (fail_if_exists) return ERROR_FILE_EXISTS;
    if (fs::is_directory(existing)) return ERROR_ACCESS_DENIED;
    if (IsFileInUse(to)) return ERROR_SHARING_VIOLATION;
  }
  const int in = open(from.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (in < 0) return errno == ENOENT ? ERROR_FILE_NOT_FOUND : FromErrno(errno);
  struct stat info {};
  if (fstat(in, &info) != 0 || !S_ISREG(info.st_mode)) {
    close(in);
    return ERROR_ACCESS_DENIED;
  }
  StagedFileWriter::File file = writer.Open(to, info.st_mode & 0777);
  file.CopyFrom(in);
  close(in);
  const int error = file.Commit();
  return error == 0 ? ERROR_SUCCESS : FromErrno(error);
}

}  // namespace zr::installer::engine
