// A bundle in a folder ("X.res"): each resource is a plain file; links and names that would leave
// the folder reach nothing. The folder is judged once, held, and everything below it is reached
// through its descriptor, never its path again.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <utility>

#include "platform/debug/debug_output.h"
#include "platform/file/regular_file.h"
#include "platform/resource/bundle_paths.h"
#include "platform/resource/resource_bundle.h"
#include "platform/text/text.h"
#include "platform/trust/trust_rule.h"

namespace zr {
namespace {

namespace fs = std::filesystem;

constexpr size_t kDefaultChunk = 64 * 1024;

class FileDescriptor {
 public:
  explicit FileDescriptor(int fd = -1) : fd_(fd) {}
  ~FileDescriptor() {
    if (fd_ >= 0) ::close(fd_);
  }
  FileDescriptor(FileDescriptor&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  FileDescriptor& operator=(FileDescriptor&& other) noexcept {
    if (this != &other) {
      if (fd_ >= 0) ::close(fd_);
      fd_ = std::exchange(other.fd_, -1);
    }
    return *this;
  }
  int get() const { return fd_; }

 private:
  int fd_;
};

// The entry `name` of the held folder `folder`, opened (a real folder, or a plain file without
// waiting on a FIFO; never a link); -1 when there is none of that kind, or when another user could
// change it: a sound bundle's folder may still hold a kind folder or a file of another user's, or
// one every user may write, and what it holds would be theirs to choose.
int OpenKind(int folder, const char* name, bool directory) {
  const int fd = directory ? ::openat(folder, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC)
                           : OpenPlainFile(folder, name, O_RDONLY);
  if (fd < 0) return -1;
  if (const std::string problem = ProblemForOthersWith(fd); !problem.empty()) {
    DebugOutput(std::string("Resource entry not taken: ") + name + " " + problem);
    ::close(fd);
    return -1;
  }
  return fd;
}

// The entry of the held folder named `name` without regard to case, opened as OpenKind opens it.
FileDescriptor FindEntry(int folder, const std::string& name, bool directory) {
  FileDescriptor exact(OpenKind(folder, name.c_str(), directory));
  if (exact.get() >= 0) return exact;
  const int listed = ::openat(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (listed < 0) return FileDescriptor();
  DIR* listing = ::fdopendir(listed);
  if (listing == nullptr) {
    ::close(listed);
    return FileDescriptor();
  }
  FileDescriptor found;
  while (const dirent* entry = ::readdir(listing)) {
    const std::string_view candidate(entry->d_name);
    if (candidate == name || !EqualsNoCase(candidate, std::string_view(name))) continue;
    FileDescriptor opened(OpenKind(folder, entry->d_name, directory));
    if (opened.get() >= 0) {
      found = std::move(opened);
      break;
    }
  }
  ::closedir(listing);
  return found;
}

class FolderBundle final : public ResourceBundle {
 public:
  explicit FolderBundle(int folder) : folder_(folder) {}

  std::optional<uint64_t> Size(const ResourceId& type, const ResourceId& name) override {
    const FileDescriptor file = Locate(type, name);
    struct stat st {};
    if (file.get() < 0 || ::fstat(file.get(), &st) != 0) return std::nullopt;
    return static_cast<uint64_t>(st.st_size);
  }

  bool Stream(const ResourceId& type, const ResourceId& name, const Sink& sink, size_t chunk) override {
    const FileDescriptor file = Locate(type, name);
    return file.get() >= 0 && StreamFile(file.get(), sink, chunk);
  }

 protected:
  std::optional<std::vector<uint8_t>> ReadStringFile() override {
    const FileDescriptor file = FindEntry(folder_.get(), kStringsFile, false);
    if (file.get() < 0) return std::nullopt;
    std::vector<uint8_t> bytes;
    const bool whole = StreamFile(file.get(), [&](const uint8_t* data, size_t n) {
      if (bytes.size() + n > kMaxStringTableBytes) return false;
      bytes.insert(bytes.end(), data, data + n);
      return true;
    }, 0);
    if (!whole) return std::nullopt;
    return bytes;
  }

 private:
  FileDescriptor Locate(const ResourceId& type, const ResourceId& name) const {
    BundlePath path;
    if (!BundlePathOf(type, name, &path)) return FileDescriptor();
    const FileDescriptor folder = FindEntry(folder_.get(), path.folder, true);
    if (folder.get() < 0) return FileDescriptor();
    return FindEntry(folder.get(), path.file, false);
  }

  static bool StreamFile(int fd, const Sink& sink, size_t chunk) {
    std::vector<uint8_t> buffer(chunk == 0 ? kDefaultChunk : chunk);
    for (;;) {
      const ssize_t n = ::read(fd, buffer.data(), buffer.size());
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) return false;
      if (n == 0) return true;
      if (!sink(buffer.data(), static_cast<size_t>(n))) return false;
    }
  }

  FileDescriptor folder_;
};

}  // namespace

std::unique_ptr<ResourceBundle> ResourceBundle::OpenFolder(const fs::path& folder) {
  std::error_code error;
  if (!fs::is_directory(fs::status(folder, error)) || error) return nullptr;
  // What the folder holds becomes a program's texts, dialogs and payload: another user who could
  // change it, or turn the path to a folder of its own, would choose them. The folder judged is
  // the one held: the path is never looked up again.
  std::string problem;
  const int held = OpenFolderNoOtherCanChange(folder, &problem);
  if (held < 0) {
    if (!problem.empty()) DebugOutput("Resource folder not taken: " + problem);
    return nullptr;
  }
  return std::make_unique<FolderBundle>(held);
}

}  // namespace zr
