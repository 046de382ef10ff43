// Windows error numbers and the per-thread last-error value.
#pragma once

#include <cstdint>

#include "platform/base/export.h"

namespace zr {

enum WinError : uint32_t {
#define X(name, number, text) name = number,
#include "platform/base/win_error_list.h"
#undef X
};

// The symbolic name of an error number ("ERROR_FILE_NOT_FOUND"), or nullptr when it is not in the list.
ZR_VISIBLE const char* WinErrorName(uint32_t error);

// The calling thread's last-error value, as GetLastError/SetLastError keep it.
ZR_VISIBLE uint32_t GetLastError();
ZR_VISIBLE void SetLastError(uint32_t error);

}  // namespace zr
