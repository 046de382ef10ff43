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

// The one way a file whose name comes from outside is opened: `name` relative to the folder
// `folder_fd` (AT_FDCWD for a path), with `open_flags` (the access mode, O_TRUNC and O_APPEND are
// taken: it never makes a file), never through a link at the name, and without waiting for a
// writer; the descriptor (close-on-exec, blocking again) only when it is a regular file: anything
// else is refused without being opened. -1 with errno set: ENOENT or ENOTDIR when it is missing,
// EINVAL when a link, a FIFO, a device, a socket or a folder bears the name.
ZR_VISIBLE int OpenPlainFile(int folder_fd, const char* name, int open_flags);

// A read-only descriptor of the regular file at `path`, opened as OpenPlainFile opens it, or -1
// with errno set as there. Links on the way to its folder are followed; a path inside the machine
// root is opened only where it still lies inside: a link on it that was looked at and then swapped
// (by whoever owns its folder) for one leading out fails with EACCES.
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

// Whether the open file or folder `fd` lies in the machine root, the root itself included: reached
// from the root's own folder (its device and inode) through folders of the root's own mount, each
// holding the next, whatever name the kernel gives it (a folder mounted into the root from elsewhere
// lies elsewhere); false where no machine root is set or where it cannot be told.
bool LiesInMachineRoot(int fd);

}  // namespace zr
