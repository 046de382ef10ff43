/*
 * Turns a StartScanToPrintReq into two linked blocks of a print request: numeric codes become the
 * device's value texts through the ToText tables, and numbers and nested entries are attached by
 * pointer. The helpers in the unnamed namespace each fill one entry, and BuildCopySettings
 * attaches most of them through SubRecord when the caller supplied the record. What they point to
 * lives in the CopySettingSet, and both public builders hand out addresses inside it, so the set
 * must stay where it is, neither moved nor destroyed, until the device call is over. The two
 * builders fill separate entries of the set.
 */
#include "netscan/convert/copy_settings_builder.h"

#include "netscan/convert/request_slots.h"
#include "netscan/convert/start_scan_builder.h"
#include "netscan/convert/store_job_builder.h"
#include "netscan/convert/value_tables.h"

namespace zr::netscan {

namespace {

// Codes the sub-record rules compare with, before conversion.
constexpr int32_t kOn = 2;
// Image repeat and poster number their modes separately, so zoom is 2 in this one and 3 in the
// next.
constexpr int32_t kImageRepeatZoom = 2;
constexpr int32_t kPosterZoom = 3;
constexpr int32_t kPosterCount = 4;
constexpr int32_t kMpSizeInput = 3;
// This paper size calls for a custom size entry even when the tray's input mode is not
// kMpSizeInput.
constexpr int32_t kPaperSizeCustom = 24;
constexpr int32_t kNone = 1;  // "NONE" of the overlay mode and page number style
constexpr int32_t kXyZoom = 3;

// Mode and border line go through the same tables as in Combine, so a change made there for
// combining also changes the memo page. Both layout positions are passed whatever the mode is, and
// a position code without a name simply leaves its member out.
zrscn__MEMO__PAGE__SETTING__ENTRY* MemoPage(RequestStorage& s, const MemoPageSetting& r) {
  auto* e = s.Entry<zrscn__MEMO__PAGE__SETTING__ENTRY>();
  s.Code(e->mode, CombineModeToText(r.mode));
  s.Code(e->layout_USCOREposition_USCORE2in1, MemoPagePosition2In1ToText(r.position2In1));
  s.Code(e->layout_USCOREposition_USCORE4in1, MemoPagePosition4In1ToText(r.position4In1));
  s.Code(e->border_USCOREline, CombineBorderLineToText(r.borderLine));
  return e;
}

// Two independent conditions decide what is added to the codes: the mode controls the zoom, and
// the range switch controls the coordinates. Mode 2 with the range switch at 1, for example, sends
// a zoom and no coordinates.
zrscn__IMAGE__REPEAT__SETTING__ENTRY* ImageRepeat(RequestStorage& s, const ImageRepeatSetting& r) {
  auto* e = s.Entry<zrscn__IMAGE__REPEAT__SETTING__ENTRY>();
  s.Code(e->mode, ImageRepeatModeToText(r.mode));
  if (r.mode == kImageRepeatZoom)
    s.Number(e->zoom, r.zoom);
  s.Code(e->original_USCORErange, OnOffOneBasedToText(r.originalRange));
  // The four corners travel twice, in the base unit and in tenths of a millimetre, and both sets
  // depend on this one switch. The builder does not derive one set from the other, so the caller
  // has to fill both consistently.
  if (r.originalRange == kOn) {
    s.Number(e->original_USCORErange_USCOREy1, r.originalRangeY1);
    s.Number(e->original_USCORErange_USCOREx1, r.originalRangeX1);
    s.Number(e->original_USCORErange_USCOREx2, r.originalRangeX2);
    s.Number(e->original_USCORErange_USCOREy2, r.originalRangeY2);
    s.Number(e->original_USCORErange_USCOREy1_USCORE1_USCOREover_USCORE10_USCOREmm,
             r.originalRangeY1_1Over10Mm);
    s.Number(e->original_USCORErange_USCOREx1_USCORE1_USCOREover_USCORE10_USCOREmm,
             r.originalRangeX1_1Over10Mm);
    s.Number(e->original_USCORErange_USCOREx2_USCORE1_USCOREover_USCORE10_USCOREmm,
             r.originalRangeX2_1Over10Mm);
    s.Number(e->original_USCORErange_USCOREy2_USCORE1_USCOREover_USCORE10_USCOREmm,
             r.originalRangeY2_1Over10Mm);
  }
  return e;
}

// The mode picks at most one number: 3 sends the zoom, 4 sends the copies, and any other mode
// sends neither even if the record holds values for them. The finishing size is passed in every
// case.
zrscn__POSTER__SETTING__ENTRY* Poster(RequestStorage& s, const PosterSetting& r) {
  auto* e = s.Entry<zrscn__POSTER__SETTING__ENTRY>();
  s.Code(e->mode, PosterModeToText(r.mode));
  s.Code(e->finishing_USCOREsize, PosterFinishingSizeToText(r.finishingSize));
  if (r.mode == kPosterZoom)
    s.Number(e->zoom, r.zoom);
  if (r.mode == kPosterCount)
    s.Number(e->copies, r.copies);
  return e;
}

zrscn__OHP__SETTING__ENTRY* Ohp(RequestStorage& s, const OhpSetting& r) {
  auto* e = s.Entry<zrscn__OHP__SETTING__ENTRY>();
  s.Code(e->type, OhpSlipSheetToText(r.type));
  s.Code(e->feeder, FeederToText(r.feeder));
  return e;
}

// The password is handed over whatever the reserve code is; the switch does not hold it back here.
zrscn__REPEAT__COPY__SETTING__ENTRY* RepeatCopy(RequestStorage& s, const RepeatCopySetting& r) {
  auto* e = s.Entry<zrscn__REPEAT__COPY__SETTING__ENTRY>();
  s.Code(e->reserve, OnOffOneBasedToText(r.reserve));
  s.Text(e->password, r.password);
  return e;
}

// The nine levels are passed without looking at the mode, unlike ColorBalance, which holds its
// numbers back until its switch is on. A level whose code has no name is left out on its own and
// does not affect the others.
zrscn__HUE__ADJUSTMENT__SETTING__ENTRY* HueAdjustment(RequestStorage& s, const HueAdjustmentSetting& r) {
  auto* e = s.Entry<zrscn__HUE__ADJUSTMENT__SETTING__ENTRY>();
  s.Code(e->mode, HueAdjustmentModeToText(r.mode));
  s.Code(e->yellow_USCOREgreen_USCOREblue_USCOREmagenta_USCOREadjustment,
         AdjustLevelToText(r.yellowGreenBlueMagenta));
  s.Code(e->green_USCOREcyan_USCOREmagenta_USCOREred_USCOREadjustment,
         AdjustLevelToText(r.greenCyanMagentaRed));
  s.Code(e->cyan_USCOREblue_USCOREred_USCOREyellow_USCOREadjustment, AdjustLevelToText(r.cyanBlueRedYellow));
  s.Code(e->cyan_USCOREadjustment, AdjustLevelToText(r.cyan));
  s.Code(e->magenta_USCOREadjustment, AdjustLevelToText(r.magenta));
  s.Code(e->yellow_USCOREadjustment, AdjustLevelToText(r.yellow));
  s.Code(e->red_USCOREadjustment, AdjustLevelToText(r.red));
  s.Code(e->green_USCOREadjustment, AdjustLevelToText(r.green));
  s.Code(e->blue_USCOREadjustment, AdjustLevelToText(r.blue));
  return e;
}

zrscn__COLOR__BALANCE__SETTING__ENTRY* ColorBalance(RequestStorage& s, const ColorBalanceSetting& r) {
  auto* e = s.Entry<zrscn__COLOR__BALANCE__SETTING__ENTRY>();
  s.Code(e->mode, OnOffOneBasedToText(r.mode));
  // The four colour values go out together or not at all, so values left in a record whose mode is
  // not on never reach the device.
  if (r.mode == kOn) {
    s.Number(e->cyan, r.cyan);
    s.Number(e->magenta, r.magenta);
    s.Number(e->yellow, r.yellow);
    s.Number(e->black, r.black);
  }
  return e;
}

zrscn__ONE__TOUGH__QUALITY__SETTING__ENTRY* OneTouchQuality(RequestStorage& s,
                                                            const OneTouchQualitySetting& r) {
  auto* e = s.Entry<zrscn__ONE__TOUGH__QUALITY__SETTING__ENTRY>();
  s.Code(e->adjustment, OneTouchQualityAdjustmentToText(r.adjustment));
  s.Code(e->detail, OneTouchQualityDetailToText(r.detail));
  return e;
}

zrscn__TONERLEAN__ENTRY* Tonerlean(RequestStorage& s, const TonerleanSetting& r) {
  auto* e = s.Entry<zrscn__TONERLEAN__ENTRY>();
  s.Code(e->mode, OnOffOneBasedToText(r.mode));
  // The level is sent with the on code only; a level set beside any other mode is ignored.
  if (r.mode == kOn)
    s.Code(e->level, AdjustLevelToText(r.level));
  return e;
}

// Builds up to three nested entries: the source, its multi-purpose tray and, inside the tray, a
// custom size. The tray entry is attached for every feeder, so its codes are sent even when the
// chosen feeder is another one.
zrscn__PAPER__SOURCE__ENTRY* PaperSource(RequestStorage& s, const PaperSourceSetting& r) {
  auto* e = s.Entry<zrscn__PAPER__SOURCE__ENTRY>();
  s.Code(e->feeder_USCOREselection, AutoManualToText(r.feederSelection));
  s.Code(e->feeder, FeederToText(r.feeder));
  auto* tray = s.Entry<zrscn__MP__TRAY__SETTING__ENTRY>();
  s.Code(tray->size_USCOREinput_USCOREmode, MpTraySizeInputModeToText(r.sizeInputMode));
  s.Code(tray->paper_USCOREsize, PaperSizeToText(r.paperSize));
  s.Code(tray->paper_USCOREorientation, PaperDirectionToText(r.paperOrientation));
  // Either condition is enough. Input mode 3 sends the dimensions with any paper size, and paper
  // size 24 sends them with any input mode; without both, the tray's custom size stays unset.
  if (r.sizeInputMode == kMpSizeInput || r.paperSize == kPaperSizeCustom) {
    auto* custom = s.Entry<zrscn__CUSTOM__SIZE__ENTRY>();
    // Length and width are plain members of the entry, so a 0 in the record is sent as 0. The
    // tenths below are optional members reached by pointer, which is why they go through the
    // storage.
    custom->length = r.customLength;
    custom->width = r.customWidth;
    s.Number(custom->length_USCORE1_USCOREover_USCORE10_USCOREmm, r.customLength1Over10Mm);
    s.Number(custom->width_USCORE1_USCOREover_USCORE10_USCOREmm, r.customWidth1Over10Mm);
    tray->custom_USCOREsize = custom;
  }
  s.Code(tray->media_USCOREtype, MediaTypeToText(r.mediaType));
  e->mp_USCOREtray_USCOREsetting = tray;
  return e;
}

zrscn__PAPER__EJECT__ENTRY* PaperEject(RequestStorage& s, const PaperEjectSetting& r) {
  auto* e = s.Entry<zrscn__PAPER__EJECT__ENTRY>();
  s.Code(e->output_USCOREbin, OutputBinToText(r.outputBin));
  s.Code(e->output_USCOREface, OutputFaceToText(r.outputFace));
  return e;
}

// The layout and border line are passed even when the mode combines nothing; only codes without a
// name drop out.
zrscn__COMBINE__SETTING__ENTRY* Combine(RequestStorage& s, const CombineSetting& r) {
  auto* e = s.Entry<zrscn__COMBINE__SETTING__ENTRY>();
  s.Code(e->mode, CombineModeToText(r.mode));
  s.Code(e->layout, CombineLayoutToText(r.layout));
  s.Code(e->border_USCOREline, CombineBorderLineToText(r.borderLine));
  return e;
}

zrscn__PRINT__DUPLEX__SETTING__ENTRY* PrintDuplex(RequestStorage& s, const PrintDuplexSetting& r) {
  auto* e = s.Entry<zrscn__PRINT__DUPLEX__SETTING__ENTRY>();
  s.Code(e->mode, OnOffOneBasedToText(r.mode));
  // Both the binding and the book finishing switch depend on duplex being on. The second is itself
  // an on/off code and is passed with either value.
  if (r.mode == kOn) {
    s.Code(e->finishing_USCOREbinding, BindingToText(r.finishingBinding));
    s.Code(e->book_USCOREoriginal_USCOREcopy_USCOREfinishing,
           OnOffOneBasedToText(r.bookOriginalCopyFinishing));
  }
  return e;
}

zrscn__BOOKLET__SETTING__ENTRY* Booklet(RequestStorage& s, const BookletSetting& r) {
  auto* e = s.Entry<zrscn__BOOKLET__SETTING__ENTRY>();
  s.Code(e->mode, OnOffOneBasedToText(r.mode));
  s.Code(e->binding_USCOREorientation, BindingToText(r.bindingOrientation));
  return e;
}

// Front and back widths have separate switches and neither implies the other: mode 1 with
// backFaceMode 2 sends the back widths alone.
zrscn__MARGIN__SETTING__ENTRY* Margin(RequestStorage& s, const MarginSetting& r) {
  auto* e = s.Entry<zrscn__MARGIN__SETTING__ENTRY>();
  s.Code(e->mode, OnOffOneBasedToText(r.mode));
  if (r.mode == kOn) {
    s.Number(e->width_USCOREleft_USCOREright, r.widthLeftRight);
    s.Number(e->width_USCOREtop_USCOREbottom, r.widthTopBottom);
  }
  s.Code(e->back_USCOREface_USCOREmode, OnOffOneBasedToText(r.backFaceMode));
  if (r.backFaceMode == kOn) {
    s.Number(e->back_USCOREface_USCOREwidth_USCOREleft_USCOREright, r.backFaceWidthLeftRight);
    s.Number(e->back_USCOREface_USCOREwidth_USCOREtop_USCOREbottom, r.backFaceWidthTopBottom);
  }
  return e;
}

zrscn__FORM__OVERLAY__SETTING__ENTRY* FormOverlay(RequestStorage& s, const FormOverlaySetting& r) {
  auto* e = s.Entry<zrscn__FORM__OVERLAY__SETTING__ENTRY>();
  s.Code(e->mode, FormOverlayModeToText(r.mode));
  // Both 0, the unset code, and 1, "NONE", end the entry after its mode, so box number, password
  // and document name are sent only for a real overlay. Testing against 1 alone would let an unset
  // mode send them.
  if (r.mode != 0 && r.mode != kNone) {
    s.Number(e->exposure, r.exposure);
    s.Code(e->overlay_USCOREmethod, FormOverlayMethodToText(r.overlayMethod));
    s.Code(e->box_USCOREtype, BoxTypeToText(r.boxType));
    s.Number(e->box_USCOREnumber, r.boxNumber);
    s.Text(e->box_USCOREpassword, r.boxPassword);
    s.Text(e->document_USCOREname, r.documentName);
  }
  return e;
}

// Called by Page directly rather than through SubRecord, because the font is a part of PageSetting
// and not an optional pointer.
zrscn__STAMP__FONT__SETTING__ENTRY* PageFont(RequestStorage& s, const StampFontSetting& f) {
  auto* e = s.Entry<zrscn__STAMP__FONT__SETTING__ENTRY>();
  // The size travels as the bates stamp's does ("_105" for 10.5 points); unset sizes stay out.
  s.Code(e->size, StampFontSizeToText(f.size));
  // Both the array and a positive count are needed, so a NULL array with a leftover count is not
  // read. The texts are copied into the entry's own list in the caller's order, one for each code.
  if (f.styles != nullptr && f.styleCount > 0) {
    for (int32_t i = 0; i < f.styleCount; ++i) {
      e->style.push_back(StampFontStyleToText(f.styles[i]));
    }
  }
  s.Code(e->type, StampFontTypeToText(f.fontType));
  s.Code(e->color, StampFontColorToText(f.color));
  s.Number(e->density, f.density);
  s.Code(e->background, StampBackgroundToText(f.background));
  s.Number(e->position_USCOREadjustment_USCOREleft_USCOREright, f.positionAdjustLeftRight);
  s.Number(e->position_USCOREadjustment_USCOREtop_USCOREbottom, f.positionAdjustTopBottom);
  s.Code(e->duplex_USCOREposition_USCOREalignment, OnOffOneBasedToText(f.duplexPositionAlignment));
  s.Number(e->position_USCOREadjustment_USCOREleft_USCOREright_USCORE1_USCOREover_USCORE100_USCOREmm,
           f.positionAdjustLeftRightHundredthMm);
  s.Number(e->position_USCOREadjustment_USCOREtop_USCOREbottom_USCORE1_USCOREover_USCORE100_USCOREmm,
           f.positionAdjustTopBottomHundredthMm);
  return e;
}

zrscn__PAGE__SETTING__ENTRY* Page(RequestStorage& s, const PageSetting& r) {
  auto* e = s.Entry<zrscn__PAGE__SETTING__ENTRY>();
  s.Code(e->type, PageNumberStyleToText(r.type));
  // As in FormOverlay, 0 and 1 mean that no page number is printed, and then neither the numbering
  // nor the font is built.
  if (r.type != 0 && r.type != kNone) {
    s.Number(e->first_USCOREpage, r.firstPage);
    s.Number(e->start_USCOREpage_USCOREnumber, r.startPageNumber);
    s.Code(e->last_USCOREpage, LastPageModeToText(r.lastPage));
    // The manual last page and the manual denominator are passed along with their mode codes
    // without checking that the mode is manual.
    s.Number(e->last_USCOREpage_USCOREmanual_USCOREsetting, r.lastPageManualSetting);
    s.Code(e->denominator, AutoManualToText(r.denominator));
    s.Number(e->denominator_USCOREmanual_USCOREsetting, r.denominatorManualSetting);
    s.Code(e->print_USCOREposition, PageNumberPositionToText(r.printPosition));
    e->font_USCOREsetting = PageFont(s, r.font);
  }
  return e;
}

zrscn__CONTINUOUS__SCAN__ENTRY* ContinuousScan(RequestStorage& s, const ContinuousScanSetting& r) {
  auto* e = s.Entry<zrscn__CONTINUOUS__SCAN__ENTRY>();
  s.Code(e->mode, ContinuousScanModeToText(r.mode));
  s.Code(e->binding_USCOREorientation, BindingToText(r.bindingOrientation));
  return e;
}

zrscn__ZOOM__SETTING__ENTRY* Zoom(RequestStorage& s, const ZoomSetting& r) {
  auto* e = s.Entry<zrscn__ZOOM__SETTING__ENTRY>();
  s.Code(e->zoom_USCOREtype, CopyZoomToText(r.zoomType));
  // Separate horizontal and vertical factors exist only for zoom type 3. For any other type the
  // nested entry is not created and the type text stands alone.
  if (r.zoomType == kXyZoom) {
    auto* xy = s.Entry<zrscn__XY__ZOOM__ENTRY>();
    s.Number(xy->x_USCOREzoom, r.xZoom);
    s.Number(xy->y_USCOREzoom, r.yZoom);
    e->xy_USCOREzoom = xy;
  }
  return e;
}

zrscn__FINISHING__PROCESS__SETTING__ENTRY* Finishing(RequestStorage& s, const FinishingSetting& r) {
  auto* e = s.Entry<zrscn__FINISHING__PROCESS__SETTING__ENTRY>();
  s.Code(e->collate, OnOffOneBasedToText(r.collate));
  s.Code(e->offset, OffsetToText(r.offset));
  s.Code(e->staple, StaplePositionToText(r.staple));
  s.Code(e->punch, PunchModeToText(r.punch));
  s.Code(e->punch_USCOREposition, PunchPositionToText(r.punchPosition));
  s.Code(e->fold, FoldToText(r.fold));
  // The three-fold entry is filled before it is known to be needed, since only the conversion
  // shows whether a code has a name.
  auto* three_fold = s.Entry<zrscn__THREE__FOLD__SETTING__ENTRY>();
  s.Code(three_fold->face, ThreeFoldFaceToText(r.threeFoldFace));
  s.Code(three_fold->mode, ThreeFoldModeToText(r.threeFoldMode));
  // This relies on a new entry starting with null members and on Code leaving a member null when
  // the text is empty. One named code is enough to attach the entry; with none it stays unused in
  // the storage and the fold is sent without an empty child element.
  if (three_fold->face != nullptr || three_fold->mode != nullptr) {
    e->three_USCOREfold_USCOREsetting = three_fold;
  }
  return e;
}

// A sub-record's element, built only when the caller gave the sub-record.
template <typename Entry, typename Record>
void SubRecord(Entry*& member, RequestStorage& storage, const Record* record,
               Entry* (*build)(RequestStorage&, const Record&)) {
  // A NULL record leaves the member as it was, null in a new entry, so the element is absent from
  // the request. Entry and Record are deduced from the member, the record and the builder
  // together, so pairing a record with the wrong builder does not compile.
  if (record != nullptr) {
    member = build(storage, *record);
  }
}

}  // namespace

// Meant to run once on a new set: the entry is not cleared first, so a second run would append the
// two colours again and keep sub-records of the first request that the second one does not give.
bool BuildCopySettings(zrscn__COPY__SETTING__ENTRY** block, CopySettingSet& set,
                       const StartScanToPrintReq& r) {
  RequestStorage& s = set.storage;
  zrscn__COPY__SETTING__ENTRY& e = set.copy_setting;
  s.Code(e.color_USCOREmode, CopyColorModeToText(r.colorMode));
  s.Code(e.single_USCOREcolor_USCOREcopy_USCOREsetting, SingleColorModeToText(r.singleColor));
  // The list has no placeholders. If twoColor1 has no name and twoColor2 has one, the result is a
  // single element holding the second colour, and with both named the order is first, then second.
  for (int32_t code : {r.twoColor1, r.twoColor2}) {
    if (std::string text = SingleColorModeToText(code); !text.empty()) {
      e.two_USCOREcolor_USCOREcopy_USCOREsetting.push_back(std::move(text));
    }
  }
  s.Code(e.negative_USCOREimage, OnOffOneBasedToText(r.negativeImage));
  s.Code(e.mirror_USCOREimage, OnOffOneBasedToText(r.mirrorImage));
  s.Code(e.auto_USCOREimage_USCORErotation, OnOffOneBasedToText(r.autoImageRotation));
  SubRecord(e.memo_USCOREpage_USCOREsetting, s, r.memoPage, &MemoPage);
  SubRecord(e.image_USCORErepeat_USCOREsetting, s, r.imageRepeat, &ImageRepeat);
  SubRecord(e.poster_USCOREsetting, s, r.poster, &Poster);
  SubRecord(e.ohp_USCOREsetting, s, r.ohp, &Ohp);
  SubRecord(e.repeat_USCOREcopy_USCOREsetting, s, r.repeatCopy, &RepeatCopy);
  SubRecord(e.hue_USCOREadjustment_USCOREsetting, s, r.hueAdjustment, &HueAdjustment);
  SubRecord(e.color_USCOREbalance_USCOREsetting, s, r.colorBalance, &ColorBalance);
  SubRecord(e.one_USCOREtouch_USCOREquality_USCOREsetting, s, r.oneTouchQuality, &OneTouchQuality);
  s.Code(e.document_USCOREprocessor_USCOREcopy_USCOREmode,
         DocumentProcessorCopyModeToText(r.documentProcessorCopyMode));
  s.Code(e.saturation_USCOREadjustment, AdjustLevelToText(r.saturationAdjustment));
  // Zero and negative counts mean that no count was chosen, and the element is left out instead of
  // being sent as 0.
  if (r.copies > 0)
    s.Number(e.copies, r.copies);
  SubRecord(e.tonerlean, s, r.tonerSaving, &Tonerlean);
  SubRecord(e.paper_USCOREsource, s, r.paperSource, &PaperSource);
  SubRecord(e.paper_USCOREeject, s, r.paperEject, &PaperEject);
  SubRecord(e.combine_USCOREsetting, s, r.combine, &Combine);
  SubRecord(e.print_USCOREduplex_USCOREsetting, s, r.printDuplex, &PrintDuplex);
  SubRecord(e.booklet_USCOREsetting, s, r.booklet, &Booklet);
  SubRecord(e.margin_USCOREsetting, s, r.margin, &Margin);
  SubRecord(e.form_USCOREoverlay_USCOREsetting, s, r.formOverlay, &FormOverlay);
  SubRecord(e.page_USCOREsetting, s, r.pageSetting, &Page);
  s.Code(e.cover, BookletCoverToText(r.cover));
  s.Code(e.front_USCOREcover, CoverPrintToText(r.frontCover));
  s.Code(e.back_USCOREcover, CoverPrintToText(r.backCover));
  s.Code(e.priority_USCOREoverride_USCOREsetting, PriorityOverrideToText(r.priorityOverride));
  s.Code(e.exposure_USCORElevel, ExposureLevelToText(r.exposureLevel));
  s.Code(e.background_USCOREexposure_USCOREadjust,
         BackgroundExposureAdjustToText(r.backgroundExposureAdjust));
  s.Code(e.original_USCOREimage_USCOREdetail, OriginalImageDetailToText(r.originalImageDetail));
  s.Code(e.highlighter, OnOffOneBasedToText(r.highlighter));
  s.Code(e.sharpness, SharpnessToText(r.sharpness));
  // The values are matched to BorderEraseFields by position alone. They are mostly plain numbers,
  // so two swapped entries would still compile and send a width for the wrong edge; keep this
  // order in step with the struct.
  e.border_USCOREerase = BuildBorderEraseEntry(
      set.border_erase,
      BorderEraseFields{r.borderErase, r.borderEraseSheet, r.borderEraseBookBorder, r.borderEraseBookGutter,
                        r.borderEraseTop, r.borderEraseBottom, r.borderEraseLeft, r.borderEraseRight,
                        r.borderEraseSheet1Over100Mm, r.borderEraseBookBorder1Over100Mm,
                        r.borderEraseBookGutter1Over100Mm, r.borderEraseTop1Over100Mm,
                        r.borderEraseBottom1Over100Mm, r.borderEraseLeft1Over100Mm,
                        r.borderEraseRight1Over100Mm, r.backBorderErase});
  SubRecord(e.continuous_USCOREscan_USCOREmode, s, r.continuousScan, &ContinuousScan);
  s.Code(e.duplex_USCOREmode, DuplexModeToText(r.duplexMode));
  s.Code(e.binding, BindingToText(r.binding));
  s.Code(e.original_USCOREsize_USCOREmixed, OriginalSizeMixedToText(r.originalSizeMixed));
  // The one on/off code in this function that uses the zero-based table. It must not be compared
  // with kOn, which belongs to the one-based codes.
  s.Code(e.prevent_USCOREbleed_USCOREthrough, OnOffZeroBasedToText(r.preventBleedThrough));
  s.Code(e.sharpness_USCOREemphasis, SharpnessToText(r.sharpnessEmphasis));
  s.Code(e.sharpness_USCOREmode, SharpnessModeToText(r.sharpnessMode));
  SubRecord(e.zoom, s, r.zoom, &Zoom);
  s.Code(e.blank_USCOREpage_USCOREskip, OnOffOneBasedToText(r.blankPageSkip));
  s.Code(e.blank_USCOREpage_USCOREdetective_USCORElevel,
         BlankPageDetectiveLevelToText(r.blankPageDetectiveLevel));
  s.Code(e.silent_USCOREmode, SilentModeToText(r.silentMode));
  // The additional information decides whether the file name element exists at all. When its code
  // has no name, r.fileName is not sent either; when it has one, the name goes with it.
  if (std::string information = FileNameAdditionalInfoToText(r.fileNameAdditionalInfo);
      !information.empty()) {
    auto* file_name = s.Entry<zrscn__FILE__NAME__ENTRY>();
    file_name->additional_USCOREinformation = std::move(information);
    file_name->name = TextOrEmpty(r.fileName);
    e.file_USCOREname = file_name;
  }
  // The stamp and the notice below use slots of the embedded scan set, because their builders are
  // declared for a ScanConfigurationSet and do not have the signature SubRecord expects.
  if (r.batesStamp != nullptr) {
    BuildBatesStamp(set.scan.bates_stamp.entry, set.scan, *r.batesStamp);
    e.bates_USCOREstamp = &set.scan.bates_stamp.entry;
  }
  SubRecord(e.finishing_USCOREprocess_USCOREsetting, s, r.finishing, &Finishing);
  if (r.jobFinishNotice != nullptr) {
    // The notice is first reduced to a common set of fields, which is what the builder accepts in
    // place of this request's own record type.
    BuildJobFinishNotice(set.scan.job_finish_notice.entry, set.scan,
                         JobFinishNoticeFieldsOf(*r.jobFinishNotice));
    e.job_USCOREfinish_USCOREnotice = &set.scan.job_finish_notice.entry;
  }
  s.Code(e.centering, OnOffOneBasedToText(r.centering));
  s.Code(e.contrast, ScanContrastToText(r.contrast));
  s.Code(e.table_USCOREcopy_USCOREmode, TableCopyModeToText(r.tableCopyMode));
  s.Code(e.outside_USCOREerase, OnOffOneBasedToText(r.outsideErase));
  *block = &e;
  return true;
}

bool BuildPrintOriginalConfiguration(zrscn__ORIGINAL__CONFIGURATION__ENTRY** block, CopySettingSet& set,
                                     const StartScanToPrintReq& r) {
  RequestStorage& s = set.storage;
  zrscn__ORIGINAL__CONFIGURATION__ENTRY& e = set.original;
  s.Code(e.original_USCOREimage, OriginalImageToText(r.originalImage));
  // The text is kept in a local because it is needed twice: to decide about the custom size and
  // then as the value sent.
  std::string size = ScanOriginalSizeToText(r.originalSize);
  // The test is on the converted text and not on a code number, so it follows the size table if
  // the codes there are renumbered. For every other size the dimensions in the request are
  // ignored.
  if (size == "CUSTOM") {
    set.original_custom_size.length = r.customLength;
    set.original_custom_size.width = r.customWidth;
    s.Number(set.original_custom_size.length_USCORE1_USCOREover_USCORE10_USCOREmm, r.customLength1Over10Mm);
    s.Number(set.original_custom_size.width_USCORE1_USCOREover_USCORE10_USCOREmm, r.customWidth1Over10Mm);
    e.original_USCOREcustom_USCOREsize = &set.original_custom_size;
  }
  // The move must stay after the comparison above, since it may leave the local string empty.
  s.Code(e.original_USCOREsize, std::move(size));
  s.Code(e.original_USCOREorientation, OriginalOrientationToText(r.originalOrientation));
  s.Code(e.original_USCOREplacement, OriginalPlacementToText(r.originalPlacement));
  *block = &e;
  return true;
}

}  // namespace zr::netscan
