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
#include "platform/machine/windows_path.h"
#include "platform/text/text.h"

namespace zr::installer::engine {
namespace {

namespace fs = std::filesystem;

uint32_t FromErrno(int error) { return WinErrorFromHost(std::error_code(error, std::generic_category())); }

}  // namespace

uint32_t CopyFileStaged(StagedFileWriter& writer, const fs::path& source_folder, const fs::path& target_folder,
                        const fs::path& name, bool fail_if_exists) {
  if (source_folder.empty() || target_folder.empty()) return ERROR_PATH_NOT_FOUND;
  std::error_code ec;
  if (!fs::is_directory(target_folder, ec)) return ERROR_PATH_NOT_FOUND;
  fs::path to = target_folder / name;
  fs::file_status existing = fs::symlink_status(to, ec);
  if (!fs::exists(existing)) {
    // Another spelling of the name, from the batch's one listing of the folder.
    const fs::path found = writer.listings().Find(target_folder, Utf8ToUtf16(name.string()), ec);
    if (!found.empty()) {
      to = found;
      existing = fs::symlink_status(to, ec);
    }
  }
  if (fs::exists(existing)) {
    if (fail_if_exists) return ERROR_FILE_EXISTS;
    if (fs::is_directory(existing)) return ERROR_ACCESS_DENIED;
    if (IsFileInUse(to)) return ERROR_SHARING_VIOLATION;
  }
  // Not followed: a link put at the source's name meanwhile is no file of the tree.
  const int in = open((source_folder / name).c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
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
