// Capability blocks the next-scan and copy capabilities share (BorderEraseCapability and the MP
// tray's MpTrayCapability), walked by either pass of capability_passes.h: pass one allocates the
// lists and range arrays, pass two fills them.
#pragma once

#include "netscan/convert/capability_passes.h"

namespace zr::netscan {

template <typename Pass>
void WalkBorderEraseCapability(Pass& pass, BorderEraseCapability& c,
                               const zrscn__BORDER__ERASE__CAPABILITY__ENTRY& e) {
  pass.List(c.type, c.typeCount, e.type, BorderEraseFromText);
  if (const auto* size = e.erase_USCOREsize) {
    if (size->sheet != nullptr) {
      pass.Ranges(c.sheet, c.sheetCount, {size->sheet});
    }
    if (const auto* book = size->book) {
      pass.Ranges(c.book, c.bookCount,
                  {book->border, book->gutter, book->border_USCORE1_USCOREover_USCORE100_USCOREmm,
                   book->gutter_USCORE1_USCOREover_USCORE100_USCOREmm});
    }
    if (const auto* individual = size->individual) {
      pass.Ranges(c.individual, c.individualCount,
                  {individual->top, individual->bottom, individual->left, individual->right,
                   individual->top_USCORE1_USCOREover_USCORE100_USCOREmm,
                   individual->bottom_USCORE1_USCOREover_USCORE100_USCOREmm,
                   individual->left_USCORE1_USCOREover_USCORE100_USCOREmm,
                   individual->right_USCORE1_USCOREover_USCORE100_USCOREmm});
    }
    if (size->sheet_USCORE1_USCOREover_USCORE100_USCOREmm != nullptr) {
      pass.Ranges(c.sheet1Over100Mm, c.sheet1Over100MmCount,
                  {size->sheet_USCORE1_USCOREover_USCORE100_USCOREmm});
    }
  }
  pass.List(c.backBorderErase, c.backBorderEraseCount, e.back_USCOREborder_USCOREerase,
            BackBorderEraseFromText);
}

template <typename Pass>
void WalkMpTrayCapability(Pass& pass, MpTrayCapability& c,
                          const zrscn__MP__TRAY__SETTING__CAPABILITY__ENTRY& e) {
  pass.List(c.sizeInputMode, c.sizeInputModeCount, e.size_USCOREinput_USCOREmode,
            MpTraySizeInputModeFromText);
  pass.List(c.paperSize, c.paperSizeCount, e.paper_USCOREsize, PaperSizeFromText);
  pass.List(c.paperOrientation, c.paperOrientationCount, e.paper_USCOREorientation, PaperDirectionFromText);
  if (const auto* custom = e.custom_USCOREsize) {
    pass.Range(c.customLengthRange, custom->length);
    pass.Range(c.customWidthRange, custom->width);
    pass.Range(c.customLength1Over10MmRange, custom->length_USCORE1_USCOREover_USCORE10_USCOREmm);
    pass.Range(c.customWidth1Over10MmRange, custom->width_USCORE1_USCOREover_USCORE10_USCOREmm);
  }
  pass.List(c.mediaType, c.mediaTypeCount, e.media_USCOREtype, MediaTypeFromText);
}

}  // namespace zr::netscan
