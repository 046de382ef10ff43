// Opening a file for reading that must be a plain file.
//
// Opening a FIFO for reading waits until some process opens it for writing, so a FIFO planted where
// a reader expects a file would hold that reader for ever. The file is opened without waiting,
// its type checked on the open descriptor, and only then switched to ordinary blocking reads.
#pragma once

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/base/export.h"

namespace zr {

// A read-only descriptor (close-on-exec) of the regular file at `path`, or -1 with errno set:
// ENOENT when it is missing, EINVAL when it is a FIFO, a device, a socket or a folder.
// A path inside the machine root is opened only where it still lies inside: a link on it that was
// looked at and then swapped (by whoever owns its folder) for one leading out fails with EACCES.
ZR_VISIBLE int OpenRegularFileForReading(const std::filesystem::path& path);

// The whole of the regular file at `path`, opened as OpenRegularFileForReading opens it, into
// *bytes: 0, or an errno value: those of the open, EFBIG when it holds more than `limit` bytes
// (nothing of it kept), or the read's own. A road names "missing" by ENOENT and ENOTDIR and takes
// every other value for a file it cannot read.
ZR_VISIBLE int ReadRegularFile(const std::filesystem::path& path, size_t limit, std::string* bytes);
ZR_VISIBLE int ReadRegularFile(const std::filesystem::path& path, size_t limit, std::vector<uint8_t>* bytes);

// Whether an errno value of the functions above says nothing bears the name.
inline bool IsMissingFileError(int error) {
  return error == ENOENT || error == ENOTDIR;
}

// False when `asked`, a host path inside the machine root, was opened as `fd` somewhere outside
// it (a link on the way swapped after it was looked at); true for a path the root never confined.
ZR_VISIBLE bool OpenedWithinMachineRoot(int fd, const std::filesystem::path& asked);

}  // namespace zr
