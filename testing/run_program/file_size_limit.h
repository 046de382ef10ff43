// A limit on the size of the files that the programs this process starts may write
// (RLIMIT_FSIZE): a program that writes past it is ended by SIGXFSZ in the middle of that write.
// Tests use it to kill a program inside the copy of a large file, at a known place, without a
// race. The limit applies to this process too while the object lives, and no core file is written.
#pragma once

#include <sys/resource.h>

#include <cstdint>

namespace zr::testing {

class FileSizeLimit {
 public:
  explicit FileSizeLimit(uint64_t bytes) {
    getrlimit(RLIMIT_FSIZE, &size_);
    getrlimit(RLIMIT_CORE, &core_);
    rlimit size = size_;
    size.rlim_cur = bytes;
    rlimit core = core_;
    core.rlim_cur = 0;
    setrlimit(RLIMIT_FSIZE, &size);
    setrlimit(RLIMIT_CORE, &core);
  }
  ~FileSizeLimit() {
    setrlimit(RLIMIT_FSIZE, &size_);
    setrlimit(RLIMIT_CORE, &core_);
  }
  FileSizeLimit(const FileSizeLimit&) = delete;
  FileSizeLimit& operator=(const FileSizeLimit&) = delete;

 private:
  rlimit size_{};
  rlimit core_{};
};

}  // namespace zr::testing
