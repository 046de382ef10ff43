// SZDD expansion over libmspack, reading and writing memory or descriptors through its I/O interface.
#include <mspack.h>

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "platform/base/win_error.h"
#include "platform/file/whole_file.h"
#include "platform/setupapi/lz_expand.h"

namespace zr {

namespace {

// What a "file name" handed to libmspack points at: the input (bytes in memory, or a descriptor
// read from its start) or the output (a vector, or a descriptor written from its position on).
struct MemoryFile {
  const uint8_t* data = nullptr;
  size_t size = 0;
  size_t position = 0;
  int in_fd = -1;
  bool output = false;
  std::vector<uint8_t>* out = nullptr;
  int out_fd = -1;
  size_t limit = 0;
  size_t written = 0;
  uint32_t write_error = ERROR_SUCCESS;
  // Bytes for `out_fd` not written yet: the decoder hands its output over in small pieces.
  std::vector<uint8_t> pending;

  bool Flush() {
    if (write_error == ERROR_SUCCESS && !pending.empty())
      write_error = WriteAllTo(out_fd, pending.data(), pending.size());
    pending.clear();
    return write_error == ERROR_SUCCESS;
  }
};

constexpr size_t kPendingBytes = 64 * 1024;

mspack_file* MemoryOpen(mspack_system*, const char* filename, int mode) {
  auto* file = const_cast<MemoryFile*>(reinterpret_cast<const MemoryFile*>(filename));
  if (mode == MSPACK_SYS_OPEN_READ && !file->output)
    return reinterpret_cast<mspack_file*>(file);
  if (mode == MSPACK_SYS_OPEN_WRITE && file->output)
    return reinterpret_cast<mspack_file*>(file);
  return nullptr;
}

void MemoryClose(mspack_file*) {}

int MemoryRead(mspack_file* handle, void* buffer, int bytes) {
  auto* file = reinterpret_cast<MemoryFile*>(handle);
  if (bytes < 0 || file->output)
    return -1;
  if (file->in_fd >= 0) {
    for (;;) {
      const ssize_t got = read(file->in_fd, buffer, static_cast<size_t>(bytes));
      if (got >= 0 || errno != EINTR)
        return got < 0 ? -1 : static_cast<int>(got);
    }
  }
  size_t count = std::min(static_cast<size_t>(bytes), file->size - file->position);
  std::memcpy(buffer, file->data + file->position, count);
  file->position += count;
  return static_cast<int>(count);
}

// The output ends at the announced length: what the decoder flushes beyond it is dropped, and once
// it is reached the decoder is stopped (a failed write), so a long input past it is never read.
int MemoryWrite(mspack_file* handle, void* buffer, int bytes) {
  auto* file = reinterpret_cast<MemoryFile*>(handle);
  if (bytes < 0 || !file->output)
    return -1;
  size_t kept = std::min(static_cast<size_t>(bytes), file->limit - file->written);
  auto* p = static_cast<const uint8_t*>(buffer);
  std::vector<uint8_t>* into = file->out != nullptr ? file->out : &file->pending;
  into->insert(into->end(), p, p + kept);
  file->written += kept;
  if (file->out == nullptr && (file->pending.size() >= kPendingBytes || file->written == file->limit) &&
      !file->Flush())
    return -1;
  return file->written == file->limit ? -1 : bytes;
}

int MemorySeek(mspack_file* handle, off_t offset, int mode) {
  auto* file = reinterpret_cast<MemoryFile*>(handle);
  if (file->output)
    return -1;
  const int whence = mode == MSPACK_SYS_SEEK_START ? SEEK_SET
                     : mode == MSPACK_SYS_SEEK_CUR ? SEEK_CUR
                                                   : SEEK_END;
  if (file->in_fd >= 0)
    return lseek(file->in_fd, offset, whence) < 0 ? -1 : 0;
  off_t base = whence == SEEK_SET   ? 0
               : whence == SEEK_CUR ? static_cast<off_t>(file->position)
                                    : static_cast<off_t>(file->size);
  off_t target = base + offset;
  if (target < 0 || static_cast<size_t>(target) > file->size) return -1;
  file->position = static_cast<size_t>(target);
  return 0;
}

off_t MemoryTell(mspack_file* handle) {
  auto* file = reinterpret_cast<MemoryFile*>(handle);
  if (file->output)
    return static_cast<off_t>(file->written);
  return file->in_fd >= 0 ? lseek(file->in_fd, 0, SEEK_CUR) : static_cast<off_t>(file->position);
}

void MemoryMessage(mspack_file*, const char*, ...) {}
void* MemoryAlloc(mspack_system*, size_t bytes) { return std::malloc(bytes); }
void MemoryFree(void* p) { std::free(p); }
void MemoryCopy(void* src, void* dest, size_t bytes) { std::memmove(dest, src, bytes); }

mspack_system g_memory_system = {MemoryOpen, MemoryClose, MemoryRead,  MemoryWrite, MemorySeek, MemoryTell,
                                 MemoryMessage, MemoryAlloc, MemoryFree, MemoryCopy, nullptr};

constexpr uint8_t kSzddMagic[8] = {'S', 'Z', 'D', 'D', 0x88, 0xF0, 0x27, 0x33};

}  // namespace

bool IsSzdd(std::string_view bytes) {
  return bytes.size() >= sizeof(kSzddMagic) && std::memcmp(bytes.data(), kSzddMagic, sizeof(kSzddMagic)) == 0;
}

namespace {

// Expands `input` into `output` (its `limit` set here from the header): ERROR_SUCCESS,
// ERROR_INVALID_DATA for a damaged file, or the output's write error.
uint32_t Expand(MemoryFile* input, MemoryFile* output) {
  msszdd_decompressor* szdd = mspack_create_szdd_decompressor(&g_memory_system);
  if (szdd == nullptr)
    return ERROR_NOT_ENOUGH_MEMORY;
  uint32_t error = ERROR_INVALID_DATA;
  msszddd_header* header = szdd->open(szdd, reinterpret_cast<const char*>(input));
  if (header != nullptr && header->length >= 0) {
    output->output = true;
    output->limit = static_cast<size_t>(header->length);
    const int extracted = szdd->extract(szdd, header, reinterpret_cast<const char*>(output));
    if (output->out == nullptr)
      output->Flush();
    if (output->write_error != ERROR_SUCCESS)
      error = output->write_error;
    else if ((extracted == MSPACK_ERR_OK || extracted == MSPACK_ERR_WRITE) &&
             output->written == output->limit)
      error = ERROR_SUCCESS;  // a write "failed" only to stop the decoder at the announced length
    szdd->close(szdd, header);
  }
  mspack_destroy_szdd_decompressor(szdd);
  return error;
}

}  // namespace

bool ExpandSzdd(std::string_view bytes, std::vector<uint8_t>* out) {
  out->clear();
  MemoryFile input;
  input.data = reinterpret_cast<const uint8_t*>(bytes.data());
  input.size = bytes.size();
  MemoryFile output;
  output.out = out;
  const bool ok = Expand(&input, &output) == ERROR_SUCCESS;
  if (!ok) out->clear();
  return ok;
}

uint32_t ExpandSzddFile(int in, int out) {
  if (lseek(in, 0, SEEK_SET) != 0)
    return ERROR_INVALID_DATA;
  MemoryFile input;
  input.in_fd = in;
  MemoryFile output;
  output.out_fd = out;
  return Expand(&input, &output);
}

}  // namespace zr
