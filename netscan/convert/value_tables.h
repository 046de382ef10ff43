// Value tables: API codes of the scan records to and from the schema's value names.
//
// A table is one enumeration's list of texts plus the code of its first text, the base. Zero-based
// tables (base 0) mark "not set" with -1, one-based tables (base 1) with 0; the reverse converter
// answers that same "not set" code for a text the list does not hold. Which family a record field
// uses is part of the API, so each field is always converted with the same named table both ways.
//
// Every converter is a pure function over constant data and may be called from any thread.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "netscan/convert/enumeration_value_texts.h"

namespace zr::netscan {

struct ValueTable {
  std::span<const std::string_view> texts;
  int32_t base;  // code of texts[0]: 0 or 1

  // The code a reverse converter answers for a text the table does not hold.
  constexpr int32_t UnknownCode() const { return base - 1; }
};

// The constant of `list` that equals `text`, checked while compiling: code that compares with or
// sends a value name takes it from its enumeration's list, and a name that is not in the list
// (a typo, or a value of another enumeration) does not compile.
template <size_t N>
consteval std::string_view ValueText(const std::string_view (&list)[N], std::string_view text) {
  for (std::string_view entry : list) {
    if (entry == text) {
      return entry;
    }
  }
  throw "not a value name of this enumeration";
}

// The text of `code`, or an empty text for a code the table has no text for (negative codes, the
// "not set" code and codes past the end included). Builders leave an element out on an empty text.
std::string CodeToText(const ValueTable& table, int32_t code);

// The code of `text`, compared whole, byte for byte and case-sensitively (no trimming), or the
// table's unknown code (-1 for base 0, 0 for base 1).
int32_t TextToCode(const ValueTable& table, std::string_view text);

// name, value list, base. Tables converted both ways.
#define ZR_NETSCAN_VALUE_TABLES(X)                                                  \
  /* scan settings, zero-based */                                                   \
  X(ColorSelection, zrscn::kColorSelection, 0)                                      \
  X(ExposureLevel, zrscn::kExposureLevel, 0)                                        \
  X(BackgroundExposureAdjust, zrscn::kBackgroundExposureAdjust, 0)                  \
  X(Sharpness, zrscn::kSharpness, 0)                                                \
  X(ScanResolution, zrscn::kScanResolution, 0)                                      \
  X(BorderErase, zrscn::kBorderErase, 0)                                            \
  X(DuplexMode, zrscn::kDuplexMode, 0)                                              \
  X(Binding, zrscn::kBinding, 0)                                                    \
  X(OriginalSizeMixed, zrscn::kOriginalSizeMixed, 0)                                \
  X(OriginalImage, zrscn::kOriginalImage, 0)                                        \
  X(ScanOriginalSize, zrscn::kOriginalSize, 0)                                      \
  X(OriginalOrientation, zrscn::kOriginalOrientation, 0)                            \
  X(ImageFileFormat, zrscn::kImageFileFormat, 0)                                    \
  X(ScanSendingSize, zrscn::kSendingSize, 0)                                        \
  X(Zoom, zrscn::kZoom, 0)                                                          \
  X(OnOffZeroBased, zrscn::kOnOff, 0)                                               \
  X(EncryptionLevel, zrscn::kEncryptPdfLevel, 0)                                    \
  X(PrintingAllowed, zrscn::kEncryptPdfPrintingAllowed, 0)                          \
  X(ChangesAllowed, zrscn::kEncryptPdfChangesAllowed, 0)                            \
  X(FileNameAdditionalInfo, zrscn::kFileNameAdditionalInformation, 0)               \
  X(FileSeparation, zrscn::kFileSeparation, 0)                                      \
  X(PdfType, zrscn::kPdf, 0)                                                        \
  X(OriginalPlacement, zrscn::kOriginalPlacement, 0)                                \
  X(HighCompressionPdfQuality, zrscn::kHighCompressPdfQuality, 0)                   \
  X(SharpnessMode, zrscn::kSharpnessMode, 0)                                        \
  /* scan settings and bates stamp, one-based */                                    \
  X(OnOffOneBased, zrscn::kOnOff, 1)                                                \
  X(StampPosition, zrscn::kStampPosition, 1)                                        \
  X(StampBackground, zrscn::kStampBackground, 1)                                    \
  X(AdditionalInformationKind, zrscn::kStampAdditionalInformation, 1)               \
  X(DateFormat, zrscn::kStampDateFormat, 1)                                         \
  X(StampFontType, zrscn::kStampFont, 1)                                            \
  X(StampFontColor, zrscn::kStampFontColor, 1)                                      \
  /* second set: copy, continuous scan, OCR, boxes, job-finish notice; one-based */ \
  X(StampAdditionalMode, zrscn::kStampAdditionalMode, 1)                            \
  X(OrnamentalString, zrscn::kStampOrnamentalString, 1)                             \
  X(OcrLanguage, zrscn::kDisplayLanguage, 1)                                        \
  X(SilentMode, zrscn::kSilentMode, 1)                                              \
  X(BackBorderErase, zrscn::kBackBorderErase, 1)                                    \
  X(BoxType, zrscn::kBox, 1)                                                        \
  X(AddressSelectMode, zrscn::kAddressSelectMode, 1)                                \
  X(OriginalImageDetail, zrscn::kOriginalImageDetail, 1)                            \
  X(CopyColorMode, zrscn::kColorMode, 1)                                            \
  X(CopyZoom, zrscn::kCopyZoom, 1)                                                  \
  X(ScanContrast, zrscn::kContrast, 1)                                              \
  X(TableCopyMode, zrscn::kTableCopyMode, 1)                                        \
  X(OoxmlImageMode, zrscn::kOoxmlImageMode, 1)                                      \
  X(BlankPageDetectiveLevel, zrscn::kBlankPageDetectiveLevel, 1)                    \
  X(SingleColorMode, zrscn::kSingleColorMode, 1)                                    \
  X(Feeder, zrscn::kFeeder, 1)                                                      \
  X(AutoManual, zrscn::kAutoManual, 1)                                              \
  X(MpTraySizeInputMode, zrscn::kMpTraySizeInputMode, 1)                            \
  X(PaperSize, zrscn::kPaperSize, 1)                                                \
  X(PaperDirection, zrscn::kPaperDirection, 1)                                      \
  X(MediaType, zrscn::kMedia, 1)                                                    \
  /* copy and print settings, one-based */                                          \
  X(AdjustLevel, zrscn::kAdjustLevel, 1)                                            \
  X(OutputBin, zrscn::kOutputBin, 1)                                                \
  X(OutputFace, zrscn::kOutputFace, 1)                                              \
  X(CombineMode, zrscn::kCombineMode, 1)                                            \
  X(MemoPagePosition2In1, zrscn::kMemoPageLayoutPosition2in1, 1)                    \
  X(MemoPagePosition4In1, zrscn::kMemoPageLayoutPosition4in1, 1)                    \
  X(CombineBorderLine, zrscn::kCombineBorderLine, 1)                                \
  X(ImageRepeatMode, zrscn::kImageRepeatMode, 1)                                    \
  X(PosterMode, zrscn::kPosterMode, 1)                                              \
  X(PosterFinishingSize, zrscn::kPosterFinishingSize, 1)                            \
  X(OhpSlipSheet, zrscn::kOhpSlipSheet, 1)                                          \
  X(HueAdjustmentMode, zrscn::kHueAdjustmentMode, 1)                                \
  X(OneTouchQualityAdjustment, zrscn::kOneToughQualityAdjustment, 1)                \
  X(OneTouchQualityDetail, zrscn::kOneToughQualityDetail, 1)                        \
  X(DocumentProcessorCopyMode, zrscn::kDocumentProcessorCopyMode, 1)                \
  X(CombineLayout, zrscn::kCombineLayout, 1)                                        \
  X(FormOverlayMode, zrscn::kFormOverlayMode, 1)                                    \
  X(FormOverlayMethod, zrscn::kFormOverlayMethod, 1)                                \
  X(PageNumberStyle, zrscn::kPageNumberStyle, 1)                                    \
  X(LastPageMode, zrscn::kLastPageManualMode, 1)                                    \
  X(PageNumberPosition, zrscn::kPageNumberPosition, 1)                              \
  X(StampFontStyle, zrscn::kStampFontStyle, 1)                                      \
  X(BookletCover, zrscn::kBookletCover, 1)                                          \
  X(CoverPrint, zrscn::kCoverPrint, 1)                                              \
  X(PriorityOverride, zrscn::kPriorityOverrideSetting, 1)                           \
  X(ContinuousScanMode, zrscn::kContinuousScanMode, 1)                              \
  X(Offset, zrscn::kOffset, 1)                                                      \
  X(StaplePosition, zrscn::kStaplePosition, 1)                                      \
  X(PunchMode, zrscn::kPunchMode, 1)                                                \
  X(PunchPosition, zrscn::kPunchPosition, 1)                                        \
  X(Fold, zrscn::kFold, 1)                                                          \
  X(ThreeFoldFace, zrscn::kThreeFoldFace, 1)                                        \
  X(ThreeFoldMode, zrscn::kThreeFoldMode, 1)

// Tables only ever converted from code to text (nothing reads these settings back).
#define ZR_NETSCAN_TO_TEXT_TABLES(X)                     \
  X(AuthMode, zrauth::kAuthentication, 0)                \
  X(HostInformationType, zrscn::kHostInformation, 0)     \
  X(DeviceScreen, zrscn::kDeviceScreen, 1)               \
  X(SendingReport, zrscn::kSendingReport, 1)             \
  X(IfaxImageFileFormat, zrscn::kIfaxImageFileFormat, 1) \
  X(IfaxSendingSize, zrscn::kIfaxSendingSize, 1)         \
  X(IfaxMode, zrscn::kIfaxMode, 1)                       \
  X(SendingMode, zrscn::kSendingMode, 1)                 \
  X(FaxDirectTransmission, zrscn::kFaxDirectTransmissionMode, 1)

// Tables only ever converted from text to code. The authentication mode is sent from one list and
// read from another: a status answer may also say "OFF" (2), which a login request never sends.
#define ZR_NETSCAN_FROM_TEXT_TABLES(X)                           \
  X(AuthMode, zrauth::kAuthenticationStatus, 0)                  \
  X(DocumentProcessorStatus, zrscn::kDocumentProcessorStatus, 1) \
  X(PlatenStatus, zrscn::kPlatenStatus, 1)

#define ZR_NETSCAN_DECLARE_TO_TEXT(name, list, base) std::string name##ToText(int32_t code);
#define ZR_NETSCAN_DECLARE_FROM_TEXT(name, list, base) int32_t name##FromText(std::string_view text);

ZR_NETSCAN_VALUE_TABLES(ZR_NETSCAN_DECLARE_TO_TEXT)
ZR_NETSCAN_VALUE_TABLES(ZR_NETSCAN_DECLARE_FROM_TEXT)
ZR_NETSCAN_TO_TEXT_TABLES(ZR_NETSCAN_DECLARE_TO_TEXT)
ZR_NETSCAN_FROM_TEXT_TABLES(ZR_NETSCAN_DECLARE_FROM_TEXT)

#undef ZR_NETSCAN_DECLARE_TO_TEXT
#undef ZR_NETSCAN_DECLARE_FROM_TEXT

// Stamp font size in points <-> the schema's "_" + tenths of a point ("_105" is 10.5 points).
// A size that is not greater than 0, or not finite, or too large for any font (above 100000
// points), gives the empty text, so the element is left out.
std::string StampFontSizeToText(double size);
// Drops the first character, puts a decimal point before the last remaining one and reads the
// leading number as atof does: "_105" 10.5, "_5" 0.5, "_" 0, "" 0, "_x" 0.
double StampFontSizeFromText(std::string_view text);

}  // namespace zr::netscan
