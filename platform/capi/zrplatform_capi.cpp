// The C interface of zrplatform.h over the C++ stand-ins.
#include <cstring>
#include <string>

#include "platform/base/win_error.h"
#include "platform/debug/debug_output.h"
#include "platform/machine/machine_root.h"
#include "zrplatform.h"

extern "C" {

int zr_set_machine_root(const char* path) {
  // Null and empty paths are both refused here, so neither reaches SetMachineRoot.
  if (!path || !*path) return zr::ERROR_INVALID_PARAMETER;
  try {
    zr::SetMachineRoot(path);
    return zr::ERROR_SUCCESS;
  } catch (...) {
    return zr::ERROR_NOT_ENOUGH_MEMORY;
  }
}

size_t zr_get_machine_root(char* buffer, size_t size) {
  try {
    const std::string root = zr::MachineRoot().string();
    if (buffer && size > 0) {
      // One byte is kept for the terminator. With size 4 and a root of 10 characters, 3 bytes are
      // copied and the null goes to index 3.
      const size_t n = root.size() < size ? root.size() : size - 1;
      std::memcpy(buffer, root.data(), n);
      buffer[n] = '\0';
    }
    // This is the full length without the terminator, even when the copy was cut short. A caller
    // can pass a null buffer to learn the length, then allocate one byte more.
    return root.size();
  } catch (...) {
    return 0;
  }
}

void zr_debug_output(const char* text) {
  if (!text) return;
  try {
    zr::DebugOutput(std::string_view(text));
  } catch (...) {
  }
}

void zr_set_debug_callback(zr_debug_callback callback, void* context) {
  try {
    if (!callback) {
      // An empty sink takes the place of a null callback, which the lambda below would otherwise
      // call.
      zr::SetDebugSink({});
      return;
    }
    zr::SetDebugSink([callback, context](std::string_view line) {
      // A string_view need not end in a null, so the C callback gets a terminated copy. The
      // pointer is valid only during the call.
      const std::string copy(line);
      callback(copy.c_str(), context);
    });
  } catch (...) {
  }
}

unsigned zr_get_last_error(void) { return zr::GetLastError(); }
void zr_set_last_error(unsigned error) { zr::SetLastError(error); }

}  // extern "C"
