// A string-table zip as lang.dat or a resource carries it: unpacked within its limit, then read.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "installer/wizard/string_table.h"
#include "installer/wizard/table_loader.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::vector<uint8_t> table;
  if (zr::wizard::UnpackTableFromZip(data, size, 9, &table, 1 << 20)) {
    zr::wizard::FindTableTextW(table.data(), table.size(), 1004);
    zr::wizard::FindTableTextA(table.data(), table.size(), 1004);
  }
  return 0;
}
