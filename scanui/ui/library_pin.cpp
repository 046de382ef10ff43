#include "scanui/ui/library_pin.h"

#include <dlfcn.h>

namespace oramektwain {

bool PinOwnLibrary() {
  Dl_info info{};
  if (dladdr(reinterpret_cast<const void*>(&PinOwnLibrary), &info) == 0 || info.dli_fname == nullptr) {
    return false;
  }
  // Already loaded, so nothing is mapped anew: the flag alone makes every later unload a no-op.
  // The reference taken here is never given back, on purpose.
  return dlopen(info.dli_fname, RTLD_NOW | RTLD_NOLOAD | RTLD_NODELETE) != nullptr;
}

}  // namespace oramektwain
