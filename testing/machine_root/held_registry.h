// Keeps the local machine's registry open in this process, so that the keys opened meanwhile share
// one connection to the machine's store rather than each opening and checking it again: for tests
// and their helper programs that make many registry calls in a loop. Each call still reads and
// writes in a transaction of its own.
#pragma once

#include <cstdint>

#include "platform/registry/registry.h"

namespace zr::testing {

inline uint32_t HoldMachineRegistry(RegKey* held) {
  return RegKey(RegRoot::kLocalMachine).Open(u"", kKeyRead, held);
}

}  // namespace zr::testing
