/*
 * Checks how the blocks of a default configuration answer are read into a scan request record. The
 * answers are XML written by hand, parsed into a response and read in two steps: the first makes
 * room in the record for the sub-records and styles that the answer holds, and the second fills
 * the fields. The record must be initialised before that, because fields without an element keep
 * the value they had. The tests also fix what unknown texts, zero sizes, empty names and missing
 * sub-records lead to, and how the prepared room is given back.
 */
#include "netscan/convert/default_configuration_reader.h"

#include <cstring>

#include <gtest/gtest.h>

#include "scan_requests.h"
#include "soap_xml.h"

namespace zr::netscan {
namespace {

using testing::FreshStartScanReq;
using testing::SoapXml;

// Reads a hand-written answer, prepares the record as the session does and reads the blocks.
class DefaultConfigurationTest : public ::testing::Test {
 protected:
  // The reader changes only what the answer contains, so the record needs its defaults before
  // anything is read.
  DefaultConfigurationTest() { testing::InitStartScanReq(record_); }
  // Gives back whatever the preparation made, also when a test stops early at an ASSERT. It runs
  // as well for records that were never prepared and whose sub-records are null.
  ~DefaultConfigurationTest() override { ReleaseDefaultConfiguration(record_); }

  // Takes the blocks only and puts the response element and a successful result around them. An
  // ASSERT that fails in here leaves just this helper, so the calling test still goes on to its
  // own checks.
  void Read(const std::string& blocks) {
    ASSERT_TRUE(xml_.Read("<zrscn:get_default_configurationResponse><zrscn:result>SUCCESS</zrscn:result>" +
                              blocks + "</zrscn:get_default_configurationResponse>",
                          response_))
        << "soap error " << xml_.error();
    // The order matters: without this step the ocr and batesStamp records would still be null, and
    // the reader would skip them.
    ASSERT_TRUE(PrepareDefaultConfiguration(record_, response_));
    EXPECT_TRUE(ReadDefaultConfiguration(record_, response_));
  }

  // Members are destroyed in reverse order, so the record and the response go before the object
  // that parsed the answer.
  SoapXml xml_;
  _zrscn__get__default__configurationResponse response_;
  StartScanReq record_;
};

TEST_F(DefaultConfigurationTest, AnswerWithoutBlocksLeavesTheInitialisedRecord) {
  Read("");
  StartScanReq fresh;
  testing::InitStartScanReq(fresh);
  // The byte comparison covers the pointers too, so it also shows that preparing makes no
  // sub-records for an answer without blocks.
  EXPECT_EQ(std::memcmp(&record_, &fresh, sizeof fresh), 0);
}

// One answer with an element for nearly every field of the block, each with a text whose code is
// then checked.
TEST_F(DefaultConfigurationTest, FullScanImageBlockFillsEveryField) {
  Read(
      "<zrscn:scan_image_configuration>"
      "<zrscn:color_selection>FULL_COLOR</zrscn:color_selection>"
      "<zrscn:exposure_level>POSITIVE_7</zrscn:exposure_level>"
      "<zrscn:background_exposure_adjust>POSITIVE_2</zrscn:background_exposure_adjust>"
      "<zrscn:sharpness>NEGATIVE_3</zrscn:sharpness>"
      "<zrscn:scan_resolution>RESOLUTION_90X90</zrscn:scan_resolution>"
      "<zrscn:border_erase><zrscn:type>INDIVIDUAL</zrscn:type><zrscn:erase_size><zrscn:individual>"
      "<zrscn:top>1</zrscn:top><zrscn:bottom>2</zrscn:bottom><zrscn:left>3</zrscn:left><zrscn:right>4</"
      "zrscn:right>"
      "<zrscn:bottom_1_over_100_mm>250</zrscn:bottom_1_over_100_mm></zrscn:individual></zrscn:erase_size>"
      "<zrscn:back_border_erase>BACK_NOT_ERASE</zrscn:back_border_erase></zrscn:border_erase>"
      "<zrscn:continuous_scan_mode>ON</zrscn:continuous_scan_mode>"
      "<zrscn:duplex_mode>SIMPLEX</zrscn:duplex_mode>"
      "<zrscn:binding>RIGHT</zrscn:binding>"
      "<zrscn:multi_page_form>ON</zrscn:multi_page_form>"
      "<zrscn:original_size_mixed>DIFFERENT_WIDTH</zrscn:original_size_mixed>"
      "<zrscn:prevent_bleed_through>OFF</zrscn:prevent_bleed_through>"
      "<zrscn:sharpness_emphasis>POSITIVE_1</zrscn:sharpness_emphasis>"
      "<zrscn:sharpness_mode>EMPHASIS</zrscn:sharpness_mode>"
      "<zrscn:ocr><zrscn:searchable_pdf>ON</zrscn:searchable_pdf><zrscn:ocr_language>CATALONIA</"
      "zrscn:ocr_language>"
      "<zrscn:auto_adjust_rotation>OFF</zrscn:auto_adjust_rotation>"
      "<zrscn:ooxml_image_mode>CHARACTER_PRIORITY</zrscn:ooxml_image_mode></zrscn:ocr>"
      "<zrscn:silent_mode>NORMAL</zrscn:silent_mode>"
      "<zrscn:blank_page_skip>ON</zrscn:blank_page_skip>"
      "<zrscn:blank_page_detective_level>MIDDLE</zrscn:blank_page_detective_level>"
      "<zrscn:banner_sending>OFF</zrscn:banner_sending>"
      "<zrscn:contrast>POSITIVE_4</zrscn:contrast>"
      "<zrscn:outside_erase>ON</zrscn:outside_erase>"
      "<zrscn:auto_cropping>ON</zrscn:auto_cropping>"
      "<zrscn:clipping_outside_erase>ON</zrscn:clipping_outside_erase>"
      "</zrscn:scan_image_configuration>");
  // 0 is a real colour code here, FULL_COLOR. That is why this family needs -1 for not set.
  EXPECT_EQ(record_.colorSelection, 0);
  // The digit in a level text is not its code. POSITIVE_7 is 29 for the exposure, POSITIVE_4 is 9
  // for the contrast and NEGATIVE_3 is 0 for the sharpness, each from its own table.
  EXPECT_EQ(record_.exposureLevel, 29);
  EXPECT_EQ(record_.backgroundExposureAdjust, 2);
  EXPECT_EQ(record_.sharpness, 0);
  EXPECT_EQ(record_.scanResolution, 7);
  EXPECT_EQ(record_.borderEraseMode, 3);
  EXPECT_EQ(record_.individualTop, 1);
  EXPECT_EQ(record_.individualBottom, 2);
  EXPECT_EQ(record_.individualLeft, 3);
  EXPECT_EQ(record_.individualRight, 4);
  // The answer gives 2 for the bottom in one unit and 250 in the other. Both are kept as they
  // came, and neither is worked out from the other.
  EXPECT_EQ(record_.individualBottomHundredthMm, 250);
  EXPECT_EQ(record_.individualTopHundredthMm, 0);  // absent: unchanged
  EXPECT_EQ(record_.backPageErase, 2);
  EXPECT_EQ(record_.continuousScanMode, 1);
  EXPECT_EQ(record_.duplexMode, 0);
  EXPECT_EQ(record_.binding, 1);  // read whatever the duplex mode
  EXPECT_EQ(record_.multiPageForm, 1);
  EXPECT_EQ(record_.originalSizeMixed, 2);
  // ON and OFF have no common codes. OFF is 0 here but 1 for banner sending, and ON is 1 for the
  // continuous scan mode but 2 for the outside erase.
  EXPECT_EQ(record_.preventBleedThrough, 0);
  EXPECT_EQ(record_.sharpnessEmphasis, 4);
  EXPECT_EQ(record_.sharpnessMode, 1);
  // The ocr record exists because the answer has an ocr element. The check must be fatal, since
  // the next lines go through the pointer.
  ASSERT_NE(record_.ocr, nullptr);
  EXPECT_EQ(record_.ocr->searchablePdf, 2);
  EXPECT_EQ(record_.ocr->ocrLanguage, 29);
  EXPECT_EQ(record_.ocr->autoAdjustRotation, 1);
  EXPECT_EQ(record_.ocr->ooxmlImageMode, 3);
  EXPECT_EQ(record_.silentMode, 1);
  EXPECT_EQ(record_.blankPageSkip, 2);
  EXPECT_EQ(record_.blankPageDetectiveLevel, 2);
  EXPECT_EQ(record_.bannerSending, 1);
  EXPECT_EQ(record_.contrast, 9);
  EXPECT_EQ(record_.outsideErase, 2);
  EXPECT_EQ(record_.autoCropping, 2);
}

// Texts outside the tables still parse and do not make the read fail. They become the not-set code
// of their family, which is -1 for some and 0 for others.
TEST_F(DefaultConfigurationTest, UnknownTextsGiveEachFamilysNotSetCode) {
  Read(
      "<zrscn:scan_image_configuration><zrscn:color_selection>SEPIA</zrscn:color_selection>"
      "<zrscn:blank_page_skip>on</zrscn:blank_page_skip><zrscn:border_erase><zrscn:type>CIRCLE</zrscn:type>"
      "<zrscn:erase_size><zrscn:sheet>9</zrscn:sheet></zrscn:erase_size></zrscn:border_erase>"
      "</zrscn:scan_image_configuration>");
  EXPECT_EQ(record_.colorSelection, -1);
  // The lower-case text "on" is not taken as ON, so case matters when texts are matched.
  EXPECT_EQ(record_.blankPageSkip, 0);
  EXPECT_EQ(record_.borderEraseMode, -1);
  EXPECT_EQ(record_.sheetBorderWidth, 0);  // sizes only for a known type
}

// BOOK must fill the book sizes in both units, four different numbers that would show a mix-up of
// border and gutter.
TEST_F(DefaultConfigurationTest, BorderSizesComeOnlyFromTheAlternativeTheTypeNames) {
  Read(
      "<zrscn:scan_image_configuration><zrscn:border_erase><zrscn:type>BOOK</zrscn:type><zrscn:erase_size>"
      "<zrscn:book><zrscn:border>5</zrscn:border><zrscn:gutter>6</zrscn:gutter>"
      "<zrscn:border_1_over_100_mm>510</zrscn:border_1_over_100_mm>"
      "<zrscn:gutter_1_over_100_mm>620</zrscn:gutter_1_over_100_mm></zrscn:book>"
      "</zrscn:erase_size></zrscn:border_erase></zrscn:scan_image_configuration>");
  EXPECT_EQ(record_.borderEraseMode, 2);
  EXPECT_EQ(record_.bookBorderWidth, 5);
  EXPECT_EQ(record_.bookGutterWidth, 6);
  EXPECT_EQ(record_.bookBorderWidthHundredthMm, 510);
  EXPECT_EQ(record_.bookGutterWidthHundredthMm, 620);
}

// OFF is a known type but has no sizes of its own, so the sheet size of 7 sent with it has to be
// dropped.
TEST_F(DefaultConfigurationTest, BorderTypeWithAnotherAlternativeChangesOnlyTheMode) {
  Read(
      "<zrscn:scan_image_configuration><zrscn:border_erase><zrscn:type>OFF</zrscn:type><zrscn:erase_size>"
      "<zrscn:sheet>7</zrscn:sheet></zrscn:erase_size></zrscn:border_erase></"
      "zrscn:scan_image_configuration>");
  // The expected record is the initial one with a single change. Comparing all the bytes then
  // proves that no other field was touched, the sheet width included.
  StartScanReq expected;
  testing::InitStartScanReq(expected);
  expected.borderEraseMode = 0;
  EXPECT_EQ(std::memcmp(&record_, &expected, sizeof expected), 0);
}

// A size of 0 counts as not given, as if its element were absent. The two sizes are judged one by
// one, so a zero length does not stop the width from being read.
TEST_F(DefaultConfigurationTest, OriginalBlockKeepsDefaultsForZeroSizes) {
  Read(
      "<zrscn:original_configuration><zrscn:original_image>MAP</zrscn:original_image>"
      "<zrscn:original_size>CUSTOM_1</zrscn:original_size>"
      "<zrscn:original_orientation>TOP_EDGE_LEFT</zrscn:original_orientation>"
      "<zrscn:original_custom_size><zrscn:length>0</zrscn:length><zrscn:width>210</zrscn:width>"
      "<zrscn:width_1_over_10_mm>2105</zrscn:width_1_over_10_mm></zrscn:original_custom_size>"
      "<zrscn:original_placement>PLATEN</zrscn:original_placement></zrscn:original_configuration>");
  EXPECT_EQ(record_.originalImage, 4);
  // CUSTOM_1 has its own code, 39. It is not the plain CUSTOM, which is 27.
  EXPECT_EQ(record_.originalSize, 39);
  EXPECT_EQ(record_.originalOrientation, 1);
  EXPECT_EQ(record_.originalPlacement, 1);
  // The answer says 0, so the length keeps the 50 it was initialised with, while the width below
  // takes the 210 from the answer.
  EXPECT_EQ(record_.customSizeLength, 50);
  EXPECT_EQ(record_.customSizeWidth, 210);
  EXPECT_EQ(record_.customSizeLengthTenthMm, 0);
  // 2105 is read as it came. Ten times the width of 210 would be 2100.
  EXPECT_EQ(record_.customSizeWidthTenthMm, 2105);
}

// One block covers plain codes, the file name text and a stamp with a nested font, where the
// preparation has to make both the stamp record and its style array.
TEST_F(DefaultConfigurationTest, OutputBlockCopiesTheFileNameAndReadsTheStamp) {
  Read(
      "<zrscn:output_image_configuration><zrscn:image_file_format>PPTX</zrscn:image_file_format>"
      "<zrscn:sending_size>_216_X_340</zrscn:sending_size><zrscn:image_compress_level>3</"
      "zrscn:image_compress_level>"
      "<zrscn:zoom>AUTO</zrscn:zoom><zrscn:centering>ON</zrscn:centering>"
      "<zrscn:encrypt_pdf><zrscn:encryption>ON</zrscn:encryption></zrscn:encrypt_pdf>"
      "<zrscn:file_name><zrscn:name>scan</zrscn:name>"
      "<zrscn:additional_information>DATE_TIME_AND_JOB_NUMBER</zrscn:additional_information></"
      "zrscn:file_name>"
      "<zrscn:file_separation>ON</zrscn:file_separation>"
      "<zrscn:pdf_type>A_1B</zrscn:pdf_type>"
      "<zrscn:bates_stamp><zrscn:stamp_setting><zrscn:mode>ON</zrscn:mode>"
      "<zrscn:stamp_characters>ignored</zrscn:stamp_characters>"
      "<zrscn:stamp_position>CENTER_CENTER</zrscn:stamp_position>"
      "<zrscn:font_setting><zrscn:size>_105</zrscn:size><zrscn:style>BOLD</zrscn:style>"
      "<zrscn:style>NONE</zrscn:style><zrscn:style>ITALIC</zrscn:style><zrscn:type>GOTHIC</zrscn:type>"
      "<zrscn:color>RED</zrscn:color><zrscn:density>4</zrscn:density><zrscn:background>NONE</"
      "zrscn:background>"
      "<zrscn:position_adjustment_left_right>-2</zrscn:position_adjustment_left_right>"
      "<zrscn:duplex_position_alignment>OFF</zrscn:duplex_position_alignment>"
      "<zrscn:position_adjustment_top_bottom_1_over_100_mm>33</"
      "zrscn:position_adjustment_top_bottom_1_over_100_mm>"
      "</zrscn:font_setting><zrscn:stamp_additional_mode>EACH_PAPER</zrscn:stamp_additional_mode>"
      "<zrscn:ornamental_string>UNDERLINE</zrscn:ornamental_string>"
      "<zrscn:rotation_angle>180</zrscn:rotation_angle></zrscn:stamp_setting></zrscn:bates_stamp>"
      "<zrscn:high_compression_pdf_quality>HIGH_QUALITY</zrscn:high_compression_pdf_quality>"
      "<zrscn:file_separation_per_page>4</zrscn:file_separation_per_page>"
      "</zrscn:output_image_configuration>");
  EXPECT_EQ(record_.imageFileFormat, 9);
  EXPECT_EQ(record_.sendingSize, 30);
  EXPECT_EQ(record_.imageCompressLevel, 3);
  // AUTO is a real zoom code with the value 0, so 0 does not mean that the zoom was missing.
  EXPECT_EQ(record_.zoom, 0);
  EXPECT_EQ(record_.centering, 1);
  EXPECT_EQ(record_.encryptPdf, 1);
  // The encryption element came without a level, so the level keeps its initial -1. Members of a
  // group are read one by one.
  EXPECT_EQ(record_.encryptionLevel, -1);
  ASSERT_NE(record_.fileName, nullptr);
  EXPECT_STREQ(record_.fileName, "scan");
  EXPECT_EQ(record_.fileNameAdditionalInformation, 4);
  EXPECT_EQ(record_.fileSeparation, 2);
  EXPECT_EQ(record_.pagesPerFile, 4);
  EXPECT_EQ(record_.pdfType, 2);
  EXPECT_EQ(record_.highCompressionPdfQuality, -1);  // not read back
  ASSERT_NE(record_.batesStamp, nullptr);
  const BatesStampSetting& stamp = *record_.batesStamp;
  EXPECT_EQ(stamp.stampMode, 2);
  // The answer has stamp characters, but the reader does not take them over and the pointer stays
  // null.
  EXPECT_EQ(stamp.stampCharacters, nullptr);
  EXPECT_EQ(stamp.stampPosition, 5);
  // The size text _105 stands for 10.5: its last digit is the decimal.
  EXPECT_DOUBLE_EQ(stamp.stampFont.size, 10.5);
  // NONE counts as a style like the others. It takes a slot and keeps its place, so the codes are
  // 2, 1, 3 in the order of the answer.
  ASSERT_EQ(stamp.stampFont.styleCount, 3);
  EXPECT_EQ(stamp.stampFont.styles[0], 2);
  EXPECT_EQ(stamp.stampFont.styles[1], 1);
  EXPECT_EQ(stamp.stampFont.styles[2], 3);
  EXPECT_EQ(stamp.stampFont.fontType, 4);
  EXPECT_EQ(stamp.stampFont.color, 5);
  EXPECT_EQ(stamp.stampFont.density, 4);
  EXPECT_EQ(stamp.stampFont.background, 1);
  EXPECT_EQ(stamp.stampFont.positionAdjustLeftRight, -2);
  EXPECT_EQ(stamp.stampFont.duplexPositionAlignment, 1);
  EXPECT_EQ(stamp.stampFont.positionAdjustTopBottomHundredthMm, 33);
  EXPECT_EQ(stamp.stampAdditionalMode, 1);
  EXPECT_EQ(stamp.ornamentalString, 4);
  EXPECT_EQ(stamp.rotationAngle, 180);
  // Only the stamp setting came: the additional information stays as prepared.
  EXPECT_EQ(stamp.addInfoMode, 0);
  // No additional information came, so no style array was made for its font, and the count of 0
  // agrees with the null pointer.
  EXPECT_EQ(stamp.addInfoFont.styles, nullptr);
  EXPECT_EQ(stamp.addInfoFont.styleCount, 0);
}

TEST_F(DefaultConfigurationTest, EmptyFileNameLeavesNoText) {
  Read(
      "<zrscn:output_image_configuration><zrscn:file_name><zrscn:name></zrscn:name>"
      "<zrscn:additional_information>SOMETHING_NEW</zrscn:additional_information></zrscn:file_name>"
      "</zrscn:output_image_configuration>");
  // An empty name gives a null pointer, not an empty text, so users of the record have one case to
  // test for.
  EXPECT_EQ(record_.fileName, nullptr);
  // The additional information is read even though the name is empty. Its text is unknown, which
  // gives -1.
  EXPECT_EQ(record_.fileNameAdditionalInformation, -1);
}

// Parses directly and leaves out the fixture's Read, because that would prepare the record. The
// answer has both sub-records, and the reader has to skip them.
TEST_F(DefaultConfigurationTest, SubRecordsTheCallerDidNotProvideAreNotRead) {
  ASSERT_TRUE(xml_.Read(
      "<zrscn:get_default_configurationResponse><zrscn:result>SUCCESS</zrscn:result>"
      "<zrscn:scan_image_configuration><zrscn:ocr><zrscn:searchable_pdf>ON</zrscn:searchable_pdf></zrscn:ocr>"
      "</zrscn:scan_image_configuration><zrscn:output_image_configuration><zrscn:bates_stamp>"
      "<zrscn:stamp_setting><zrscn:mode>ON</zrscn:mode></zrscn:stamp_setting></zrscn:bates_stamp>"
      "</zrscn:output_image_configuration></zrscn:get_default_configurationResponse>",
      response_));
  // A sub-record without room is not an error: the read still succeeds.
  EXPECT_TRUE(ReadDefaultConfiguration(record_, response_));
  EXPECT_EQ(record_.ocr, nullptr);
  EXPECT_EQ(record_.batesStamp, nullptr);
}

// Calls the stamp functions directly, without the fixture, so that the prepared count can be
// changed between the two steps.
TEST(BatesStampRead, StylesNeverGoPastThePreparedRoom) {
  SoapXml xml;
  _zrscn__get__default__configurationResponse response;
  ASSERT_TRUE(xml.Read(
      "<zrscn:get_default_configurationResponse><zrscn:result>SUCCESS</zrscn:result>"
      "<zrscn:output_image_configuration><zrscn:bates_stamp><zrscn:stamp_additional_information_setting>"
      "<zrscn:font_setting><zrscn:style>BOLD</zrscn:style><zrscn:style>ITALIC</zrscn:style>"
      "<zrscn:style>UNDERLINED</zrscn:style></zrscn:font_setting></"
      "zrscn:stamp_additional_information_setting>"
      "</zrscn:bates_stamp></zrscn:output_image_configuration></zrscn:get_default_configurationResponse>",
      response));
  // Refers into the parsed response, which has to stay alive while the entry is used.
  const zrscn__BATES__STAMP__ENTRY& entry =
      *response.output_USCOREimage_USCOREconfiguration->bates_USCOREstamp;

  // Starts as null, and the preparation makes the record and stores it here.
  BatesStampSetting* setting = nullptr;
  ASSERT_TRUE(PrepareBatesStampSetting(setting, entry));
  // The answer has no stamp setting, so that font gets no style array. Room is made for each font
  // by itself.
  EXPECT_EQ(setting->stampFont.styles, nullptr);
  // Three style elements give room for three. The count tells the reader how many it may store.
  ASSERT_EQ(setting->addInfoFont.styleCount, 3);
  // An answer read with a record prepared for fewer styles fills only what there is room for.
  setting->addInfoFont.styleCount = 2;
  // The third style, UNDERLINED, has no room left and is dropped without making the read fail.
  EXPECT_TRUE(ReadBatesStamp(*setting, entry));
  EXPECT_EQ(setting->addInfoFont.styleCount, 2);
  // The styles that fit are the first ones in the order of the answer: BOLD is 2 and ITALIC is 3.
  EXPECT_EQ(setting->addInfoFont.styles[0], 2);
  EXPECT_EQ(setting->addInfoFont.styles[1], 3);

  StartScanReq record = FreshStartScanReq();
  // The setting is handed to a record because the release works on whole records. After it,
  // setting must not be used any more.
  record.batesStamp = setting;
  ReleaseDefaultConfiguration(record);
  // The pointer is cleared by the release, so the record does not keep the address of a stamp that
  // is gone.
  EXPECT_EQ(record.batesStamp, nullptr);
}

}  // namespace
}  // namespace zr::netscan
