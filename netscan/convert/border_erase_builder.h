// The border_erase element of the next-scan and copy requests, built from the fourteen widths and
// two codes those records share (the scan request has its own, in start_scan_builder.cpp).
#pragma once

#include <cstdint>
#include <string>

#include "netscan/schema/schema_names.h"

namespace zr::netscan {

// The caller's border-erase fields, in record order.
struct BorderEraseFields {
  int32_t type;  // zero-based border erase code
  int32_t sheet, book_border, book_gutter, top, bottom, left, right;
  int32_t sheet_1_over_100_mm, book_border_1_over_100_mm, book_gutter_1_over_100_mm;
  int32_t top_1_over_100_mm, bottom_1_over_100_mm, left_1_over_100_mm, right_1_over_100_mm;
  int32_t back_border_erase;  // one-based back-page code
};

// The entries and number slots the element points into.
struct BorderEraseSlots {
  zrscn__BORDER__ERASE__ENTRY entry;
  std::string back_border_erase;
  zrscn__BORDER__ERASE__SIZE__ENTRY erase_size;
  zrscn__BORDER__ERASE__BOOK__ENTRY book;
  zrscn__BORDER__ERASE__INDIVIDUAL__ENTRY individual;
  int sheet_1_over_100_mm = 0;
  int book_border_1_over_100_mm = 0;
  int book_gutter_1_over_100_mm = 0;
  int top_1_over_100_mm = 0;
  int bottom_1_over_100_mm = 0;
  int left_1_over_100_mm = 0;
  int right_1_over_100_mm = 0;
};

// The type with the size alternative it names (every width of that alternative, whatever its
// value); "OFF" has no size. Returns the entry when it is to be sent: a type with a size, or a
// back-page setting with a value name (then also with the "OFF" type); NULL otherwise.
zrscn__BORDER__ERASE__ENTRY* BuildBorderEraseEntry(BorderEraseSlots& slots, const BorderEraseFields& fields);

}  // namespace zr::netscan
