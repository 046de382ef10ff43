// The file copies of CopyTree. Each file goes through the batch's StagedFileWriter: written whole
// under a temporary name beside its target and renamed over it, so a killed run leaves each file
// old or new and its temporary for the next run to sweep. The tree's batch is durable: a thread
// of the batch starts each file's write-back and syncs the files and folders behind the copy, so
// that the end of the tree waits only for its last files, instead of a sync wait per file or a
// sync of the whole file system.
//
// The caller opens each target folder once, as a GuardedFolder (no link passed on the way); the
// names inside it are looked up without regard to case in the batch's listing of it.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string_view>

namespace zr {
class GuardedFolder;
}

namespace zr::installer {
class StagedFileWriter;
}

namespace zr::installer::engine {

// Copies the plain file `name` of the held `source_folder` (a name its listing gave) over the entry
// of `target_folder` that bears that name in any case, or a new one, through `writer`. The source
// is opened through the folder's descriptor, never by its host path again: a source folder swapped
// for a link after it was entered still gives its own files. A Windows error:
// ERROR_FILE_NOT_FOUND, ERROR_PATH_NOT_FOUND (a folder missing), ERROR_FILE_EXISTS (with
// `fail_if_exists`), ERROR_SHARING_VIOLATION (the target is in use: the caller stages it for the
// next restart), ERROR_ACCESS_DENIED (the target is a folder, the source no plain file: a link, a
// folder or a pipe, which is never waited on), ERROR_INVALID_NAME (a name no Windows path can name),
// or the file system's error.
uint32_t CopyFileStaged(StagedFileWriter& writer, const GuardedFolder& source_folder,
                        const GuardedFolder& target_folder, std::string_view name, bool fail_if_exists);

}  // namespace zr::installer::engine
