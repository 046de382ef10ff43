#include "platform/file/process_umask.h"

#include <sys/stat.h>

namespace zr {

void KeepOthersFromWriting() {
  const mode_t started_with = umask(0);
  umask(started_with | S_IWGRP | S_IWOTH);
}

namespace {

// Runs as the library loads, before the program's own code: no folder is made before it.
__attribute__((constructor)) void KeepOthersFromWritingAtLoad() {
  KeepOthersFromWriting();
}

}  // namespace
}  // namespace zr
