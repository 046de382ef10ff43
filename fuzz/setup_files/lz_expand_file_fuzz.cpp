// A compressed (SZDD) file over any bytes, expanded through the descriptor road the LZ copy takes
// (ExpandLzFile, and ExpandSzddFile under it) against the whole-buffer expander: both succeed or
// fail together, a success writes exactly the bytes the buffer gives, after what the output
// already held, and a failure of a compressed file is a damaged one that wrote no byte past the
// length its header announces.
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string_view>
#include <vector>

#include "installer/common/lz_expand.h"
#include "platform/base/win_error.h"
#include "platform/setupapi/lz_expand.h"

namespace {

constexpr uint8_t kHeld[] = {'h', 'e', 'l', 'd'};  // what the output holds before the expansion

// A file in memory holding `bytes`, or -1.
int MemoryFile(const char* name, const uint8_t* bytes, size_t size) {
  const int fd = memfd_create(name, MFD_CLOEXEC);
  if (fd < 0)
    return -1;
  size_t done = 0;
  while (done < size) {
    const ssize_t wrote = write(fd, bytes + done, size - done);
    if (wrote <= 0) {
      close(fd);
      return -1;
    }
    done += static_cast<size_t>(wrote);
  }
  return fd;
}

std::vector<uint8_t> Contents(int fd) {
  struct stat info {};
  if (fstat(fd, &info) != 0)
    std::abort();
  std::vector<uint8_t> bytes(static_cast<size_t>(info.st_size));
  if (!bytes.empty() && pread(fd, bytes.data(), bytes.size(), 0) != static_cast<ssize_t>(bytes.size()))
    std::abort();
  return bytes;
}

// Expands `data` from a descriptor with `expand`; the error, and what the output holds after kHeld.
uint32_t ThroughDescriptors(uint32_t (*expand)(int, int), const uint8_t* data, size_t size,
                            std::vector<uint8_t>* written) {
  const int in = MemoryFile("packed", data, size);
  const int out = MemoryFile("expanded", kHeld, sizeof kHeld);
  if (in < 0 || out < 0)
    std::abort();
  // The input is read from its start wherever its position lies.
  if (lseek(in, static_cast<off_t>(size / 2), SEEK_SET) < 0)
    std::abort();
  const uint32_t error = expand(in, out);
  const std::vector<uint8_t> all = Contents(out);
  close(in);
  close(out);
  if (all.size() < sizeof kHeld || !std::equal(kHeld, kHeld + sizeof kHeld, all.begin()))
    std::abort();  // what the output held is kept
  written->assign(all.begin() + sizeof kHeld, all.end());
  return error;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::vector<uint8_t> in(data, data + size);
  std::vector<uint8_t> whole;
  const bool ok = zr::installer::ExpandLz(in, &whole);
  std::vector<uint8_t> streamed;
  const uint32_t error = ThroughDescriptors(zr::installer::ExpandLzFile, data, size, &streamed);
  if (ok != (error == zr::ERROR_SUCCESS))
    std::abort();
  if (ok && streamed != whole)
    std::abort();
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  if (!zr::IsSzdd(bytes))
    return 0;
  if (!ok) {
    if (error != zr::ERROR_INVALID_DATA)
      std::abort();
    uint32_t announced = 0;
    for (size_t i = 0; i < 4 && 10 + i < size; ++i)
      announced |= static_cast<uint32_t>(data[10 + i]) << (8 * i);
    if (streamed.size() > announced)
      std::abort();
  }
  // The compressed road under it gives the same.
  std::vector<uint8_t> direct;
  if (ThroughDescriptors(zr::ExpandSzddFile, data, size, &direct) != error || direct != streamed)
    std::abort();
  return 0;
}
