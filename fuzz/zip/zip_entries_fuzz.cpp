// Every entry of an archive read through ZipArchive::ReadEntry, the way the self-extractor and the
// installer's zip reader read them: from memory and from a window of a program file (the zip after
// a stub), each entry in several small and odd chunk sizes.
//
// What must hold for any input: a chunk is never empty and never larger than asked; the data never
// runs past the size the directory declares; kOk means exactly that size with the right CRC; and
// the result does not depend on the chunk size or on where the bytes come from. The sink keeps no
// data (only a running CRC), and each read has a budget, so memory stays bounded by a chunk.
#include <unistd.h>
#include <zlib.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/zip/zip_archive.h"

namespace {

using zr::ZipArchive;
using zr::ZipStatus;

// 0 is the reader's default chunk (64 KiB).
constexpr size_t kChunkSizes[] = {1, 2, 3, 7, 13, 255, 4093, 0};
constexpr uint64_t kMaxReadBytes = 1u << 20;    // data one read may deliver before it is stopped
constexpr uint64_t kMaxInputBytes = 32u << 20;  // data all reads of one input may deliver
constexpr size_t kMaxEntries = 256;
constexpr char kStub[] =
    "\x7f"
    "ELF stub bytes before the archive";

// The program file each input is written to, removed when the process ends.
struct ProgramFile {
  std::string path = "/tmp/zip-entries-fuzz-XXXXXX";
  ProgramFile() {
    const int fd = ::mkstemp(path.data());
    if (fd >= 0)
      ::close(fd);
  }
  ~ProgramFile() { std::remove(path.c_str()); }
};

struct ReadResult {
  ZipStatus status = ZipStatus::kOk;
  uint64_t total = 0;
  uint32_t crc = 0;
};

[[noreturn]] void Fail(const char* what) {
  std::fprintf(stderr, "zip entries fuzz: %s\n", what);
  std::abort();
}

ReadResult ReadOnce(ZipArchive& archive, size_t index, size_t chunk, uint64_t* input_budget) {
  const zr::ZipEntryInfo& info = *archive.entry(index);
  const size_t limit = chunk == 0 ? 64 * 1024 : chunk;
  const uint64_t budget = std::min<uint64_t>(kMaxReadBytes, std::min<uint64_t>(limit * 512, *input_budget));
  ReadResult read;
  uLong crc = crc32_z(0, nullptr, 0);
  read.status = archive.ReadEntry(
      index,
      [&](const uint8_t* data, size_t size) {
        if (size == 0)
          Fail("an empty chunk");
        if (size > limit)
          Fail("a chunk larger than asked for");
        if (read.total + size > info.uncompressed_size)
          Fail("data past the declared size");
        crc = crc32_z(crc, data, size);
        read.total += size;
        return read.total < budget;
      },
      chunk);
  read.crc = static_cast<uint32_t>(crc);
  *input_budget -= std::min(*input_budget, read.total);
  if (read.status == ZipStatus::kOk && (read.total != info.uncompressed_size || read.crc != info.crc))
    Fail("kOk for data of another size or CRC");
  return read;
}

// Whether the whole data went through the sink, so that its size and CRC can be compared.
bool WholeData(ZipStatus status) {
  return status == ZipStatus::kOk || status == ZipStatus::kSizeMismatch || status == ZipStatus::kCrcMismatch;
}

// Reads every entry in every chunk size; the first read of each entry is returned in `results`.
void ReadAll(ZipArchive& archive, uint64_t* input_budget, std::vector<ReadResult>* results) {
  const size_t count = std::min(archive.entry_count(), kMaxEntries);
  for (size_t index = 0; index < count; ++index) {
    std::vector<ReadResult> reads;
    for (size_t chunk : kChunkSizes) {
      if (*input_budget == 0)
        break;
      reads.push_back(ReadOnce(archive, index, chunk, input_budget));
    }
    if (reads.empty())
      break;
    const ReadResult* settled = nullptr;  // a read that ran to its end
    for (const ReadResult& read : reads) {
      if (read.status == ZipStatus::kStopped)
        continue;
      if (settled == nullptr) {
        settled = &read;
        continue;
      }
      if (read.status != settled->status)
        Fail("the result depends on the chunk size");
      if (WholeData(read.status) && (read.total != settled->total || read.crc != settled->crc))
        Fail("the data depends on the chunk size");
    }
    results->push_back(settled != nullptr ? *settled : ReadResult{ZipStatus::kStopped, 0, 0});
  }
  if (archive.ReadEntry(archive.entry_count(), [](const uint8_t*, size_t) { return true; }) !=
      ZipStatus::kBadIndex)
    Fail("an index past the end read");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  uint64_t budget = kMaxInputBytes;
  std::vector<ReadResult> from_memory;
  ZipStatus memory_status = ZipStatus::kOk;
  auto archive = ZipArchive::OpenMemory(data, size, &memory_status);
  if (archive != nullptr)
    ReadAll(*archive, &budget, &from_memory);

  // The same bytes appended to a stub, opened as the self-extractor opens its program.
  static const ProgramFile program;
  std::FILE* file = std::fopen(program.path.c_str(), "wb");
  if (file == nullptr)
    return 0;
  std::fwrite(kStub, 1, sizeof(kStub) - 1, file);
  std::fwrite(data, 1, size, file);
  std::fclose(file);
  ZipStatus file_status = ZipStatus::kOk;
  auto window = ZipArchive::OpenFileAt(program.path, sizeof(kStub) - 1, UINT64_MAX, &file_status);
  if (file_status != memory_status)
    Fail("memory and file windows open differently");
  if (window == nullptr)
    return 0;
  if (window->entry_count() != archive->entry_count())
    Fail("memory and file windows list differently");
  budget = kMaxInputBytes;
  std::vector<ReadResult> from_file;
  ReadAll(*window, &budget, &from_file);
  for (size_t i = 0; i < std::min(from_memory.size(), from_file.size()); ++i) {
    const ReadResult& a = from_memory[i];
    const ReadResult& b = from_file[i];
    if (a.status == ZipStatus::kStopped || b.status == ZipStatus::kStopped)
      continue;
    if (a.status != b.status)
      Fail("memory and file windows read differently");
    if (WholeData(a.status) && (a.total != b.total || a.crc != b.crc))
      Fail("memory and file windows give other data");
  }
  return 0;
}
