// Asks the TWAIN data source manager for the maker's default data source.
#pragma once

#include <cstdint>

namespace zr::sources {

// 1 and the product name (at most 128 characters with its NUL) of the first data source of the
// maker; -2 when none matches; -10 when the manager cannot be opened; 0 when no manager is
// installed (the buffer is then untouched).
int32_t QueryDefaultSourceName(char16_t* buffer);

}  // namespace zr::sources
