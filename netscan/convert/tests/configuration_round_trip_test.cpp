// A request built from a record and read back as a default configuration gives the record again:
// every field is converted with the same table family in both directions.
#include <cstring>

#include <gtest/gtest.h>

#include "netscan/convert/default_configuration_reader.h"
#include "netscan/convert/start_scan_builder.h"
#include "scan_requests.h"
#include "soap_xml.h"
#include "testing/rows/table_rows.h"

namespace zr::netscan {
namespace {

using testing::InitStartScanReq;
using testing::SoapXml;

// Every 32-bit field the default reader reads back (not the passwords, which it never reads, and
// not the high compression quality, which it leaves at its default).
constexpr int32_t StartScanReq::*kReadBackFields[] = {
    &StartScanReq::duplexMode,
    &StartScanReq::binding,
    &StartScanReq::zoom,
    &StartScanReq::centering,
    &StartScanReq::fileNameAdditionalInformation,
    &StartScanReq::originalImage,
    &StartScanReq::originalSize,
    &StartScanReq::customSizeLength,
    &StartScanReq::customSizeWidth,
    &StartScanReq::customSizeLengthTenthMm,
    &StartScanReq::customSizeWidthTenthMm,
    &StartScanReq::originalSizeMixed,
    &StartScanReq::sendingSize,
    &StartScanReq::originalOrientation,
    &StartScanReq::imageFileFormat,
    &StartScanReq::scanResolution,
    &StartScanReq::colorSelection,
    &StartScanReq::borderEraseMode,
    &StartScanReq::individualTop,
    &StartScanReq::individualBottom,
    &StartScanReq::individualLeft,
    &StartScanReq::individualRight,
    &StartScanReq::individualTopHundredthMm,
    &StartScanReq::individualBottomHundredthMm,
    &StartScanReq::individualLeftHundredthMm,
    &StartScanReq::individualRightHundredthMm,
    &StartScanReq::backPageErase,
    &StartScanReq::encryptPdf,
    &StartScanReq::encryptionLevel,
    &StartScanReq::printingAllowed,
    &StartScanReq::changesAllowed,
    &StartScanReq::copyingAllowed,
    &StartScanReq::exposureLevel,
    &StartScanReq::backgroundExposureAdjust,
    &StartScanReq::sharpness,
    &StartScanReq::fileSeparation,
    &StartScanReq::continuousScanMode,
    &StartScanReq::imageCompressLevel,
    &StartScanReq::multiPageForm,
    &StartScanReq::pdfType,
    &StartScanReq::originalPlacement,
    &StartScanReq::preventBleedThrough,
    &StartScanReq::sharpnessEmphasis,
    &StartScanReq::sharpnessMode,
    &StartScanReq::silentMode,
    &StartScanReq::blankPageSkip,
    &StartScanReq::blankPageDetectiveLevel,
    &StartScanReq::bannerSending,
    &StartScanReq::contrast,
    &StartScanReq::outsideErase,
    &StartScanReq::pagesPerFile,
    &StartScanReq::autoCropping,
};

// The test fills a record by hand, builds three configuration blocks from it, writes them out as
// one XML answer and parses that answer into a second record. The two records share no data but
// the text, so a code that is written through one table and read through another ends up
// different.
TEST(ConfigurationRoundTrip, BuiltRequestReadsBackIntoTheSameRecord) {
  StartScanReq sent;
  InitStartScanReq(sent);
  // Runs from 1 to 8 over the border margins below, so no two of them hold the same number.
  int32_t value = 1;
  // Distinct codes inside each table, so a field read through another table would show.
  sent.duplexMode = 2;
  sent.binding = 3;
  sent.zoom = 1;
  sent.centering = 1;
  sent.fileNameAdditionalInformation = 3;
  // The record takes a plain char pointer, so the text lives in a local array that has to outlast
  // the builders below.
  char name[] = "invoice";
  sent.fileName = name;
  sent.originalImage = 7;
  sent.originalSize = 27;
  // All four custom size numbers are non-zero on purpose. The reader keeps the record's default
  // when a length or width arrives as 0, and the values would then not match.
  sent.customSizeLength = 300;
  sent.customSizeWidth = 200;
  // 3005 is not ten times 300, and 2004 is not ten times 200, so deriving one unit from the other
  // would fail the comparison.
  sent.customSizeLengthTenthMm = 3005;
  sent.customSizeWidthTenthMm = 2004;
  sent.originalSizeMixed = 5;
  sent.sendingSize = 29;
  sent.originalOrientation = 1;
  sent.imageFileFormat = 6;
  sent.scanResolution = 4;
  sent.colorSelection = 4;
  // Mode 3 is INDIVIDUAL. The reader takes sizes only from the alternative that the type names, so
  // the eight margins below need this mode to come back.
  sent.borderEraseMode = 3;
  // individualTop gets 1 and individualRightHundredthMm gets 8. A swapped side or a swapped unit
  // therefore shows as a wrong number.
  for (int32_t* field : zr::testing::Steps(
           {&sent.individualTop, &sent.individualBottom, &sent.individualLeft, &sent.individualRight,
            &sent.individualTopHundredthMm, &sent.individualBottomHundredthMm,
            &sent.individualLeftHundredthMm, &sent.individualRightHundredthMm})) {
    *field = value++;
  }
  sent.backPageErase = 2;
  sent.encryptPdf = 1;
  sent.encryptionLevel = 1;
  sent.printingAllowed = 1;
  sent.changesAllowed = 3;
  sent.copyingAllowed = 0;
  sent.exposureLevel = 22;
  sent.backgroundExposureAdjust = 4;
  sent.sharpness = 5;
  sent.fileSeparation = 2;
  sent.continuousScanMode = 1;
  sent.imageCompressLevel = 4;
  sent.multiPageForm = 1;
  sent.pdfType = 3;
  sent.originalPlacement = 2;
  sent.preventBleedThrough = 0;
  sent.sharpnessEmphasis = 2;
  sent.sharpnessMode = 1;
  // This is a local that the record only points to. All four values are set, because the record is
  // later compared byte by byte.
  OcrSetting ocr{1, 26, 2, 2};
  sent.ocr = &ocr;
  sent.silentMode = 2;
  sent.blankPageSkip = 1;
  sent.blankPageDetectiveLevel = 3;
  sent.bannerSending = 2;
  sent.contrast = 8;
  sent.outsideErase = 1;
  sent.pagesPerFile = 12;
  sent.autoCropping = 2;
  // The braces zero every member first, so the kinds not assigned below are 0 on the sending side
  // of the whole-array comparison.
  BatesStampSetting bates{};
  int32_t stamp_styles[] = {3, 1};
  // These characters are sent but not compared afterwards, because the reader leaves
  // stampCharacters null.
  char characters[] = "No.";
  bates.stampMode = 2;
  bates.stampCharacters = characters;
  bates.stampPosition = 8;
  // The two styles are given with their count, and the nine codes after the count are each
  // compared below. -1 and -10 check that negative position adjustments keep their sign.
  bates.stampFont = StampFontSetting{12.5, stamp_styles, 2, 3, 6, 2, 3, -1, 2, 1, -10, 20};
  bates.stampAdditionalMode = 1;
  bates.ornamentalString = 3;
  bates.rotationAngle = 270;
  bates.addInfoMode = 2;
  // Slots 0 and 4 are used with a gap between them, so the test also checks that a kind returns to
  // its own slot and is not moved up to the next free one.
  bates.addInfoKind[0] = 7;
  bates.addInfoKind[4] = 3;
  bates.dateFormat = 2;
  bates.startPageNumber = 100;
  bates.addInfoPosition = 4;
  // This font has no styles: a null array and a count of 0. It must come back as null as well, not
  // as an empty array.
  bates.addInfoFont = StampFontSetting{6, nullptr, 0, 1, 1, 5, 1, 0, 0, 2, 0, 0};
  bates.startPageNumberOfDigits = 6;
  sent.batesStamp = &bates;

  SoapXml xml;
  // The response element is opened here by hand and closed after the last block, because the
  // builders make only the blocks inside it.
  std::string answer = "<zrscn:get_default_configurationResponse><zrscn:result>SUCCESS</zrscn:result>";
  {
    // The set and the three block pointers end with this scope. Only the text in answer goes on to
    // the reading half.
    ScanConfigurationSet set;
    zrscn__SCAN__IMAGE__CONFIGURATION__ENTRY* scan_image = nullptr;
    zrscn__ORIGINAL__CONFIGURATION__ENTRY* original = nullptr;
    zrscn__OUTPUT__IMAGE__CONFIGURATION__ENTRY* output_image = nullptr;
    BuildScanImageConfiguration(&scan_image, set, sent);
    BuildOriginalConfiguration(&original, set, sent);
    BuildOutputImageConfiguration(&output_image, set, sent);
    answer += xml.Write(*scan_image, "zrscn:scan_image_configuration");
    answer += xml.Write(*original, "zrscn:original_configuration");
    answer += xml.Write(*output_image, "zrscn:output_image_configuration");
  }
  answer += "</zrscn:get_default_configurationResponse>";

  _zrscn__get__default__configurationResponse response;
  // Nothing after this makes sense without a parsed response, so the test stops here and prints
  // the whole XML.
  ASSERT_TRUE(xml.Read(answer, response)) << answer;
  StartScanReq read;
  InitStartScanReq(read);
  // Preparing has to come before reading. The reader fills the ocr and batesStamp records only if
  // they already exist, and this call makes them to suit the answer.
  ASSERT_TRUE(PrepareDefaultConfiguration(read, response));
  ASSERT_TRUE(ReadDefaultConfiguration(read, response));

  for (const auto& i_row : zr::testing::Rows(kReadBackFields)) {
    // The index is the distance between the row and the start of the array, so i_row must stay a
    // reference to the array element. A copy would make the subtraction meaningless.
    const size_t i = static_cast<size_t>(&i_row - std::data(kReadBackFields));
    // A failure prints the position in kReadBackFields, counted from 0: "field 2" is zoom. The
    // loop goes on, so one run lists all the fields that differ.
    EXPECT_EQ(read.*kReadBackFields[i], sent.*kReadBackFields[i]) << "field " << i;
  }
  ASSERT_NE(read.fileName, nullptr);
  EXPECT_STREQ(read.fileName, name);
  ASSERT_NE(read.ocr, nullptr);
  // A byte comparison covers the four codes at once.
  EXPECT_EQ(std::memcmp(read.ocr, &ocr, sizeof ocr), 0);
  ASSERT_NE(read.batesStamp, nullptr);
  const BatesStampSetting& got = *read.batesStamp;
  EXPECT_EQ(got.stampMode, 2);
  EXPECT_EQ(got.stampPosition, bates.stampPosition);
  EXPECT_DOUBLE_EQ(got.stampFont.size, 12.5);
  ASSERT_EQ(got.stampFont.styleCount, 2);
  EXPECT_EQ(got.stampFont.styles[0], 3);
  EXPECT_EQ(got.stampFont.styles[1], 1);
  // One list of member pointers checks both fonts. Size, styles and count have other types or need
  // other comparisons, so they are checked separately.
  for (auto field : zr::testing::Rows(
           {&StampFontSetting::fontType, &StampFontSetting::color, &StampFontSetting::density,
            &StampFontSetting::background, &StampFontSetting::positionAdjustLeftRight,
            &StampFontSetting::positionAdjustTopBottom, &StampFontSetting::duplexPositionAlignment,
            &StampFontSetting::positionAdjustLeftRightHundredthMm,
            &StampFontSetting::positionAdjustTopBottomHundredthMm})) {
    EXPECT_EQ(got.stampFont.*field, bates.stampFont.*field);
    EXPECT_EQ(got.addInfoFont.*field, bates.addInfoFont.*field);
  }
  EXPECT_EQ(got.stampAdditionalMode, bates.stampAdditionalMode);
  EXPECT_EQ(got.ornamentalString, bates.ornamentalString);
  EXPECT_EQ(got.rotationAngle, bates.rotationAngle);
  EXPECT_EQ(got.addInfoMode, 2);
  EXPECT_EQ(std::memcmp(got.addInfoKind, bates.addInfoKind, sizeof bates.addInfoKind), 0);
  EXPECT_EQ(got.dateFormat, bates.dateFormat);
  EXPECT_EQ(got.startPageNumber, bates.startPageNumber);
  EXPECT_EQ(got.addInfoPosition, bates.addInfoPosition);
  EXPECT_DOUBLE_EQ(got.addInfoFont.size, 6);
  EXPECT_EQ(got.addInfoFont.styles, nullptr);
  EXPECT_EQ(got.startPageNumberOfDigits, bates.startPageNumberOfDigits);
  // Only read is released. The pointers in sent lead to locals of this test and must not be passed
  // here.
  ReleaseDefaultConfiguration(read);
}

}  // namespace
}  // namespace zr::netscan
