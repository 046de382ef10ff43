/*
 * Turns the border erase fields into the request's element, or into null when there is nothing to
 * send. The type code picks a text and one member of a size union; the back border is judged
 * separately and can get the element sent without a size. The element and its nested blocks live
 * in the caller's slots, so the returned pointer is good only as long as those are.
 */
#include "netscan/convert/border_erase_builder.h"

#include "netscan/convert/border_erase_choice.h"
#include "netscan/convert/request_slots.h"
#include "netscan/convert/value_tables.h"

namespace zr::netscan {

namespace {

// Codes of the border erase table.
constexpr int32_t kSheet = 1;
constexpr int32_t kBook = 2;
constexpr int32_t kIndividual = 3;
constexpr int32_t kSheet1Over100Mm = 4;

// The selector and the union member have to be set as a pair, because the selector alone tells
// which member is valid. The case labels are the caller's type codes; the constants of the same
// names in border_erase_choice are the selectors. An unknown type returns false and leaves the
// union untouched.
bool BuildEraseSize(BorderEraseSlots& slots, const BorderEraseFields& f) {
  zrscn__BORDER__ERASE__SIZE__ENTRY& size = slots.erase_size;
  auto& choice = size.union_BORDER_USCOREERASE_USCORESIZE_USCOREENTRY;
  switch (f.type) {
    case kSheet:
      size.__union_BORDER_USCOREERASE_USCORESIZE_USCOREENTRY = border_erase_choice::kSheet;
      // The sheet value sits in the union itself, while book and individual are pointers to blocks
      // in the slots.
      choice.sheet = f.sheet;
      return true;
    case kBook:
      // The plain sizes are always copied, even when they are 0; the hundredth-millimetre ones are
      // separate members with slots of their own.
      slots.book.border = f.book_border;
      slots.book.gutter = f.book_gutter;
      SetNumber(slots.book.border_USCORE1_USCOREover_USCORE100_USCOREmm, slots.book_border_1_over_100_mm,
                f.book_border_1_over_100_mm);
      SetNumber(slots.book.gutter_USCORE1_USCOREover_USCORE100_USCOREmm, slots.book_gutter_1_over_100_mm,
                f.book_gutter_1_over_100_mm);
      size.__union_BORDER_USCOREERASE_USCORESIZE_USCOREENTRY = border_erase_choice::kBook;
      choice.book = &slots.book;
      return true;
    case kIndividual:
      slots.individual.top = f.top;
      slots.individual.bottom = f.bottom;
      slots.individual.left = f.left;
      slots.individual.right = f.right;
      SetNumber(slots.individual.top_USCORE1_USCOREover_USCORE100_USCOREmm, slots.top_1_over_100_mm,
                f.top_1_over_100_mm);
      SetNumber(slots.individual.bottom_USCORE1_USCOREover_USCORE100_USCOREmm, slots.bottom_1_over_100_mm,
                f.bottom_1_over_100_mm);
      SetNumber(slots.individual.left_USCORE1_USCOREover_USCORE100_USCOREmm, slots.left_1_over_100_mm,
                f.left_1_over_100_mm);
      SetNumber(slots.individual.right_USCORE1_USCOREover_USCORE100_USCOREmm, slots.right_1_over_100_mm,
                f.right_1_over_100_mm);
      size.__union_BORDER_USCOREERASE_USCORESIZE_USCOREENTRY = border_erase_choice::kIndividual;
      choice.individual = &slots.individual;
      return true;
    case kSheet1Over100Mm:
      SetNumber(choice.sheet_USCORE1_USCOREover_USCORE100_USCOREmm, slots.sheet_1_over_100_mm,
                f.sheet_1_over_100_mm);
      size.__union_BORDER_USCOREERASE_USCORESIZE_USCOREENTRY = border_erase_choice::kSheet1Over100Mm;
      return true;
    default:
      return false;
  }
}

}  // namespace

zrscn__BORDER__ERASE__ENTRY* BuildBorderEraseEntry(BorderEraseSlots& slots, const BorderEraseFields& fields) {
  zrscn__BORDER__ERASE__ENTRY& entry = slots.entry;
  bool send = false;
  std::string type = BorderEraseToText(fields.type);
  if (!type.empty()) {
    entry.type = std::move(type);
    // The type is already stored at this point, but only a size that could be built makes it a
    // reason to send the element.
    if (BuildEraseSize(slots, fields)) {
      entry.erase_USCOREsize = &slots.erase_size;
      send = true;
    }
  }
  SetOptionalText(entry.back_USCOREborder_USCOREerase, slots.back_border_erase,
                  BackBorderEraseToText(fields.back_border_erase));
  // Either part is enough. A type without a text combined with a valid back border gives an
  // element that holds only the back border; with neither, the result is null.
  send = send || entry.back_USCOREborder_USCOREerase != nullptr;
  return send ? &entry : nullptr;
}

}  // namespace zr::netscan
