// The zip reader over minizip's unzip API, with its file access routed through our own sources
// (a window of a file, or bytes in memory) so that appended and in-memory archives read alike.
// minizip lists the entries and checks each local header; an entry's data is read from the source
// here, in the caller's chunks, and inflated with zlib.
#include "platform/zip/zip_archive.h"

#include <fcntl.h>
#include <minizip/unzip.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "platform/file/regular_file.h"

namespace zr {

namespace {

constexpr size_t kDefaultChunk = 64 * 1024;
constexpr uint64_t kInputChunk = 64 * 1024;  // compressed bytes read at a time
constexpr uint32_t kUnixTypeMask = 0170000;
constexpr uint32_t kUnixDirectory = 0040000;
constexpr uint32_t kUnixSymlink = 0120000;
constexpr uint32_t kDosDirectory = 0x10;

}  // namespace

// Where the archive's bytes come from: a [base, base + size) window of an open file, or memory.
struct ZipArchive::Source {
  int fd = -1;
  uint64_t base = 0;
  const uint8_t* memory = nullptr;
  std::vector<uint8_t> owned;
  uint64_t size = 0;

  ~Source() {
    if (fd >= 0) ::close(fd);
  }

  // Reads up to `length` bytes at `offset` within the window; returns the count read.
  size_t ReadAt(uint64_t offset, void* buffer, size_t length) const {
    if (offset >= size) return 0;
    length = static_cast<size_t>(std::min<uint64_t>(length, size - offset));
    if (memory != nullptr) {
      std::memcpy(buffer, memory + offset, length);
      return length;
    }
    size_t done = 0;
    while (done < length) {
      ssize_t got = ::pread(fd, static_cast<uint8_t*>(buffer) + done, length - done,
                            static_cast<off_t>(base + offset + done));
      if (got < 0 && errno == EINTR) continue;
      if (got <= 0) break;
      done += static_cast<size_t>(got);
    }
    return done;
  }
};

namespace {

// One minizip stream over a source: a position of its own and a read-ahead window. minizip reads
// headers a few bytes at a time; the window turns those into one read of the file each.
struct Stream {
  static constexpr size_t kWindow = 64 * 1024;
  const ZipArchive::Source* source = nullptr;
  uint64_t position = 0;
  bool failed = false;
  std::vector<uint8_t> window;
  uint64_t window_start = 0;
  size_t window_size = 0;

  size_t Read(void* buffer, size_t length) {
    auto* out = static_cast<uint8_t*>(buffer);
    size_t done = 0;
    while (done < length) {
      if (position >= window_start && position < window_start + window_size) {
        size_t offset = static_cast<size_t>(position - window_start);
        size_t count = std::min(length - done, window_size - offset);
        std::memcpy(out + done, window.data() + offset, count);
        done += count;
        position += count;
        continue;
      }
      if (length - done >= kWindow) {  // large reads go straight to the caller's buffer
        size_t got = source->ReadAt(position, out + done, length - done);
        done += got;
        position += got;
        break;
      }
      if (source->memory != nullptr) {  // memory needs no window
        size_t got = source->ReadAt(position, out + done, length - done);
        done += got;
        position += got;
        break;
      }
      window.resize(kWindow);
      window_start = position;
      window_size = source->ReadAt(position, window.data(), kWindow);
      if (window_size == 0) break;
    }
    return done;
  }
};

voidpf ZCALLBACK OpenStream(voidpf opaque, const void*, int mode) {
  if ((mode & ZLIB_FILEFUNC_MODE_READWRITEFILTER) != ZLIB_FILEFUNC_MODE_READ) return nullptr;
  auto* stream = new Stream;
  stream->source = static_cast<const ZipArchive::Source*>(opaque);
  return stream;
}

uLong ZCALLBACK ReadStream(voidpf, voidpf stream, void* buffer, uLong size) {
  return static_cast<uLong>(static_cast<Stream*>(stream)->Read(buffer, size));
}

uLong ZCALLBACK WriteStream(voidpf, voidpf stream, const void*, uLong) {
  static_cast<Stream*>(stream)->failed = true;
  return 0;
}

ZPOS64_T ZCALLBACK TellStream(voidpf, voidpf stream) { return static_cast<Stream*>(stream)->position; }

long ZCALLBACK SeekStream(voidpf, voidpf stream, ZPOS64_T offset, int origin) {
  auto* s = static_cast<Stream*>(stream);
  uint64_t from = 0;
  switch (origin) {
    case ZLIB_FILEFUNC_SEEK_SET: from = 0; break;
    case ZLIB_FILEFUNC_SEEK_CUR: from = s->position; break;
    case ZLIB_FILEFUNC_SEEK_END: from = s->source->size; break;
    default: return -1;
  }
  if (offset > UINT64_MAX - from) return -1;
  s->position = from + offset;
  return 0;
}

int ZCALLBACK CloseStream(voidpf, voidpf stream) {
  delete static_cast<Stream*>(stream);
  return 0;
}

int ZCALLBACK StreamError(voidpf, voidpf stream) { return static_cast<Stream*>(stream)->failed ? 1 : 0; }

std::unique_ptr<ZipArchive::Source> SourceOf(int fd, uint64_t offset, uint64_t length, ZipStatus* status) {
  struct stat st {};
  if (fd < 0 || ::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    if (fd >= 0) ::close(fd);
    *status = ZipStatus::kCannotOpen;
    return nullptr;
  }
  auto source = std::make_unique<ZipArchive::Source>();
  source->fd = fd;
  uint64_t file_size = static_cast<uint64_t>(st.st_size);
  if (offset > file_size) {
    *status = ZipStatus::kNotAnArchive;
    return nullptr;
  }
  source->base = offset;
  source->size = std::min(length, file_size - offset);
  return source;
}

std::unique_ptr<ZipArchive::Source> OpenFileSource(const std::filesystem::path& path, uint64_t offset,
                                                   uint64_t length, ZipStatus* status) {
  return SourceOf(OpenRegularFileForReading(path), offset, length, status);
}

}  // namespace

const char* ZipStatusName(ZipStatus status) {
  switch (status) {
    case ZipStatus::kOk: return "ok";
    case ZipStatus::kCannotOpen: return "cannot open";
    case ZipStatus::kNotAnArchive: return "not an archive";
    case ZipStatus::kBadIndex: return "bad index";
    case ZipStatus::kBadEntry: return "bad entry";
    case ZipStatus::kCorrupt: return "corrupt data";
    case ZipStatus::kSizeMismatch: return "size mismatch";
    case ZipStatus::kCrcMismatch: return "crc mismatch";
    case ZipStatus::kEncrypted: return "encrypted";
    case ZipStatus::kStopped: return "stopped";
  }
  return "unknown";
}

bool ZipEntryInfo::is_directory() const {
  if (!raw_name.empty() && (raw_name.back() == '/' || raw_name.back() == '\\')) return true;
  if ((unix_mode() & kUnixTypeMask) == kUnixDirectory) return true;
  return host_system == kZipHostMsdos && (dos_attributes() & kDosDirectory) != 0;
}

bool ZipEntryInfo::is_symlink() const { return (unix_mode() & kUnixTypeMask) == kUnixSymlink; }

ZipArchive::ZipArchive(std::unique_ptr<Source> source) : source_(std::move(source)) {}

ZipArchive::~ZipArchive() {
  if (unz_ != nullptr) unzClose(static_cast<unzFile>(unz_));
}

std::unique_ptr<ZipArchive> ZipArchive::OpenFile(const std::filesystem::path& path, ZipStatus* status) {
  return OpenFileAt(path, 0, UINT64_MAX, status);
}

std::unique_ptr<ZipArchive> ZipArchive::OpenFileAt(const std::filesystem::path& path, uint64_t offset,
                                                   uint64_t length, ZipStatus* status) {
  ZipStatus ignored;
  ZipStatus& result = status != nullptr ? *status : ignored;
  auto source = OpenFileSource(path, offset, length, &result);
  if (!source) return nullptr;
  std::unique_ptr<ZipArchive> archive(new ZipArchive(std::move(source)));
  result = archive->Load();
  if (result != ZipStatus::kOk)
    return nullptr;
  return archive;
}

std::unique_ptr<ZipArchive> ZipArchive::OpenDescriptor(int fd, ZipStatus* status) {
  return OpenDescriptorAt(fd, 0, UINT64_MAX, status);
}

std::unique_ptr<ZipArchive> ZipArchive::OpenDescriptorAt(int fd, uint64_t offset, uint64_t length,
                                                         ZipStatus* status) {
  ZipStatus ignored;
  ZipStatus& result = status != nullptr ? *status : ignored;
  auto source = SourceOf(fd >= 0 ? ::fcntl(fd, F_DUPFD_CLOEXEC, 0) : -1, offset, length, &result);
  if (!source)
    return nullptr;
  std::unique_ptr<ZipArchive> archive(new ZipArchive(std::move(source)));
  result = archive->Load();
  if (result != ZipStatus::kOk) return nullptr;
  return archive;
}

std::unique_ptr<ZipArchive> ZipArchive::OpenMemory(const void* data, size_t size, ZipStatus* status) {
  ZipStatus ignored;
  ZipStatus& result = status != nullptr ? *status : ignored;
  auto source = std::make_unique<Source>();
  source->memory = static_cast<const uint8_t*>(data);
  source->size = data != nullptr ? size : 0;
  std::unique_ptr<ZipArchive> archive(new ZipArchive(std::move(source)));
  result = archive->Load();
  if (result != ZipStatus::kOk) return nullptr;
  return archive;
}

std::unique_ptr<ZipArchive> ZipArchive::OpenMemory(std::vector<uint8_t> bytes, ZipStatus* status) {
  ZipStatus ignored;
  ZipStatus& result = status != nullptr ? *status : ignored;
  auto source = std::make_unique<Source>();
  source->owned = std::move(bytes);
  source->memory = source->owned.data();
  source->size = source->owned.size();
  std::unique_ptr<ZipArchive> archive(new ZipArchive(std::move(source)));
  result = archive->Load();
  if (result != ZipStatus::kOk) return nullptr;
  return archive;
}

// Opens minizip over the source and lists every entry of the central directory.
ZipStatus ZipArchive::Load() {
  if (source_->size == 0) return ZipStatus::kNotAnArchive;
  zlib_filefunc64_def io{};
  io.zopen64_file = OpenStream;
  io.zread_file = ReadStream;
  io.zwrite_file = WriteStream;
  io.ztell64_file = TellStream;
  io.zseek64_file = SeekStream;
  io.zclose_file = CloseStream;
  io.zerror_file = StreamError;
  io.opaque = source_.get();
  unzFile unz = unzOpen2_64("", &io);
  if (unz == nullptr) return ZipStatus::kNotAnArchive;
  unz_ = unz;

  int rc = unzGoToFirstFile(unz);
  while (rc == UNZ_OK) {
    unz_file_info64 info{};
    if (unzGetCurrentFileInfo64(unz, &info, nullptr, 0, nullptr, 0, nullptr, 0) != UNZ_OK) {
      return ZipStatus::kNotAnArchive;
    }
    ZipEntryInfo entry;
    entry.index = entries_.size();
    // One byte more than the name, so minizip has room for its terminator.
    std::vector<char> name(info.size_filename + 1);
    if (unzGetCurrentFileInfo64(unz, &info, name.data(), name.size(), nullptr, 0, nullptr, 0) != UNZ_OK) {
      return ZipStatus::kNotAnArchive;
    }
    entry.raw_name.assign(name.data(), info.size_filename);
    entry.utf8_name = (info.flag & 0x800) != 0;
    entry.encrypted = (info.flag & 0x1) != 0;
    entry.compressed_size = info.compressed_size;
    entry.uncompressed_size = info.uncompressed_size;
    entry.crc = static_cast<uint32_t>(info.crc);
    entry.method = static_cast<unsigned>(info.compression_method);
    entry.host_system = static_cast<unsigned>((info.version >> 8) & 0xFF);
    entry.external_attributes = static_cast<uint32_t>(info.external_fa);
    unz64_file_pos position{};
    if (unzGetFilePos64(unz, &position) != UNZ_OK) return ZipStatus::kNotAnArchive;
    positions_.emplace_back(position.pos_in_zip_directory, position.num_of_file);
    entries_.push_back(std::move(entry));
    rc = unzGoToNextFile(unz);
  }
  // An archive without entries reports the end of the list at once.
  if (rc != UNZ_END_OF_LIST_OF_FILE) return ZipStatus::kNotAnArchive;
  return ZipStatus::kOk;
}

size_t ZipArchive::entry_count() const { return entries_.size(); }

const ZipEntryInfo* ZipArchive::entry(size_t index) const {
  return index < entries_.size() ? &entries_[index] : nullptr;
}

// minizip finds the entry's local header and checks it against the directory; the data is then
// read straight from the source into the caller's chunk (stored) or through zlib (deflated),
// never more than the directory declares, and checked against its CRC.
ZipStatus ZipArchive::ReadEntry(size_t index, const Sink& sink, size_t chunk_size) {
  if (index >= entries_.size()) return ZipStatus::kBadIndex;
  const ZipEntryInfo& info = entries_[index];
  if (info.encrypted) return ZipStatus::kEncrypted;
  auto unz = static_cast<unzFile>(unz_);
  unz64_file_pos position{positions_[index].first, positions_[index].second};
  int method = -1;
  if (unzGoToFilePos64(unz, &position) != UNZ_OK || unzOpenCurrentFile2(unz, &method, nullptr, 1) != UNZ_OK) {
    return ZipStatus::kBadEntry;
  }
  const uint64_t start = unzGetCurrentFileZStreamPos64(unz);
  unzCloseCurrentFile(unz);
  if (method != 0 && method != Z_DEFLATED) return ZipStatus::kBadEntry;

  if (chunk_size == 0) chunk_size = kDefaultChunk;
  chunk_size = std::min<size_t>(chunk_size, 1u << 30);
  std::vector<uint8_t> out(chunk_size);
  const uint64_t declared = info.uncompressed_size;
  uint64_t total = 0;
  uLong crc = crc32_z(0, nullptr, 0);
  ZipStatus result = ZipStatus::kOk;
  auto deliver = [&](size_t size) {
    crc = crc32_z(crc, out.data(), size);
    total += size;
    if (!sink(out.data(), size)) result = ZipStatus::kStopped;
    return result == ZipStatus::kOk;
  };
  if (method == 0) {
    const uint64_t length = std::min(info.compressed_size, declared);
    while (total < length) {
      const size_t got = source_->ReadAt(start + total, out.data(), std::min<uint64_t>(chunk_size, length - total));
      if (got == 0) return ZipStatus::kCorrupt;  // the archive ends inside the entry
      if (!deliver(got)) return result;
    }
  } else {
    z_stream stream{};
    if (inflateInit2(&stream, -MAX_WBITS) != Z_OK) return ZipStatus::kCorrupt;
    std::vector<uint8_t> in(std::min<uint64_t>(kInputChunk, std::max<uint64_t>(info.compressed_size, 1)));
    uint64_t consumed = 0;
    bool input_ended = false;  // all the compressed data read, or the archive ended inside it
    int rc = Z_OK;
    while (result == ZipStatus::kOk && total < declared && rc != Z_STREAM_END) {
      if (stream.avail_in == 0 && !input_ended) {
        const size_t got = consumed < info.compressed_size
                               ? source_->ReadAt(start + consumed, in.data(),
                                                 std::min<uint64_t>(in.size(), info.compressed_size - consumed))
                               : 0;
        input_ended = got == 0;
        consumed += got;
        stream.next_in = in.data();
        stream.avail_in = static_cast<uInt>(got);
      }
      // Once the input is all taken, zlib may still hold output (the rest of a long match, codes
      // already read): it is drained in further chunks. Z_BUF_ERROR then means that the stream
      // needs input that is not there: the compressed data ends before its stream does.
      const uInt room = static_cast<uInt>(std::min<uint64_t>(chunk_size, declared - total));
      stream.next_out = out.data();
      stream.avail_out = room;
      rc = inflate(&stream, Z_NO_FLUSH);
      if (rc != Z_OK && rc != Z_STREAM_END) {
        result = ZipStatus::kCorrupt;
        break;
      }
      if (room > stream.avail_out) deliver(room - stream.avail_out);
    }
    inflateEnd(&stream);
    if (result != ZipStatus::kOk) return result;
  }
  if (total != declared) return ZipStatus::kSizeMismatch;
  if (static_cast<uint32_t>(crc) != info.crc) return ZipStatus::kCrcMismatch;
  return ZipStatus::kOk;
}

}  // namespace zr
