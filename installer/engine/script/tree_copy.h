// The file copies of CopyTree. Each file goes through the batch's StagedFileWriter: written whole
// under a temporary name beside its target and renamed over it, so a killed run leaves each file
// old or new and its temporary for the next run to sweep. The tree's batch is durable: each file's
// write-back starts when it is copied and the batch waits for its own files and folders once at
// the end, instead of a sync wait per file or a sync of the whole file system.
#pragma once

#include <cstdint>
#include <string_view>

namespace zr::installer {
class StagedFileWriter;
}

namespace zr::installer::engine {

// Copies `source` over `target` (Windows paths) through `writer`. A Windows error:
// ERROR_FILE_NOT_FOUND, ERROR_PATH_NOT_FOUND (target folder missing), ERROR_FILE_EXISTS (with
// `fail_if_exists`), ERROR_SHARING_VIOLATION (the target is in use: the caller stages it for the
// next restart), ERROR_ACCESS_DENIED (the target is a folder), or the file system's error.
uint32_t CopyFileStaged(StagedFileWriter& writer, std::u16string_view source, std::u16string_view target,
                        bool fail_if_exists);

}  // namespace zr::installer::engine
