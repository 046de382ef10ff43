#include "scanui/profiles/bad_file_copy.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <iterator>
#include <string>

namespace oramektwain {
namespace {

constexpr int kMaxCopies = 1000;

// Writes all of `bytes` to a new file, flushed to the disk; false (and no file) on failure.
bool WriteNewFile(int fd, const std::filesystem::path& copy, const std::string& bytes) {
  size_t done = 0;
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
  if (::close(fd) != 0 || !written) {
    ::unlink(copy.c_str());
    return false;
  }
  return true;
}

}  // namespace

std::filesystem::path CopyAside(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (!in.good() && !in.eof()) {
    return {};
  }
  for (int n = 0; n < kMaxCopies; ++n) {
    std::filesystem::path copy = file;
    copy += n == 0 ? std::string(".bad") : ".bad" + std::to_string(n);
    const int fd = ::open(copy.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) {
      if (errno == EEXIST) {
        continue;
      }
      return {};
    }
    return WriteNewFile(fd, copy, bytes) ? copy : std::filesystem::path();
  }
  return {};
}

}  // namespace oramektwain
