// Capability blocks several capabilities share (border erase and the MP tray's MpTrayCapability), walked by
// either pass of capability_passes.h: pass one allocates the lists and range arrays, pass two fills them.
#pragma once

#include "netscan/convert/capability_passes.h"

namespace zr::netscan {

// The lists of a border-erase capability, wherever a record keeps them: BorderEraseCapability
// of the next-scan and copy capabilities, or the flat block of ScanCapability.
struct BorderEraseCapabilityFields {
  // Every member refers to the record's own pointer or count, so a pass that gets this struct by
  // value still changes the record, which has to outlive it. Both FieldsOf overloads fill it by
  // position: sheet, book and individual have the same type, so a swapped pair would compile and
  // end up in the wrong array.
  int32_t*& type;
  int32_t& type_count;
  ScanRange*& sheet;
  int32_t& sheet_count;
  ScanRange*& book;
  int32_t& book_count;
  ScanRange*& individual;
  int32_t& individual_count;
  ScanRange*& sheet_1_over_100_mm;
  int32_t& sheet_1_over_100_mm_count;
  int32_t*& back_border_erase;
  int32_t& back_border_erase_count;
};

inline BorderEraseCapabilityFields FieldsOf(BorderEraseCapability& c) {
  return {c.type,
          c.typeCount,
          c.sheet,
          c.sheetCount,
          c.book,
          c.bookCount,
          c.individual,
          c.individualCount,
          c.sheet1Over100Mm,
          c.sheet1Over100MmCount,
          c.backBorderErase,
          c.backBorderEraseCount};
}

inline BorderEraseCapabilityFields FieldsOf(ScanCapability& c) {
  return {c.borderEraseType,
          c.borderEraseTypeCount,
          c.sheetBorderRange,
          c.sheetBorderRangeCount,
          c.bookRanges,
          c.bookRangeCount,
          c.individualRanges,
          c.individualRangeCount,
          c.sheetBorderRangeHundredthMm,
          c.sheetBorderRangeHundredthMmCount,
          c.backBorderErase,
          c.backBorderEraseCount};
}

// Runs once per pass over the same entry: three type texts make pass one allocate three codes, and
// make pass two write them and set type_count to 3.
template <typename Pass>
void WalkBorderEraseFields(Pass& pass, BorderEraseCapabilityFields c,
                           const zrscn__BORDER__ERASE__CAPABILITY__ENTRY& e) {
  pass.List(c.type, c.type_count, e.type, BorderEraseFromText);
  if (const auto* size = e.erase_USCOREsize) {
    // Ranges allocates in pass one without looking at its elements, so the test has to be here.
    // Without it an unsent sheet width would get an array of -1 values and a count of 1.
    if (size->sheet != nullptr) {
      pass.Ranges(c.sheet, c.sheet_count, {size->sheet});
    }
    if (const auto* book = size->book) {
      // The position in the array tells the ranges apart: border 0, gutter 1, then the same two in
      // 1/100 mm at 2 and 3. If only border and gutter were sent, 2 and 3 stay -1. The count
      // becomes 1, since it counts groups.
      pass.Ranges(c.book, c.book_count,
                  {book->border, book->gutter, book->border_USCORE1_USCOREover_USCORE100_USCOREmm,
                   book->gutter_USCORE1_USCOREover_USCORE100_USCOREmm});
    }
    if (const auto* individual = size->individual) {
      // Index 0 to 3 hold top, bottom, left and right, and 4 to 7 the same sides in 1/100 mm.
      pass.Ranges(c.individual, c.individual_count,
                  {individual->top, individual->bottom, individual->left, individual->right,
                   individual->top_USCORE1_USCOREover_USCORE100_USCOREmm,
                   individual->bottom_USCORE1_USCOREover_USCORE100_USCOREmm,
                   individual->left_USCORE1_USCOREover_USCORE100_USCOREmm,
                   individual->right_USCORE1_USCOREover_USCORE100_USCOREmm});
    }
    if (size->sheet_USCORE1_USCOREover_USCORE100_USCOREmm != nullptr) {
      pass.Ranges(c.sheet_1_over_100_mm, c.sheet_1_over_100_mm_count,
                  {size->sheet_USCORE1_USCOREover_USCORE100_USCOREmm});
    }
  }
  pass.List(c.back_border_erase, c.back_border_erase_count, e.back_USCOREborder_USCOREerase,
            BackBorderEraseFromText);
}

template <typename Pass>
void WalkBorderEraseCapability(Pass& pass, BorderEraseCapability& c,
                               const zrscn__BORDER__ERASE__CAPABILITY__ENTRY& e) {
  WalkBorderEraseFields(pass, FieldsOf(c), e);
}

template <typename Pass>
void WalkMpTrayCapability(Pass& pass, MpTrayCapability& c,
                          const zrscn__MP__TRAY__SETTING__CAPABILITY__ENTRY& e) {
  pass.List(c.sizeInputMode, c.sizeInputModeCount, e.size_USCOREinput_USCOREmode,
            MpTraySizeInputModeFromText);
  pass.List(c.paperSize, c.paperSizeCount, e.paper_USCOREsize, PaperSizeFromText);
  pass.List(c.paperOrientation, c.paperOrientationCount, e.paper_USCOREorientation, PaperDirectionFromText);
  if (const auto* custom = e.custom_USCOREsize) {
    // These ranges lie inside the record, so pass one does nothing here, and pass two leaves a
    // range as it was when its element is missing.
    pass.Range(c.customLengthRange, custom->length);
    pass.Range(c.customWidthRange, custom->width);
    pass.Range(c.customLength1Over10MmRange, custom->length_USCORE1_USCOREover_USCORE10_USCOREmm);
    pass.Range(c.customWidth1Over10MmRange, custom->width_USCORE1_USCOREover_USCORE10_USCOREmm);
  }
  pass.List(c.mediaType, c.mediaTypeCount, e.media_USCOREtype, MediaTypeFromText);
}

}  // namespace zr::netscan
