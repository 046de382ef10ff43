// A program's bundle zipped and appended to the program: the zip is found from its end record,
// its entries are indexed by folder and file name once, and each resource is streamed out of the
// archive in chunks, all through the one descriptor the program file was opened with.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <map>
#include <mutex>

#include "platform/resource/bundle_paths.h"
#include "platform/file/regular_file.h"
#include "platform/resource/resource_bundle.h"
#include "platform/text/text.h"
#include "platform/zip/zip_archive.h"

namespace zr {
namespace {

namespace fs = std::filesystem;

constexpr size_t kEndRecordSize = 22;
constexpr size_t kZip64EndRecordSize = 56;
constexpr size_t kZip64LocatorSize = 20;
constexpr size_t kMaxComment = 0xFFFF;

uint32_t Le32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) | (static_cast<uint32_t>(p[2]) << 16) |
         (static_cast<uint32_t>(p[3]) << 24);
}
uint64_t Le64(const uint8_t* p) { return Le32(p) | (static_cast<uint64_t>(Le32(p + 4)) << 32); }

// Reads `size` bytes at `offset` of the file open at `fd`, by position.
bool ReadAt(int fd, uint64_t offset, uint8_t* bytes, size_t size) {
  while (size > 0) {
    const ssize_t got = ::pread(fd, bytes, size, static_cast<off_t>(offset));
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return false;
    bytes += got;
    size -= static_cast<size_t>(got);
    offset += static_cast<uint64_t>(got);
  }
  return true;
}

// Where the appended zip starts in the program file open at `fd`: the end of central directory
// record gives the directory's size and its offset from the zip's start. Nothing when the file has
// no zip end; `carried` tells whether it ends in an end record at all, readable or not (a file
// whose end cannot be read counts as one that does).
std::optional<uint64_t> AppendedZipStart(int fd, bool* carried) {
  *carried = true;
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
  const off_t size = st.st_size;
  *carried = false;
  if (size < static_cast<off_t>(kEndRecordSize)) return std::nullopt;
  const size_t tail = static_cast<size_t>(std::min<off_t>(size, kEndRecordSize + kMaxComment + kZip64EndRecordSize +
                                                                   kZip64LocatorSize));
  std::vector<uint8_t> bytes(tail);
  if (!ReadAt(fd, static_cast<uint64_t>(size) - tail, bytes.data(), tail)) {
    *carried = true;
    return std::nullopt;
  }
  for (size_t at = tail - kEndRecordSize + 1; at-- > 0;) {
    const uint8_t* end = bytes.data() + at;
    if (Le32(end) != 0x06054b50) continue;
    const uint16_t comment = static_cast<uint16_t>(end[20] | (end[21] << 8));
    if (at + kEndRecordSize + comment != tail) continue;  // not the record that ends the file
    *carried = true;
    const uint64_t end_position = static_cast<uint64_t>(size) - tail + at;
    uint64_t directory_size = Le32(end + 12), directory_offset = Le32(end + 16), directory_end = end_position;
    if (directory_offset == 0xFFFFFFFF && at >= kZip64LocatorSize + kZip64EndRecordSize) {
      const uint8_t* record = end - kZip64LocatorSize - kZip64EndRecordSize;
      if (Le32(end - kZip64LocatorSize) != 0x07064b50 || Le32(record) != 0x06064b50) return std::nullopt;
      directory_size = Le64(record + 40);
      directory_offset = Le64(record + 48);
      directory_end = end_position - kZip64LocatorSize - kZip64EndRecordSize;
    }
    if (directory_size + directory_offset > directory_end) return std::nullopt;
    return directory_end - directory_size - directory_offset;
  }
  return std::nullopt;
}

std::string Fold(std::string_view name) { return Utf16ToUtf8(ToUpper(Utf8ToUtf16(name))); }

class AppendedBundle final : public ResourceBundle {
 public:
  explicit AppendedBundle(std::unique_ptr<ZipArchive> zip) : zip_(std::move(zip)) { Index(); }

  bool empty() const { return entries_.empty(); }

  std::optional<uint64_t> Size(const ResourceId& type, const ResourceId& name) override {
    const ZipEntryInfo* entry = Find(type, name);
    if (entry == nullptr) return std::nullopt;
    return entry->uncompressed_size;
  }

  bool Stream(const ResourceId& type, const ResourceId& name, const Sink& sink, size_t chunk) override {
    const ZipEntryInfo* entry = Find(type, name);
    if (entry == nullptr) return false;
    std::lock_guard lock(mutex_);  // one reader in the archive at a time
    return zip_->ReadEntry(entry->index, sink, chunk) == ZipStatus::kOk;
  }

 protected:
  std::optional<std::vector<uint8_t>> ReadStringFile() override {
    auto it = entries_.find(Fold(kStringsFile));
    if (it == entries_.end()) return std::nullopt;
    const ZipEntryInfo* entry = zip_->entry(it->second);
    if (entry == nullptr || entry->uncompressed_size > kMaxStringTableBytes) return std::nullopt;
    std::vector<uint8_t> bytes;
    std::lock_guard lock(mutex_);
    const ZipStatus status = zip_->ReadEntry(entry->index, [&](const uint8_t* data, size_t n) {
      if (bytes.size() + n > kMaxStringTableBytes) return false;
      bytes.insert(bytes.end(), data, data + n);
      return true;
    });
    if (status != ZipStatus::kOk) return std::nullopt;
    return bytes;
  }

 private:
  // Entries by "FOLDER/FILE" (or "STRINGS.TXT"), folded for case. A top folder "X.res/" common to
  // every entry is taken off; names that are not plain components, links, folders and encrypted entries are
  // left out.
  void Index() {
    std::vector<std::pair<std::vector<std::string>, size_t>> names;
    for (size_t i = 0; i < zip_->entry_count(); ++i) {
      const ZipEntryInfo* entry = zip_->entry(i);
      if (entry->is_directory() || entry->is_symlink() || entry->encrypted) continue;
      const std::string& raw = entry->raw_name;
      bool ascii = true;
      for (char c : raw) ascii = ascii && static_cast<unsigned char>(c) < 0x80;
      if (!ascii && !entry->utf8_name) continue;
      std::vector<std::string> parts;
      size_t start = 0;
      for (size_t slash; (slash = raw.find('/', start)) != std::string::npos; start = slash + 1)
        parts.push_back(raw.substr(start, slash - start));
      parts.push_back(raw.substr(start));
      names.emplace_back(std::move(parts), i);
    }
    // Only a top folder named like a bundle counts: a bundle of RCDATA entries alone keeps them.
    bool common_top = !names.empty() && names[0].first.size() >= 2 && names[0].first[0].size() > 4 &&
                      EqualsNoCase(std::string_view(names[0].first[0]).substr(names[0].first[0].size() - 4),
                                   std::string_view(".res"));
    for (const auto& [parts, index] : names)
      common_top = common_top && parts.size() >= 2 && parts[0] == names[0].first[0];
    for (auto& [parts, index] : names) {
      if (common_top) parts.erase(parts.begin());
      if (parts.empty() || parts.size() > 2) continue;
      bool plain = true;
      for (const std::string& part : parts) plain = plain && PlainComponent(part);
      if (!plain) continue;
      entries_[Fold(parts.size() == 1 ? parts[0] : parts[0] + "/" + parts[1])] = index;
    }
  }

  const ZipEntryInfo* Find(const ResourceId& type, const ResourceId& name) {
    BundlePath path;
    if (!BundlePathOf(type, name, &path)) return nullptr;
    auto it = entries_.find(Fold(path.folder + "/" + path.file));
    return it == entries_.end() ? nullptr : zip_->entry(it->second);
  }

  std::mutex mutex_;
  std::unique_ptr<ZipArchive> zip_;
  std::map<std::string, size_t> entries_;
};

}  // namespace

std::unique_ptr<ResourceBundle> ResourceBundle::OpenProgram(int program_fd, const fs::path& side_folder) {
  bool carried = false;
  const std::optional<uint64_t> start = program_fd >= 0 ? AppendedZipStart(program_fd, &carried) : std::nullopt;
  // A program that carries its resources takes them from nowhere else: a folder beside it (in a
  // download folder, say) may be anybody's, and its damaged zip is no reason to look there either.
  if (carried) {
    if (!start) return nullptr;
    std::unique_ptr<ZipArchive> zip = ZipArchive::OpenDescriptorAt(program_fd, *start);
    if (!zip) return nullptr;
    auto bundle = std::make_unique<AppendedBundle>(std::move(zip));
    if (bundle->empty()) return nullptr;
    return bundle;
  }
  return side_folder.empty() ? nullptr : OpenFolder(side_folder);
}

std::unique_ptr<ResourceBundle> ResourceBundle::OpenProgram(const fs::path& program) {
  const int fd = OpenRegularFileForReading(program);
  fs::path folder = program;
  folder += ".res";
  std::unique_ptr<ResourceBundle> bundle = OpenProgram(fd, folder);
  if (fd >= 0) ::close(fd);
  return bundle;
}

}  // namespace zr
