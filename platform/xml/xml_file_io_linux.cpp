/*
 * Opens, reads and replaces files for the XML engine. OpenForReading passes an open descriptor and
 * its size to the caller, and ReadWholeFile builds on it to gather all bytes. ReplaceWholeFile
 * checks the present target first and leaves the writing itself to the platform's writer.
 */
#include "platform/xml/xml_file_io.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "platform/base/win_error.h"
#include "platform/file/regular_file.h"
#include "platform/file/whole_file.h"

namespace zr::xml::internal {
namespace {

// Sole owner of a descriptor, closed on every way out of a scope; a negative number means there is
// nothing to close.
class Descriptor {
 public:
  explicit Descriptor(int fd) : fd_(fd) {}
  ~Descriptor() {
    if (fd_ >= 0) {
      ::close(fd_);
    }
  }
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  int get() const { return fd_; }
  // Setting -1 keeps the destructor from closing a descriptor that now belongs to the caller.
  int release() {
    const int fd = fd_;
    fd_ = -1;
    return fd;
  }
  bool Close() { return ::close(release()) == 0; }

 private:
  int fd_;
};

}  // namespace

ReadResult OpenForReading(const std::filesystem::path& file, int* fd, size_t* size) {
  Descriptor opened(OpenRegularFileForReading(file));
  if (opened.get() < 0) {
    // errno still comes from the failed open here, so no other call may be put in between.
    return errno == ENOENT ? ReadResult::kMissing : ReadResult::kUnreadable;
  }
  struct stat info {};
  if (::fstat(opened.get(), &info) != 0) {
    return ReadResult::kUnreadable;
  }
  *size = static_cast<size_t>(info.st_size);
  *fd = opened.release();
  return ReadResult::kRead;
}

ReadResult ReadWholeFile(const std::filesystem::path& file, std::string* bytes) {
  int raw = -1;
  size_t size = 0;
  const ReadResult opened = OpenForReading(file, &raw, &size);
  if (opened != ReadResult::kRead) {
    return opened;
  }
  Descriptor fd(raw);
  bytes->clear();
  // The size is only a hint for the allocation. The loop reads until read gives 0, so a file that
  // has grown since is still read to its end.
  bytes->reserve(size);
  char buffer[65536];
  for (;;) {
    const ssize_t got = ::read(fd.get(), buffer, sizeof(buffer));
    if (got < 0) {
      // A signal interrupted the read before any byte arrived, so it is simply tried again.
      if (errno == EINTR) {
        continue;
      }
      return ReadResult::kUnreadable;
    }
    if (got == 0) {
      return ReadResult::kRead;
    }
    bytes->append(buffer, static_cast<size_t>(got));
  }
}

bool ReplaceWholeFile(const std::filesystem::path& file, std::string_view bytes, std::string* reason) {
  struct stat existing {};
  // A target that does not exist yet skips both checks and is created by the writer.
  if (::stat(file.c_str(), &existing) == 0) {
    if (!S_ISREG(existing.st_mode)) {
      *reason = "the target is not a file";
      return false;
    }
    // Renaming over a file needs write permission on the folder, not on the file, so a read-only
    // target would otherwise be replaced. Mode 0444 is refused, 0644 goes on.
    if ((existing.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0) {
      *reason = "the target is read-only";
      return false;
    }
  }
  // The platform's whole-file writer: a temporary beside the target nobody can plant, synced and
  // renamed over it, with only the bits the writer may keep.
  const uint32_t error = WriteWholeFile(file, bytes);
  if (error != ERROR_SUCCESS) {
    *reason = "writing failed: Windows error " + std::to_string(error);
    return false;
  }
  return true;
}

}  // namespace zr::xml::internal
