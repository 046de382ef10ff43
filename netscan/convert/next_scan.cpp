/*
 * Converts next-scan data in two directions: a start request into the configuration entry to send,
 * and a device's capability entry into a NextScanCapability record. The request side fills one
 * NextScanSettingSet, whose entry points to sibling members of the same set. The capability side
 * runs one shared walk, WalkNextScan, with two kinds of pass. NextScanConfigCapability::Alloc goes
 * first, creating the record and its storage, and ReadNextScanCapability then walks the same entry
 * again to fill in the values.
 */
#include "netscan/convert/next_scan.h"

#include <new>

#include "netscan/convert/border_erase_capability.h"
#include "netscan/convert/capability_passes.h"
#include "netscan/convert/request_slots.h"
#include "netscan/convert/value_tables.h"

namespace zr::netscan {

namespace {

constexpr int32_t kXyZoom = 3;  // code of "XY_ZOOM"

// Links the paper source and its tray entry whatever the request holds, so both elements are
// present even when none of the codes has a value name.
void BuildPaperSource(NextScanSettingSet& set, const StartNextScanReq& r) {
  zrscn__MP__TRAY__SETTING__ENTRY& tray = set.mp_tray;
  SetOptionalText(tray.size_USCOREinput_USCOREmode, set.size_input_mode,
                  MpTraySizeInputModeToText(r.sizeInputMode));
  SetOptionalText(tray.paper_USCOREsize, set.paper_size, PaperSizeToText(r.paperSize));
  SetOptionalText(tray.paper_USCOREorientation, set.paper_orientation,
                  PaperDirectionToText(r.paperOrientation));
  SetOptionalText(tray.media_USCOREtype, set.media_type, MediaTypeToText(r.mediaType));
  // The tray's custom size goes without its 1/10 mm members.
  if (r.mpCustomLength > 0 && r.mpCustomWidth > 0) {
    // Both sizes must be above zero: a length of 210 with a width of 0 copies neither and leaves
    // the custom-size pointer unset.
    set.mp_custom_size.length = r.mpCustomLength;
    set.mp_custom_size.width = r.mpCustomWidth;
    tray.custom_USCOREsize = &set.mp_custom_size;
  }
  zrscn__PAPER__SOURCE__ENTRY& source = set.paper_source;
  SetOptionalText(source.feeder_USCOREselection, set.feeder_selection, AutoManualToText(r.feederSelection));
  SetOptionalText(source.feeder, set.feeder, FeederToText(r.feeder));
  // These links are addresses inside `set`; a copied or moved set would still point into the old
  // one.
  source.mp_USCOREtray_USCOREsetting = &tray;
  set.entry.paper_USCOREsource = &source;
}

// Zoom type 0 means that the request has no zoom: the early return comes before the link at the
// end, so the entry gets no zoom element.
void BuildZoom(NextScanSettingSet& set, const StartNextScanReq& r) {
  if (r.zoomType == 0) {
    return;
  }
  SetOptionalText(set.zoom.zoom_USCOREtype, set.zoom_type, CopyZoomToText(r.zoomType));
  // The two factors go out only with code 3. For example, type 3 with factors 150 and 75 links a
  // block holding both, while another nonzero type ignores them even if the request has them
  // filled in.
  if (r.zoomType == kXyZoom) {
    SetNumber(set.xy_zoom.x_USCOREzoom, set.x_zoom, r.xZoom);
    SetNumber(set.xy_zoom.y_USCOREzoom, set.y_zoom, r.yZoom);
    set.zoom.xy_USCOREzoom = &set.xy_zoom;
  }
  set.entry.zoom = &set.zoom;
}

}  // namespace

// Fills the entry inside `set` and stores its address in `*block`, so the caller must keep the set
// until the block is no longer used. Branches that are skipped clear nothing, so each request
// needs a fresh set; otherwise a custom size or zoom from an earlier build would stay linked. The
// result is always true.
bool BuildStartNextScanRequest(zrscn__NEXT__SCAN__CONFIGURATION__ENTRY** block, NextScanSettingSet& set,
                               const StartNextScanReq& r) {
  zrscn__NEXT__SCAN__CONFIGURATION__ENTRY& e = set.entry;
  SetOptionalText(e.original_USCOREimage, set.original_image, OriginalImageToText(r.originalImage));
  SetOptionalText(e.original_USCOREsize, set.original_size, ScanOriginalSizeToText(r.originalSize));
  SetOptionalText(e.original_USCOREorientation, set.original_orientation,
                  OriginalOrientationToText(r.originalOrientation));
  SetOptionalText(e.original_USCOREimage_USCOREdetail, set.original_image_detail,
                  OriginalImageDetailToText(r.originalImageDetail));
  // Tests the text slot that the original-size call above fills, so this has to stay after that
  // call. Unlike the tray's custom size, the length and width are copied without a check for zero.
  if (set.original_size == "CUSTOM") {
    set.custom_size.length = r.customLength;
    set.custom_size.width = r.customWidth;
    SetNumber(set.custom_size.length_USCORE1_USCOREover_USCORE10_USCOREmm, set.custom_length_1_over_10_mm,
              r.customLength1Over10Mm);
    SetNumber(set.custom_size.width_USCORE1_USCOREover_USCORE10_USCOREmm, set.custom_width_1_over_10_mm,
              r.customWidth1Over10Mm);
    e.original_USCOREcustom_USCOREsize = &set.custom_size;
  }
  SetOptionalText(e.original_USCOREplacement, set.original_placement,
                  OriginalPlacementToText(r.originalPlacement));
  SetOptionalText(e.duplex_USCOREmode, set.duplex_mode, DuplexModeToText(r.duplexMode));
  SetOptionalText(e.binding, set.binding, BindingToText(r.binding));
  SetOptionalText(e.color_USCOREmode, set.color_mode, CopyColorModeToText(r.colorMode));
  SetOptionalText(e.exposure_USCORElevel, set.exposure_level, ExposureLevelToText(r.exposureLevel));
  // The braces fill BorderEraseFields by position, so the order here must match its declaration;
  // two swapped values of the same type would still compile and end up in each other's element.
  e.border_USCOREerase = BuildBorderEraseEntry(
      set.border_erase,
      BorderEraseFields{r.borderErase, r.borderEraseSheet, r.borderEraseBookBorder, r.borderEraseBookGutter,
                        r.borderEraseTop, r.borderEraseBottom, r.borderEraseLeft, r.borderEraseRight,
                        r.borderEraseSheet1Over100Mm, r.borderEraseBookBorder1Over100Mm,
                        r.borderEraseBookGutter1Over100Mm, r.borderEraseTop1Over100Mm,
                        r.borderEraseBottom1Over100Mm, r.borderEraseLeft1Over100Mm,
                        r.borderEraseRight1Over100Mm, r.backBorderErase});
  // This switch takes the zero-based on/off codes, while the highlighter, blank page skip and
  // outside erase below take the one-based ones, in which 2 is on. The two tables cannot be
  // exchanged.
  SetOptionalText(e.prevent_USCOREbleed_USCOREthrough, set.prevent_bleed_through,
                  OnOffZeroBasedToText(r.preventBleedThrough));
  BuildZoom(set, r);
  SetOptionalText(e.background_USCOREexposure_USCOREadjust, set.background_exposure_adjust,
                  BackgroundExposureAdjustToText(r.backgroundExposureAdjust));
  SetOptionalText(e.scan_USCOREresolution, set.scan_resolution, ScanResolutionToText(r.scanResolution));
  // Shares the scan resolution's value table, so a change to that table affects both elements.
  SetOptionalText(e.fax_USCOREtx_USCOREresolution, set.fax_tx_resolution,
                  ScanResolutionToText(r.faxTxResolution));
  SetOptionalText(e.sending_USCOREsize, set.sending_size, ScanSendingSizeToText(r.sendingSize));
  BuildPaperSource(set, r);
  SetOptionalText(e.highlighter, set.highlighter, OnOffOneBasedToText(r.highlighter));
  SetOptionalText(e.single_USCOREcolor_USCOREcopy_USCOREsetting, set.single_color,
                  SingleColorModeToText(r.singleColor));
  SetOptionalText(e.blank_USCOREpage_USCOREskip, set.blank_page_skip, OnOffOneBasedToText(r.blankPageSkip));
  SetOptionalText(e.blank_USCOREpage_USCOREdetective_USCORElevel, set.blank_page_detective_level,
                  BlankPageDetectiveLevelToText(r.blankPageDetectiveLevel));
  SetOptionalText(e.contrast, set.contrast, ScanContrastToText(r.contrast));
  SetOptionalText(e.outside_USCOREerase, set.outside_erase, OnOffOneBasedToText(r.outsideErase));
  *block = &e;
  return true;
}

namespace {

// Pass one of the next-scan capability, with the MP tray block as its one sub-record.
class NextScanAllocationPass : public AllocationPass {
 public:
  // The base pass works on the holder's lists; the holder itself is kept as well because the tray
  // block is allocated through it. It must outlive the pass.
  explicit NextScanAllocationPass(NextScanConfigCapability& holder)
      : AllocationPass(holder.lists()), holder_(holder) {}

  // Joins the base pass's result with the tray's, so that a failure of either kind makes Alloc
  // return false.
  bool ok() const { return AllocationPass::ok() && tray_ok_; }

  // Once something has failed, no tray is allocated and null is returned, which makes the walk
  // skip the tray's members. Otherwise the holder owns the new block and `pointer` only refers to
  // it.
  MpTrayCapability* SubRecord(MpTrayCapability*& pointer) {
    if (!ok()) {
      return nullptr;
    }
    tray_ok_ = holder_.AllocMpTray(pointer) != nullptr;
    return pointer;
  }

 private:
  NextScanConfigCapability& holder_;
  bool tray_ok_ = true;
};

// The single list of which entry element belongs to which record member. Both passes use it, so
// they visit the elements in the same order, and a member added here is handled by allocation and
// reading alike. `Pass` has to offer List, Range and SubRecord. Sub-entries are optional and are
// checked for null before use.
template <typename Pass>
void WalkNextScan(Pass& pass, NextScanCapability& c,
                  const zrscn__NEXT__SCAN__CONFIGURATION__CAPABILITY__ENTRY& e) {
  pass.List(c.originalImage, c.originalImageCount, e.original_USCOREimage, OriginalImageFromText);
  pass.List(c.originalSize, c.originalSizeCount, e.original_USCOREsize, ScanOriginalSizeFromText);
  pass.List(c.originalOrientation, c.originalOrientationCount, e.original_USCOREorientation,
            OriginalOrientationFromText);
  pass.List(c.originalImageDetail, c.originalImageDetailCount, e.original_USCOREimage_USCOREdetail,
            OriginalImageDetailFromText);
  // Without a custom-size entry the four ranges are not visited and keep what the record already
  // holds.
  if (const auto* custom = e.original_USCOREcustom_USCOREsize) {
    pass.Range(c.customLengthRange, custom->length);
    pass.Range(c.customWidthRange, custom->width);
    pass.Range(c.customLength1Over10MmRange, custom->length_USCORE1_USCOREover_USCORE10_USCOREmm);
    pass.Range(c.customWidth1Over10MmRange, custom->width_USCORE1_USCOREover_USCORE10_USCOREmm);
  }
  pass.List(c.originalPlacement, c.originalPlacementCount, e.original_USCOREplacement,
            OriginalPlacementFromText);
  pass.List(c.duplexMode, c.duplexModeCount, e.duplex_USCOREmode, DuplexModeFromText);
  pass.List(c.binding, c.bindingCount, e.binding, BindingFromText);
  pass.List(c.colorMode, c.colorModeCount, e.color_USCOREmode, CopyColorModeFromText);
  pass.List(c.exposureLevel, c.exposureLevelCount, e.exposure_USCORElevel, ExposureLevelFromText);
  // The border-erase part is a direct member of the record, so unlike the tray it needs no
  // SubRecord call.
  if (e.border_USCOREerase != nullptr) {
    WalkBorderEraseCapability(pass, c.borderErase, *e.border_USCOREerase);
  }
  pass.List(c.preventBleedThrough, c.preventBleedThroughCount, e.prevent_USCOREbleed_USCOREthrough,
            OnOffZeroBasedFromText);
  if (const auto* zoom = e.zoom) {
    pass.List(c.zoomType, c.zoomTypeCount, zoom->zoom_USCOREtype, CopyZoomFromText);
    // Zoom types can be listed without the XY block, so the factor ranges need their own check.
    if (zoom->xy_USCOREzoom != nullptr) {
      pass.Range(c.xZoomRange, zoom->xy_USCOREzoom->x_USCOREzoom);
      pass.Range(c.yZoomRange, zoom->xy_USCOREzoom->y_USCOREzoom);
    }
  }
  pass.List(c.backgroundExposureAdjust, c.backgroundExposureAdjustCount,
            e.background_USCOREexposure_USCOREadjust, BackgroundExposureAdjustFromText);
  pass.List(c.scanResolution, c.scanResolutionCount, e.scan_USCOREresolution, ScanResolutionFromText);
  pass.List(c.faxTxResolution, c.faxTxResolutionCount, e.fax_USCOREtx_USCOREresolution,
            ScanResolutionFromText);
  pass.List(c.sendingSize, c.sendingSizeCount, e.sending_USCOREsize, ScanSendingSizeFromText);
  if (const auto* source = e.paper_USCOREsource) {
    pass.List(c.feederSelection, c.feederSelectionCount, source->feeder_USCOREselection, AutoManualFromText);
    pass.List(c.feeder, c.feederCount, source->feeder, FeederFromText);
    if (const auto* tray_entry = source->mp_USCOREtray_USCOREsetting) {
      // The tray is a separate block reached by a pointer. A null result, such as after a failed
      // allocation, skips its members but lets the walk go on.
      if (MpTrayCapability* tray = pass.SubRecord(c.mpTray)) {
        WalkMpTrayCapability(pass, *tray, *tray_entry);
      }
    }
  }
  pass.List(c.highlighter, c.highlighterCount, e.highlighter, OnOffOneBasedFromText);
  pass.List(c.singleColor, c.singleColorCount, e.single_USCOREcolor_USCOREcopy_USCOREsetting,
            SingleColorModeFromText);
  pass.List(c.twoColor, c.twoColorCount, e.two_USCOREcolor_USCOREcopy_USCOREsetting, SingleColorModeFromText);
  pass.List(c.blankPageSkip, c.blankPageSkipCount, e.blank_USCOREpage_USCOREskip, OnOffOneBasedFromText);
  pass.List(c.blankPageDetectiveLevel, c.blankPageDetectiveLevelCount,
            e.blank_USCOREpage_USCOREdetective_USCORElevel, BlankPageDetectiveLevelFromText);
  pass.List(c.contrast, c.contrastCount, e.contrast, ScanContrastFromText);
  pass.List(c.outsideErase, c.outsideEraseCount, e.outside_USCOREerase, OnOffOneBasedFromText);
}

}  // namespace

// Makes a new record, replacing any earlier one, and runs the allocation walk over `entry`. A null
// entry is a success that leaves the record as first created. When the walk fails the result is
// false, but the partly built record stays with the holder.
bool NextScanConfigCapability::Alloc(const zrscn__NEXT__SCAN__CONFIGURATION__CAPABILITY__ENTRY* entry) {
  // The nothrow form turns lack of memory into the null checked below instead of an exception.
  record_.reset(new (std::nothrow) NextScanCapability{});
  if (record_ == nullptr) {
    return false;
  }
  if (entry == nullptr) {
    return true;
  }
  NextScanAllocationPass pass(*this);
  WalkNextScan(pass, *record_, *entry);
  return pass.ok();
}

// Frees any earlier tray block, then sets `pointer` to the new one, or to null when memory runs
// out. The holder keeps ownership, so the pointer is valid only until the next call or the
// holder's end.
MpTrayCapability* NextScanConfigCapability::AllocMpTray(MpTrayCapability*& pointer) {
  mp_tray_.reset(new (std::nothrow) MpTrayCapability{});
  pointer = mp_tray_.get();
  return pointer;
}

// The second walk. `capability` should be the record that Alloc prepared from this same `entry`,
// since its storage was set up from that entry's elements.
bool ReadNextScanCapability(NextScanCapability& capability,
                            const zrscn__NEXT__SCAN__CONFIGURATION__CAPABILITY__ENTRY& entry) {
  ReadingPass pass;
  WalkNextScan(pass, capability, entry);
  return true;
}

}  // namespace zr::netscan
