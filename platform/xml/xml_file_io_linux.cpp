#include "platform/xml/xml_file_io.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <random>

#include "platform/file/regular_file.h"

namespace zr::xml::internal {
namespace {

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
  int release() {
    const int fd = fd_;
    fd_ = -1;
    return fd;
  }
  bool Close() { return ::close(release()) == 0; }

 private:
  int fd_;
};

bool WriteAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t written = ::write(fd, bytes.data(), bytes.size());
    if (written < 0) {
      if (errno == EINTR) {
        continue;
      }
      return false;
    }
    bytes.remove_prefix(static_cast<size_t>(written));
  }
  return true;
}

std::string TemporaryName(const std::filesystem::path& file) {
  static thread_local std::mt19937_64 random{std::random_device{}()};
  char suffix[24];
  std::snprintf(suffix, sizeof(suffix), ".%016llx~", static_cast<unsigned long long>(random()));
  return "." + file.filename().string() + suffix;
}

}  // namespace

ReadResult OpenForReading(const std::filesystem::path& file, int* fd, size_t* size) {
  Descriptor opened(OpenRegularFileForReading(file));
  if (opened.get() < 0) {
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
  bytes->reserve(size);
  char buffer[65536];
  for (;;) {
    const ssize_t got = ::read(fd.get(), buffer, sizeof(buffer));
    if (got < 0) {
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
  const std::filesystem::path folder = file.has_parent_path() ? file.parent_path() : std::filesystem::path(".");
  bool keep_mode = false;
  struct stat existing {};
  if (::stat(file.c_str(), &existing) == 0) {
    if (!S_ISREG(existing.st_mode)) {
      *reason = "the target is not a file";
      return false;
    }
    if ((existing.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0) {
      *reason = "the target is read-only";
      return false;
    }
    keep_mode = true;
  }
  Descriptor dir(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (dir.get() < 0) {
    *reason = std::string("the folder cannot be opened: ") + std::strerror(errno);
    return false;
  }
  std::string temporary;
  int fd = -1;
  for (int attempt = 0; attempt < 16 && fd < 0; ++attempt) {
    temporary = TemporaryName(file);
    fd = ::openat(dir.get(), temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd < 0 && errno != EEXIST) {
      break;
    }
  }
  if (fd < 0) {
    *reason = std::string("no temporary file: ") + std::strerror(errno);
    return false;
  }
  Descriptor out(fd);
  const bool written = WriteAll(out.get(), bytes) &&
                       (!keep_mode || ::fchmod(out.get(), existing.st_mode & 07777) == 0) && ::fsync(out.get()) == 0;
  const int write_errno = errno;
  if (!out.Close() || !written) {
    ::unlinkat(dir.get(), temporary.c_str(), 0);
    *reason = std::string("writing failed: ") + std::strerror(write_errno);
    return false;
  }
  if (::renameat(dir.get(), temporary.c_str(), dir.get(), file.filename().c_str()) != 0) {
    const int rename_errno = errno;
    ::unlinkat(dir.get(), temporary.c_str(), 0);
    *reason = std::string("renaming failed: ") + std::strerror(rename_errno);
    return false;
  }
  ::fsync(dir.get());
  return true;
}

}  // namespace zr::xml::internal
