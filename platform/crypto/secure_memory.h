// Secrets in memory: a wipe the optimiser cannot drop and a comparison whose time does not depend
// on where two values first differ.
#pragma once

#include <cstddef>

#include "platform/base/export.h"

namespace zr::crypto {

ZR_VISIBLE void SecureWipe(void* data, size_t size);
// True when the `size` bytes at `a` and `b` are equal.
ZR_VISIBLE bool ConstantTimeEqual(const void* a, const void* b, size_t size);

}  // namespace zr::crypto
