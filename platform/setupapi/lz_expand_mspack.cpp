// SZDD expansion over libmspack, reading from and writing to memory through its I/O interface.
#include <mspack.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "platform/setupapi/lz_expand.h"

namespace zr {

namespace {

// What a "file name" handed to libmspack points at: the input bytes, or the output vector.
struct MemoryFile {
  const uint8_t* data = nullptr;
  size_t size = 0;
  size_t position = 0;
  std::vector<uint8_t>* out = nullptr;
  size_t limit = 0;
};

mspack_file* MemoryOpen(mspack_system*, const char* filename, int mode) {
  auto* file = const_cast<MemoryFile*>(reinterpret_cast<const MemoryFile*>(filename));
  if (mode == MSPACK_SYS_OPEN_READ && file->out == nullptr) return reinterpret_cast<mspack_file*>(file);
  if (mode == MSPACK_SYS_OPEN_WRITE && file->out != nullptr) return reinterpret_cast<mspack_file*>(file);
  return nullptr;
}

void MemoryClose(mspack_file*) {}

int MemoryRead(mspack_file* handle, void* buffer, int bytes) {
  auto* file = reinterpret_cast<MemoryFile*>(handle);
  if (bytes < 0 || file->out != nullptr) return -1;
  size_t count = std::min(static_cast<size_t>(bytes), file->size - file->position);
  std::memcpy(buffer, file->data + file->position, count);
  file->position += count;
  return static_cast<int>(count);
}

int MemoryWrite(mspack_file* handle, void* buffer, int bytes) {
  auto* file = reinterpret_cast<MemoryFile*>(handle);
  if (bytes < 0 || file->out == nullptr) return -1;
  // The decoder may flush past the announced length; what lies beyond it is dropped.
  size_t kept = std::min(static_cast<size_t>(bytes), file->limit - file->out->size());
  auto* p = static_cast<const uint8_t*>(buffer);
  file->out->insert(file->out->end(), p, p + kept);
  return bytes;
}

int MemorySeek(mspack_file* handle, off_t offset, int mode) {
  auto* file = reinterpret_cast<MemoryFile*>(handle);
  if (file->out != nullptr) return -1;
  off_t base = mode == MSPACK_SYS_SEEK_START ? 0
               : mode == MSPACK_SYS_SEEK_CUR ? static_cast<off_t>(file->position)
                                             : static_cast<off_t>(file->size);
  off_t target = base + offset;
  if (target < 0 || static_cast<size_t>(target) > file->size) return -1;
  file->position = static_cast<size_t>(target);
  return 0;
}

off_t MemoryTell(mspack_file* handle) {
  auto* file = reinterpret_cast<MemoryFile*>(handle);
  return static_cast<off_t>(file->out != nullptr ? file->out->size() : file->position);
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

bool ExpandSzdd(std::string_view bytes, std::vector<uint8_t>* out) {
  out->clear();
  msszdd_decompressor* szdd = mspack_create_szdd_decompressor(&g_memory_system);
  if (szdd == nullptr) return false;
  MemoryFile input;
  input.data = reinterpret_cast<const uint8_t*>(bytes.data());
  input.size = bytes.size();
  bool ok = false;
  msszddd_header* header = szdd->open(szdd, reinterpret_cast<const char*>(&input));
  if (header != nullptr && header->length >= 0) {
    MemoryFile output;
    output.out = out;
    output.limit = static_cast<size_t>(header->length);
    ok = szdd->extract(szdd, header, reinterpret_cast<const char*>(&output)) == MSPACK_ERR_OK &&
         out->size() == output.limit;
    szdd->close(szdd, header);
  }
  mspack_destroy_szdd_decompressor(szdd);
  if (!ok) out->clear();
  return ok;
}

}  // namespace zr
