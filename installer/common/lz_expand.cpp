#include "installer/common/lz_expand.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string_view>

#include "platform/base/win_error.h"
#include "platform/file/whole_file.h"
#include "platform/machine/windows_path.h"
#include "platform/setupapi/lz_expand.h"

namespace zr::installer {

bool ExpandLz(const std::vector<uint8_t>& in, std::vector<uint8_t>* out) {
  std::string_view bytes(reinterpret_cast<const char*>(in.data()), in.size());
  if (!IsSzdd(bytes)) {
    *out = in;  // not compressed: copied as it is
    return true;
  }
  return ExpandSzdd(bytes, out);
}

uint32_t ExpandLzFile(int in, int out) {
  char head[8] = {};
  const ssize_t got = pread(in, head, sizeof head, 0);
  if (got < 0)
    return WinErrorFromErrno(errno);
  if (IsSzdd(std::string_view(head, static_cast<size_t>(got))))
    return ExpandSzddFile(in, out);
  // Not compressed: copied as it is, as large as a package's file may be and no larger.
  struct stat info {};
  if (fstat(in, &info) != 0)
    return WinErrorFromErrno(errno);
  if (static_cast<uint64_t>(info.st_size) > kMaxPackageFileBytes)
    return ERROR_FILE_TOO_LARGE;
  if (lseek(in, 0, SEEK_SET) != 0)
    return WinErrorFromErrno(errno);
  return CopyAllTo(in, out, kMaxPackageFileBytes);
}

}  // namespace zr::installer
