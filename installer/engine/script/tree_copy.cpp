#include "installer/engine/script/tree_copy.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <system_error>

#include "installer/common/folder_tree_copy.h"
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
  // Not followed: a link put at the source's name meanwhile is no file of the tree.
  const int in = open((source_folder / name).c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (in < 0)
    return errno == ENOENT ? ERROR_FILE_NOT_FOUND : FromErrno(errno);
  const uint32_t error = PlaceFileStaged(writer, in, target_folder, name.string(), fail_if_exists);
  close(in);
  return error;
}

}  // namespace zr::installer::engine
