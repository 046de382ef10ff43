/*
 * Converts a StartScanReq into the three configuration blocks of a scan: image, original and
 * output. Codes become texts stored in the ScanConfigurationSet, and the blocks point to them, so
 * the set must outlive the request. Several choices read a text converted a moment earlier, such
 * as the duplex mode or the original size, which makes the order of the steps matter. The output
 * builder also writes back to the caller's record.
 */
#include "netscan/convert/start_scan_builder.h"

#include "netscan/convert/border_erase_choice.h"
#include "netscan/convert/request_slots.h"
#include "netscan/convert/value_tables.h"

namespace zr::netscan {

namespace {

namespace scn = value_texts::zrscn;

// The size alternative that goes with a border-erase type; all of its members are sent, the
// 1/100 mm ones whatever their values.
void BuildEraseSize(ScanConfigurationSet& set, const StartScanReq& record, std::string_view type) {
  // The type arrives as text and is compared with the same value table that produced it, so no
  // second set of codes is needed here.
  zrscn__BORDER__ERASE__SIZE__ENTRY& size = set.erase_size;
  auto& choice = size.union_BORDER_USCOREERASE_USCORESIZE_USCOREENTRY;
  if (type == ValueText(scn::kBorderErase, "SHEET")) {
    // Each branch sets the selector together with the matching union member. A selector that does
    // not fit would make the serializer read the wrong member.
    size.__union_BORDER_USCOREERASE_USCORESIZE_USCOREENTRY = border_erase_choice::kSheet;
    choice.sheet = record.sheetBorderWidth;
  } else if (type == ValueText(scn::kBorderErase, "BOOK")) {
    zrscn__BORDER__ERASE__BOOK__ENTRY& book = set.book;
    book.border = record.bookBorderWidth;
    book.gutter = record.bookGutterWidth;
    // The 1/100 mm values come from record fields of their own; nothing is converted from the
    // plain widths, and both are sent.
    SetNumber(book.border_USCORE1_USCOREover_USCORE100_USCOREmm, set.book_border_1_over_100_mm,
              record.bookBorderWidthHundredthMm);
    SetNumber(book.gutter_USCORE1_USCOREover_USCORE100_USCOREmm, set.book_gutter_1_over_100_mm,
              record.bookGutterWidthHundredthMm);
    size.__union_BORDER_USCOREERASE_USCORESIZE_USCOREENTRY = border_erase_choice::kBook;
    choice.book = &book;
  } else if (type == ValueText(scn::kBorderErase, "INDIVIDUAL")) {
    zrscn__BORDER__ERASE__INDIVIDUAL__ENTRY& individual = set.individual;
    individual.top = record.individualTop;
    individual.bottom = record.individualBottom;
    individual.left = record.individualLeft;
    individual.right = record.individualRight;
    // As with the book sizes, a zero is sent too, so all four sides go out in both units.
    SetNumber(individual.top_USCORE1_USCOREover_USCORE100_USCOREmm, set.individual_top_1_over_100_mm,
              record.individualTopHundredthMm);
    SetNumber(individual.bottom_USCORE1_USCOREover_USCORE100_USCOREmm, set.individual_bottom_1_over_100_mm,
              record.individualBottomHundredthMm);
    SetNumber(individual.left_USCORE1_USCOREover_USCORE100_USCOREmm, set.individual_left_1_over_100_mm,
              record.individualLeftHundredthMm);
    SetNumber(individual.right_USCORE1_USCOREover_USCORE100_USCOREmm, set.individual_right_1_over_100_mm,
              record.individualRightHundredthMm);
    size.__union_BORDER_USCOREERASE_USCORESIZE_USCOREENTRY = border_erase_choice::kIndividual;
    choice.individual = &individual;
  } else if (type == ValueText(scn::kBorderErase, "SHEET_1_OVER_100_MM")) {
    // This alternative is a pointer in the union, unlike the plain sheet width, so the value needs
    // a home in the set.
    set.sheet_1_over_100_mm = record.sheetBorderWidthHundredthMm;
    size.__union_BORDER_USCOREERASE_USCORESIZE_USCOREENTRY = border_erase_choice::kSheet1Over100Mm;
    choice.sheet_USCORE1_USCOREover_USCORE100_USCOREmm = &set.sheet_1_over_100_mm;
  } else {
    return;  // "OFF" has no size
  }
  // Reached only when one of the four sizes was chosen. BuildBorderErase takes this pointer as the
  // sign that the type has a size.
  set.border_erase.erase_USCOREsize = &size;
}

// The element can be attached for two separate reasons, a type with a size or a back-page setting;
// if neither applies the block is left without it.
void BuildBorderErase(zrscn__SCAN__IMAGE__CONFIGURATION__ENTRY& block, ScanConfigurationSet& set,
                      const StartScanReq& record) {
  zrscn__BORDER__ERASE__ENTRY& entry = set.border_erase;
  std::string type = BorderEraseToText(record.borderEraseMode);
  if (!type.empty()) {
    entry.type = std::move(type);
    // Passes entry.type rather than the local text, which has just been moved from.
    BuildEraseSize(set, record, entry.type);
    // A type without a size, such as "OFF", does not attach the element by itself. The type stays
    // in the entry, though, so "OFF" together with a back-page setting is sent as type "OFF" with
    // no size.
    if (entry.erase_USCOREsize != nullptr) {
      block.border_USCOREerase = &entry;
    }
  }
  // A back-page setting alone still sends the element, with whatever type the mode gave (empty
  // for an unknown mode).
  SetOptionalText(entry.back_USCOREborder_USCOREerase, set.back_border_erase,
                  BackBorderEraseToText(record.backPageErase));
  if (entry.back_USCOREborder_USCOREerase != nullptr) {
    block.border_USCOREerase = &entry;
  }
}

void BuildOcr(zrscn__SCAN__IMAGE__CONFIGURATION__ENTRY& block, ScanConfigurationSet& set,
              const OcrSetting& ocr) {
  zrscn__OCR__ENTRY& entry = set.ocr;
  SetOptionalText(entry.searchable_USCOREpdf, set.searchable_pdf, OnOffOneBasedToText(ocr.searchablePdf));
  SetOptionalText(entry.ocr_USCORElanguage, set.ocr_language, OcrLanguageToText(ocr.ocrLanguage));
  SetOptionalText(entry.auto_USCOREadjust_USCORErotation, set.auto_adjust_rotation,
                  OnOffOneBasedToText(ocr.autoAdjustRotation));
  SetOptionalText(entry.ooxml_USCOREimage_USCOREmode, set.ooxml_image_mode,
                  OoxmlImageModeToText(ocr.ooxmlImageMode));
  // Attached without looking at the members: an OCR record whose codes all lack a text still sends
  // the element, with nothing in it.
  block.ocr = &entry;
}

}  // namespace

// Most members follow one pattern: the code is turned into a text, the text is kept in the set,
// and a code without a text leaves its element out. On/off members use either the zero-based or
// the one-based converter, depending on how the record numbers that field, so copying a line for a
// new member means checking which one applies.
bool BuildScanImageConfiguration(zrscn__SCAN__IMAGE__CONFIGURATION__ENTRY** block, ScanConfigurationSet& set,
                                 const StartScanReq& record) {
  zrscn__SCAN__IMAGE__CONFIGURATION__ENTRY& entry = set.scan_image;
  SetOptionalText(entry.color_USCOREselection, set.color_selection,
                  ColorSelectionToText(record.colorSelection));
  SetOptionalText(entry.exposure_USCORElevel, set.exposure_level, ExposureLevelToText(record.exposureLevel));
  SetOptionalText(entry.background_USCOREexposure_USCOREadjust, set.background_exposure_adjust,
                  BackgroundExposureAdjustToText(record.backgroundExposureAdjust));
  SetOptionalText(entry.sharpness, set.sharpness, SharpnessToText(record.sharpness));
  SetOptionalText(entry.scan_USCOREresolution, set.scan_resolution,
                  ScanResolutionToText(record.scanResolution));
  BuildBorderErase(entry, set, record);
  SetOptionalText(entry.continuous_USCOREscan_USCOREmode, set.continuous_scan_mode,
                  OnOffZeroBasedToText(record.continuousScanMode));
  // Must come before the binding test below, which reads the text this call leaves in
  // set.duplex_mode. For a mode that is neither "DUPLEX" nor "BOOK" the record's binding is
  // ignored.
  SetOptionalText(entry.duplex_USCOREmode, set.duplex_mode, DuplexModeToText(record.duplexMode));
  // Binding means something only for two-sided originals.
  if (set.duplex_mode == ValueText(scn::kDuplexMode, "DUPLEX") ||
      set.duplex_mode == ValueText(scn::kDuplexMode, "BOOK")) {
    SetOptionalText(entry.binding, set.binding, BindingToText(record.binding));
  }
  SetOptionalText(entry.multi_USCOREpage_USCOREform, set.multi_page_form,
                  OnOffZeroBasedToText(record.multiPageForm));
  SetOptionalText(entry.original_USCOREsize_USCOREmixed, set.original_size_mixed,
                  OriginalSizeMixedToText(record.originalSizeMixed));
  SetOptionalText(entry.prevent_USCOREbleed_USCOREthrough, set.prevent_bleed_through,
                  OnOffZeroBasedToText(record.preventBleedThrough));
  // Uses the same value table as the sharpness element above, but its own text in the set, so the
  // two can differ.
  SetOptionalText(entry.sharpness_USCOREemphasis, set.sharpness_emphasis,
                  SharpnessToText(record.sharpnessEmphasis));
  SetOptionalText(entry.sharpness_USCOREmode, set.sharpness_mode, SharpnessModeToText(record.sharpnessMode));
  // No OCR record means no OCR element at all, as opposed to a record with unknown codes.
  if (record.ocr != nullptr) {
    BuildOcr(entry, set, *record.ocr);
  }
  SetOptionalText(entry.silent_USCOREmode, set.silent_mode, SilentModeToText(record.silentMode));
  SetOptionalText(entry.blank_USCOREpage_USCOREskip, set.blank_page_skip,
                  OnOffOneBasedToText(record.blankPageSkip));
  SetOptionalText(entry.blank_USCOREpage_USCOREdetective_USCORElevel, set.blank_page_detective_level,
                  BlankPageDetectiveLevelToText(record.blankPageDetectiveLevel));
  SetOptionalText(entry.banner_USCOREsending, set.banner_sending, OnOffOneBasedToText(record.bannerSending));
  SetOptionalText(entry.contrast, set.contrast, ScanContrastToText(record.contrast));
  SetOptionalText(entry.outside_USCOREerase, set.outside_erase, OnOffOneBasedToText(record.outsideErase));
  SetOptionalText(entry.auto_USCOREcropping, set.auto_cropping, OnOffOneBasedToText(record.autoCropping));
  *block = &entry;
  return true;
}

// Fills the original's image type, size, orientation and placement, adding the custom dimensions
// only for a custom size. The sizes are passed on as given, with no range check.
bool BuildOriginalConfiguration(zrscn__ORIGINAL__CONFIGURATION__ENTRY** block, ScanConfigurationSet& set,
                                const StartScanReq& record) {
  zrscn__ORIGINAL__CONFIGURATION__ENTRY& entry = set.original;
  SetOptionalText(entry.original_USCOREimage, set.original_image, OriginalImageToText(record.originalImage));
  // Has to precede the custom-size test, which compares the text stored here rather than the
  // caller's code.
  SetOptionalText(entry.original_USCOREsize, set.original_size, ScanOriginalSizeToText(record.originalSize));
  SetOptionalText(entry.original_USCOREorientation, set.original_orientation,
                  OriginalOrientationToText(record.originalOrientation));
  if (set.original_size == ValueText(scn::kOriginalSize, "CUSTOM")) {
    zrscn__CUSTOM__SIZE__ENTRY& custom = set.custom_size;
    // Length and width are sent both as plain values and in 1/10 mm, each from its own record
    // field. Neither is derived from the other, so the caller has to keep them consistent.
    custom.length = record.customSizeLength;
    custom.width = record.customSizeWidth;
    SetNumber(custom.length_USCORE1_USCOREover_USCORE10_USCOREmm, set.custom_length_1_over_10_mm,
              record.customSizeLengthTenthMm);
    SetNumber(custom.width_USCORE1_USCOREover_USCORE10_USCOREmm, set.custom_width_1_over_10_mm,
              record.customSizeWidthTenthMm);
    entry.original_USCOREcustom_USCOREsize = &custom;
  }
  SetOptionalText(entry.original_USCOREplacement, set.original_placement,
                  OriginalPlacementToText(record.originalPlacement));
  *block = &entry;
  return true;
}

namespace {

// Has three outcomes: a code without a text sends nothing, "OFF" sends the element with just that
// text, and "ON" adds the level, passwords and permissions.
void BuildEncryptPdf(zrscn__OUTPUT__IMAGE__CONFIGURATION__ENTRY& block, ScanConfigurationSet& set,
                     const StartScanReq& record) {
  zrscn__ENCRYPT__PDF__CONFIGURATION__ENTRY& entry = set.encrypt_pdf;
  entry.encryption = OnOffZeroBasedToText(record.encryptPdf);
  if (entry.encryption.empty()) {
    return;
  }
  // Attached before the "ON" test so that an explicit "OFF" also reaches the device.
  block.encrypt_USCOREpdf = &entry;
  // Stops here for "OFF", so passwords and permissions present in the record are neither copied
  // into the set nor sent.
  if (entry.encryption != ValueText(scn::kOnOff, "ON")) {
    return;
  }
  SetOptionalText(entry.encryption_USCORElevel, set.encryption_level,
                  EncryptionLevelToText(record.encryptionLevel));
  // A NULL password leaves its element out, while an empty one is sent empty; the same holds for
  // the restriction password.
  SetGivenText(entry.document_USCOREopen_USCOREpassword, set.document_open_password,
               record.documentOpenPassword);
  SetGivenText(entry.document_USCORErestriction_USCOREpassword, set.document_restriction_password,
               record.documentRestrictionPassword);
  SetOptionalText(entry.printing_USCOREallowed, set.printing_allowed,
                  PrintingAllowedToText(record.printingAllowed));
  SetOptionalText(entry.changes_USCOREallowed, set.changes_allowed,
                  ChangesAllowedToText(record.changesAllowed));
  SetOptionalText(entry.copying_USCOREallowed, set.copying_allowed,
                  OnOffZeroBasedToText(record.copyingAllowed));
}

}  // namespace

// Takes the record by non-const reference because the file separation step below may change it;
// the other two builders only read theirs.
bool BuildOutputImageConfiguration(zrscn__OUTPUT__IMAGE__CONFIGURATION__ENTRY** block,
                                   ScanConfigurationSet& set, StartScanReq& record) {
  zrscn__OUTPUT__IMAGE__CONFIGURATION__ENTRY& entry = set.output_image;
  SetOptionalText(entry.image_USCOREfile_USCOREformat, set.image_file_format,
                  ImageFileFormatToText(record.imageFileFormat));
  SetOptionalText(entry.sending_USCOREsize, set.sending_size, ScanSendingSizeToText(record.sendingSize));
  // A negative level means not given. Level 0 is a real value and is sent.
  if (record.imageCompressLevel >= 0) {
    SetNumber(entry.image_USCOREcompress_USCORElevel, set.image_compress_level, record.imageCompressLevel);
  }
  SetOptionalText(entry.zoom, set.zoom, ZoomToText(record.zoom));
  SetOptionalText(entry.centering, set.centering, OnOffZeroBasedToText(record.centering));
  BuildEncryptPdf(entry, set, record);
  // A negative code leaves the whole file name element out, and with it the caller's file name,
  // even if one was given.
  if (record.fileNameAdditionalInformation >= 0) {
    // Both members are required: a code past the table sends an empty additional information.
    set.file_name.additional_USCOREinformation =
        FileNameAdditionalInfoToText(record.fileNameAdditionalInformation);
    set.file_name.name = TextOrEmpty(record.fileName);
    entry.file_USCOREname = &set.file_name;
  }
  // Its result steers the page count below: a code without a text leaves the pointer NULL and the
  // record's page count unchanged.
  SetOptionalText(entry.file_USCOREseparation, set.file_separation,
                  FileSeparationToText(record.fileSeparation));
  if (entry.file_USCOREseparation != nullptr) {
    if (set.file_separation == ValueText(scn::kFileSeparation, "ON")) {
      // The page count goes out only together with "ON", with no check of its value.
      SetNumber(entry.file_USCOREseparation_USCOREper_USCOREpage, set.file_separation_per_page,
                record.pagesPerFile);
    } else {
      // The caller sees this change: with separation "OFF" and pagesPerFile 5, no page count is
      // sent and the record holds 0 afterwards.
      record.pagesPerFile = 0;
    }
  }
  SetOptionalText(entry.pdf_USCOREtype, set.pdf_type, PdfTypeToText(record.pdfType));
  if (record.batesStamp != nullptr) {
    // The stamp is built inside the set first and attached afterwards; a record without a stamp
    // leaves the element out.
    BuildBatesStamp(set.bates_stamp.entry, set, *record.batesStamp);
    entry.bates_USCOREstamp = &set.bates_stamp.entry;
  }
  SetOptionalText(entry.high_USCOREcompression_USCOREpdf_USCOREquality, set.high_compression_pdf_quality,
                  HighCompressionPdfQualityToText(record.highCompressionPdfQuality));
  *block = &entry;
  return true;
}

}  // namespace zr::netscan
