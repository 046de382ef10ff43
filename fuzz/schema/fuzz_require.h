// A property a fuzz target checks: a failed one ends the run as a crash, so that libFuzzer keeps the
// input.
#pragma once

#include <cstdlib>

namespace zr::fuzz {

inline void Require(bool condition) {
  if (!condition) {
    std::abort();
  }
}

}  // namespace zr::fuzz
