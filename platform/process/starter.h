// The process that started this one. A server that waits for the very program that started it
// (the installer engine in API mode, its test stand-in) stops waiting once that program is gone,
// since nobody else will come.
#pragma once

#include "platform/base/export.h"

namespace zr {

// True once the process that started this one has ended.
ZR_VISIBLE bool StarterEnded();

}  // namespace zr
