/*
 * Keeps a separate last-error value for each thread and turns listed error numbers into names
 * through a switch generated from the list.
 */
#include "platform/base/win_error.h"

namespace zr {
namespace {
thread_local uint32_t t_last_error = ERROR_SUCCESS;
}

const char* WinErrorName(uint32_t error) {
  switch (error) {
#define X(name, number, text) \
  case number:                \
    return #name;
#include "platform/base/win_error_list.h"
#undef X
  }
  return nullptr;
}

uint32_t GetLastError() { return t_last_error; }
void SetLastError(uint32_t error) { t_last_error = error; }

}  // namespace zr
