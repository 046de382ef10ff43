/*
 * Puts a copy of a damaged file beside it under a free name. CopyAside opens the parent folder
 * through the guard, reads the original whole, then tries names in turn until one can be created.
 * All file access goes through that one folder object, and WriteNewFile removes a copy it could
 * not finish.
 */
#include "scanui/profiles/bad_file_copy.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "platform/base/win_error.h"
#include "platform/file/guarded_folder.h"

namespace oramektwain {
namespace {

constexpr int kMaxCopies = 1000;

// Every byte the descriptor still holds; false on a read error.
bool ReadAll(int fd, std::string* bytes) {
  char buffer[65536];
  for (;;) {
    const ssize_t got = ::read(fd, buffer, sizeof(buffer));
    if (got < 0 && errno == EINTR) {
      continue;
    }
    if (got < 0) {
      return false;
    }
    if (got == 0) {
      return true;
    }
    bytes->append(buffer, static_cast<size_t>(got));
  }
}

// Writes all of `bytes` to the new file `name` of `folder`, flushed to the disk; false (and no file)
// on failure.
bool WriteNewFile(int fd, const zr::GuardedFolder& folder, const std::string& name,
                  const std::string& bytes) {
  size_t done = 0;
  // Empty input skips the loop and still yields a flushed, empty copy.
  while (done < bytes.size()) {
    const ssize_t put = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (put < 0 && errno == EINTR) {
      continue;
    }
    if (put <= 0) {
      break;
    }
    done += static_cast<size_t>(put);
  }
  const bool written = done == bytes.size() && ::fsync(fd) == 0;
  // close stands first in the condition so that the descriptor is released even after a failed
  // write.
  if (::close(fd) != 0 || !written) {
    folder.DeleteFile(name);
    return false;
  }
  return true;
}

}  // namespace

bool CopyAside(std::u16string_view windows_path) {
  zr::GuardedFolder folder;
  zr::GuardedFolder::Entry entry;
  if (zr::GuardedFolder::OpenParent(windows_path, &folder, &entry) != zr::ERROR_SUCCESS) {
    return false;
  }
  int in = -1;
  if (folder.OpenFile(entry.name, O_RDONLY, &in) != zr::ERROR_SUCCESS) {
    return false;
  }
  std::string bytes;
  // Reading finishes before any copy is created, so a read error leaves nothing behind.
  const bool read = ReadAll(in, &bytes);
  ::close(in);
  if (!read) {
    return false;
  }
  for (int n = 0; n < kMaxCopies; ++n) {
    // For "list.xml" the names run list.xml.bad, list.xml.bad1, up to list.xml.bad999.
    const std::string copy = entry.name + (n == 0 ? std::string(".bad") : ".bad" + std::to_string(n));
    int fd = -1;
    const uint32_t error = folder.CreateFile(copy, 0600, &fd);
    if (error == zr::ERROR_FILE_EXISTS) {
      continue;
    }
    // Only a taken name moves on to the next one; any other error ends the search.
    if (error != zr::ERROR_SUCCESS) {
      return false;
    }
    return WriteNewFile(fd, folder, copy, bytes);
  }
  return false;
}

}  // namespace oramektwain
