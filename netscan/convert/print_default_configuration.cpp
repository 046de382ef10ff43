/*
 * Turns the copy and original settings a device reports as its defaults into a
 * StartScanToPrintReq, with texts replaced by codes. Sub-records, texts and code arrays are
 * allocated through the KeptScanToPrintConfiguration, which frees them with itself. The bates
 * stamp is the exception: PrepareScanToPrintBatesStamp has to run before
 * ReadScanToPrintDefaultConfiguration, which fills a stamp only if the record already has one, and
 * the destructor releases it separately. Once an allocation fails, no further sub-records are
 * made, plain fields are still read, and the result is false.
 */
#include "netscan/convert/print_default_configuration.h"

#include <cstring>

#include "netscan/convert/default_configuration_reader.h"
#include "netscan/convert/response_fields.h"
#include "netscan/convert/value_tables.h"

namespace zr::netscan {

KeptScanToPrintConfiguration::~KeptScanToPrintConfiguration() {
  // The bates stamp setting is prepared and released the way the scan defaults' is.
  StartScanReq holder{};
  // The stamp is not on the owned_ list, so it needs this release of its own. It is put into an
  // otherwise zeroed scan request, which leaves the stamp as the only thing there to release.
  holder.batesStamp = record_.batesStamp;
  ReleaseDefaultConfiguration(holder);
}

// Gives the record a C string of its own, so it does not depend on how long the device's answer
// lives. The pointer belongs to this object and must not be freed by whoever reads the record.
char* KeptScanToPrintConfiguration::NewText(const std::string& text) {
  // One byte more than the text for the terminator: a text of 5 characters takes 6 bytes. The
  // nothrow form turns a lack of memory into NULL, which the callers pass on as false.
  std::unique_ptr<char[]> copy(new (std::nothrow) char[text.size() + 1]);
  if (copy == nullptr)
    return nullptr;
  std::memcpy(copy.get(), text.c_str(), text.size() + 1);
  char* raw = copy.get();
  // The list holds untyped pointers, so each carries a deleter that knows the real type; memory
  // from new[] has to go back through delete[]. The address is saved in raw first, because
  // release() empties the unique_ptr. If the shared_ptr cannot be built, it calls the deleter
  // itself, so the array is not lost.
  owned_.push_back(std::shared_ptr<void>(copy.release(), [](void* p) { delete[] static_cast<char*>(p); }));
  return raw;
}

int32_t* KeptScanToPrintConfiguration::NewCodes(size_t count) {
  // The trailing () zeroes the array, so an element that is not written later reads as 0 and not
  // as leftover memory.
  std::unique_ptr<int32_t[]> codes(new (std::nothrow) int32_t[count]());
  if (codes == nullptr)
    return nullptr;
  int32_t* raw = codes.get();
  // Same ownership step as in NewText, with a deleter for int32_t arrays.
  owned_.push_back(
      std::shared_ptr<void>(codes.release(), [](void* p) { delete[] static_cast<int32_t*>(p); }));
  return raw;
}

bool PrepareScanToPrintBatesStamp(KeptScanToPrintConfiguration& kept,
                                  const zrscn__COPY__SETTING__ENTRY& block) {
  // No stamp in the answer counts as success and leaves the record's pointer alone. The || also
  // guards the dereference on the next line, which is reached only for a stamp that was sent.
  return block.bates_USCOREstamp == nullptr ||
         PrepareBatesStampSetting(kept.record().batesStamp, *block.bates_USCOREstamp);
}

namespace {

// A copy of a non-empty text into `field`; false when memory runs out.
bool ReadText(char*& field, const std::string* text, KeptScanToPrintConfiguration& kept) {
  // An absent and an empty text are treated alike: nothing is allocated and the field keeps what
  // it had. A reader of the record therefore cannot tell the two apart.
  if (text == nullptr || text->empty())
    return true;
  field = kept.NewText(*text);
  return field != nullptr;
}

// The sub-record of a present element, created zeroed; NULL for an absent element or no memory
// (`ok` tells the two apart).
template <typename Record, typename Entry>
Record* Created(Record*& field, const Entry* entry, KeptScanToPrintConfiguration& kept, bool& ok) {
  // Returning early once ok is false keeps a failure from being overwritten by a later allocation
  // that succeeds. It also makes each "if (auto* s = Created(...))" below skip its body, so no
  // more memory is asked for.
  if (entry == nullptr || !ok)
    return nullptr;
  // The field is set even on failure, and then to NULL, so the record does not hold a stale
  // pointer.
  field = kept.New<Record>();
  ok = field != nullptr;
  return field;
}

// The font is part of the page setting record, not a sub-record, so the style array is the one
// thing here that needs memory and the one cause of a false result.
bool ReadPageFont(StampFontSetting& font, const zrscn__STAMP__FONT__SETTING__ENTRY& e,
                  KeptScanToPrintConfiguration& kept) {
  if (e.size != nullptr)
    font.size = StampFontSizeFromText(*e.size);
  // An answer may name several styles at once, so they become an array. Two styles give an array
  // of two codes and a styleCount of 2; with none, the pointer and count are left alone.
  if (!e.style.empty()) {
    font.styles = kept.NewCodes(e.style.size());
    if (font.styles == nullptr)
      return false;
    for (size_t i = 0; i < e.style.size(); ++i)
      font.styles[i] = StampFontStyleFromText(e.style[i]);
    // Set after the array is filled, so that a failed allocation does not leave a count without an
    // array behind it.
    font.styleCount = static_cast<int32_t>(e.style.size());
  }
  ReadCode(font.fontType, e.type, StampFontTypeFromText);
  ReadCode(font.color, e.color, StampFontColorFromText);
  ReadNumber(font.density, e.density);
  ReadCode(font.background, e.background, StampBackgroundFromText);
  ReadNumber(font.positionAdjustLeftRight, e.position_USCOREadjustment_USCOREleft_USCOREright);
  ReadNumber(font.positionAdjustTopBottom, e.position_USCOREadjustment_USCOREtop_USCOREbottom);
  ReadCode(font.duplexPositionAlignment, e.duplex_USCOREposition_USCOREalignment, OnOffOneBasedFromText);
  ReadNumber(font.positionAdjustLeftRightHundredthMm,
             e.position_USCOREadjustment_USCOREleft_USCOREright_USCORE1_USCOREover_USCORE100_USCOREmm);
  ReadNumber(font.positionAdjustTopBottomHundredthMm,
             e.position_USCOREadjustment_USCOREtop_USCOREbottom_USCORE1_USCOREover_USCORE100_USCOREmm);
  return true;
}

// The type decides which sizes are wanted, and the wire union says which sizes were sent; values
// are taken only when the two agree. Code 1 with a sheet member sets borderEraseSheet, whereas
// code 1 with a book member sets the type and no size.
void ReadBorderErase(StartScanToPrintReq& r, const zrscn__BORDER__ERASE__ENTRY& e) {
  // Converted first, because the branches below compare against this code.
  r.borderErase = BorderEraseFromText(e.type);
  const zrscn__BORDER__ERASE__SIZE__ENTRY* size = e.erase_USCOREsize;
  if (size != nullptr) {
    const auto& choice = size->union_BORDER_USCOREERASE_USCORESIZE_USCOREENTRY;
    // The selector says which union member is in use. It is tested before any member is read,
    // since the others do not hold a valid value.
    const int selector = size->__union_BORDER_USCOREERASE_USCORESIZE_USCOREENTRY;
    if (r.borderErase == 1 &&
        selector == SOAP_UNION__zrscn__union_BORDER_USCOREERASE_USCORESIZE_USCOREENTRY_sheet) {
      // The sheet size is a plain value in the union. Book and individual sizes are pointers,
      // which is why their branches test for NULL as well.
      r.borderEraseSheet = choice.sheet;
    } else if (r.borderErase == 2 &&
               selector == SOAP_UNION__zrscn__union_BORDER_USCOREERASE_USCORESIZE_USCOREENTRY_book &&
               choice.book) {
      r.borderEraseBookBorder = choice.book->border;
      r.borderEraseBookGutter = choice.book->gutter;
      // Book and individual sizes carry both units under one code, and each unit goes into a field
      // of its own without conversion.
      ReadNumber(r.borderEraseBookBorder1Over100Mm,
                 choice.book->border_USCORE1_USCOREover_USCORE100_USCOREmm);
      ReadNumber(r.borderEraseBookGutter1Over100Mm,
                 choice.book->gutter_USCORE1_USCOREover_USCORE100_USCOREmm);
    } else if (r.borderErase == 3 &&
               selector == SOAP_UNION__zrscn__union_BORDER_USCOREERASE_USCORESIZE_USCOREENTRY_individual &&
               choice.individual) {
      const auto& i = *choice.individual;
      r.borderEraseTop = i.top;
      r.borderEraseBottom = i.bottom;
      r.borderEraseLeft = i.left;
      r.borderEraseRight = i.right;
      ReadNumber(r.borderEraseTop1Over100Mm, i.top_USCORE1_USCOREover_USCORE100_USCOREmm);
      ReadNumber(r.borderEraseBottom1Over100Mm, i.bottom_USCORE1_USCOREover_USCORE100_USCOREmm);
      ReadNumber(r.borderEraseLeft1Over100Mm, i.left_USCORE1_USCOREover_USCORE100_USCOREmm);
      ReadNumber(r.borderEraseRight1Over100Mm, i.right_USCORE1_USCOREover_USCORE100_USCOREmm);
    } else if (
        r.borderErase == 4 &&
        selector ==
            SOAP_UNION__zrscn__union_BORDER_USCOREERASE_USCORESIZE_USCOREENTRY_sheet_USCORE1_USCOREover_USCORE100_USCOREmm) {
      // For a sheet the hundredth-millimetre size is a type of its own, code 4, with its own union
      // member, so code 1 and code 4 do not fill each other's field.
      ReadNumber(r.borderEraseSheet1Over100Mm, choice.sheet_USCORE1_USCOREover_USCORE100_USCOREmm);
    }
  }
  // Stands outside the size test, so the back side's setting is read even if no size came or its
  // kind did not match.
  ReadCode(r.backBorderErase, e.back_USCOREborder_USCOREerase, BackBorderEraseFromText);
}

}  // namespace

// Follows the same order of fields as the capability walk of the copy setting. Flat codes go
// straight into the record, grouped settings into sub-records made by Created, and elements that
// were not sent leave their pointer unset.
bool ReadScanToPrintDefaultConfiguration(const zrscn__COPY__SETTING__ENTRY& e,
                                         KeptScanToPrintConfiguration& kept) {
  StartScanToPrintReq& r = kept.record();
  // Tracks memory only. A text that does not match a table does not clear it.
  bool ok = true;
  ReadCode(r.colorMode, e.color_USCOREmode, CopyColorModeFromText);
  ReadCode(r.singleColor, e.single_USCOREcolor_USCOREcopy_USCOREsetting, SingleColorModeFromText);
  // The two colours are meaningful only as a pair. A list of one entry changes neither field, and
  // with three entries the third is ignored.
  if (e.two_USCOREcolor_USCOREcopy_USCOREsetting.size() >= 2) {
    r.twoColor1 = SingleColorModeFromText(e.two_USCOREcolor_USCOREcopy_USCOREsetting[0]);
    r.twoColor2 = SingleColorModeFromText(e.two_USCOREcolor_USCOREcopy_USCOREsetting[1]);
  }
  ReadCode(r.negativeImage, e.negative_USCOREimage, OnOffOneBasedFromText);
  ReadCode(r.mirrorImage, e.mirror_USCOREimage, OnOffOneBasedFromText);
  ReadCode(r.autoImageRotation, e.auto_USCOREimage_USCORErotation, OnOffOneBasedFromText);
  // Created gives a record only when the element exists, so the body may dereference the element
  // without a test of its own. The sub-records below follow the same pattern.
  if (auto* s = Created(r.memoPage, e.memo_USCOREpage_USCOREsetting, kept, ok)) {
    const auto& x = *e.memo_USCOREpage_USCOREsetting;
    ReadCode(s->mode, x.mode, CombineModeFromText);
    ReadCode(s->position2In1, x.layout_USCOREposition_USCORE2in1, MemoPagePosition2In1FromText);
    ReadCode(s->position4In1, x.layout_USCOREposition_USCORE4in1, MemoPagePosition4In1FromText);
    ReadCode(s->borderLine, x.border_USCOREline, CombineBorderLineFromText);
  }
  if (auto* s = Created(r.imageRepeat, e.image_USCORErepeat_USCOREsetting, kept, ok)) {
    const auto& x = *e.image_USCORErepeat_USCOREsetting;
    ReadCode(s->mode, x.mode, ImageRepeatModeFromText);
    ReadNumber(s->zoom, x.zoom);
    ReadCode(s->originalRange, x.original_USCORErange, OnOffOneBasedFromText);
    ReadNumber(s->originalRangeY1, x.original_USCORErange_USCOREy1);
    ReadNumber(s->originalRangeX1, x.original_USCORErange_USCOREx1);
    ReadNumber(s->originalRangeX2, x.original_USCORErange_USCOREx2);
    ReadNumber(s->originalRangeY2, x.original_USCORErange_USCOREy2);
    // The range edges in tenths of a millimetre are separate elements with separate fields; they
    // are not worked out from the plain edges above.
    ReadNumber(s->originalRangeY1_1Over10Mm,
               x.original_USCORErange_USCOREy1_USCORE1_USCOREover_USCORE10_USCOREmm);
    ReadNumber(s->originalRangeX1_1Over10Mm,
               x.original_USCORErange_USCOREx1_USCORE1_USCOREover_USCORE10_USCOREmm);
    ReadNumber(s->originalRangeX2_1Over10Mm,
               x.original_USCORErange_USCOREx2_USCORE1_USCOREover_USCORE10_USCOREmm);
    ReadNumber(s->originalRangeY2_1Over10Mm,
               x.original_USCORErange_USCOREy2_USCORE1_USCOREover_USCORE10_USCOREmm);
  }
  if (auto* s = Created(r.poster, e.poster_USCOREsetting, kept, ok)) {
    const auto& x = *e.poster_USCOREsetting;
    ReadCode(s->mode, x.mode, PosterModeFromText);
    ReadCode(s->finishingSize, x.finishing_USCOREsize, PosterFinishingSizeFromText);
    ReadNumber(s->zoom, x.zoom);
    ReadNumber(s->copies, x.copies);
  }
  if (auto* s = Created(r.ohp, e.ohp_USCOREsetting, kept, ok)) {
    ReadCode(s->type, e.ohp_USCOREsetting->type, OhpSlipSheetFromText);
    ReadCode(s->feeder, e.ohp_USCOREsetting->feeder, FeederFromText);
  }
  // Only the reserve code is taken over; anything else in the new record stays zero.
  if (auto* s = Created(r.repeatCopy, e.repeat_USCOREcopy_USCOREsetting, kept, ok)) {
    ReadCode(s->reserve, e.repeat_USCOREcopy_USCOREsetting->reserve, OnOffOneBasedFromText);
  }
  if (auto* s = Created(r.hueAdjustment, e.hue_USCOREadjustment_USCOREsetting, kept, ok)) {
    const auto& x = *e.hue_USCOREadjustment_USCOREsetting;
    ReadCode(s->mode, x.mode, HueAdjustmentModeFromText);
    ReadCode(s->yellowGreenBlueMagenta, x.yellow_USCOREgreen_USCOREblue_USCOREmagenta_USCOREadjustment,
             AdjustLevelFromText);
    ReadCode(s->greenCyanMagentaRed, x.green_USCOREcyan_USCOREmagenta_USCOREred_USCOREadjustment,
             AdjustLevelFromText);
    ReadCode(s->cyanBlueRedYellow, x.cyan_USCOREblue_USCOREred_USCOREyellow_USCOREadjustment,
             AdjustLevelFromText);
    ReadCode(s->cyan, x.cyan_USCOREadjustment, AdjustLevelFromText);
    ReadCode(s->magenta, x.magenta_USCOREadjustment, AdjustLevelFromText);
    ReadCode(s->yellow, x.yellow_USCOREadjustment, AdjustLevelFromText);
    ReadCode(s->red, x.red_USCOREadjustment, AdjustLevelFromText);
    ReadCode(s->green, x.green_USCOREadjustment, AdjustLevelFromText);
    ReadCode(s->blue, x.blue_USCOREadjustment, AdjustLevelFromText);
  }
  if (auto* s = Created(r.colorBalance, e.color_USCOREbalance_USCOREsetting, kept, ok)) {
    const auto& x = *e.color_USCOREbalance_USCOREsetting;
    ReadCode(s->mode, x.mode, OnOffOneBasedFromText);
    ReadNumber(s->cyan, x.cyan);
    ReadNumber(s->magenta, x.magenta);
    ReadNumber(s->yellow, x.yellow);
    ReadNumber(s->black, x.black);
  }
  if (auto* s = Created(r.oneTouchQuality, e.one_USCOREtouch_USCOREquality_USCOREsetting, kept, ok)) {
    ReadCode(s->adjustment, e.one_USCOREtouch_USCOREquality_USCOREsetting->adjustment,
             OneTouchQualityAdjustmentFromText);
    ReadCode(s->detail, e.one_USCOREtouch_USCOREquality_USCOREsetting->detail, OneTouchQualityDetailFromText);
  }
  ReadCode(r.documentProcessorCopyMode, e.document_USCOREprocessor_USCOREcopy_USCOREmode,
           DocumentProcessorCopyModeFromText);
  ReadCode(r.saturationAdjustment, e.saturation_USCOREadjustment, AdjustLevelFromText);
  ReadNumber(r.copies, e.copies);
  // The tonerlean element of the wire fills the tonerSaving record.
  if (auto* s = Created(r.tonerSaving, e.tonerlean, kept, ok)) {
    ReadCode(s->mode, e.tonerlean->mode, OnOffOneBasedFromText);
    ReadCode(s->level, e.tonerlean->level, AdjustLevelFromText);
  }
  if (auto* s = Created(r.paperSource, e.paper_USCOREsource, kept, ok)) {
    const auto& x = *e.paper_USCOREsource;
    ReadCode(s->feederSelection, x.feeder_USCOREselection, AutoManualFromText);
    ReadCode(s->feeder, x.feeder, FeederFromText);
    // The tray's settings go into the paper source record itself, unlike in the capability, where
    // the tray is a block of its own. One allocation therefore covers both, and without a tray
    // element these fields stay zero.
    if (const auto* tray = x.mp_USCOREtray_USCOREsetting) {
      ReadCode(s->sizeInputMode, tray->size_USCOREinput_USCOREmode, MpTraySizeInputModeFromText);
      ReadCode(s->paperSize, tray->paper_USCOREsize, PaperSizeFromText);
      ReadCode(s->paperOrientation, tray->paper_USCOREorientation, PaperDirectionFromText);
      ReadCode(s->mediaType, tray->media_USCOREtype, MediaTypeFromText);
      if (const auto* custom = tray->custom_USCOREsize) {
        s->customLength = custom->length;
        s->customWidth = custom->width;
        ReadNumber(s->customLength1Over10Mm, custom->length_USCORE1_USCOREover_USCORE10_USCOREmm);
        ReadNumber(s->customWidth1Over10Mm, custom->width_USCORE1_USCOREover_USCORE10_USCOREmm);
      }
    }
  }
  if (auto* s = Created(r.paperEject, e.paper_USCOREeject, kept, ok)) {
    ReadCode(s->outputBin, e.paper_USCOREeject->output_USCOREbin, OutputBinFromText);
    ReadCode(s->outputFace, e.paper_USCOREeject->output_USCOREface, OutputFaceFromText);
  }
  if (auto* s = Created(r.combine, e.combine_USCOREsetting, kept, ok)) {
    ReadCode(s->mode, e.combine_USCOREsetting->mode, CombineModeFromText);
    ReadCode(s->layout, e.combine_USCOREsetting->layout, CombineLayoutFromText);
    ReadCode(s->borderLine, e.combine_USCOREsetting->border_USCOREline, CombineBorderLineFromText);
  }
  if (auto* s = Created(r.printDuplex, e.print_USCOREduplex_USCOREsetting, kept, ok)) {
    // The new record is zeroed, and a binding of 0 could be taken for a code, so -1 marks that no
    // binding was read. It has to be set before the read, which would otherwise have its result
    // wiped out.
    s->finishingBinding = -1;
    ReadCode(s->mode, e.print_USCOREduplex_USCOREsetting->mode, OnOffOneBasedFromText);
    ReadCode(s->finishingBinding, e.print_USCOREduplex_USCOREsetting->finishing_USCOREbinding,
             BindingFromText);
    ReadCode(s->bookOriginalCopyFinishing,
             e.print_USCOREduplex_USCOREsetting->book_USCOREoriginal_USCOREcopy_USCOREfinishing,
             OnOffOneBasedFromText);
  }
  if (auto* s = Created(r.booklet, e.booklet_USCOREsetting, kept, ok)) {
    // Same marker as for the duplex binding: -1 stays unless the answer names an orientation.
    s->bindingOrientation = -1;
    ReadCode(s->mode, e.booklet_USCOREsetting->mode, OnOffOneBasedFromText);
    ReadCode(s->bindingOrientation, e.booklet_USCOREsetting->binding_USCOREorientation, BindingFromText);
  }
  if (auto* s = Created(r.margin, e.margin_USCOREsetting, kept, ok)) {
    const auto& x = *e.margin_USCOREsetting;
    ReadCode(s->mode, x.mode, OnOffOneBasedFromText);
    ReadNumber(s->widthLeftRight, x.width_USCOREleft_USCOREright);
    ReadNumber(s->widthTopBottom, x.width_USCOREtop_USCOREbottom);
    // The back face is read on its own; if it was not sent, the front's widths are not copied to
    // it.
    ReadCode(s->backFaceMode, x.back_USCOREface_USCOREmode, OnOffOneBasedFromText);
    ReadNumber(s->backFaceWidthLeftRight, x.back_USCOREface_USCOREwidth_USCOREleft_USCOREright);
    ReadNumber(s->backFaceWidthTopBottom, x.back_USCOREface_USCOREwidth_USCOREtop_USCOREbottom);
  }
  if (auto* s = Created(r.formOverlay, e.form_USCOREoverlay_USCOREsetting, kept, ok)) {
    const auto& x = *e.form_USCOREoverlay_USCOREsetting;
    ReadCode(s->mode, x.mode, FormOverlayModeFromText);
    ReadNumber(s->exposure, x.exposure);
    ReadCode(s->overlayMethod, x.overlay_USCOREmethod, FormOverlayMethodFromText);
    ReadCode(s->boxType, x.box_USCOREtype, BoxTypeFromText);
    ReadNumber(s->boxNumber, x.box_USCOREnumber);
    // A name that cannot be copied clears ok, which stops the sub-records that follow. The overlay
    // record itself remains with the codes and numbers read so far.
    ok = ok && ReadText(s->documentName, x.document_USCOREname, kept);
  }
  if (auto* s = Created(r.pageSetting, e.page_USCOREsetting, kept, ok)) {
    const auto& x = *e.page_USCOREsetting;
    ReadCode(s->type, x.type, PageNumberStyleFromText);
    ReadNumber(s->firstPage, x.first_USCOREpage);
    ReadNumber(s->startPageNumber, x.start_USCOREpage_USCOREnumber);
    ReadCode(s->lastPage, x.last_USCOREpage, LastPageModeFromText);
    ReadNumber(s->lastPageManualSetting, x.last_USCOREpage_USCOREmanual_USCOREsetting);
    ReadCode(s->denominator, x.denominator, AutoManualFromText);
    ReadNumber(s->denominatorManualSetting, x.denominator_USCOREmanual_USCOREsetting);
    ReadCode(s->printPosition, x.print_USCOREposition, PageNumberPositionFromText);
    // The font is embedded in the page setting, so it needs no Created call, only a test that the
    // element came. A failure over its style array ends up in ok.
    if (x.font_USCOREsetting != nullptr) {
      ok = ok && ReadPageFont(s->font, *x.font_USCOREsetting, kept);
    }
  }
  ReadCode(r.cover, e.cover, BookletCoverFromText);
  ReadCode(r.frontCover, e.front_USCOREcover, CoverPrintFromText);
  ReadCode(r.backCover, e.back_USCOREcover, CoverPrintFromText);
  ReadCode(r.priorityOverride, e.priority_USCOREoverride_USCOREsetting, PriorityOverrideFromText);
  ReadCode(r.exposureLevel, e.exposure_USCORElevel, ExposureLevelFromText);
  ReadCode(r.backgroundExposureAdjust, e.background_USCOREexposure_USCOREadjust,
           BackgroundExposureAdjustFromText);
  ReadCode(r.originalImageDetail, e.original_USCOREimage_USCOREdetail, OriginalImageDetailFromText);
  ReadCode(r.highlighter, e.highlighter, OnOffOneBasedFromText);
  ReadCode(r.sharpness, e.sharpness, SharpnessFromText);
  if (e.border_USCOREerase != nullptr) {
    // Writes to fields of the request itself and allocates nothing, so it has no result to check.
    ReadBorderErase(r, *e.border_USCOREerase);
  }
  if (auto* s = Created(r.continuousScan, e.continuous_USCOREscan_USCOREmode, kept, ok)) {
    // Must come before the binding is read, as with the duplex and booklet records.
    s->bindingOrientation = -1;
    ReadCode(s->mode, e.continuous_USCOREscan_USCOREmode->mode, ContinuousScanModeFromText);
    ReadCode(s->bindingOrientation, e.continuous_USCOREscan_USCOREmode->binding_USCOREorientation,
             BindingFromText);
  }
  ReadCode(r.duplexMode, e.duplex_USCOREmode, DuplexModeFromText);
  ReadCode(r.binding, e.binding, BindingFromText);
  ReadCode(r.originalSizeMixed, e.original_USCOREsize_USCOREmixed, OriginalSizeMixedFromText);
  ReadCode(r.preventBleedThrough, e.prevent_USCOREbleed_USCOREthrough, OnOffZeroBasedFromText);
  ReadCode(r.sharpnessEmphasis, e.sharpness_USCOREemphasis, SharpnessFromText);
  ReadCode(r.sharpnessMode, e.sharpness_USCOREmode, SharpnessModeFromText);
  if (auto* s = Created(r.zoom, e.zoom, kept, ok)) {
    ReadCode(s->zoomType, e.zoom->zoom_USCOREtype, CopyZoomFromText);
    // Both zoom numbers are kept in the zoom record, although the wire holds them in an inner
    // element that may be absent.
    if (const auto* xy = e.zoom->xy_USCOREzoom) {
      ReadNumber(s->xZoom, xy->x_USCOREzoom);
      ReadNumber(s->yZoom, xy->y_USCOREzoom);
    }
  }
  ReadCode(r.blankPageSkip, e.blank_USCOREpage_USCOREskip, OnOffOneBasedFromText);
  ReadCode(r.blankPageDetectiveLevel, e.blank_USCOREpage_USCOREdetective_USCORElevel,
           BlankPageDetectiveLevelFromText);
  ReadCode(r.silentMode, e.silent_USCOREmode, SilentModeFromText);
  if (const auto* file_name = e.file_USCOREname) {
    // Runs whenever the element is there, without a look at whether the text is empty; what an
    // empty text gives is up to the table.
    r.fileNameAdditionalInfo = FileNameAdditionalInfoFromText(file_name->additional_USCOREinformation);
    // The name is a value in the wire struct, so its address is passed to fit ReadText, and only
    // emptiness can make it skip. After an earlier memory failure the && leaves the file name
    // unread.
    ok = ok && ReadText(r.fileName, &file_name->name, kept);
  }
  // Needs both the element and a stamp made beforehand by PrepareScanToPrintBatesStamp. If that
  // step was left out, the stamp is passed over without turning the result false.
  if (e.bates_USCOREstamp != nullptr && r.batesStamp != nullptr) {
    ReadBatesStamp(*r.batesStamp, *e.bates_USCOREstamp);
  }
  if (auto* s = Created(r.finishing, e.finishing_USCOREprocess_USCOREsetting, kept, ok)) {
    const auto& x = *e.finishing_USCOREprocess_USCOREsetting;
    ReadCode(s->collate, x.collate, OnOffOneBasedFromText);
    ReadCode(s->offset, x.offset, OffsetFromText);
    ReadCode(s->staple, x.staple, StaplePositionFromText);
    ReadCode(s->punch, x.punch, PunchModeFromText);
    ReadCode(s->punchPosition, x.punch_USCOREposition, PunchPositionFromText);
    ReadCode(s->fold, x.fold, FoldFromText);
    // Face and mode of the three-fold are fields of the finishing record here, so no second
    // sub-record is made as it is in the capability.
    if (const auto* three_fold = x.three_USCOREfold_USCOREsetting) {
      ReadCode(s->threeFoldFace, three_fold->face, ThreeFoldFaceFromText);
      ReadCode(s->threeFoldMode, three_fold->mode, ThreeFoldModeFromText);
    }
  }
  if (auto* s = Created(r.jobFinishNotice, e.job_USCOREfinish_USCOREnotice, kept, ok)) {
    const auto& x = *e.job_USCOREfinish_USCOREnotice;
    ReadCode(s->mode, x.mode, OnOffOneBasedFromText);
    ReadCode(s->addressSelectMode, x.address_USCOREselect_USCOREmode, AddressSelectModeFromText);
    ReadNumber(s->addressId, x.address_USCOREid);
    ok = ok && ReadText(s->emailAddress, x.email_USCOREaddress, kept);
    // Tested by hand so that an absent or empty text keeps the zero of the new record and does not
    // reach the conversion.
    if (x.suspend_USCOREnotice_USCOREmode != nullptr && !x.suspend_USCOREnotice_USCOREmode->empty()) {
      s->suspendNoticeMode = OnOffOneBasedFromText(*x.suspend_USCOREnotice_USCOREmode);
    }
  }
  ReadCode(r.centering, e.centering, OnOffOneBasedFromText);
  ReadCode(r.contrast, e.contrast, ScanContrastFromText);
  ReadCode(r.tableCopyMode, e.table_USCOREcopy_USCOREmode, TableCopyModeFromText);
  ReadCode(r.outsideErase, e.outside_USCOREerase, OnOffOneBasedFromText);
  // False means that some sub-record, text or array is missing, while other fields may well be
  // filled. What was allocated until then stays with the kept object and is freed by it.
  return ok;
}

// Fills the original's fields of the same request. They are flat, so no memory is needed, no kept
// object is passed and the result is true in each case.
bool ReadPrintOriginalConfiguration(StartScanToPrintReq& r, const zrscn__ORIGINAL__CONFIGURATION__ENTRY& e) {
  ReadCode(r.originalImage, e.original_USCOREimage, OriginalImageFromText);
  ReadCode(r.originalSize, e.original_USCOREsize, ScanOriginalSizeFromText);
  ReadCode(r.originalOrientation, e.original_USCOREorientation, OriginalOrientationFromText);
  if (const auto* custom = e.original_USCOREcustom_USCOREsize) {
    // A zero size is taken as "not given" and leaves the request's value standing. A length of 0
    // with a width of 210, for example, changes customWidth and keeps customLength.
    if (custom->length != 0)
      r.customLength = custom->length;
    if (custom->width != 0)
      r.customWidth = custom->width;
    // The tenth-millimetre sizes are read whatever the plain ones held, so an answer that gives
    // only the finer unit is still taken in.
    ReadNumber(r.customLength1Over10Mm, custom->length_USCORE1_USCOREover_USCORE10_USCOREmm);
    ReadNumber(r.customWidth1Over10Mm, custom->width_USCORE1_USCOREover_USCORE10_USCOREmm);
  }
  ReadCode(r.originalPlacement, e.original_USCOREplacement, OriginalPlacementFromText);
  return true;
}

}  // namespace zr::netscan
