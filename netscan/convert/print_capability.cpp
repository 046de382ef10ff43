/*
 * Builds the record of what a copy job may set, in two walks over the same device answer. The Walk
 * templates name each field once, with its count, wire element and text-to-code function; the pass
 * object they are given decides whether a visit makes room or fills values. AllocCopySetting and
 * AllocOriginal walk with the allocating pass, which takes lists and nested blocks from the
 * buffer. The Read functions then walk again with a reading pass and rely on the pointers and
 * counts left by the first walk, so allocation has to come first and use the same entry. Running
 * out of memory shows in the pass's ok(), not as a stopped walk.
 */
#include "netscan/convert/print_capability.h"

#include "netscan/convert/border_erase_capability.h"
#include "netscan/convert/capability_passes.h"
#include "netscan/convert/capability_reader.h"

namespace zr::netscan {

namespace {

// Pass one of the copy capability: the nested blocks are allocated by the buffer.
class PrintAllocationPass : public AllocationPass {
 public:
  // The base class is handed the buffer's lists, while nested blocks come from the buffer itself
  // through buffer_. The pass keeps only a reference, so the buffer has to outlive it; here both
  // users create the pass on the stack inside a buffer method.
  explicit PrintAllocationPass(ScanToPrintCapabilityBuffer& buffer)
      : AllocationPass(buffer.lists()), buffer_(buffer) {}

  // Joins both kinds of failure: value lists, tracked by the base class, and nested blocks,
  // tracked here. The base call has to stay qualified, since a bare ok() would call this method
  // again without end.
  bool ok() const { return AllocationPass::ok() && blocks_ok_; }

  // Creates the block for an element that was sent and stores it in the parent's field. Callers
  // take a NULL result as "do not descend", so a walk that has run out of memory still goes on to
  // its end without touching a missing block.
  template <typename Block>
  Block* SubRecord(Block*& pointer) {
    // This test is what makes a failure stick. The line that sets blocks_ok_ assigns rather than
    // combines, so without the early return a later block that fits would turn false back into
    // true and hide the gap. The parent's field is left as it was.
    if (!ok())
      return nullptr;
    // AllocBlock value-initialises the block and keeps ownership of it in the buffer. The parent
    // field only borrows the address, so the record must not be used once the buffer is gone.
    pointer = buffer_.AllocBlock<Block>();
    blocks_ok_ = pointer != nullptr;
    return pointer;
  }
  // Handles the stamp in one call that makes the block together with its lists. That is why it has
  // a method of its own beside SubRecord, and why WalkCopySetting does not descend into the
  // stamp's fields.
  void BatesStamp(BatesStampCapability*& pointer, const zrscn__BATES__STAMP__CAPABILITY__ENTRY& entry) {
    if (!ok())
      return;
    // NULL here covers both a missing block and a block whose lists did not fit, because
    // AllocBatesStamp reports the two alike.
    pointer = buffer_.AllocBatesStamp(entry);
    blocks_ok_ = pointer != nullptr;
  }

 private:
  ScanToPrintCapabilityBuffer& buffer_;
  // Starts true and can change to false once; both methods that write it return early after that.
  bool blocks_ok_ = true;
};

// Second pass of the copy part. Lists, ranges and lengths come from the base class, and only the
// stamp needs an addition, because WalkCopySetting calls BatesStamp on whichever pass it is given.
class PrintReadingPass : public ReadingPass {
 public:
  void BatesStamp(BatesStampCapability*& pointer, const zrscn__BATES__STAMP__CAPABILITY__ENTRY& entry) {
    // The field is NULL if the first pass did not get a stamp block; the values are then skipped
    // instead of written through it.
    if (pointer != nullptr)
      ReadBatesStampCapability(*pointer, entry);
  }
};

// Visits the font part of the page number setting. Each line passes the list or range field
// together with the wire element it belongs to, so allocation and reading cannot drift apart: a
// field added here is handled by both passes.
template <typename Pass>
void WalkPageFont(Pass& pass, BatesFontCapability& c,
                  const zrscn__STAMP__FONT__SETTING__CAPABILITY__ENTRY& e) {
  // Sizes go through SizeList, which takes no text-to-code function, unlike the List calls below.
  pass.SizeList(c.size, c.sizeCount, e.size);
  pass.List(c.style, c.styleCount, e.style, StampFontStyleFromText);
  pass.List(c.type, c.typeCount, e.type, StampFontTypeFromText);
  pass.List(c.color, c.colorCount, e.color, StampFontColorFromText);
  pass.Range(c.densityRange, e.density);
  pass.List(c.background, c.backgroundCount, e.background, StampBackgroundFromText);
  pass.Range(c.positionAdjustmentLeftRightRange, e.position_USCOREadjustment_USCOREleft_USCOREright);
  pass.Range(c.positionAdjustmentTopBottomRange, e.position_USCOREadjustment_USCOREtop_USCOREbottom);
  pass.List(c.duplexPositionAlignment, c.duplexPositionAlignmentCount,
            e.duplex_USCOREposition_USCOREalignment, OnOffOneBasedFromText);
  // The same two adjustments again in hundredths of a millimetre. They are taken from wire
  // elements of their own and not calculated from the ranges above.
  pass.Range(c.positionAdjustmentLeftRight1Over100MmRange,
             e.position_USCOREadjustment_USCOREleft_USCOREright_USCORE1_USCOREover_USCORE100_USCOREmm);
  pass.Range(c.positionAdjustmentTopBottom1Over100MmRange,
             e.position_USCOREadjustment_USCOREtop_USCOREbottom_USCORE1_USCOREover_USCORE100_USCOREmm);
}

// Visits the page number setting and, one level down, its font. Pages and numbers are ranges,
// while the choices that decide whether a manual number applies, such as last page and
// denominator, are lists of codes.
template <typename Pass>
void WalkPage(Pass& pass, PageNumberCapability& c, const zrscn__PAGE__SETTING__CAPABILITY__ENTRY& e) {
  pass.List(c.type, c.typeCount, e.type, PageNumberStyleFromText);
  pass.Range(c.firstPageRange, e.first_USCOREpage);
  pass.Range(c.startPageNumberRange, e.start_USCOREpage_USCOREnumber);
  pass.List(c.lastPage, c.lastPageCount, e.last_USCOREpage, LastPageModeFromText);
  pass.Range(c.lastPageManualSettingRange, e.last_USCOREpage_USCOREmanual_USCOREsetting);
  pass.List(c.denominator, c.denominatorCount, e.denominator, AutoManualFromText);
  pass.Range(c.denominatorManualSettingRange, e.denominator_USCOREmanual_USCOREsetting);
  pass.List(c.printPosition, c.printPositionCount, e.print_USCOREposition, PageNumberPositionFromText);
  // The wire element is tested before a block is asked for, so an answer without a font costs no
  // memory and leaves c.font as it was, NULL in a zeroed block.
  if (e.font_USCOREsetting != nullptr) {
    if (BatesFontCapability* font = pass.SubRecord(c.font))
      WalkPageFont(pass, *font, *e.font_USCOREsetting);
  }
}

// Visits the feeder lists and then the tray, which is a block of its own below the paper source
// block.
template <typename Pass>
void WalkPaperSource(Pass& pass, PaperSourceCapability& c, const zrscn__PAPER__SOURCE__CAPABILITY__ENTRY& e) {
  pass.List(c.feederSelection, c.feederSelectionCount, e.feeder_USCOREselection, AutoManualFromText);
  pass.List(c.feeder, c.feederCount, e.feeder, FeederFromText);
  const auto* tray_entry = e.mp_USCOREtray_USCOREsetting;
  if (tray_entry == nullptr)
    return;
  MpTrayCapability* tray = pass.SubRecord(c.mpTray);
  // In the first pass NULL means that memory ran out. Returning is enough, since the pass
  // remembers the failure and AllocCopySetting reports it at the end.
  if (tray == nullptr)
    return;
  // The tray walk gets the same pass, so its lists are allocated or filled in step with the rest.
  WalkMpTrayCapability(pass, *tray, *tray_entry);
}

// One nested block: allocated (pass one) or looked up (pass two), then walked by `walk`.
template <typename Pass, typename Block, typename Entry, typename Walk>
void Nested(Pass& pass, Block*& pointer, const Entry* entry, Walk walk) {
  // An element that was not sent leaves the pointer alone. With no poster setting in the answer,
  // for example, c.poster keeps the NULL of the zeroed part, which tells a reader of the record
  // that nothing was offered.
  if (entry != nullptr) {
    // The walk takes references, so it may run only when both the block and the entry exist. With
    // a NULL block the nested fields are skipped and the outer walk carries on.
    if (Block* block = pass.SubRecord(pointer))
      walk(*block, *entry);
  }
}

// Plain lists and ranges go straight to the pass; grouped settings go through Nested with a lambda
// for their fields. The lambdas capture the pass by reference, which holds because Nested calls
// them at once and does not keep them. Both passes run this one function, so a new field needs one
// line here, plus its member in the record.
template <typename Pass>
void WalkCopySetting(Pass& pass, CopySettingCapability& c, const zrscn__COPY__SETTING__CAPABILITY__ENTRY& e) {
  pass.List(c.colorMode, c.colorModeCount, e.color_USCOREmode, CopyColorModeFromText);
  // Single colour and two colour draw on the same colour table, so a code means the same colour in
  // both lists.
  pass.List(c.singleColor, c.singleColorCount, e.single_USCOREcolor_USCOREcopy_USCOREsetting,
            SingleColorModeFromText);
  pass.List(c.twoColor, c.twoColorCount, e.two_USCOREcolor_USCOREcopy_USCOREsetting, SingleColorModeFromText);
  pass.List(c.negativeImage, c.negativeImageCount, e.negative_USCOREimage, OnOffOneBasedFromText);
  pass.List(c.mirrorImage, c.mirrorImageCount, e.mirror_USCOREimage, OnOffOneBasedFromText);
  pass.List(c.autoImageRotation, c.autoImageRotationCount, e.auto_USCOREimage_USCORErotation,
            OnOffOneBasedFromText);
  // Memo pages reuse the mode and border-line tables of the combine setting, but the 2-in-1 and
  // 4-in-1 positions each have a table of their own and their codes must not be mixed.
  Nested(pass, c.memoPage, e.memo_USCOREpage_USCOREsetting, [&](MemoPageCapability& b, const auto& x) {
    pass.List(b.mode, b.modeCount, x.mode, CombineModeFromText);
    pass.List(b.position2In1, b.position2In1Count, x.layout_USCOREposition_USCORE2in1,
              MemoPagePosition2In1FromText);
    pass.List(b.position4In1, b.position4In1Count, x.layout_USCOREposition_USCORE4in1,
              MemoPagePosition4In1FromText);
    pass.List(b.borderLine, b.borderLineCount, x.border_USCOREline, CombineBorderLineFromText);
  });
  Nested(pass, c.imageRepeat, e.image_USCORErepeat_USCOREsetting,
         [&](ImageRepeatCapability& b, const auto& x) {
           pass.List(b.mode, b.modeCount, x.mode, ImageRepeatModeFromText);
           pass.Range(b.zoomRange, x.zoom);
           pass.List(b.originalRange, b.originalRangeCount, x.original_USCORErange, OnOffOneBasedFromText);
           // The four edges of the original range come first in the plain unit and then in tenths
           // of a millimetre. Each is its own wire element and its own range, and an answer may
           // fill one set without the other.
           pass.Range(b.originalRangeY1Range, x.original_USCORErange_USCOREy1);
           pass.Range(b.originalRangeX1Range, x.original_USCORErange_USCOREx1);
           pass.Range(b.originalRangeX2Range, x.original_USCORErange_USCOREx2);
           pass.Range(b.originalRangeY2Range, x.original_USCORErange_USCOREy2);
           pass.Range(b.originalRangeY1_1Over10MmRange,
                      x.original_USCORErange_USCOREy1_USCORE1_USCOREover_USCORE10_USCOREmm);
           pass.Range(b.originalRangeX1_1Over10MmRange,
                      x.original_USCORErange_USCOREx1_USCORE1_USCOREover_USCORE10_USCOREmm);
           pass.Range(b.originalRangeX2_1Over10MmRange,
                      x.original_USCORErange_USCOREx2_USCORE1_USCOREover_USCORE10_USCOREmm);
           pass.Range(b.originalRangeY2_1Over10MmRange,
                      x.original_USCORErange_USCOREy2_USCORE1_USCOREover_USCORE10_USCOREmm);
         });
  Nested(pass, c.poster, e.poster_USCOREsetting, [&](PosterCapability& b, const auto& x) {
    pass.List(b.mode, b.modeCount, x.mode, PosterModeFromText);
    pass.List(b.finishingSize, b.finishingSizeCount, x.finishing_USCOREsize, PosterFinishingSizeFromText);
    pass.Range(b.zoomRange, x.zoom);
    pass.Range(b.copiesRange, x.copies);
  });
  Nested(pass, c.ohp, e.ohp_USCOREsetting, [&](OhpCapability& b, const auto& x) {
    pass.List(b.type, b.typeCount, x.type, OhpSlipSheetFromText);
    pass.List(b.feeder, b.feederCount, x.feeder, FeederFromText);
  });
  Nested(pass, c.repeatCopy, e.repeat_USCOREcopy_USCOREsetting, [&](RepeatCopyCapability& b, const auto& x) {
    pass.List(b.reserve, b.reserveCount, x.reserve, OnOffOneBasedFromText);
    // For a password the capability holds a length, not a list: Length is given the minimum and
    // maximum to set. File name, document name, box password and e-mail address below are handled
    // the same way.
    pass.Length(b.passwordLength.min, b.passwordLength.max, x.password);
  });
  // Apart from the mode, the nine adjustments of this block share AdjustLevelFromText, so a given
  // level has the same code for each colour.
  Nested(pass, c.hueAdjustment, e.hue_USCOREadjustment_USCOREsetting,
         [&](HueAdjustmentCapability& b, const auto& x) {
           pass.List(b.mode, b.modeCount, x.mode, HueAdjustmentModeFromText);
           pass.List(b.yellowGreenBlueMagenta, b.yellowGreenBlueMagentaCount,
                     x.yellow_USCOREgreen_USCOREblue_USCOREmagenta_USCOREadjustment, AdjustLevelFromText);
           pass.List(b.greenCyanMagentaRed, b.greenCyanMagentaRedCount,
                     x.green_USCOREcyan_USCOREmagenta_USCOREred_USCOREadjustment, AdjustLevelFromText);
           pass.List(b.cyanBlueRedYellow, b.cyanBlueRedYellowCount,
                     x.cyan_USCOREblue_USCOREred_USCOREyellow_USCOREadjustment, AdjustLevelFromText);
           pass.List(b.cyan, b.cyanCount, x.cyan_USCOREadjustment, AdjustLevelFromText);
           pass.List(b.magenta, b.magentaCount, x.magenta_USCOREadjustment, AdjustLevelFromText);
           pass.List(b.yellow, b.yellowCount, x.yellow_USCOREadjustment, AdjustLevelFromText);
           pass.List(b.red, b.redCount, x.red_USCOREadjustment, AdjustLevelFromText);
           pass.List(b.green, b.greenCount, x.green_USCOREadjustment, AdjustLevelFromText);
           pass.List(b.blue, b.blueCount, x.blue_USCOREadjustment, AdjustLevelFromText);
         });
  Nested(pass, c.colorBalance, e.color_USCOREbalance_USCOREsetting,
         [&](ColorBalanceCapability& b, const auto& x) {
           pass.List(b.mode, b.modeCount, x.mode, OnOffOneBasedFromText);
           pass.Range(b.cyanRange, x.cyan);
           pass.Range(b.magentaRange, x.magenta);
           pass.Range(b.yellowRange, x.yellow);
           pass.Range(b.blackRange, x.black);
         });
  Nested(pass, c.oneTouchQuality, e.one_USCOREtouch_USCOREquality_USCOREsetting,
         [&](OneTouchQualityCapability& b, const auto& x) {
           pass.List(b.adjustment, b.adjustmentCount, x.adjustment, OneTouchQualityAdjustmentFromText);
           pass.List(b.detail, b.detailCount, x.detail, OneTouchQualityDetailFromText);
         });
  pass.List(c.documentProcessorCopyMode, c.documentProcessorCopyModeCount,
            e.document_USCOREprocessor_USCOREcopy_USCOREmode, DocumentProcessorCopyModeFromText);
  pass.List(c.saturationAdjustment, c.saturationAdjustmentCount, e.saturation_USCOREadjustment,
            AdjustLevelFromText);
  pass.Range(c.copiesRange, e.copies);
  // The wire calls this element tonerlean; in the record it is tonerSaving.
  Nested(pass, c.tonerSaving, e.tonerlean, [&](TonerSavingCapability& b, const auto& x) {
    pass.List(b.mode, b.modeCount, x.mode, OnOffOneBasedFromText);
    pass.List(b.level, b.levelCount, x.level, AdjustLevelFromText);
  });
  // Two blocks can come from this one element: the paper source, made by Nested, and the tray,
  // made inside WalkPaperSource. The order matters, because the tray's pointer is a field of the
  // paper source block.
  Nested(pass, c.paperSource, e.paper_USCOREsource,
         [&](PaperSourceCapability& b, const auto& x) { WalkPaperSource(pass, b, x); });
  Nested(pass, c.paperEject, e.paper_USCOREeject, [&](PaperEjectCapability& b, const auto& x) {
    pass.List(b.outputBin, b.outputBinCount, x.output_USCOREbin, OutputBinFromText);
    pass.List(b.outputFace, b.outputFaceCount, x.output_USCOREface, OutputFaceFromText);
  });
  Nested(pass, c.combine, e.combine_USCOREsetting, [&](CombineCapability& b, const auto& x) {
    pass.List(b.mode, b.modeCount, x.mode, CombineModeFromText);
    pass.List(b.layout, b.layoutCount, x.layout, CombineLayoutFromText);
    pass.List(b.borderLine, b.borderLineCount, x.border_USCOREline, CombineBorderLineFromText);
  });
  Nested(pass, c.printDuplex, e.print_USCOREduplex_USCOREsetting,
         [&](PrintDuplexCapability& b, const auto& x) {
           pass.List(b.mode, b.modeCount, x.mode, OnOffOneBasedFromText);
           pass.List(b.finishingBinding, b.finishingBindingCount, x.finishing_USCOREbinding, BindingFromText);
           pass.List(b.bookOriginalCopyFinishing, b.bookOriginalCopyFinishingCount,
                     x.book_USCOREoriginal_USCOREcopy_USCOREfinishing, OnOffOneBasedFromText);
         });
  Nested(pass, c.booklet, e.booklet_USCOREsetting, [&](BookletCapability& b, const auto& x) {
    pass.List(b.mode, b.modeCount, x.mode, OnOffOneBasedFromText);
    pass.List(b.bindingOrientation, b.bindingOrientationCount, x.binding_USCOREorientation, BindingFromText);
  });
  // The back face has its own mode and its own two width ranges, independent of the front's.
  // Nothing here copies the front values when the back face is not sent.
  Nested(pass, c.margin, e.margin_USCOREsetting, [&](MarginCapability& b, const auto& x) {
    pass.List(b.mode, b.modeCount, x.mode, OnOffOneBasedFromText);
    pass.Range(b.widthLeftRightRange, x.width_USCOREleft_USCOREright);
    pass.Range(b.widthTopBottomRange, x.width_USCOREtop_USCOREbottom);
    pass.List(b.backFaceMode, b.backFaceModeCount, x.back_USCOREface_USCOREmode, OnOffOneBasedFromText);
    pass.Range(b.backFaceWidthLeftRightRange, x.back_USCOREface_USCOREwidth_USCOREleft_USCOREright);
    pass.Range(b.backFaceWidthTopBottomRange, x.back_USCOREface_USCOREwidth_USCOREtop_USCOREbottom);
  });
  Nested(
      pass, c.formOverlay, e.form_USCOREoverlay_USCOREsetting, [&](FormOverlayCapability& b, const auto& x) {
        pass.List(b.mode, b.modeCount, x.mode, FormOverlayModeFromText);
        pass.Range(b.exposureRange, x.exposure);
        pass.List(b.overlayMethod, b.overlayMethodCount, x.overlay_USCOREmethod, FormOverlayMethodFromText);
        pass.List(b.boxType, b.boxTypeCount, x.box_USCOREtype, BoxTypeFromText);
        pass.Range(b.boxNumberRange, x.box_USCOREnumber);
        pass.Length(b.boxPasswordLength.min, b.boxPasswordLength.max, x.box_USCOREpassword);
        pass.Length(b.documentNameLength.min, b.documentNameLength.max, x.document_USCOREname);
      });
  // The deepest page branch: the copy part points to the page number block, which points to the
  // font block, and each is made only if its parent was.
  Nested(pass, c.pageSetting, e.page_USCOREsetting,
         [&](PageNumberCapability& b, const auto& x) { WalkPage(pass, b, x); });
  pass.List(c.cover, c.coverCount, e.cover, BookletCoverFromText);
  pass.List(c.frontCover, c.frontCoverCount, e.front_USCOREcover, CoverPrintFromText);
  pass.List(c.backCover, c.backCoverCount, e.back_USCOREcover, CoverPrintFromText);
  pass.List(c.priorityOverride, c.priorityOverrideCount, e.priority_USCOREoverride_USCOREsetting,
            PriorityOverrideFromText);
  pass.List(c.exposureLevel, c.exposureLevelCount, e.exposure_USCORElevel, ExposureLevelFromText);
  pass.List(c.backgroundExposureAdjust, c.backgroundExposureAdjustCount,
            e.background_USCOREexposure_USCOREadjust, BackgroundExposureAdjustFromText);
  pass.List(c.originalImageDetail, c.originalImageDetailCount, e.original_USCOREimage_USCOREdetail,
            OriginalImageDetailFromText);
  pass.List(c.highlighter, c.highlighterCount, e.highlighter, OnOffOneBasedFromText);
  pass.List(c.sharpness, c.sharpnessCount, e.sharpness, SharpnessFromText);
  // Nested makes the outer block; what lies below it is left to the border-erase walk, which is
  // given the same pass.
  Nested(pass, c.borderErase, e.border_USCOREerase,
         [&](BorderEraseCapability& b, const auto& x) { WalkBorderEraseCapability(pass, b, x); });
  Nested(pass, c.continuousScan, e.continuous_USCOREscan_USCOREmode,
         [&](ContinuousScanCapability& b, const auto& x) {
           pass.List(b.mode, b.modeCount, x.mode, ContinuousScanModeFromText);
           pass.List(b.bindingOrientation, b.bindingOrientationCount, x.binding_USCOREorientation,
                     BindingFromText);
         });
  pass.List(c.duplexMode, c.duplexModeCount, e.duplex_USCOREmode, DuplexModeFromText);
  pass.List(c.binding, c.bindingCount, e.binding, BindingFromText);
  pass.List(c.originalSizeMixed, c.originalSizeMixedCount, e.original_USCOREsize_USCOREmixed,
            OriginalSizeMixedFromText);
  // This field uses the zero-based on/off table, whereas the other on/off lists in this walk use
  // the one-based one. Swapping the function would give callers codes from the wrong table.
  pass.List(c.preventBleedThrough, c.preventBleedThroughCount, e.prevent_USCOREbleed_USCOREthrough,
            OnOffZeroBasedFromText);
  // Emphasis shares the table of plain sharpness; only the sharpness mode has a table of its own.
  pass.List(c.sharpnessEmphasis, c.sharpnessEmphasisCount, e.sharpness_USCOREemphasis, SharpnessFromText);
  pass.List(c.sharpnessMode, c.sharpnessModeCount, e.sharpness_USCOREmode, SharpnessModeFromText);
  Nested(pass, c.zoom, e.zoom, [&](CopyZoomCapability& b, const auto& x) {
    pass.List(b.zoomType, b.zoomTypeCount, x.zoom_USCOREtype, CopyZoomFromText);
    // The x and y ranges sit directly in the zoom block although the wire groups them in an
    // element of their own. No further block is needed, only this test, and both ranges stay
    // zeroed when the element is absent.
    if (x.xy_USCOREzoom != nullptr) {
      pass.Range(b.xZoomRange, x.xy_USCOREzoom->x_USCOREzoom);
      pass.Range(b.yZoomRange, x.xy_USCOREzoom->y_USCOREzoom);
    }
  });
  pass.List(c.blankPageSkip, c.blankPageSkipCount, e.blank_USCOREpage_USCOREskip, OnOffOneBasedFromText);
  pass.List(c.blankPageDetectiveLevel, c.blankPageDetectiveLevelCount,
            e.blank_USCOREpage_USCOREdetective_USCORElevel, BlankPageDetectiveLevelFromText);
  pass.List(c.silentMode, c.silentModeCount, e.silent_USCOREmode, SilentModeFromText);
  Nested(pass, c.fileName, e.file_USCOREname, [&](FileNameCapability& b, const auto& x) {
    pass.Length(b.nameLength.min, b.nameLength.max, x.name);
    pass.List(b.additionalInformation, b.additionalInformationCount, x.additional_USCOREinformation,
              FileNameAdditionalInfoFromText);
  });
  // Goes round Nested because the passes treat the stamp differently from a plain block: the first
  // gets it complete with lists, the second fills it in one call.
  if (e.bates_USCOREstamp != nullptr) {
    pass.BatesStamp(c.batesStamp, *e.bates_USCOREstamp);
  }
  Nested(pass, c.finishing, e.finishing_USCOREprocess_USCOREsetting,
         [&](FinishingCapability& b, const auto& x) {
           pass.List(b.collate, b.collateCount, x.collate, OnOffOneBasedFromText);
           pass.List(b.offset, b.offsetCount, x.offset, OffsetFromText);
           pass.List(b.staple, b.stapleCount, x.staple, StaplePositionFromText);
           pass.List(b.punch, b.punchCount, x.punch, PunchModeFromText);
           pass.List(b.punchPosition, b.punchPositionCount, x.punch_USCOREposition, PunchPositionFromText);
           pass.List(b.fold, b.foldCount, x.fold, FoldFromText);
           // A block within a block: threeFold is a field of the finishing block, so it can be
           // made only once that block exists. If the finishing block could not be made, this
           // lambda does not run at all.
           Nested(pass, b.threeFold, x.three_USCOREfold_USCOREsetting,
                  [&](ThreeFoldCapability& t, const auto& y) {
                    pass.List(t.face, t.faceCount, y.face, ThreeFoldFaceFromText);
                    pass.List(t.mode, t.modeCount, y.mode, ThreeFoldModeFromText);
                  });
         });
  Nested(pass, c.jobFinishNotice, e.job_USCOREfinish_USCOREnotice,
         [&](JobFinishNoticeCapability& b, const auto& x) {
           pass.List(b.mode, b.modeCount, x.mode, OnOffOneBasedFromText);
           pass.List(b.addressSelectMode, b.addressSelectModeCount, x.address_USCOREselect_USCOREmode,
                     AddressSelectModeFromText);
           // An address may be chosen by number or given as text, hence a range for the first and
           // a length for the second.
           pass.Range(b.addressIdRange, x.address_USCOREid);
           pass.Length(b.emailAddressLength.min, b.emailAddressLength.max, x.email_USCOREaddress);
           pass.List(b.suspendNoticeMode, b.suspendNoticeModeCount, x.suspend_USCOREnotice_USCOREmode,
                     OnOffOneBasedFromText);
         });
  pass.List(c.centering, c.centeringCount, e.centering, OnOffOneBasedFromText);
  pass.List(c.contrast, c.contrastCount, e.contrast, ScanContrastFromText);
  pass.List(c.tableCopyMode, c.tableCopyModeCount, e.table_USCOREcopy_USCOREmode, TableCopyModeFromText);
  pass.List(c.outsideErase, c.outsideEraseCount, e.outside_USCOREerase, OnOffOneBasedFromText);
}

// Visits the original part, which has lists and ranges but no nested blocks. It therefore asks
// nothing of the pass beyond List and Range, and the plain ReadingPass can run it.
template <typename Pass>
void WalkOriginal(Pass& pass, PrintOriginalCapability& c,
                  const zrscn__ORIGINAL__CONFIGURATION__CAPABILITY__ENTRY& e) {
  pass.List(c.originalImage, c.originalImageCount, e.original_USCOREimage, OriginalImageFromText);
  pass.List(c.originalSize, c.originalSizeCount, e.original_USCOREsize, ScanOriginalSizeFromText);
  // The four custom-size ranges are fields of the part itself. They keep their zeros when the
  // answer has no custom size.
  if (const auto* custom = e.original_USCOREcustom_USCOREsize) {
    pass.Range(c.customLengthRange, custom->length);
    pass.Range(c.customWidthRange, custom->width);
    pass.Range(c.customLength1Over10MmRange, custom->length_USCORE1_USCOREover_USCORE10_USCOREmm);
    pass.Range(c.customWidth1Over10MmRange, custom->width_USCORE1_USCOREover_USCORE10_USCOREmm);
  }
  pass.List(c.originalOrientation, c.originalOrientationCount, e.original_USCOREorientation,
            OriginalOrientationFromText);
  pass.List(c.originalPlacement, c.originalPlacementCount, e.original_USCOREplacement,
            OriginalPlacementFromText);
}

}  // namespace

// Borrows the scan capability's allocation by wrapping the stamp in a temporary output entry that
// holds nothing else of interest. The result lives in bates_stamp_, a buffer apart from lists_,
// and is valid as long as this object is.
BatesStampCapability* ScanToPrintCapabilityBuffer::AllocBatesStamp(
    const zrscn__BATES__STAMP__CAPABILITY__ENTRY& entry) {
  // The bates stamp block is laid out and allocated exactly as the scan capability's.
  zrscn__OUTPUT__IMAGE__CONFIGURATION__CAPABILITY__ENTRY output;
  // The cast is needed only because the wire struct's field is a pointer to non-const. The entry
  // still belongs to the caller.
  output.bates_USCOREstamp = const_cast<zrscn__BATES__STAMP__CAPABILITY__ENTRY*>(&entry);
  // The record has to exist before its lists can be hung on it; the && skips the second step when
  // the first fails.
  const bool ok = bates_stamp_.AllocRecord() && AllocOutputImageCapabilityLists(bates_stamp_, output);
  // Takes the borrowed entry out again before the wrapper is destroyed, so the wrapper ends
  // without any tie to the caller's data.
  output.bates_USCOREstamp = nullptr;
  return ok ? bates_stamp_.record()->batesStamp : nullptr;
}

// Walks straight into the copy_setting_ member, which starts zeroed. On false the part may be half
// built: the blocks made so far stay owned here, but some pointers are still NULL, so it should
// not be read as a full answer.
bool ScanToPrintCapabilityBuffer::AllocCopySetting(const zrscn__COPY__SETTING__CAPABILITY__ENTRY& entry) {
  PrintAllocationPass pass(*this);
  WalkCopySetting(pass, copy_setting_, entry);
  return pass.ok();
}

// Uses a pass object of its own, so the two parts are reported separately and a caller has to
// check both results.
bool ScanToPrintCapabilityBuffer::AllocOriginal(
    const zrscn__ORIGINAL__CONFIGURATION__CAPABILITY__ENTRY& entry) {
  PrintAllocationPass pass(*this);
  WalkOriginal(pass, original_, entry);
  return pass.ok();
}

// Values held directly in the part are written there, and nested ones into the blocks its pointers
// lead to. An entry other than the one used for allocation could have longer lists than there is
// room for.
bool ReadScanToPrintCapability(CopySettingCapability& capability,
                               const zrscn__COPY__SETTING__CAPABILITY__ENTRY& entry) {
  PrintReadingPass pass;
  WalkCopySetting(pass, capability, entry);
  return true;
}

bool ReadPrintOriginalCapability(PrintOriginalCapability& capability,
                                 const zrscn__ORIGINAL__CONFIGURATION__CAPABILITY__ENTRY& entry) {
  // The plain reading pass is enough, because the original part has no stamp.
  ReadingPass pass;
  WalkOriginal(pass, capability, entry);
  return true;
}

}  // namespace zr::netscan
