/*
 * Turns a device's capability answer into a ScanCapability by walking the answer twice with the
 * same templates. The Walk functions pair each element with its record field and converter, and
 * the pass object decides what happens: AllocationPass reserves storage in the CapabilityBuffer,
 * ReadingPass writes codes, counts and ranges. The buffer needs AllocRecord first, then the Alloc
 * functions, then the Read functions on the same answer, because pass two writes as many items as
 * the answer holds. An element added to a Walk function is covered by both passes at once.
 */
#include "netscan/convert/capability_reader.h"

#include "netscan/convert/border_erase_capability.h"
#include "netscan/convert/capability_passes.h"

namespace zr::netscan {

namespace {

// The members of one font group of BatesStampCapability.
struct FontFields {
  // References into one BatesStampCapability, given by position in both WalkFont calls. Neighbours
  // of the same type, such as left_right and top_bottom, can be swapped without a compile error,
  // and the values would then reach the wrong field.
  double*& size;
  int32_t& size_count;
  int32_t*& style;
  int32_t& style_count;
  int32_t*& type;
  int32_t& type_count;
  int32_t*& color;
  int32_t& color_count;
  ScanRange& density;
  int32_t*& background;
  int32_t& background_count;
  ScanRange& left_right;
  ScanRange& top_bottom;
  int32_t*& duplex_alignment;
  int32_t& duplex_alignment_count;
  ScanRange& left_right_1_over_100_mm;
  ScanRange& top_bottom_1_over_100_mm;
};

// Serves both the stamp font and the additional information font; the caller picks the target
// through FontFields. Density and the position ranges lie inside the record, so only the lists
// take storage in pass one.
template <typename Pass>
void WalkFont(Pass& pass, FontFields font, const zrscn__STAMP__FONT__SETTING__CAPABILITY__ENTRY& e) {
  pass.SizeList(font.size, font.size_count, e.size);
  pass.List(font.style, font.style_count, e.style, StampFontStyleFromText);
  pass.List(font.type, font.type_count, e.type, StampFontTypeFromText);
  pass.List(font.color, font.color_count, e.color, StampFontColorFromText);
  pass.Range(font.density, e.density);
  pass.List(font.background, font.background_count, e.background, StampBackgroundFromText);
  pass.Range(font.left_right, e.position_USCOREadjustment_USCOREleft_USCOREright);
  pass.Range(font.top_bottom, e.position_USCOREadjustment_USCOREtop_USCOREbottom);
  pass.List(font.duplex_alignment, font.duplex_alignment_count, e.duplex_USCOREposition_USCOREalignment,
            OnOffOneBasedFromText);
  pass.Range(font.left_right_1_over_100_mm,
             e.position_USCOREadjustment_USCOREleft_USCOREright_USCORE1_USCOREover_USCORE100_USCOREmm);
  pass.Range(font.top_bottom_1_over_100_mm,
             e.position_USCOREadjustment_USCOREtop_USCOREbottom_USCORE1_USCOREover_USCORE100_USCOREmm);
}

// AllocBatesStampCapability only zero-fills this sub-record and does not set its ranges to -1 as
// AllocRecord does for the main record. A range or length the device leaves out therefore stays 0
// here.
template <typename Pass>
void WalkBatesStamp(Pass& pass, BatesStampCapability& c, const zrscn__BATES__STAMP__CAPABILITY__ENTRY& e) {
  if (const auto* stamp = e.stamp_USCOREsetting) {
    pass.List(c.stampMode, c.stampModeCount, stamp->mode, OnOffOneBasedFromText);
    // Length does nothing in pass one; pass two writes min and max straight into the pair, or
    // leaves it as it was when the element is missing.
    pass.Length(c.stampCharacters.min, c.stampCharacters.max, stamp->stamp_USCOREcharacters);
    pass.List(c.stampPosition, c.stampPositionCount, stamp->stamp_USCOREposition, StampPositionFromText);
    if (stamp->font_USCOREsetting != nullptr) {
      WalkFont(
          pass,
          FontFields{c.stampFontSize, c.stampFontSizeCount, c.stampFontStyle, c.stampFontStyleCount,
                     c.stampFontType, c.stampFontTypeCount, c.stampFontColor, c.stampFontColorCount,
                     c.stampFontDensity, c.stampBackground, c.stampBackgroundCount,
                     c.stampPositionAdjustLeftRight, c.stampPositionAdjustTopBottom, c.stampDuplexAlignment,
                     c.stampDuplexAlignmentCount, c.stampPositionAdjustLeftRightHundredthMm,
                     c.stampPositionAdjustTopBottomHundredthMm},
          *stamp->font_USCOREsetting);
    }
    pass.List(c.stampAdditionalMode, c.stampAdditionalModeCount, stamp->stamp_USCOREadditional_USCOREmode,
              StampAdditionalModeFromText);
    pass.List(c.ornamentalString, c.ornamentalStringCount, stamp->ornamental_USCOREstring,
              OrnamentalStringFromText);
    pass.Range(c.rotationAngle, stamp->rotation_USCOREangle);
  }
  if (const auto* info = e.stamp_USCOREadditional_USCOREinformation_USCOREsetting) {
    pass.List(c.addInfoMode, c.addInfoModeCount, info->additional_USCOREinformation_USCOREmode,
              OnOffOneBasedFromText);
    if (const auto* kind = info->additional_USCOREinformation_USCOREkind) {
      // The six kinds are separate lists with separate counts. If kind 1 has three texts and kind
      // 2 none, addInfoKind1Count becomes 3, while addInfoKind2 gets no storage and its count is
      // not written.
      pass.List(c.addInfoKind1, c.addInfoKind1Count, kind->additional_USCOREinformation1,
                AdditionalInformationKindFromText);
      pass.List(c.addInfoKind2, c.addInfoKind2Count, kind->additional_USCOREinformation2,
                AdditionalInformationKindFromText);
      pass.List(c.addInfoKind3, c.addInfoKind3Count, kind->additional_USCOREinformation3,
                AdditionalInformationKindFromText);
      pass.List(c.addInfoKind4, c.addInfoKind4Count, kind->additional_USCOREinformation4,
                AdditionalInformationKindFromText);
      pass.List(c.addInfoKind5, c.addInfoKind5Count, kind->additional_USCOREinformation5,
                AdditionalInformationKindFromText);
      pass.List(c.addInfoKind6, c.addInfoKind6Count, kind->additional_USCOREinformation6,
                AdditionalInformationKindFromText);
    }
    if (const auto* characters = info->additional_USCOREinformation_USCOREcharacters) {
      pass.Length(c.addInfoCharacters1.min, c.addInfoCharacters1.max,
                  characters->additional_USCOREinformation_USCOREcharacters1);
      pass.Length(c.addInfoCharacters2.min, c.addInfoCharacters2.max,
                  characters->additional_USCOREinformation_USCOREcharacters2);
    }
    pass.List(c.dateFormat, c.dateFormatCount, info->date_USCOREformat, DateFormatFromText);
    pass.Range(c.startPageNumber, info->start_USCOREpage_USCOREnumber);
    pass.List(c.addInfoPosition, c.addInfoPositionCount, info->stamp_USCOREposition, StampPositionFromText);
    if (info->font_USCOREsetting != nullptr) {
      WalkFont(pass,
               FontFields{c.addInfoFontSize, c.addInfoFontSizeCount, c.addInfoFontStyle,
                          c.addInfoFontStyleCount, c.addInfoFontType, c.addInfoFontTypeCount,
                          c.addInfoFontColor, c.addInfoFontColorCount, c.addInfoFontDensity,
                          c.addInfoBackground, c.addInfoBackgroundCount, c.addInfoPositionAdjustLeftRight,
                          c.addInfoPositionAdjustTopBottom, c.addInfoDuplexAlignment,
                          c.addInfoDuplexAlignmentCount, c.addInfoPositionAdjustLeftRightHundredthMm,
                          c.addInfoPositionAdjustTopBottomHundredthMm},
               *info->font_USCOREsetting);
    }
    pass.Range(c.startPageNumberOfDigits, info->start_USCOREpage_USCOREnumber_USCOREof_USCOREdigits);
  }
}

// Fits the shared border-erase walk to the pass, record and block signature that Read expects, so
// that ReadBorderEraseCapability can run it alone; WalkScanImage uses it for the nested entry.
template <typename Pass>
void WalkBorderErase(Pass& pass, ScanCapability& c, const zrscn__BORDER__ERASE__CAPABILITY__ENTRY& e) {
  WalkBorderEraseFields(pass, FieldsOf(c), e);
}

// Each List call reserves one code per text in pass one and turns text i into code i in pass two,
// so the device's order is kept and duplicates stay. An element without texts leaves its pointer
// and count alone, which in a fresh record means NULL and 0.
template <typename Pass>
void WalkScanImage(Pass& pass, ScanCapability& c,
                   const zrscn__SCAN__IMAGE__CONFIGURATION__CAPABILITY__ENTRY& e) {
  pass.List(c.colorSelection, c.colorSelectionCount, e.color_USCOREselection, ColorSelectionFromText);
  pass.List(c.exposureLevel, c.exposureLevelCount, e.exposure_USCORElevel, ExposureLevelFromText);
  pass.List(c.backgroundExposureAdjust, c.backgroundExposureAdjustCount,
            e.background_USCOREexposure_USCOREadjust, BackgroundExposureAdjustFromText);
  pass.List(c.sharpness, c.sharpnessCount, e.sharpness, SharpnessFromText);
  pass.List(c.scanResolution, c.scanResolutionCount, e.scan_USCOREresolution, ScanResolutionFromText);
  if (e.border_USCOREerase != nullptr) {
    WalkBorderErase(pass, c, *e.border_USCOREerase);
  }
  // The on/off lists do not share one converter: this one goes through the zero-based converter,
  // blankPageSkip below through the one-based one. Keep each field with its own when copying a
  // line.
  pass.List(c.continuousScanMode, c.continuousScanModeCount, e.continuous_USCOREscan_USCOREmode,
            OnOffZeroBasedFromText);
  pass.List(c.duplexMode, c.duplexModeCount, e.duplex_USCOREmode, DuplexModeFromText);
  pass.List(c.binding, c.bindingCount, e.binding, BindingFromText);
  pass.List(c.multiPageForm, c.multiPageFormCount, e.multi_USCOREpage_USCOREform, OnOffZeroBasedFromText);
  pass.List(c.originalSizeMixed, c.originalSizeMixedCount, e.original_USCOREsize_USCOREmixed,
            OriginalSizeMixedFromText);
  pass.List(c.preventBleedThrough, c.preventBleedThroughCount, e.prevent_USCOREbleed_USCOREthrough,
            OnOffZeroBasedFromText);
  pass.List(c.sharpnessEmphasis, c.sharpnessEmphasisCount, e.sharpness_USCOREemphasis, SharpnessFromText);
  pass.List(c.sharpnessMode, c.sharpnessModeCount, e.sharpness_USCOREmode, SharpnessModeFromText);
  if (e.ocr != nullptr) {
    // In pass one SubRecord allocates and gives NULL after any failure, also an earlier one; in
    // pass two it gives back the pointer pass one stored. Either way a NULL skips the block, so
    // the lists below are reached only through a real sub-record.
    if (OcrCapability* ocr = pass.SubRecord(c.ocr)) {
      // With no texts, ListWithCount sets the count to 0 in pass two, where List would leave an
      // older count standing.
      pass.ListWithCount(ocr->searchablePdf, ocr->searchablePdfCount, e.ocr->searchable_USCOREpdf,
                         OnOffOneBasedFromText);
      pass.ListWithCount(ocr->ocrLanguage, ocr->ocrLanguageCount, e.ocr->ocr_USCORElanguage,
                         OcrLanguageFromText);
      pass.ListWithCount(ocr->autoAdjustRotation, ocr->autoAdjustRotationCount,
                         e.ocr->auto_USCOREadjust_USCORErotation, OnOffOneBasedFromText);
      pass.ListWithCount(ocr->ooxmlImageMode, ocr->ooxmlImageModeCount, e.ocr->ooxml_USCOREimage_USCOREmode,
                         OoxmlImageModeFromText);
    }
  }
  pass.List(c.silentMode, c.silentModeCount, e.silent_USCOREmode, SilentModeFromText);
  pass.List(c.blankPageSkip, c.blankPageSkipCount, e.blank_USCOREpage_USCOREskip, OnOffOneBasedFromText);
  pass.List(c.blankPageDetectiveLevel, c.blankPageDetectiveLevelCount,
            e.blank_USCOREpage_USCOREdetective_USCORElevel, BlankPageDetectiveLevelFromText);
  pass.List(c.bannerSending, c.bannerSendingCount, e.banner_USCOREsending, OnOffOneBasedFromText);
  pass.List(c.contrast, c.contrastCount, e.contrast, ScanContrastFromText);
  pass.List(c.outsideErase, c.outsideEraseCount, e.outside_USCOREerase, OnOffOneBasedFromText);
  pass.List(c.autoCropping, c.autoCroppingCount, e.auto_USCOREcropping, OnOffOneBasedFromText);
}

template <typename Pass>
void WalkOriginal(Pass& pass, ScanCapability& c, const zrscn__ORIGINAL__CONFIGURATION__CAPABILITY__ENTRY& e) {
  pass.List(c.originalImage, c.originalImageCount, e.original_USCOREimage, OriginalImageFromText);
  pass.List(c.originalSize, c.originalSizeCount, e.original_USCOREsize, ScanOriginalSizeFromText);
  pass.List(c.originalOrientation, c.originalOrientationCount, e.original_USCOREorientation,
            OriginalOrientationFromText);
  if (const auto* custom = e.original_USCOREcustom_USCOREsize) {
    // AllocRecord set these four ranges to -1, and pass two replaces only those that were sent.
    // With length and width sent but no 1/10 mm elements, the two TenthMm ranges still read -1.
    pass.Range(c.customSizeLength, custom->length);
    pass.Range(c.customSizeWidth, custom->width);
    pass.Range(c.customSizeLengthTenthMm, custom->length_USCORE1_USCOREover_USCORE10_USCOREmm);
    pass.Range(c.customSizeWidthTenthMm, custom->width_USCORE1_USCOREover_USCORE10_USCOREmm);
  }
  pass.List(c.originalPlacement, c.originalPlacementCount, e.original_USCOREplacement,
            OriginalPlacementFromText);
}

template <typename Pass>
void WalkOutputImage(Pass& pass, ScanCapability& c,
                     const zrscn__OUTPUT__IMAGE__CONFIGURATION__CAPABILITY__ENTRY& e) {
  pass.List(c.imageFileFormat, c.imageFileFormatCount, e.image_USCOREfile_USCOREformat,
            ImageFileFormatFromText);
  pass.List(c.sendingSize, c.sendingSizeCount, e.sending_USCOREsize, ScanSendingSizeFromText);
  pass.Range(c.imageCompressLevel, e.image_USCOREcompress_USCORElevel);
  pass.List(c.zoom, c.zoomCount, e.zoom, ZoomFromText);
  pass.List(c.centering, c.centeringCount, e.centering, OnOffZeroBasedFromText);
  if (const auto* pdf = e.encrypt_USCOREpdf) {
    pass.List(c.encryptPdf, c.encryptPdfCount, pdf->encrypt, OnOffZeroBasedFromText);
    pass.List(c.encryptionLevel, c.encryptionLevelCount, pdf->encryption_USCORElevel,
              EncryptionLevelFromText);
    // The password lengths are held by pointer and need storage of their own: when the element is
    // there, pass one allocates one ScanLengthRange, and pass two fills it and sets the count to
    // 1. Otherwise neither pointer nor count is touched.
    pass.AllocatedLength(c.documentOpenPasswordLength, c.documentOpenPasswordLengthCount,
                         pdf->document_USCOREopen_USCOREpassword);
    pass.AllocatedLength(c.documentRestrictionPasswordLength, c.documentRestrictionPasswordLengthCount,
                         pdf->document_USCORErestriction_USCOREpassword);
    pass.List(c.printingAllowed, c.printingAllowedCount, pdf->printing_USCOREallowed,
              PrintingAllowedFromText);
    pass.List(c.changesAllowed, c.changesAllowedCount, pdf->changes_USCOREallowed, ChangesAllowedFromText);
    pass.List(c.copyingAllowed, c.copyingAllowedCount, pdf->copying_USCOREallowed, OnOffZeroBasedFromText);
  }
  if (const auto* file_name = e.file_USCOREname) {
    // Held inside the record, so nothing is allocated; both numbers keep the -1 from AllocRecord
    // when the name element is missing.
    pass.Length(c.fileNameMinLength, c.fileNameMaxLength, file_name->name);
    pass.List(c.fileNameAdditionalInformation, c.fileNameAdditionalInformationCount,
              file_name->additional_USCOREinformation, FileNameAdditionalInfoFromText);
  }
  pass.List(c.fileSeparation, c.fileSeparationCount, e.file_USCOREseparation, FileSeparationFromText);
  pass.List(c.pdfType, c.pdfTypeCount, e.pdf_USCOREtype, PdfTypeFromText);
  if (e.bates_USCOREstamp != nullptr) {
    // WalkBatesStamp takes the sub-record by reference, so it may run only when SubRecord gave a
    // pointer.
    if (BatesStampCapability* bates = pass.SubRecord(c.batesStamp)) {
      WalkBatesStamp(pass, *bates, *e.bates_USCOREstamp);
    }
  }
  pass.List(c.highCompressionPdfQuality, c.highCompressionPdfQualityCount,
            e.high_USCOREcompression_USCOREpdf_USCOREquality, HighCompressionPdfQualityFromText);
  pass.Range(c.fileSeparationPerPage, e.file_USCOREseparation_USCOREper_USCOREpage);
}

// Runs pass one over one block on the buffer's record.
template <typename Block>
bool Allocate(CapabilityBuffer& buffer, const Block& block,
              void (*walk)(AllocationPass&, ScanCapability&, const Block&)) {
  // The lists hang on the record, so AllocRecord must have succeeded before; otherwise nothing is
  // walked.
  if (buffer.record() == nullptr) {
    return false;
  }
  AllocationPass pass(buffer);
  // A failure does not end the walk: the pass just stops allocating, and ok() reports it at the
  // end. Blocks already allocated stay with the buffer until Destroy or the next AllocRecord.
  walk(pass, *buffer.record(), block);
  return pass.ok();
}

// Runs pass two over one block. The capability may also be a copy of the buffer's record: codes
// then go into the shared lists, while counts and inline ranges are set in that copy alone. This
// pass has no way to fail, so the result is always true.
template <typename Block>
bool Read(ScanCapability& capability, const Block& block,
          void (*walk)(ReadingPass&, ScanCapability&, const Block&)) {
  ReadingPass pass;
  walk(pass, capability, block);
  return true;
}

}  // namespace

bool AllocScanImageCapabilityLists(CapabilityBuffer& buffer,
                                   const zrscn__SCAN__IMAGE__CONFIGURATION__CAPABILITY__ENTRY& block) {
  // Naming the pass picks the allocating form of the walk; ReadScanImageCapabilityValues names
  // ReadingPass for the same template, which keeps the two in step.
  return Allocate(buffer, block, &WalkScanImage<AllocationPass>);
}

bool AllocOriginalCapabilityLists(CapabilityBuffer& buffer,
                                  const zrscn__ORIGINAL__CONFIGURATION__CAPABILITY__ENTRY& block) {
  return Allocate(buffer, block, &WalkOriginal<AllocationPass>);
}

bool AllocOutputImageCapabilityLists(CapabilityBuffer& buffer,
                                     const zrscn__OUTPUT__IMAGE__CONFIGURATION__CAPABILITY__ENTRY& block) {
  return Allocate(buffer, block, &WalkOutputImage<AllocationPass>);
}

// A block the device left out is no error and is skipped. The first block that fails ends the
// function, and later blocks are not walked. Pass one writes no counts, so in a fresh record even
// a partly allocated set of lists still shows counts of 0.
bool AllocCapabilityLists(CapabilityBuffer& buffer, const _zrscn__get__capabilityResponse& response) {
  if (const auto* block = response.scan_USCOREimage_USCOREconfiguration_USCOREcapability;
      block != nullptr && !AllocScanImageCapabilityLists(buffer, *block)) {
    return false;
  }
  if (const auto* block = response.original_USCOREconfiguration_USCOREcapability;
      block != nullptr && !AllocOriginalCapabilityLists(buffer, *block)) {
    return false;
  }
  if (const auto* block = response.output_USCOREimage_USCOREconfiguration_USCOREcapability;
      block != nullptr && !AllocOutputImageCapabilityLists(buffer, *block)) {
    return false;
  }
  return true;
}

bool ReadScanImageCapabilityValues(ScanCapability& capability,
                                   const zrscn__SCAN__IMAGE__CONFIGURATION__CAPABILITY__ENTRY& block) {
  return Read(capability, block, &WalkScanImage<ReadingPass>);
}

bool ReadOriginalCapabilityValues(ScanCapability& capability,
                                  const zrscn__ORIGINAL__CONFIGURATION__CAPABILITY__ENTRY& block) {
  return Read(capability, block, &WalkOriginal<ReadingPass>);
}

bool ReadOutputImageCapabilityValues(ScanCapability& capability,
                                     const zrscn__OUTPUT__IMAGE__CONFIGURATION__CAPABILITY__ENTRY& block) {
  return Read(capability, block, &WalkOutputImage<ReadingPass>);
}

// Fields of a block that is missing keep their earlier values, such as the -1 ranges from
// AllocRecord. The inner results are dropped because those functions can only return true.
bool ReadCapabilityValues(ScanCapability& capability, const _zrscn__get__capabilityResponse& response) {
  if (const auto* block = response.scan_USCOREimage_USCOREconfiguration_USCOREcapability) {
    ReadScanImageCapabilityValues(capability, *block);
  }
  if (const auto* block = response.original_USCOREconfiguration_USCOREcapability) {
    ReadOriginalCapabilityValues(capability, *block);
  }
  if (const auto* block = response.output_USCOREimage_USCOREconfiguration_USCOREcapability) {
    ReadOutputImageCapabilityValues(capability, *block);
  }
  return true;
}

// Touches the border-erase fields only, which are all pointers and counts. Their storage must
// already have been allocated from an entry with the same lists; a NULL list is passed over with
// its count unchanged, so without storage this call changes nothing.
bool ReadBorderEraseCapability(ScanCapability& capability,
                               const zrscn__BORDER__ERASE__CAPABILITY__ENTRY& entry) {
  return Read(capability, entry, &WalkBorderErase<ReadingPass>);
}

bool ReadBatesStampCapability(BatesStampCapability& capability,
                              const zrscn__BATES__STAMP__CAPABILITY__ENTRY& entry) {
  // Read accepts only walks over a ScanCapability, so the pass for this sub-record is made here.
  ReadingPass pass;
  WalkBatesStamp(pass, capability, entry);
  return true;
}

}  // namespace zr::netscan
