// A bundle in a folder ("X.res"): each resource is a plain file; links and names that would leave
// the folder reach nothing.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/resource/bundle_paths.h"
#include "platform/resource/resource_bundle.h"
#include "platform/text/text.h"

namespace zr {
namespace {

namespace fs = std::filesystem;

constexpr size_t kDefaultChunk = 64 * 1024;

// The entry of `folder` named `name` without regard to case, when it is of the wanted kind (a real
// folder or a plain file, never a link).
std::optional<fs::path> FindEntry(const fs::path& folder, const std::string& name, bool directory) {
  std::error_code error;
  fs::path exact = folder / name;
  auto matches = [&](const fs::path& p) {
    const fs::file_status s = fs::symlink_status(p, error);
    return !error && (directory ? fs::is_directory(s) : fs::is_regular_file(s));
  };
  if (matches(exact)) return exact;
  for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
    const std::string candidate = it->path().filename().string();
    if (EqualsNoCase(std::string_view(candidate), std::string_view(name)) && matches(it->path())) return it->path();
  }
  return std::nullopt;
}

class FileDescriptor {
 public:
  explicit FileDescriptor(int fd) : fd_(fd) {}
  ~FileDescriptor() {
    if (fd_ >= 0) ::close(fd_);
  }
  FileDescriptor(const FileDescriptor&) = delete;
  FileDescriptor& operator=(const FileDescriptor&) = delete;
  int get() const { return fd_; }

 private:
  int fd_;
};

class FolderBundle final : public ResourceBundle {
 public:
  explicit FolderBundle(fs::path folder) : folder_(std::move(folder)) {}

  std::optional<uint64_t> Size(const ResourceId& type, const ResourceId& name) override {
    const std::optional<fs::path> file = Locate(type, name);
    if (!file) return std::nullopt;
    struct stat st {};
    if (::lstat(file->c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
    return static_cast<uint64_t>(st.st_size);
  }

  bool Stream(const ResourceId& type, const ResourceId& name, const Sink& sink, size_t chunk) override {
    const std::optional<fs::path> file = Locate(type, name);
    return file && StreamFile(*file, sink, chunk);
  }

 protected:
  std::optional<std::vector<uint8_t>> ReadStringFile() override {
    const std::optional<fs::path> file = FindEntry(folder_, kStringsFile, false);
    if (!file) return std::nullopt;
    std::vector<uint8_t> bytes;
    const bool whole = StreamFile(*file, [&](const uint8_t* data, size_t n) {
      if (bytes.size() + n > kMaxStringTableBytes) return false;
      bytes.insert(bytes.end(), data, data + n);
      return true;
    }, 0);
    if (!whole) return std::nullopt;
    return bytes;
  }

 private:
  std::optional<fs::path> Locate(const ResourceId& type, const ResourceId& name) const {
    BundlePath path;
    if (!BundlePathOf(type, name, &path)) return std::nullopt;
    const std::optional<fs::path> folder = FindEntry(folder_, path.folder, true);
    if (!folder) return std::nullopt;
    return FindEntry(*folder, path.file, false);
  }

  static bool StreamFile(const fs::path& file, const Sink& sink, size_t chunk) {
    // O_NOFOLLOW: a link put in place after the lookup is not followed either.
    FileDescriptor fd(::open(file.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
    if (fd.get() < 0) return false;
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
    std::vector<uint8_t> buffer(chunk == 0 ? kDefaultChunk : chunk);
    for (;;) {
      const ssize_t n = ::read(fd.get(), buffer.data(), buffer.size());
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) return false;
      if (n == 0) return true;
      if (!sink(buffer.data(), static_cast<size_t>(n))) return false;
    }
  }

  fs::path folder_;
};

}  // namespace

std::unique_ptr<ResourceBundle> ResourceBundle::OpenFolder(const fs::path& folder) {
  std::error_code error;
  if (!fs::is_directory(fs::status(folder, error)) || error) return nullptr;
  return std::make_unique<FolderBundle>(folder);
}

}  // namespace zr
