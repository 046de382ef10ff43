/*
 * Carries the device's default configuration answer over into a StartScanReq, turning value texts
 * back into API codes. ReadDefaultConfiguration visits the scan image, original and output image
 * blocks in that order and skips those that are absent, so the record should already hold usable
 * starting values. Sub-records for OCR and the bates stamp are filled only where the caller has
 * attached them; nothing here allocates them. The one allocation is the file name, and running out
 * of memory there is the only way the read returns false.
 */
#include "netscan/convert/default_configuration_reader.h"

#include <cstdlib>
#include <cstring>

#include "netscan/convert/border_erase_choice.h"
#include "netscan/convert/response_fields.h"
#include "netscan/convert/value_tables.h"

namespace zr::netscan {

namespace {

// API codes of the border-erase modes (BorderEraseToText).
constexpr int32_t kSheet = 1;
// The border_erase_choice namespace has its own kSheet, kBook and kIndividual, which name the
// union's selector. The unqualified names are API codes, and the two must not be mixed.
constexpr int32_t kBook = 2;
constexpr int32_t kIndividual = 3;
constexpr int32_t kSheetFine = 4;

// Sizes come only from the alternative the type names; another alternative, or none, changes
// nothing.
void ReadEraseSize(StartScanReq& record, int32_t type, const zrscn__BORDER__ERASE__SIZE__ENTRY* size) {
  if (size == nullptr) {
    return;
  }
  // The selector says which union member was filled. It has to be checked before a member is
  // touched, because reading another one would treat a number as a pointer or the reverse.
  const int choice = size->__union_BORDER_USCOREERASE_USCORESIZE_USCOREENTRY;
  const auto& value = size->union_BORDER_USCOREERASE_USCORESIZE_USCOREENTRY;
  // Type and selector must agree. Type 1 with a book size, for instance, falls through every
  // branch and leaves all widths as they were.
  if (type == kSheet && choice == border_erase_choice::kSheet) {
    record.sheetBorderWidth = value.sheet;
  } else if (type == kBook && choice == border_erase_choice::kBook && value.book != nullptr) {
    // Plain members are copied directly, 0 included, while the hundredths are optional and go
    // through ReadNumber. Both precisions are kept side by side in the record, with no conversion
    // between them.
    record.bookBorderWidth = value.book->border;
    record.bookGutterWidth = value.book->gutter;
    ReadNumber(record.bookBorderWidthHundredthMm, value.book->border_USCORE1_USCOREover_USCORE100_USCOREmm);
    ReadNumber(record.bookGutterWidthHundredthMm, value.book->gutter_USCORE1_USCOREover_USCORE100_USCOREmm);
  } else if (type == kIndividual && choice == border_erase_choice::kIndividual &&
             value.individual != nullptr) {
    const zrscn__BORDER__ERASE__INDIVIDUAL__ENTRY& individual = *value.individual;
    record.individualTop = individual.top;
    record.individualBottom = individual.bottom;
    record.individualLeft = individual.left;
    record.individualRight = individual.right;
    ReadNumber(record.individualTopHundredthMm, individual.top_USCORE1_USCOREover_USCORE100_USCOREmm);
    ReadNumber(record.individualBottomHundredthMm, individual.bottom_USCORE1_USCOREover_USCORE100_USCOREmm);
    ReadNumber(record.individualLeftHundredthMm, individual.left_USCORE1_USCOREover_USCORE100_USCOREmm);
    ReadNumber(record.individualRightHundredthMm, individual.right_USCORE1_USCOREover_USCORE100_USCOREmm);
  } else if (type == kSheetFine && choice == border_erase_choice::kSheet1Over100Mm) {
    // Code 4 is the sheet mode in hundredths of a millimetre. It has its own selector and its own
    // field, so sheetBorderWidth is not changed.
    ReadNumber(record.sheetBorderWidthHundredthMm, value.sheet_USCORE1_USCOREover_USCORE100_USCOREmm);
  }
}

void ReadBorderErase(StartScanReq& record, const zrscn__BORDER__ERASE__ENTRY& entry) {
  record.borderEraseMode = BorderEraseFromText(entry.type);
  // The mode must be stored first, since the converted code from the record selects which size is
  // accepted here.
  ReadEraseSize(record, record.borderEraseMode, entry.erase_USCOREsize);
  ReadCode(record.backPageErase, entry.back_USCOREborder_USCOREerase, BackBorderEraseFromText);
}

void ReadOcr(OcrSetting& ocr, const zrscn__OCR__ENTRY& entry) {
  ReadCode(ocr.searchablePdf, entry.searchable_USCOREpdf, OnOffOneBasedFromText);
  ReadCode(ocr.ocrLanguage, entry.ocr_USCORElanguage, OcrLanguageFromText);
  ReadCode(ocr.autoAdjustRotation, entry.auto_USCOREadjust_USCORErotation, OnOffOneBasedFromText);
  ReadCode(ocr.ooxmlImageMode, entry.ooxml_USCOREimage_USCOREmode, OoxmlImageModeFromText);
}

// A copy of `text` in a block of its length plus one, owned by the record; NULL when out of memory.
char* CopyToNewText(const std::string& text) {
  // The extra byte and the zero fill supply the terminator, so a four-character name takes five
  // bytes and memcpy copies just four. The block comes from calloc and therefore has to be
  // released with free, not delete.
  char* copy = static_cast<char*>(std::calloc(text.size() + 1, 1));
  if (copy != nullptr) {
    std::memcpy(copy, text.data(), text.size());
  }
  return copy;
}

}  // namespace

bool ReadScanImageConfiguration(StartScanReq& record, const zrscn__SCAN__IMAGE__CONFIGURATION__ENTRY& block) {
  ReadCode(record.colorSelection, block.color_USCOREselection, ColorSelectionFromText);
  ReadCode(record.exposureLevel, block.exposure_USCORElevel, ExposureLevelFromText);
  ReadCode(record.backgroundExposureAdjust, block.background_USCOREexposure_USCOREadjust,
           BackgroundExposureAdjustFromText);
  ReadCode(record.sharpness, block.sharpness, SharpnessFromText);
  ReadCode(record.scanResolution, block.scan_USCOREresolution, ScanResolutionFromText);
  if (block.border_USCOREerase != nullptr) {
    ReadBorderErase(record, *block.border_USCOREerase);
  }
  ReadCode(record.duplexMode, block.duplex_USCOREmode, DuplexModeFromText);
  ReadCode(record.binding, block.binding, BindingFromText);
  // The on/off fields of this block do not share one numbering: some use the zero-based table and
  // others, such as blankPageSkip, the one-based one. The choice follows the record's field, so
  // check it before copying a line for a new switch.
  ReadCode(record.multiPageForm, block.multi_USCOREpage_USCOREform, OnOffZeroBasedFromText);
  ReadCode(record.originalSizeMixed, block.original_USCOREsize_USCOREmixed, OriginalSizeMixedFromText);
  ReadCode(record.preventBleedThrough, block.prevent_USCOREbleed_USCOREthrough, OnOffZeroBasedFromText);
  ReadCode(record.continuousScanMode, block.continuous_USCOREscan_USCOREmode, OnOffZeroBasedFromText);
  ReadCode(record.sharpnessEmphasis, block.sharpness_USCOREemphasis, SharpnessFromText);
  ReadCode(record.sharpnessMode, block.sharpness_USCOREmode, SharpnessModeFromText);
  // Both sides are needed. If the caller attached no OCR record, the device's OCR defaults are
  // dropped without an error.
  if (block.ocr != nullptr && record.ocr != nullptr) {
    ReadOcr(*record.ocr, *block.ocr);
  }
  ReadCode(record.silentMode, block.silent_USCOREmode, SilentModeFromText);
  ReadCode(record.blankPageSkip, block.blank_USCOREpage_USCOREskip, OnOffOneBasedFromText);
  ReadCode(record.blankPageDetectiveLevel, block.blank_USCOREpage_USCOREdetective_USCORElevel,
           BlankPageDetectiveLevelFromText);
  ReadCode(record.bannerSending, block.banner_USCOREsending, OnOffOneBasedFromText);
  ReadCode(record.contrast, block.contrast, ScanContrastFromText);
  ReadCode(record.outsideErase, block.outside_USCOREerase, OnOffOneBasedFromText);
  ReadCode(record.autoCropping, block.auto_USCOREcropping, OnOffOneBasedFromText);
  return true;
}

bool ReadOriginalConfiguration(StartScanReq& record, const zrscn__ORIGINAL__CONFIGURATION__ENTRY& block) {
  ReadCode(record.originalImage, block.original_USCOREimage, OriginalImageFromText);
  ReadCode(record.originalSize, block.original_USCOREsize, ScanOriginalSizeFromText);
  ReadCode(record.originalOrientation, block.original_USCOREorientation, OriginalOrientationFromText);
  ReadCode(record.originalPlacement, block.original_USCOREplacement, OriginalPlacementFromText);
  if (const zrscn__CUSTOM__SIZE__ENTRY* custom = block.original_USCOREcustom_USCOREsize) {
    // A 0 is the device's "no size", not a size; the record keeps its default.
    if (custom->length != 0) {
      record.customSizeLength = custom->length;
    }
    if (custom->width != 0) {
      record.customSizeWidth = custom->width;
    }
    // The tenths are optional members, so absence shows as a missing value and they do not need
    // the test for 0 used above.
    ReadNumber(record.customSizeLengthTenthMm, custom->length_USCORE1_USCOREover_USCORE10_USCOREmm);
    ReadNumber(record.customSizeWidthTenthMm, custom->width_USCORE1_USCOREover_USCORE10_USCOREmm);
  }
  return true;
}

bool ReadOutputImageConfiguration(StartScanReq& record,
                                  const zrscn__OUTPUT__IMAGE__CONFIGURATION__ENTRY& block) {
  ReadCode(record.imageFileFormat, block.image_USCOREfile_USCOREformat, ImageFileFormatFromText);
  ReadCode(record.sendingSize, block.sending_USCOREsize, ScanSendingSizeFromText);
  ReadNumber(record.imageCompressLevel, block.image_USCOREcompress_USCORElevel);
  ReadCode(record.zoom, block.zoom, ZoomFromText);
  ReadCode(record.centering, block.centering, OnOffZeroBasedFromText);
  if (const zrscn__ENCRYPT__PDF__CONFIGURATION__ENTRY* pdf = block.encrypt_USCOREpdf) {
    // The encryption text is a plain member, so whenever this element is present the code in the
    // record is overwritten; the four settings after it are optional.
    record.encryptPdf = OnOffZeroBasedFromText(pdf->encryption);
    ReadCode(record.encryptionLevel, pdf->encryption_USCORElevel, EncryptionLevelFromText);
    ReadCode(record.printingAllowed, pdf->printing_USCOREallowed, PrintingAllowedFromText);
    ReadCode(record.changesAllowed, pdf->changes_USCOREallowed, ChangesAllowedFromText);
    ReadCode(record.copyingAllowed, pdf->copying_USCOREallowed, OnOffZeroBasedFromText);
  }
  bool result = true;
  if (const zrscn__FILE__NAME__ENTRY* file_name = block.file_USCOREname) {
    record.fileNameAdditionalInformation =
        FileNameAdditionalInfoFromText(file_name->additional_USCOREinformation);
    // An empty name allocates nothing and leaves record.fileName as it was, so it is not counted
    // as a failure.
    if (!file_name->name.empty()) {
      record.fileName = CopyToNewText(file_name->name);
      // A failed copy is only noted here. The remaining fields are still read, and false is
      // returned at the end, so the record is complete apart from the name.
      result = record.fileName != nullptr;
    }
  }
  ReadCode(record.fileSeparation, block.file_USCOREseparation, FileSeparationFromText);
  ReadNumber(record.pagesPerFile, block.file_USCOREseparation_USCOREper_USCOREpage);
  ReadCode(record.pdfType, block.pdf_USCOREtype, PdfTypeFromText);
  if (block.bates_USCOREstamp != nullptr && record.batesStamp != nullptr) {
    ReadBatesStamp(*record.batesStamp, *block.bates_USCOREstamp);
  }
  return result;
}

// The first reader that fails ends the read. The output image block, the only one that can fail,
// comes last, so the other two have already been stored by then; a response with no blocks
// succeeds and changes nothing.
bool ReadDefaultConfiguration(StartScanReq& record,
                              const _zrscn__get__default__configurationResponse& response) {
  if (response.scan_USCOREimage_USCOREconfiguration != nullptr &&
      !ReadScanImageConfiguration(record, *response.scan_USCOREimage_USCOREconfiguration)) {
    return false;
  }
  if (response.original_USCOREconfiguration != nullptr &&
      !ReadOriginalConfiguration(record, *response.original_USCOREconfiguration)) {
    return false;
  }
  if (response.output_USCOREimage_USCOREconfiguration != nullptr &&
      !ReadOutputImageConfiguration(record, *response.output_USCOREimage_USCOREconfiguration)) {
    return false;
  }
  return true;
}

}  // namespace zr::netscan
