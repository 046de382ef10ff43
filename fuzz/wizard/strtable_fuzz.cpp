// String tables in both encodings: every lookup stays inside the table and its line buffer.
#include <cstddef>
#include <cstdint>

#include "installer/wizard/string_table.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  for (const uint32_t id : {0u, 1u, 1004u, 2053u, 4294967295u}) {
    zr::wizard::FindTableTextW(data, size, id);
    zr::wizard::FindTableTextA(data, size, id);
  }
  zr::wizard::IsUtf16Table(data, size);
  return 0;
}
