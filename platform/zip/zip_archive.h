// Reading zip archives (over zlib's minizip reader).
//
// An archive opens from a file, from a window of a file (a program with a zip appended: the window
// starts where the zip starts and runs to the end of the file or for a given length) or from bytes
// in memory. Its entries are listed once when it opens, so an entry is reached by index in constant
// time. An entry's data is streamed in chunks no larger than the caller's chunk size; the whole
// entry is never held in memory. Entry names come back as raw bytes with their UTF-8 flag: callers
// decide how to decode and clean them.
//
// Nothing here writes files; confining names to a folder is the caller's job.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/base/export.h"

namespace zr {

enum class ZipStatus {
  kOk = 0,
  kCannotOpen,       // the file does not open
  kNotAnArchive,     // no readable central directory
  kBadIndex,         // no entry with that index
  kBadEntry,         // the entry's local header or compression method cannot be read
  kCorrupt,          // the compressed data is damaged
  kSizeMismatch,     // the data is longer or shorter than the size the directory gives
  kCrcMismatch,      // the data does not match its CRC
  kEncrypted,        // encrypted entries are not read
  kStopped,          // the caller's sink asked to stop
};

ZR_VISIBLE const char* ZipStatusName(ZipStatus status);

// Host systems of the "version made by" field that carry Unix mode bits in the external attributes.
inline constexpr unsigned kZipHostMsdos = 0;
inline constexpr unsigned kZipHostUnix = 3;

struct ZR_VISIBLE ZipEntryInfo {
  size_t index = 0;
  std::string raw_name;       // the name's bytes as stored (no terminator, may hold anything)
  bool utf8_name = false;     // general-purpose bit 11: the name is UTF-8, else OEM code page
  uint64_t compressed_size = 0;
  uint64_t uncompressed_size = 0;
  uint32_t crc = 0;
  unsigned method = 0;        // 0 stored, 8 deflated
  unsigned host_system = 0;   // high byte of "version made by"
  uint32_t external_attributes = 0;
  bool encrypted = false;

  // Unix mode bits (the high 16 bits of the external attributes) when the host is Unix, else 0.
  uint32_t unix_mode() const { return host_system == kZipHostUnix ? external_attributes >> 16 : 0; }
  // The low byte of the external attributes: the MS-DOS attribute bits.
  uint32_t dos_attributes() const { return external_attributes & 0xFF; }
  bool is_directory() const;
  bool is_symlink() const;
};

class ZR_VISIBLE ZipArchive {
 public:
  // Opens the whole file. On failure returns null and, when `status` is given, why.
  static std::unique_ptr<ZipArchive> OpenFile(const std::filesystem::path& path, ZipStatus* status = nullptr);
  // Opens the zip that starts `offset` bytes into the file and runs for `length` bytes (to the end
  // of the file when `length` is UINT64_MAX). Offsets inside the archive count from `offset`.
  static std::unique_ptr<ZipArchive> OpenFileAt(const std::filesystem::path& path, uint64_t offset,
                                                uint64_t length = UINT64_MAX, ZipStatus* status = nullptr);
  // Opens the whole file open at `fd` (a plain file; read by position, so the caller's own reads are
  // not disturbed). The archive keeps a descriptor of its own; the caller keeps `fd`.
  static std::unique_ptr<ZipArchive> OpenDescriptor(int fd, ZipStatus* status = nullptr);
  // The same for the zip that starts `offset` bytes into the file open at `fd` (as OpenFileAt).
  static std::unique_ptr<ZipArchive> OpenDescriptorAt(int fd, uint64_t offset, uint64_t length = UINT64_MAX,
                                                      ZipStatus* status = nullptr);
  // Opens bytes in memory. The bytes are borrowed: they must outlive the archive.
  static std::unique_ptr<ZipArchive> OpenMemory(const void* data, size_t size, ZipStatus* status = nullptr);
  // Opens bytes in memory that the archive keeps.
  static std::unique_ptr<ZipArchive> OpenMemory(std::vector<uint8_t> bytes, ZipStatus* status = nullptr);

  ~ZipArchive();
  ZipArchive(const ZipArchive&) = delete;
  ZipArchive& operator=(const ZipArchive&) = delete;

  size_t entry_count() const;
  // The entry at `index`, or null past the end.
  const ZipEntryInfo* entry(size_t index) const;

  // Receives the data in order; returning false stops the read (ZipStatus::kStopped).
  using Sink = std::function<bool(const uint8_t* data, size_t size)>;

  // Streams the entry's uncompressed data to `sink` in chunks of at most `chunk_size` bytes
  // (64 KiB when 0). kOk only when the data was complete, as long as the directory says and its CRC
  // matched; on any other result the sink may have seen part of the data.
  ZipStatus ReadEntry(size_t index, const Sink& sink, size_t chunk_size = 0);

  struct Source;

 private:
  explicit ZipArchive(std::unique_ptr<Source> source);
  ZipStatus Load();

  std::unique_ptr<Source> source_;
  void* unz_ = nullptr;
  std::vector<ZipEntryInfo> entries_;
  std::vector<std::pair<uint64_t, uint64_t>> positions_;  // minizip's (central offset, entry number)
};

}  // namespace zr
