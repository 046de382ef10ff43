/*
 * Copies one file by opening it through its held source folder and handing the descriptor to
 * PlaceFileStaged, once both folders are known to be open.
 */
#include "installer/engine/script/tree_copy.h"

#include <fcntl.h>
#include <unistd.h>

#include "installer/common/folder_tree_copy.h"
#include "installer/common/staged_file_writer.h"
#include "platform/base/win_error.h"
#include "platform/file/guarded_folder.h"

namespace zr::installer::engine {

uint32_t CopyFileStaged(StagedFileWriter& writer, const GuardedFolder& source_folder,
                        const GuardedFolder& target_folder, std::string_view name, bool fail_if_exists) {
  if (!source_folder.ok() || !target_folder.ok())
    return ERROR_PATH_NOT_FOUND;
  int in = -1;
  if (const uint32_t error = source_folder.OpenFile(name, O_RDONLY, &in); error != ERROR_SUCCESS)
    return error;
  const uint32_t error = PlaceFileStaged(writer, in, target_folder, name, fail_if_exists);
  // The descriptor stays owned here, so it is closed whether or not the placing succeeded.
  close(in);
  return error;
}

}  // namespace zr::installer::engine
