// Opening a file for reading that must be a plain file.
//
// Opening a FIFO for reading waits until some process opens it for writing, so a FIFO planted where
// a reader expects a file would hold that reader for ever. The file is opened without waiting,
// its type checked on the open descriptor, and only then switched to ordinary blocking reads.
#pragma once

#include <filesystem>

#include "platform/base/export.h"

namespace zr {

// A read-only descriptor (close-on-exec) of the regular file at `path`, or -1 with errno set:
// ENOENT when it is missing, EINVAL when it is a FIFO, a device, a socket or a folder.
ZR_VISIBLE int OpenRegularFileForReading(const std::filesystem::path& path);

}  // namespace zr
